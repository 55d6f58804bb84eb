/*
 * Converts between Internet date-time text and an Instant counted in seconds since 1970 UTC.
 * Parsing reads the fixed-width part at fixed positions, then walks on from position 19 through
 * the optional fraction and the zone, and accepts the text when nothing is left over. Formatting
 * splits the seconds into whole ones and microseconds, carries between them, and prints the
 * calendar fields in UTC.
 */
#include "widget/rfc3339.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::widget {
namespace {

// The next n characters as a decimal number; false unless all are digits.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  // This test comes first so that the loop can index s unchecked. On a refusal out may be unset or
  // half built, so callers read it after true alone.
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool at(std::string_view s, std::size_t pos, char c) { return pos < s.size() && s[pos] == c; }

}  // namespace

Instant Instant::now() {
  using namespace std::chrono;
  return {duration<double>(system_clock::now().time_since_epoch()).count()};
}

std::optional<Instant> ParseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || !at(s, 4, '-') || !digits(s, 5, 2, month) || !at(s, 7, '-') ||
      !digits(s, 8, 2, day) || !at(s, 10, 'T') || !digits(s, 11, 2, hour) || !at(s, 13, ':') ||
      !digits(s, 14, 2, minute) || !at(s, 16, ':') || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // The parts have the right number of digits by now but may still be out of range: ok() refuses
  // 2026-02-29 and month 13, while the clock fields need their own limits.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::size_t pos = 19;
  double fraction = 0;
  if (at(s, pos, '.')) {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A dot must be followed by at least one digit, so "09:30:00.Z" is refused.
    if (pos == start) return std::nullopt;
    // from_chars reads the digits the same way in every locale.
    const std::string text = "0." + std::string(s.substr(start, pos - start));
    std::from_chars(text.data(), text.data() + text.size(), fraction);
  }

  int offset = 0;
  if (at(s, pos, 'Z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || !at(s, pos + 3, ':') || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // Seconds that local time is ahead of UTC, subtracted below: 12:30 with +03:00 gives 10800 and
    // thus 09:30 UTC.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t days = sys_days(date).time_since_epoch().count();
  const std::int64_t whole = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Instant{static_cast<double>(whole) + fraction};
}

std::string FormatRFC3339(Instant t) {
  // Far beyond any date a file can hold; keeps the conversions below defined.
  if (!std::isfinite(t.seconds) || std::fabs(t.seconds) > 1e14) return "(invalid time)";
  using namespace std::chrono;
  // Rounding down keeps the fraction non-negative before 1970 too: -0.25 becomes second -1 plus
  // 750000 microseconds.
  const double whole = std::floor(t.seconds);
  auto micros = static_cast<std::int64_t>(std::llround((t.seconds - whole) * 1e6));
  auto secs = static_cast<std::int64_t>(whole);
  // A fraction such as 0.9999997 rounds up to a full million, which would not fit six digits, so
  // it moves into the seconds before the date is worked out.
  if (micros == 1000000) {
    micros = 0;
    ++secs;
  }
  const sys_days day = floor<days>(sys_seconds(seconds(secs)));
  const year_month_day ymd(day);
  const std::int64_t inDay = secs - day.time_since_epoch().count() * 86400;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(inDay / 3600), static_cast<int>(inDay % 3600 / 60),
                        static_cast<int>(inDay % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (micros != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

}  // namespace velmora::widget
