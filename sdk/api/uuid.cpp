/*
 * Turns UUID text into 16 bytes and back. Parse picks the form by length, takes off a prefix,
 * braces or hyphens and leaves 32 digits to hexBytes, which checks and packs them; Chars does the
 * reverse, and String and encode wrap its buffer. decode and read both go through Parse, so JSON
 * accepts the same forms as plain text, and they assign to the object only once it has succeeded.
 * With SSE2 the digits are handled in blocks of sixteen, otherwise one by one, and both branches
 * must agree.
 */
#include "sdk/api/uuid.hpp"

#include "internal/json/read.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::sdk::api {

namespace {

// The 16 bytes that 32 hex digits at d give, or false when one is not a
// hex digit.
bool hexBytes(const char* d, std::array<std::uint8_t, 16>& out) {
#if defined(__SSE2__)
  // Sixteen digits at a time: each one's value, whether any is not a
  // digit, and the pairs packed into bytes, high digit first.
  const auto values = [](__m128i c, __m128i& bad) {
    const auto in = [](__m128i x, char lo, char hi) {
      // lo <= x <= hi, for bytes below 0x80 (others fail both ways).
      return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                           _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    // Tests c and not the folded byte, since setting 0x20 would turn control byte 0x10 into '0'.
    const __m128i digit = in(c, '0', '9');
    // Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f', so one range test covers both cases.
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter = in(lower, 'a', 'f');
    // Marks bytes that are neither digit nor letter. bad is carried over from the first block to
    // the second, so one test at the end is enough.
    bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(digit, letter), _mm_set1_epi8(-1)));
    // The masks keep one of the two differences per byte: '7' gives 7, and 'F', folded to 'f',
    // gives 15.
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                        _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  };
  const auto pairs = [](__m128i v) {
    // Each 16-bit lane holds a high digit then a low one.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4);
    // For "a5" the lane is 0x050a: the low byte moves up to 0xa0, the high byte comes down to
    // 0x05, and together they make 0xa5.
    return _mm_or_si128(high, _mm_srli_epi16(v, 8));
  };
  __m128i bad = _mm_setzero_si128();
  const __m128i a = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), bad);
  const __m128i b = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16)), bad);
  if (_mm_movemask_epi8(bad) != 0) return false;
  // Packing saturates, but no lane exceeds 0xff, so values pass unchanged, those of the first
  // sixteen digits in front.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), _mm_packus_epi16(pairs(a), pairs(b)));
  return true;
#else
  // Hex digit values (-1 for other bytes) by table: identifiers are random,
  // so branching on the digit's kind would mostly guess wrong.
  static constexpr struct HexTable {
    signed char v[256];
    constexpr HexTable() : v() {
      for (int c = 0; c < 256; ++c) v[c] = -1;
      for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<signed char>(c);
      for (int c = 0; c < 6; ++c) v['a' + c] = v['A' + c] = static_cast<signed char>(10 + c);
    }
  } kHex;
  // The cast keeps bytes above 0x7f from becoming negative indices where char is signed.
  const auto hexValue = [](char c) -> int { return kHex.v[static_cast<unsigned char>(c)]; };
  int bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hexValue(d[2 * i]), lo = hexValue(d[2 * i + 1]);
    // A -1 sets the sign bit and later ORs cannot clear it, so one bad digit leaves bad negative
    // to the end.
    bad |= hi | lo;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bad >= 0;
#endif
}

bool equalFold(std::string_view a, std::string_view b) { return json::EqualFold(a, b); }

}  // namespace

errs::Result<UUID> UUID::Parse(std::string_view s) {
  // The lengths 45 and 38 are reduced to the 36-character form and go on below; 32 digits have no
  // hyphens to check and return at once.
  switch (s.size()) {
    case 36:
      break;
    case 36 + 9:
      if (!equalFold(s.substr(0, 9), "urn:uuid:")) {
        return errs::Fail(errs::Plain("invalid urn prefix: \"" + std::string(s.substr(0, 9)) + "\""));
      }
      s.remove_prefix(9);
      break;
    case 36 + 2:
      if (s.front() != '{' || s.back() != '}') return errs::Fail(errs::Plain("invalid UUID format"));
      s = s.substr(1, 36);
      break;
    case 32: {
      UUID u;
      if (!hexBytes(s.data(), u.bytes)) return errs::Fail(errs::Plain("invalid UUID format"));
      return u;
    }
    default:
      return errs::Fail(errs::Plain("invalid UUID length: " + std::to_string(s.size())));
  }
  // Only these four places may hold a hyphen. One anywhere else lands among the digits and is
  // refused by hexBytes.
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    return errs::Fail(errs::Plain("invalid UUID format"));
  }
  // 8-4-4-4-12 digits, side by side.
  char digits[32];
  std::memcpy(digits, s.data(), 8);
  std::memcpy(digits + 8, s.data() + 9, 4);
  std::memcpy(digits + 12, s.data() + 14, 4);
  std::memcpy(digits + 16, s.data() + 19, 4);
  std::memcpy(digits + 20, s.data() + 24, 12);
  UUID u;
  if (!hexBytes(digits, u.bytes)) return errs::Fail(errs::Plain("invalid UUID format"));
  return u;
}

std::array<char, 36> UUID::Chars() const {
  char digits[32];
#if defined(__SSE2__)
  // All 32 digits at once: the nibbles in order, high one first, then '0'
  // added to each and 'a' - '0' - 10 more to those above nine.
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
  const __m128i low = _mm_set1_epi8(0x0f);
  // The shift works on 16-bit lanes and pulls in bits from the neighbouring byte; the mask removes
  // them.
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(b, 4), low), lo = _mm_and_si128(b, low);
  const auto hex = [](__m128i d) {
    const __m128i above9 = _mm_cmpgt_epi8(d, _mm_set1_epi8(9));
    // Eleven becomes 11 + 48 + 39 = 98, which is 'b'; nine stays at 57, which is '9'.
    return _mm_add_epi8(_mm_add_epi8(d, _mm_set1_epi8('0')), _mm_and_si128(above9, _mm_set1_epi8('a' - '0' - 10)));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), hex(_mm_unpacklo_epi8(hi, lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), hex(_mm_unpackhi_epi8(hi, lo)));
#else
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    digits[2 * i] = kHex[bytes[i] >> 4];
    digits[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
#endif
  // 8-4-4-4-12.
  std::array<char, 36> out;
  std::memcpy(out.data(), digits, 8);
  out[8] = '-';
  std::memcpy(out.data() + 9, digits + 8, 4);
  out[13] = '-';
  std::memcpy(out.data() + 14, digits + 12, 4);
  out[18] = '-';
  std::memcpy(out.data() + 19, digits + 16, 4);
  out[23] = '-';
  std::memcpy(out.data() + 24, digits + 20, 12);
  return out;
}

std::string UUID::String() const {
  const auto chars = Chars();
  // The length is passed because the buffer has no terminating zero.
  return std::string(chars.data(), chars.size());
}

bool UUID::IsNil() const {
  for (auto b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

void UUID::encode(json::Writer& w) const {
  const auto chars = Chars();
  w.string(std::string_view(chars.data(), chars.size()));
}

errs::Err UUID::decode(json::DecodeContext& c, json::View v) {
  const json::Type t = v.type();
  // JSON null is no error and leaves the present value untouched.
  if (t == json::Type::Null) return nullptr;
  if (t != json::Type::String) return c.mismatch(v, "UUID");
  auto u = Parse(v.str());
  if (!u) return c.fail(u.error()->text());
  *this = *u;
  return nullptr;
}

errs::Err UUID::read(json::Reader& r) {
  const json::Type t = r.next();
  if (t != json::Type::String) return json::NotA(r, t, "UUID");
  std::string scratch;
  const std::string_view text = r.string(scratch);
  // A null return here does not mean success: the value is unchanged, and r.ok() tells the caller
  // that reading failed.
  if (!r.ok()) return nullptr;
  auto u = Parse(text);
  if (!u) return r.fail(u.error()->text());
  *this = *u;
  return nullptr;
}

}  // namespace velmora::sdk::api
