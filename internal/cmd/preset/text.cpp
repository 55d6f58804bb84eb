/*
 * Lowercases a text and keeps only its letters and digits, turning each inner run of other
 * characters into one space, so "  Jump--UP!" gives "jump up".
 */
#include <unicode/uchar.h>

#include "internal/cmd/preset/preset.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

std::string normalizeAnimationActionText(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < s.size();) {
    auto r = text::DecodeRune(s, i);
    i += r.width;
    const char32_t c = text::ToLower(r.cp);
    if (!u_isalpha(static_cast<UChar32>(c)) && !u_isdigit(static_cast<UChar32>(c))) {
      // Leading separators leave this false, and trailing ones are never followed by an append.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    text::AppendUTF8(out, c);
  }
  return out;
}

}  // namespace velmora::cmd
