/*
 * Converts between number text, doubles and JSON values, and renders JSON values as text. The
 * parsers report bad text through NumError, with ParseInt leaving its digits to ParseUint.
 * DecodeAny parses JSON and then rewrites each number through ParseFloat and Float, whose ".0"
 * mark keeps a whole float from being taken for an integer. AppendValueText walks a value
 * recursively and asks AsInt before AsFloat, so that mark decides which of the two number forms is
 * written.
 */
#include "internal/gotext/gotext.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

#include "internal/text/ascii.hpp"
#include "internal/text/number.hpp"

namespace velmora::gotext {

namespace {

using text::AsciiLower;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f'); }


// Correctly rounded conversion of validated text, underscores removed. Used
// where from_chars reports a range error for a result it could still give
// (denormals), with a fixed "C" locale so the decimal point never changes.
double strtodC(const std::string& s) {
  // Made once, on the first call, and kept for the life of the process.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(s.c_str(), nullptr, c);
}

}  // namespace

ParsedFloat ParseFloat(std::string_view s) {
  if (s.empty()) return {0, NumError::Syntax};
  // inf, infinity and nan; a sign is allowed before the infinities only.
  {
    // Works on a copy, so that when no word matches, the number scan below still sees the sign.
    std::string_view t = s;
    double sign = 1;
    bool signed_ = false;
    if (t[0] == '+' || t[0] == '-') {
      sign = t[0] == '-' ? -1 : 1;
      signed_ = true;
      t.remove_prefix(1);
    }
    if (text::EqualFold(t, "inf") || text::EqualFold(t, "infinity")) {
      return {sign * std::numeric_limits<double>::infinity(), NumError::None};
    }
    if (!signed_ && text::EqualFold(t, "nan")) return {std::numeric_limits<double>::quiet_NaN(), NumError::None};
  }

  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  bool hex = s.size() >= i + 2 && s[i] == '0' && AsciiLower(s[i + 1]) == 'x';
  std::string clean;  // mantissa and exponent without sign, prefix or underscores
  clean.reserve(s.size());
  bool sawDigits = false, sawDot = false, underscores = false;
  // Leading zeros are not significant for the magnitude estimate below.
  long intDigits = 0, fracLeadingZeros = 0;
  bool nonzeroSeen = false;
  if (hex) i += 2;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawDot) break;
      sawDot = true;
      clean += c;
      continue;
    }
    if (hex ? isHexDigit(c) : isDigit(c)) {
      sawDigits = true;
      if (c != '0') nonzeroSeen = true;
      if (!sawDot) {
        // Counting starts at the first nonzero digit: "0012.5" gives 2. For "0.001" it stays 0 and
        // fracLeadingZeros becomes 2.
        if (nonzeroSeen) ++intDigits;
      } else if (!nonzeroSeen) {
        ++fracLeadingZeros;
      }
      clean += c;
      continue;
    }
    break;
  }
  if (!sawDigits) return {0, NumError::Syntax};
  long exp = 0;
  bool hasExp = false;
  // Hexadecimal needs "p" here, since "e" is one of its digits and was taken by the loop above.
  if (i < s.size() && AsciiLower(s[i]) == (hex ? 'p' : 'e')) {
    hasExp = true;
    clean += hex ? 'p' : 'e';
    ++i;
    bool expNeg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNeg = s[i] == '-';
      clean += s[i++];
    }
    bool expDigits = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '_') {
        underscores = true;
        continue;
      }
      if (!isDigit(c)) break;
      expDigits = true;
      clean += c;
      // Growth stops once exp has nine digits, so a long exponent cannot overflow it. The digits
      // still go into clean, which is what gets converted.
      if (exp < 100000000) exp = exp * 10 + (c - '0');
    }
    if (!expDigits) return {0, NumError::Syntax};
    if (expNeg) exp = -exp;
  }
  if (hex && !hasExp) return {0, NumError::Syntax};
  // Whatever stopped the scan early is left over here, such as the second dot of "1.2.3".
  if (i != s.size()) return {0, NumError::Syntax};
  // The placement of underscores has to be checked on s, because clean no longer has them.
  if (underscores && !text::UnderscoreOK(s)) return {0, NumError::Syntax};

  double d = 0;
  // from_chars takes neither a leading "+" nor "0x", which is why clean lacks both. The sign is
  // put back at the end, so "-0" gives negative zero.
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), d,
                           hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the magnitude's exponent.
    long mag = nonzeroSeen ? (intDigits > 0 ? intDigits : -fracLeadingZeros) : -1;
    // A hexadecimal digit is worth four binary places, and the "p" exponent counts in powers of
    // two.
    if (hex) mag *= 4;
    // "1e400" gives 1 + 400, above zero, so it overflowed. "1e-400" gives 1 - 400 and goes to
    // strtodC, which yields zero or the nearest denormal without an error.
    if (mag + exp > 0) return {neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity(),
                               NumError::Range};
    d = strtodC((hex ? "0x" : "") + clean);
  } else if (r.ec != std::errc() || r.ptr != clean.data() + clean.size()) {
    return {0, NumError::Syntax};
  }
  return {neg ? -d : d, NumError::None};
}

ParsedUint ParseUint(std::string_view s) {
  if (s.empty()) return {0, NumError::Syntax};
  for (char c : s) {
    if (!isDigit(c)) return {0, NumError::Syntax};
  }
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The loop above let only digits through, so a value too large is the one failure left. The
  // result is pinned to the maximum.
  if (r.ec == std::errc::result_out_of_range) return {std::numeric_limits<std::uint64_t>::max(), NumError::Range};
  return {v, NumError::None};
}

ParsedInt ParseInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  ParsedUint u = ParseUint(s);
  if (u.err == NumError::Syntax) return {0, NumError::Syntax};
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  // The negative side reaches one further: 2^63 is valid after "-" but out of range without it.
  if (u.err == NumError::Range || u.value > (neg ? kMinMagnitude : kMinMagnitude - 1)) {
    return {neg ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max(), NumError::Range};
  }
  // Negating while unsigned avoids signed overflow for 2^63, which maps to itself and converts to
  // the int64 minimum. For 5 it gives 2^64 - 5, which converts to -5.
  if (neg) return {static_cast<std::int64_t>(~u.value + 1), NumError::None};
  return {static_cast<std::int64_t>(u.value), NumError::None};
}

bool IsWholeInt64(double d) {
  // The upper bound is exclusive because 2^63 is a double but does not fit in int64. NaN fails the
  // comparisons.
  return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d);
}

std::string FormatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = sci.find('e');
  int exp = 0;
  // from_chars rejects "+", so it is skipped, while "-" is kept: "1e+06" reads as 6 and "1e-05" as
  // -5.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  if (exp < -4 || exp >= 6) return std::string(sci);  // already d.ddde±XX
  // This overwrites the buffer sci points into, so sci must not be used afterwards. The exponent
  // is from -4 to 5 here, which keeps the fixed form short enough for buf.
  r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::optional<std::int64_t> AsInt(const json::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.asInt64();
}

bool IsInt(const json::Value& v) { return AsInt(v).has_value(); }

std::optional<double> AsFloat(const json::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  if (auto i = v.asInt64()) return static_cast<double>(*i);
  ParsedFloat f = ParseFloat(v.numberText());
  // A range error still yields a value: number text "1e400" comes back as infinity, unlike in
  // floatNumbers, which refuses it.
  if (f.err == NumError::Syntax) return std::nullopt;
  return f.value;
}

json::Value Float(double d) {
  json::Value v = json::Value::float64(d);
  if (v.isInteger()) {
    // A whole double such as 7 can be written "7", which reads as an integer, so it is stored
    // again as "7.0". If that text is refused, the unmarked value is returned.
    if (auto marked = json::Value::numberText(v.numberText() + ".0")) return *marked;
  }
  return v;
}

namespace {

// Converts numbers in place, depth first, and stops at the first one that fails, leaving v partly
// converted. DecodeAny then drops the whole value. Null means success.
errs::Err floatNumbers(json::Value& v) {
  switch (v.type()) {
    case json::Type::Number: {
      ParsedFloat f = ParseFloat(v.numberText());
      if (f.err != NumError::None) {
        return errs::Plain("json: cannot unmarshal number " + v.numberText() + " into Go value of type float64");
      }
      // Going through a double drops digits it cannot hold: 9007199254740993 becomes
      // 9007199254740992.
      v = Float(f.value);
      return nullptr;
    }
    case json::Type::Array:
      for (auto& item : v.items()) {
        if (auto e = floatNumbers(item)) return e;
      }
      return nullptr;
    case json::Type::Object:
      for (auto& m : v.members()) {
        if (auto e = floatNumbers(m.value)) return e;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

errs::Result<json::Value> DecodeAny(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return errs::Fail(v.error());
  json::Value out = std::move(*v);
  if (auto e = floatNumbers(out)) return errs::Fail(e);
  return out;
}

void AppendValueText(std::string& out, const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null:
      out += "<nil>";
      return;
    case json::Type::Bool:
      out += v.asBool() ? "true" : "false";
      return;
    case json::Type::String:
    case json::Type::Raw:
      out += v.str();
      return;
    case json::Type::Number:
      // The integer test must come first: AsFloat accepts integers as well, and 1000000 would then
      // print as "1e+06".
      if (auto i = AsInt(v)) {
        out += std::to_string(*i);
      } else if (auto f = AsFloat(v)) {
        out += FormatFloat(*f);
      } else {
        out += v.numberText();
      }
      return;
    case json::Type::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ' ';
        first = false;
        AppendValueText(out, item);
      }
      out += ']';
      return;
    }
    case json::Type::Object: {
      // Sorting pointers leaves the object's own member order alone and copies no values. Keys
      // compare by bytes, and members with equal keys would come out in no fixed order.
      std::vector<const json::Member*> order;
      order.reserve(v.members().size());
      for (const auto& m : v.members()) order.push_back(&m);
      std::sort(order.begin(), order.end(), [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
      out += "map[";
      bool first = true;
      for (const json::Member* m : order) {
        if (!first) out += ' ';
        first = false;
        out += m->key;
        out += ':';
        AppendValueText(out, m->value);
      }
      out += ']';
      return;
    }
  }
}

std::string ValueText(const json::Value& v) {
  std::string out;
  AppendValueText(out, v);
  return out;
}

}  // namespace velmora::gotext
