#include "internal/text/unicode.hpp"

namespace velmora::text {

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    i += r.width;
    if (r.cp < 0x80) {
      out.push_back(static_cast<char>(ToLower(r.cp)));
    } else {
      AppendUTF8(out, ToLower(r.cp));
    }
  }
  return out;
}

}  // namespace velmora::text
