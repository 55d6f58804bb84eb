#include <unicode/uchar.h>

#include "internal/cmd/preset/preset.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cmd {

namespace {

bool isSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

std::string trimSpaceUnicode(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto r = text::DecodeRune(s, start);
    if (!isSpace(r.cp)) break;
    start += r.width;
  }
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    auto r = text::DecodeRune(s, i);
    i += r.width;
    if (!isSpace(r.cp)) end = i;
  }
  return std::string(s.substr(start, end - start));
}

std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto r = text::DecodeRune(s, i);
    i += r.width;
    text::AppendUTF8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
  }
  return out;
}

std::string normalizeAnimationActionText(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < s.size();) {
    auto r = text::DecodeRune(s, i);
    i += r.width;
    const auto c = static_cast<UChar32>(u_tolower(static_cast<UChar32>(r.cp)));
    if (!u_isalpha(c) && !u_isdigit(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    text::AppendUTF8(out, static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace velmora::cmd
