// Value syntaxes of the command line. They follow Go's standard library so
// that words users already write (durations, integers, booleans, CSV lists)
// mean the same here, errors included.
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/cli/cli.hpp"
#include "internal/text/number.hpp"

namespace velmora::cli {

namespace {

// time's own quoting: every byte of a non-ASCII or control character as \xNN.
std::string timeQuote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < 0x20) {
      text::AppendHexByte(out, c);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

errs::Err invalidDuration(std::string_view orig) { return errs::Plain("time: invalid duration " + timeQuote(orig)); }

// 2^63 is the magnitude of the lowest int64 value, one more than the highest positive value.
// Parsers here collect an unsigned magnitude up to this limit and apply the sign last.
constexpr std::uint64_t kMaxNeg = std::uint64_t{1} << 63;

// Digits at the front of s; false on overflow.
bool leadingInt(std::string_view& s, std::uint64_t& x) {
  // On success s is left at the first character that is not a digit, possibly unmoved with x at 0.
  // On overflow s is not advanced.
  x = 0;
  std::size_t i = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c < '0' || c > '9') break;
    // Testing before the multiplication keeps x * 10 from wrapping; the second test then catches a
    // last digit that passes 2^63.
    if (x > kMaxNeg / 10) return false;
    x = x * 10 + static_cast<std::uint64_t>(c - '0');
    if (x > kMaxNeg) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Digits after a decimal point; extra precision is dropped, never an error.
void leadingFraction(std::string_view& s, std::uint64_t& x, double& scale) {
  x = 0;
  scale = 1;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c < '0' || c > '9') break;
    // Once precision runs out, the remaining digits are still consumed so that the unit is found
    // after them.
    if (overflow) continue;
    if (x > (kMaxNeg - 1) / 10) {
      overflow = true;
      continue;
    }
    std::uint64_t y = x * 10 + static_cast<std::uint64_t>(c - '0');
    if (y > kMaxNeg) {
      overflow = true;
      continue;
    }
    // x and scale advance together, so the fraction is x / scale: "25" gives 25 and 100.
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

// Returns 0 for an unknown unit, which the caller must test before dividing by it.
std::uint64_t unitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;  // U+00B5, U+03BC
  if (u == "ms") return 1000 * 1000;
  if (u == "s") return 1000ull * 1000 * 1000;
  if (u == "m") return 60ull * 1000 * 1000 * 1000;
  if (u == "h") return 3600ull * 1000 * 1000 * 1000;
  return 0;
}


}  // namespace

// Reads number and unit pairs and sums them in nanoseconds, with one sign for the whole text.
// "1h30m" adds 3600 s and 1800 s. Errors quote the full original text, not the part left to read.
errs::Result<Duration> ParseDuration(std::string_view s) {
  const std::string_view orig = s;
  std::uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Duration{0};
  if (s.empty()) return errs::Fail(invalidDuration(orig));
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return errs::Fail(invalidDuration(orig));
    std::size_t before = s.size();
    std::uint64_t v = 0, f = 0;
    double scale = 1;
    if (!leadingInt(s, v)) return errs::Fail(invalidDuration(orig));
    // A shorter s means digits were consumed. This lets "1.s" and ".5s" through but refuses ".s",
    // which has no digits on either side.
    bool pre = before != s.size();
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t pl = s.size();
      leadingFraction(s, f, scale);
      post = pl != s.size();
    }
    if (!pre && !post) return errs::Fail(invalidDuration(orig));
    // The unit runs up to the next digit or point, so "1h-30m" yields the unknown unit "h-".
    std::size_t i = 0;
    while (i < s.size() && s[i] != '.' && !(s[i] >= '0' && s[i] <= '9')) i++;
    if (i == 0) return errs::Fail(errs::Plain("time: missing unit in duration " + timeQuote(orig)));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    std::uint64_t unit = unitNanos(u);
    if (unit == 0) {
      return errs::Fail(errs::Plain("time: unknown unit " + timeQuote(u) + " in duration " + timeQuote(orig)));
    }
    // Dividing the limit first ensures that the multiplication below cannot wrap.
    if (v > kMaxNeg / unit) return errs::Fail(invalidDuration(orig));
    v *= unit;
    if (f > 0) {
      // For "1.5h", f is 5 and scale 10, so this adds 1800 s. The cast drops any part below a
      // nanosecond.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxNeg) return errs::Fail(invalidDuration(orig));
    }
    d += v;
    if (d > kMaxNeg) return errs::Fail(invalidDuration(orig));
  }
  // Negating as unsigned lets a magnitude of exactly 2^63 become the lowest value; the check below
  // refuses that magnitude when positive.
  if (neg) return Duration{static_cast<std::int64_t>(0 - d)};
  if (d > kMaxNeg - 1) return errs::Fail(invalidDuration(orig));
  return Duration{static_cast<std::int64_t>(d)};
}

namespace {
// Writes v/10^prec with trailing fractional zeros (and a bare point) left
// out, into buf ending at w; returns the new w and v/10^prec.
std::size_t fmtFrac(char* buf, std::size_t w, std::uint64_t v, int prec, std::uint64_t& rest) {
  // Digits come out lowest first, and print stays off until one is not zero. 1500 with prec 3
  // writes ".5" and leaves 1 in rest.
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  rest = v;
  return w;
}

std::size_t fmtInt(char* buf, std::size_t w, std::uint64_t v) {
  // The loop below would write nothing for zero.
  if (v == 0) {
    buf[--w] = '0';
  } else {
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
  return w;
}
}  // namespace

// Fills the buffer from its end towards the front, so units are written before their numbers. The
// longest result, for the lowest value, takes 25 of the 32 bytes.
std::string FormatDuration(Duration d) {
  char buf[32];
  std::size_t w = sizeof buf;
  const std::int64_t n = d.count();
  std::uint64_t u = static_cast<std::uint64_t>(n);
  const bool neg = n < 0;
  // Unsigned negation also holds for the lowest value, whose magnitude does not fit in int64.
  if (neg) u = 0 - u;
  // Below one second a single smaller unit is used: 1500 ns becomes 1.5µs.
  if (u < 1000ull * 1000 * 1000) {
    int prec = 0;
    w--;
    buf[w] = 's';
    w--;
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000 * 1000) {
      prec = 3;
      // U+00B5 MICRO SIGN, as Go writes it.
      w--;
      buf[w] = '\xC2';
      buf[w + 1] = '\xB5';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec, u);
    w = fmtInt(buf, w, u);
  } else {
    w--;
    buf[w] = 's';
    // u becomes whole seconds here. 5400 s leaves 0 seconds, then 30 minutes, then 1 hour, giving
    // "1h30m0s"; hours are never split into days.
    w = fmtFrac(buf, w, u, 9, u);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      w--;
      buf[w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        w--;
        buf[w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

namespace {
// Sets the bit that separates the ASCII cases. Other characters may change too, but only letters
// land between a and z.
char lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

}  // namespace

errs::Result<std::int64_t> ParseInt(std::string_view s0) {
  auto syntax = [&] { return errs::Fail(errs::Plain("strconv.ParseInt: parsing " + Quote(s0) + ": invalid syntax")); };
  auto range = [&] { return errs::Fail(errs::Plain("strconv.ParseInt: parsing " + Quote(s0) + ": value out of range")); };
  std::string_view s = s0;
  if (s.empty()) return syntax();
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();
  unsigned base = 10;
  // A leading zero selects the base, so "010" is 8. A prefix needs at least one character after
  // it: "0x" falls to octal and fails on the x, while "0" leaves no digits and yields 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  bool overflow = false;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      // Skipped for now; placement is checked after the loop against s0, which still has its
      // prefix.
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return syntax();
    }
    // This comes before the overflow skip, so a bad digit late in an overlong number is still a
    // syntax error, not a range error.
    if (d >= base) return syntax();
    if (overflow) continue;
    if (n > (~std::uint64_t{0}) / base) {
      overflow = true;
      continue;
    }
    std::uint64_t n1 = n * base + d;
    // The division above guards the multiplication; a sum smaller than n shows that adding the
    // digit wrapped.
    if (n1 < n) {
      overflow = true;
      continue;
    }
    n = n1;
  }
  if (underscores && !text::UnderscoreOK(s0)) return syntax();
  if (overflow) return range();
  if (!neg && n > kMaxNeg - 1) return range();
  if (neg && n > kMaxNeg) return range();
  return neg ? static_cast<std::int64_t>(0 - n) : static_cast<std::int64_t>(n);
}

errs::Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return errs::Fail(errs::Plain("strconv.ParseBool: parsing " + Quote(s) + ": invalid syntax"));
}

// Splits at commas outside quotes: a,"b,c" gives a and b,c. Error columns count bytes from 1.
errs::Result<std::vector<std::string>> ParseCSV(std::string_view s) {
  auto fail = [](std::size_t col, const char* what) {
    return errs::Fail(errs::Plain("parse error on line 1, column " + std::to_string(col) + ": " + what));
  };
  std::vector<std::string> out;
  std::size_t i = 0;
  // The value is one record: a line break outside quotes would start a new
  // record, which a flag value cannot carry, so it is refused.
  while (true) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      i++;
      while (true) {
        if (i >= s.size()) return fail(i + 1, "extraneous or missing \" in quoted-field");
        // A doubled quote stands for one quote character; a single one closes the field.
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        field += s[i++];
      }
      // After the closing quote only a comma or the end of the text may follow.
      if (i < s.size() && s[i] != ',') return fail(i + 1, "extraneous or missing \" in quoted-field");
    } else {
      while (i < s.size() && s[i] != ',') {
        if (s[i] == '"') return fail(i + 1, "bare \" in non-quoted-field");
        if (s[i] == '\n' || s[i] == '\r') return fail(i + 1, "line break in a list value");
        field += s[i++];
      }
    }
    out.push_back(std::move(field));
    if (i >= s.size()) break;
    // Stepping past the comma always starts another field, so "a," gives a and an empty string.
    i++;  // the comma
  }
  return out;
}


}  // namespace velmora::cli
