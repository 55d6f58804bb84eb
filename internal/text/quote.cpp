#include "internal/text/quote.hpp"

#include "internal/text/utf8.hpp"

namespace velmora::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Graphic code points and the ASCII space; an approximation of the Unicode
// categories that covers what reaches these messages.
bool isPrintRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;  // C1 controls and no-break space
  switch (r) {
    case 0xAD: case 0x61C: case 0x180E: case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return false;
    default:
      break;
  }
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces and zero-width/direction marks
  if (r >= 0x2028 && r <= 0x202E) return false;  // separators and embeddings
  if (r >= 0x2060 && r <= 0x206F) return false;  // invisible operators and isolates
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates and private use
  if (r >= 0xFFF0 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;  // non-characters
  if (r >= 0xE0000 && r <= 0xE0FFF) return false;  // tags
  if (r >= 0xF0000) return false;  // private use planes
  return true;
}

}  // namespace

void AppendHexByte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    text::Rune r = text::DecodeRune(s, i);
    if (r.width == 1 && r.cp == text::kRuneError) {
      AppendHexByte(out, static_cast<unsigned char>(s[i]));
      i++;
      continue;
    }
    char32_t c = r.cp;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (isPrintRune(c)) {
      out.append(s.substr(i, r.width));
    } else {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendHexByte(out, static_cast<unsigned char>(c));
          } else {
            const bool big = c > 0xFFFF;
            out += big ? "\\U" : "\\u";
            for (int shift = big ? 28 : 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
          }
      }
    }
    i += r.width;
  }
  out += '"';
  return out;
}

}  // namespace velmora::text
