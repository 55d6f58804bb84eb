#pragma once
// ASCII-only case handling: header names, JSON keys, hosts and number syntax
// are compared without regard to ASCII letter case and nothing more. Text the
// user or the service wrote is trimmed and lower-cased by unicode.hpp.
#include <string>
#include <string_view>

namespace velmora::text {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace velmora::text
