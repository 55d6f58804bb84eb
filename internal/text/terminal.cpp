#include "internal/text/terminal.hpp"

#include <cstdint>
#include <cstring>

#include "internal/text/utf8.hpp"

namespace velmora::text {

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += DecodeRune(s, i).width) ++n;
  return n;
}

std::string Shorten(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  std::size_t cut = 0;
  while (cut < s.size()) {
    std::size_t w = DecodeRune(s, cut).width;
    if (cut + w > maxBytes) break;
    cut += w;
  }
  return std::string(s.substr(0, cut)) + "\xe2\x80\xa6";
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    const auto r = DecodeRune(s, i);
    if (IsSpace(r.cp)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.width;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

namespace {

bool needsEscape(char32_t cp) { return cp <= 0x1F || cp == 0x7F || IsTerminalControl(cp); }

void appendEscape(std::string& out, char32_t cp) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (cp) {
    case 0x07: out += "\\a"; return;
    case 0x08: out += "\\b"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0D: out += "\\r"; return;
    case 0x09: out += "\\t"; return;
    case 0x0B: out += "\\v"; return;
    default: break;
  }
  if (cp < 0x20 || cp == 0x7F) {
    out += "\\x";
    out += hex[(cp >> 4) & 0xF];
    out += hex[cp & 0xF];
    return;
  }
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

// The bytes of an eight-byte word that are not printable ASCII, as the top
// bit of each: those with the top bit, DEL (adding one sets it) and those
// below a space (taking a space away sets it). A carry or borrow can mark
// a byte after a marked one too, never one before: the lowest mark is
// exact.
inline std::uint64_t unprintable(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  return (w | (w + kOnes) | (w - 0x20 * kOnes)) & kTops;
}

// The end of the run of printable ASCII that starts at i: the first byte
// from i on that is not, or s.size(). Eight bytes at a time, the last few
// of them in one word too.
inline std::size_t printableEnd(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  std::uint64_t w;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (const std::uint64_t m = unprintable(w)) return i + static_cast<std::size_t>(__builtin_ctzll(m)) / 8;
  }
  if (i == n) return n;
  const std::size_t left = n - i;
  std::uint64_t m;
  if (n >= 8) {
    // The word that ends the text; the bytes before i in it do not count
    // (a mark on the first of them may only carry upwards).
    std::memcpy(&w, s.data() + n - 8, 8);
    m = unprintable(w) >> (8 * (8 - left));
  } else {
    // A short text, with letters where it has no bytes.
    w = 0x6161616161616161;
    std::memcpy(&w, s.data() + i, left);
    m = unprintable(w);
  }
  return m ? i + static_cast<std::size_t>(__builtin_ctzll(m)) / 8 : n;
}

// Walks s as TerminalText shows it: runs of text shown as they are go to
// run with their number of code points, and each code point shown otherwise
// (an escape, or U+FFFD for an invalid byte) to escape. Printable ASCII, the
// usual content of a cell, is looked at eight bytes at a time.
template <class Run, class Escape>
void walkTerminalText(std::string_view s, Run&& run, Escape&& escape) {
  std::size_t start = 0, runes = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      const std::size_t j = printableEnd(s, i + 1);
      runes += j - i;
      i = j;
      continue;
    }
    // Two-byte sequences (Latin, Greek, Cyrillic, Hebrew, Arabic...) are
    // shown as they are, but for the C1 controls and U+061C.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size()) {
      const auto b = static_cast<unsigned char>(s[i + 1]);
      if ((b & 0xC0) == 0x80 && !(c == 0xC2 && b <= 0x9F) && !(c == 0xD8 && b == 0x9C)) {
        i += 2;
        ++runes;
        continue;
      }
    }
    Rune r = DecodeRune(s, i);
    const bool bad = r.cp == kRuneError && r.width == 1;
    if (!needsEscape(r.cp) && !bad) {
      i += r.width;
      ++runes;
      continue;
    }
    if (i > start) run(s.substr(start, i - start), runes);
    escape(r.cp);
    i += r.width;
    start = i;
    runes = 0;
  }
  if (start < s.size()) run(s.substr(start), runes);
}

}  // namespace

std::size_t AppendTerminalText(std::string& out, std::string_view s) {
  std::size_t width = 0;
  walkTerminalText(
      s,
      [&](std::string_view run, std::size_t runes) {
        out.append(run);
        width += runes;
      },
      [&](char32_t cp) {
        const std::size_t before = out.size();
        if (cp == kRuneError) {
          AppendUTF8(out, kRuneError);
          ++width;
        } else {
          appendEscape(out, cp);
          width += out.size() - before;  // escapes are ASCII
        }
      });
  return width;
}

std::size_t TerminalTextWidth(std::string_view s) {
  std::size_t width = 0;
  std::string escaped;
  walkTerminalText(
      s, [&](std::string_view, std::size_t runes) { width += runes; },
      [&](char32_t cp) {
        if (cp == kRuneError) {
          ++width;
          return;
        }
        escaped.clear();
        appendEscape(escaped, cp);
        width += escaped.size();
      });
  return width;
}

std::string TerminalText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendTerminalText(out, s);
  return out;
}

std::string TerminalLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    out += TerminalText(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace velmora::text
