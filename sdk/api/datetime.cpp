/*
 * Converts between RFC 3339 text, Unix seconds and calendar fields with a UTC offset, using
 * integer arithmetic alone. Unix, Equal and Format first send the fields through wallClock, which
 * carries out-of-range values upwards; Format then rebuilds clean fields with fromWall, where
 * FromUnix also ends. The fields hold local time, so the offset is subtracted to get an instant
 * and added to get back. JSON input from either decoder goes through the strict Parse, and JSON
 * output through Format.
 */
#include "sdk/api/datetime.hpp"

#include "internal/json/read.hpp"

namespace velmora::sdk::api {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanos = 1000000000;

// Rounds down where C++ division rounds towards zero, which times before 1970 need: second -1
// falls on day -1 at second 86399, not on day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Counts years from 1 March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. Day 0 gives doe 135080, so (135080 - 92 + 3 -
  // 0) / 365 = 369, the yoe that daysFromCivil uses.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool isLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must be 1 to 12, as it indexes the table.
int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[month - 1];
}

// Wall-clock seconds (as if the offset were zero) and nanoseconds, with every
// field carried over into the next larger one.
void wallClock(const DateTime& t, std::int64_t& secs, std::int64_t& nanos) {
  // Month 14 of 2024 becomes February 2025, and month 0 becomes December of the year before. Days
  // are then added to the first of the month, so 31 April turns into 1 May.
  std::int64_t m0 = static_cast<std::int64_t>(t.month) - 1;
  std::int64_t y = t.year + floorDiv(m0, 12);
  std::int64_t m = floorMod(m0, 12) + 1;
  std::int64_t days = daysFromCivil(y, m, 1) + (static_cast<std::int64_t>(t.day) - 1);
  secs = days * kSecondsPerDay + static_cast<std::int64_t>(t.hour) * 3600 + static_cast<std::int64_t>(t.minute) * 60 +
         t.second;
  secs += floorDiv(t.nanosecond, kNanos);
  nanos = floorMod(t.nanosecond, kNanos);
}

// The fields of a wall-clock time.
DateTime fromWall(std::int64_t secs, std::int64_t nanos, int offsetMinutes, std::int64_t& year) {
  DateTime t;
  std::int64_t days = floorDiv(secs, kSecondsPerDay);
  std::int64_t rem = secs - days * kSecondsPerDay;
  civilFromDays(days, year, t.month, t.day);
  t.year = static_cast<int>(year);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem / 60 % 60);
  t.second = static_cast<int>(rem % 60);
  t.nanosecond = static_cast<int>(nanos);
  t.offsetMinutes = offsetMinutes;
  return t;
}

void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// Digits at s[pos, pos+n) as a number within [lo, hi]; -1 otherwise.
int number(std::string_view s, std::size_t pos, std::size_t n, int lo, int hi) {
  // The caller makes sure that the range lies inside s. Using -1 for failure works because no
  // caller allows negative values.
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

errs::Err parseError(std::string_view text, std::string_view why) {
  return errs::Plain("parsing time \"" + std::string(text) + "\" as RFC 3339: " + std::string(why));
}

}  // namespace

errs::Result<DateTime> DateTime::Parse(std::string_view s) {
  const std::string_view orig = s;
  // The shortest valid text is 19 characters up to the seconds plus "Z". This check is what allows
  // the fixed positions below to be read without further bounds checks.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return errs::Fail(parseError(orig, "bad format"));
  }
  DateTime t;
  t.year = number(s, 0, 4, 0, 9999);
  t.month = number(s, 5, 2, 1, 12);
  // Has to come before daysIn, which needs a valid month.
  if (t.year < 0 || t.month < 0) return errs::Fail(parseError(orig, "bad date"));
  t.day = number(s, 8, 2, 1, daysIn(t.month, t.year));
  t.hour = number(s, 11, 2, 0, 23);
  t.minute = number(s, 14, 2, 0, 59);
  t.second = number(s, 17, 2, 0, 59);
  if (t.day < 0) return errs::Fail(parseError(orig, "day out of range"));
  if (t.hour < 0 || t.minute < 0 || t.second < 0) return errs::Fail(parseError(orig, "time out of range"));
  s.remove_prefix(19);
  if (s.size() >= 2 && s[0] == '.' && s[1] >= '0' && s[1] <= '9') {
    std::size_t n = 1;
    int digits = 0;
    int nanos = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      // Digits after the ninth are skipped without rounding; fewer are padded below, so ".5" gives
      // 500000000.
      if (digits < 9) {
        nanos = nanos * 10 + (s[n] - '0');
        ++digits;
      }
      ++n;
    }
    for (; digits < 9; ++digits) nanos *= 10;
    t.nanosecond = nanos;
    s.remove_prefix(n);
  }
  if (s == "Z") return t;
  if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return errs::Fail(parseError(orig, "bad offset"));
  int hh = number(s, 1, 2, 0, 23);
  int mm = number(s, 4, 2, 0, 59);
  if (hh < 0 || mm < 0) return errs::Fail(parseError(orig, "offset out of range"));
  // The sign covers hours and minutes alike: "-05:30" is -330.
  t.offsetMinutes = (hh * 60 + mm) * (s[0] == '-' ? -1 : 1);
  return t;
}

DateTime DateTime::FromUnix(std::int64_t seconds, std::int64_t nanoseconds, int offsetMinutes) {
  // A nanosecond count of -1 becomes 999999999 in the second before.
  seconds += floorDiv(nanoseconds, kNanos);
  nanoseconds = floorMod(nanoseconds, kNanos);
  std::int64_t year = 0;
  return fromWall(seconds + static_cast<std::int64_t>(offsetMinutes) * 60, nanoseconds, offsetMinutes, year);
}

std::int64_t DateTime::Unix() const {
  std::int64_t secs = 0, nanos = 0;
  wallClock(*this, secs, nanos);
  return secs - static_cast<std::int64_t>(offsetMinutes) * 60;
}

bool DateTime::IsZero() const { return Equal(DateTime{}); }

// Compares instants, not fields: 12:00+01:00 equals 11:00Z.
bool DateTime::Equal(const DateTime& o) const {
  std::int64_t s1 = 0, n1 = 0, s2 = 0, n2 = 0;
  wallClock(*this, s1, n1);
  wallClock(o, s2, n2);
  return s1 - static_cast<std::int64_t>(offsetMinutes) * 60 == s2 - static_cast<std::int64_t>(o.offsetMinutes) * 60 &&
         n1 == n2;
}

errs::Result<std::string> DateTime::Format() const {
  if (offsetMinutes <= -24 * 60 || offsetMinutes >= 24 * 60) {
    return errs::Fail(errs::Plain("DateTime: offset outside of range [-23:59,+23:59]"));
  }
  std::int64_t secs = 0, nanos = 0, year = 0;
  wallClock(*this, secs, nanos);
  DateTime t = fromWall(secs, nanos, offsetMinutes, year);
  // Checked after carrying, so 31 December 9999 plus one day fails here. The two append2 calls for
  // the year need 0 to 9999.
  if (year < 0 || year > 9999) return errs::Fail(errs::Plain("DateTime: year outside of range [0,9999]"));
  std::string out;
  // The longest result: 19 characters, a point with nine digits, and a six-character offset.
  out.reserve(35);
  append2(out, t.year / 100);
  append2(out, t.year % 100);
  out += '-';
  append2(out, t.month);
  out += '-';
  append2(out, t.day);
  out += 'T';
  append2(out, t.hour);
  out += ':';
  append2(out, t.minute);
  out += ':';
  append2(out, t.second);
  if (t.nanosecond != 0) {
    char digits[10];
    // Filled from the right with leading zeros, then cut at the last non-zero digit: 50000000
    // gives ".05".
    int n = t.nanosecond;
    for (int i = 8; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    int len = 9;
    while (digits[len - 1] == '0') --len;
    out += '.';
    out.append(digits, static_cast<std::size_t>(len));
  }
  if (offsetMinutes == 0) {
    out += 'Z';
  } else {
    int off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    out += offsetMinutes < 0 ? '-' : '+';
    append2(out, off / 60);
    out += ':';
    append2(out, off % 60);
  }
  return out;
}

void DateTime::encode(json::Writer& w) const {
  auto s = Format();
  if (!s) {
    w.fail(s.error());
    return;
  }
  w.string(*s);
}

errs::Err DateTime::decode(json::DecodeContext& c, json::View v) {
  // A null leaves the current value as it was.
  if (v.isNull()) return nullptr;
  if (!v.isString()) return c.mismatch(v, "date-time");
  // The time is parsed from the literal text: an escape sequence inside it is
  // not a time.
  if (auto raw = v.rawText(); !raw.empty() && raw.size() != v.str().size() + 2) {
    return c.fail("parsing time " + std::string(raw) + ": escaped characters");
  }
  auto t = Parse(v.str());
  if (!t) return c.fail(t.error()->text());
  *this = *t;
  return nullptr;
}

errs::Err DateTime::read(json::Reader& r) {
  const json::Type t = r.next();
  if (t != json::Type::String) return json::NotA(r, t, "date-time");
  // Taken before the string is read, so that raw below spans the literal with its two quotes. Any
  // escape makes raw longer than the decoded text plus 2.
  const std::size_t start = r.offset();
  std::string scratch;
  const std::string_view text = r.string(scratch);
  // The reader already holds its own error.
  if (!r.ok()) return nullptr;
  // As for a View: the time is parsed from the literal text.
  const std::string_view raw = r.text().substr(start, r.offset() - start);
  if (raw.size() != text.size() + 2) return r.fail("parsing time " + std::string(raw) + ": escaped characters");
  auto parsed = Parse(text);
  if (!parsed) return r.fail(parsed.error()->text());
  *this = *parsed;
  return nullptr;
}

}  // namespace velmora::sdk::api
