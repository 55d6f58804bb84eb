#pragma once
// ASCII-only case handling: header names, JSON keys, switches and host markers
// are compared without regard to ASCII letter case and nothing more.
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

constexpr bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Go's strings.TrimSpace also trims U+0085, U+00A0 and the other Unicode
// spaces; the ASCII set covers what files, variables and flags hold here.
constexpr std::string_view TrimSpaceView(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}
inline std::string TrimSpace(std::string_view s) { return std::string(TrimSpaceView(s)); }

}  // namespace velmora::text
