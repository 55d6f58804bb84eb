#include "internal/json/numbers.hpp"

#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <type_traits>

#include "internal/json/ascii.hpp"

namespace velmora::json::detail {

namespace {

// Decimal order of magnitude of the first significant digit of a valid
// number text that has one; used only to tell overflow from underflow.
long long orderOfMagnitude(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long long order = 0;
  bool found = false;
  long long intDigits = 0;
  std::size_t j = i;
  while (j < t.size() && isDigit(t[j])) ++j;
  intDigits = static_cast<long long>(j - i);
  for (std::size_t k = i; k < j; ++k) {
    if (t[k] != '0') {
      order = intDigits - static_cast<long long>(k - i) - 1;
      found = true;
      break;
    }
  }
  if (j < t.size() && t[j] == '.') {
    std::size_t f = j + 1;
    std::size_t k = f;
    for (; k < t.size() && isDigit(t[k]); ++k) {
      if (!found && t[k] != '0') {
        order = -static_cast<long long>(k - f) - 1;
        found = true;
      }
    }
    j = k;
  }
  long long exp = 0;
  if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
    ++j;
    bool neg = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) neg = t[j++] == '-';
    for (; j < t.size() && isDigit(t[j]); ++j) {
      if (exp < 1'000'000'000) exp = exp * 10 + (t[j] - '0');
    }
    if (neg) exp = -exp;
  }
  return order + exp;
}

// A number text without exponent read as one integer of its digits and
// the power of ten it is divided by; false for any other text, or one of
// more than 19 digits.
struct Decimal {
  std::uint64_t digits = 0;
  int scale = 0;
  bool negative = false;
};
bool readDecimal(std::string_view t, Decimal& d) {
  std::size_t i = 0;
  d.negative = t.front() == '-';
  if (d.negative) ++i;
  std::uint64_t w = 0;
  int n = 0, scale = 0;
  for (; i < t.size() && isDigit(t[i]); ++i, ++n) w = w * 10 + static_cast<unsigned>(t[i] - '0');
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && isDigit(t[i]); ++i, ++n, ++scale) w = w * 10 + static_cast<unsigned>(t[i] - '0');
  }
  if (i != t.size() || n > 19) return false;
  d.digits = w;
  d.scale = scale;
  return true;
}

// The value of a decimal whose digits and power of ten are both exact in F:
// their quotient, rounded once, is the nearest F (the usual fast path of
// decimal reading). False for any other, which goes the long way.
template <class F>
bool exactQuotient(const Decimal& d, F& out) {
  constexpr std::uint64_t kMaxDigits = std::is_same_v<F, float> ? std::uint64_t{1} << 24 : std::uint64_t{1} << 53;
  constexpr int kMaxScale = std::is_same_v<F, float> ? 10 : 22;
  static constexpr F kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (d.digits > kMaxDigits || d.scale > kMaxScale) return false;
  const F v = static_cast<F>(d.digits) / kPow10[d.scale];
  out = d.negative ? -v : v;
  return true;
}

// A float through the nearest double (exact for what exactQuotient takes
// as a double): the double, rounded again, is the nearest float unless it
// lies exactly halfway between two floats, where the decimal may not.
bool floatByDouble(const Decimal& dec, float& out) {
  double d;
  if (!exactQuotient(dec, d)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Halfway: the 29 bits a float drops are 1 then zeros. Values this
  // quotient gives are normal floats (from 1e-22 up to 2^53).
  constexpr std::uint64_t kDropped = (std::uint64_t{1} << 29) - 1, kHalf = std::uint64_t{1} << 28;
  if (d != 0 && (bits & kDropped) == kHalf) return false;
  out = static_cast<float>(d);
  return true;
}

template <class F>
std::optional<F> parseNumberText(std::string_view t) {
  F v{};
  if (Decimal dec; readDecimal(t, dec)) {
    if (exactQuotient(dec, v)) return v;
    if constexpr (std::is_same_v<F, float>) {
      if (floatByDouble(dec, v)) return v;
    }
  }
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc()) return v;
  if (r.ec == std::errc::result_out_of_range && orderOfMagnitude(t) < 0) {
    return t.front() == '-' ? -F(0) : F(0);
  }
  return std::nullopt;
}

template <class F>
std::optional<F> parseFloat(std::string_view t) {
  if (!IsNumberText(t)) return std::nullopt;
  return parseNumberText<F>(t);
}

// Shortest round-trip digits, written in plain decimal or exponent form.
// Plain form is made from the shortest digits (padded with zeros), not from
// the exact binary value: 1.2345678901234568e20 is 123456789012345680000.
template <class F>
bool appendFloat(std::string& out, F d, bool exponentForm) {
  if (!std::isfinite(d)) return false;
  char buf[64];
  if (!exponentForm && d != std::trunc(d)) {
    // A fraction in the plain range has no digits to pad: its shortest
    // plain form is the one the standard library writes.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
    return true;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  std::string_view expText = sci.substr(e + 1);
  if (exponentForm) {
    out.append(mant);
    out += 'e';
    out += expText[0];
    expText.remove_prefix(1);
    // Two-digit exponents lose their leading zero: 1e-07 -> 1e-7.
    if (expText.size() > 1 && expText[0] == '0') expText.remove_prefix(1);
    out.append(expText);
    return true;
  }
  if (!mant.empty() && mant[0] == '-') {
    out += '-';
    mant.remove_prefix(1);
  }
  char digitBuf[64];
  std::size_t nDigits = 0;
  for (char c : mant)
    if (c != '.') digitBuf[nDigits++] = c;
  const std::string_view digits(digitBuf, nDigits);
  int exp = 0;
  std::from_chars(expText.data() + (expText[0] == '+' ? 1 : 0), expText.data() + expText.size(), exp);
  if (exp >= 0) {
    const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits.substr(0, intLen));
      out += '.';
      out.append(digits.substr(intLen));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  }
  return true;
}

}  // namespace

bool IsNumberText(std::string_view t) {
  std::size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  return i == n;
}

bool IsIntegerText(std::string_view t) {
  if (!IsNumberText(t)) return false;
  return t.find_first_of(".eE") == std::string_view::npos;
}

namespace {

template <class I>
std::optional<I> parseInteger(std::string_view t) {
  if (!IsIntegerText(t)) return std::nullopt;
  I out = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::int64_t> ParseInt64(std::string_view t) { return parseInteger<std::int64_t>(t); }
std::optional<std::uint64_t> ParseUint64(std::string_view t) { return parseInteger<std::uint64_t>(t); }

std::optional<double> ParseFloat64(std::string_view t) { return parseFloat<double>(t); }
std::optional<float> ParseFloat32(std::string_view t) { return parseFloat<float>(t); }
std::optional<double> ParseFloat64Text(std::string_view t) { return parseNumberText<double>(t); }
std::optional<float> ParseFloat32Text(std::string_view t) { return parseNumberText<float>(t); }

bool ShortBinaryFraction(double a, std::uint64_t& digits, int& k, std::uint64_t most) {
  if (!(a >= 1e-6 && a < 1e15)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int exp = static_cast<int>(bits >> 52) - 1075;  // a = mant * 2^exp
  std::uint64_t mant = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int tz = __builtin_ctzll(mant);
  mant >>= tz;
  k = -(exp + tz);  // a = mant / 2^k
  if (k <= 0 || k > 21) return false;
  static constexpr std::uint64_t kPow5[22] = {1,
                                              5,
                                              25,
                                              125,
                                              625,
                                              3125,
                                              15625,
                                              78125,
                                              390625,
                                              1953125,
                                              9765625,
                                              48828125,
                                              244140625,
                                              1220703125,
                                              6103515625,
                                              30517578125,
                                              152587890625,
                                              762939453125,
                                              3814697265625,
                                              19073486328125,
                                              95367431640625,
                                              476837158203125};
  if (mant > most / kPow5[k]) return false;
  digits = mant * kPow5[k];  // a = digits / 10^k
  return true;
}

namespace {

// A short binary fraction (ShortBinaryFraction) written plainly from its
// exact decimal digits: no decimal of 15 digits or fewer reads back as
// another double, so they are its shortest. False for anything else.
bool appendShortFraction(std::string& out, double d) {
  std::uint64_t digits;
  int k;
  if (!ShortBinaryFraction(std::fabs(d), digits, k)) return false;
  // Written from the end: the k places after the point (zeros first where
  // the digits are fewer), the point, the whole part, the sign.
  char buf[48];
  char* const end = buf + sizeof buf;
  char* p = end;
  for (int i = 0; i < k; ++i, digits /= 10) *--p = static_cast<char>('0' + digits % 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + digits % 10);
    digits /= 10;
  } while (digits != 0);
  if (d < 0) *--p = '-';
  out.append(p, end);
  return true;
}

}  // namespace

bool AppendFloat64(std::string& out, double d) {
  if (appendShortFraction(out, d)) return true;
  double a = std::fabs(d);
  // A whole number below 2^53 has no shorter form than its integer digits
  // (zero is left to the general path, which keeps the sign of -0).
  if (a < 9007199254740992.0 && a != 0 && d == std::trunc(d)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    out.append(buf, r.ptr);
    return true;
  }
  return appendFloat(out, d, a != 0 && (a < 1e-6 || a >= 1e21));
}

bool AppendFloat32(std::string& out, float f) {
  float a = std::fabs(f);
  return appendFloat(out, f, a != 0 && (a < 1e-6f || a >= 1e21f));
}

}  // namespace velmora::json::detail
