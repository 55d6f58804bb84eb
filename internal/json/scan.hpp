#pragma once
// Byte scans of JSON text that every reader of it shares: white space, the
// content of strings, and short keys compared in place.
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::json::detail {

// Whether the first and the last sizeof(W) of n bytes at a and b are
// equal, which for sizeof(W) <= n <= 2 * sizeof(W) is all of them.
template <class W>
inline bool SameEnds(const char* a, const char* b, std::size_t n) {
  W x, y, u, v;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  std::memcpy(&u, a + n - sizeof u, sizeof u);
  std::memcpy(&v, b + n - sizeof v, sizeof v);
  return ((x ^ y) | (u ^ v)) == 0;
}

// Whether n bytes at a and b are equal: keys are short, and comparing them
// in place costs less than a call.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return SameEnds<std::uint64_t>(a, b, n);
  if (n >= 4) return SameEnds<std::uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A letter that makes a whole escape after a backslash (all but \uXXXX).
inline bool IsShortEscape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

inline std::size_t SkipSpace(std::string_view t, std::size_t i) {
  while (i < t.size() && IsSpace(t[i])) ++i;
  return i;
}

// Bytes that end a run of plain string content: '"', '\\', control
// characters and (for ClassOf(c) == 3) bytes of multi-byte UTF-8.
inline constexpr struct StringClasses {
  unsigned char v[256];
  constexpr StringClasses() : v() {
    for (int c = 0; c < 0x20; ++c) v[c] = 1;
    v[static_cast<unsigned char>('"')] = 1;
    v[static_cast<unsigned char>('\\')] = 1;
    for (int c = 0x80; c < 0x100; ++c) v[c] = 3;
  }
} kStringClass;

// The first offset from i on whose byte is '"', '\\' or a control
// character, or (when high) above ASCII; t.size() when there is none.
// Sixteen bytes at a time where the processor allows.
[[gnu::always_inline]] inline std::size_t ScanString(std::string_view t, std::size_t i, bool high) {
  const char* p = t.data();
  const std::size_t n = t.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    // Unsigned x <= 0x1F exactly when max(x, 0x1F) is 0x1F.
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (high) mask |= static_cast<unsigned>(_mm_movemask_epi8(x));
    if (mask) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  const auto* data = reinterpret_cast<const unsigned char*>(p);
  while (i < n && (kStringClass.v[data[i]] == 0 || (!high && kStringClass.v[data[i]] == 3))) ++i;
  return i;
}

// The end (after the closing quote) of the string token at i when its text
// is plain ASCII without escapes, the usual case; 0 otherwise.
inline std::size_t PlainStringEnd(std::string_view t, std::size_t i) {
  const std::size_t j = ScanString(t, i + 1, true);
  return t[j] == '"' ? j + 1 : 0;
}

// The end (after the closing quote) of the checked string token at i: only
// the closing quote matters, escapes are stepped over, nothing else. Always
// inline: the member walk steps over every string value with it.
[[gnu::always_inline]] inline std::size_t QuotedEnd(std::string_view t, std::size_t i) {
  std::size_t j = i + 1;
  while (true) {
    j = ScanString(t, j, false);
    if (t[j] == '"') return j + 1;
    j += 2;
  }
}

}  // namespace velmora::json::detail
