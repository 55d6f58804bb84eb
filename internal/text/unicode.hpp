#pragma once
// Trimming and lower-casing as the service's own tooling does them (Go's
// strings.TrimSpace and strings.ToLower): white space is IsSpace's Unicode
// set, and each code point maps to its simple (one code point) lower case.
// An invalid byte is never white space; ToLower writes it as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/text/utf8.hpp"

namespace velmora::text {

constexpr std::string_view TrimSpaceView(std::string_view s) {
  while (!s.empty()) {
    const Rune r = DecodeRune(s, 0);
    if (!IsSpace(r.cp)) break;
    s.remove_prefix(r.width);
  }
  while (!s.empty()) {
    // The last code point starts at most three continuation bytes back; one
    // that does not end exactly at the end is an invalid byte.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const Rune r = DecodeRune(s, start);
    if (start + r.width != s.size() || !IsSpace(r.cp)) break;
    s.remove_suffix(r.width);
  }
  return s;
}
inline std::string TrimSpace(std::string_view s) { return std::string(TrimSpaceView(s)); }

// The code point's simple lower-case mapping; itself when it has none.
char32_t ToLower(char32_t cp);
std::string ToLower(std::string_view s);

}  // namespace velmora::text
