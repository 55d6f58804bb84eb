/*
 * Changes the case of UTF-8 text by decoding, mapping and re-encoding each code point.
 */
#include "internal/text/unicode.hpp"

namespace velmora::text {

namespace {

std::string mapRunes(std::string_view s, char32_t (*map)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    i += r.width;
    if (r.cp < 0x80) {
      // Needs map to keep ASCII within ASCII.
      out.push_back(static_cast<char>(map(r.cp)));
    } else {
      // Byte length may change: the three-byte Kelvin sign lowers to "k".
      AppendUTF8(out, map(r.cp));
    }
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view s) { return mapRunes(s, ToLower); }
std::string ToUpper(std::string_view s) { return mapRunes(s, ToUpper); }

}  // namespace velmora::text
