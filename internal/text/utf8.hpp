#pragma once
// UTF-8 decoding with Go's rules: a byte that does not start a valid sequence
// (overlong forms, surrogates and values above U+10FFFF included) decodes as
// U+FFFD with width 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t cp;
  std::size_t width;
};

constexpr Rune DecodeRune(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t n = s.size() - i;
  const unsigned char c0 = b(i);
  if (c0 < 0x80) return {c0, 1};
  const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < n && b(i + k) >= lo && b(i + k) <= hi;
  };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (cont(1)) return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F)), 2};
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (cont(1, lo, hi) && cont(2)) {
      return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F)), 3};
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2) && cont(3)) {
      return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                                    (b(i + 3) & 0x3F)),
              4};
    }
  }
  return {kRuneError, 1};
}

// Whether s is well-formed UTF-8 (a U+FFFD written out counts as valid).
constexpr bool ValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      if !consteval {
        // Then runs of ASCII eight bytes at a time.
        for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
          __builtin_memcpy(&w, s.data() + i, 8);
          if (w & 0x8080808080808080ull) break;
        }
      }
      continue;
    }
    // Two-byte sequences, most letters of most scripts, at a glance.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    const Rune r = DecodeRune(s, i);
    if (r.cp == kRuneError && r.width == 1) return false;
    i += r.width;
  }
  return true;
}

void AppendUTF8(std::string& out, char32_t cp);

// Number of code points, each invalid byte counting as one.
std::size_t RuneCount(std::string_view s);

// Unicode white space as Go's unicode.IsSpace has it: the ASCII six, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool IsSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The words between runs of white space (IsSpace); none for a blank text.
std::vector<std::string_view> Fields(std::string_view s);

}  // namespace velmora::text
