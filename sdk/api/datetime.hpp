#pragma once
// An RFC 3339 time stamp that keeps the offset it was given in.
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/json/json.hpp"

namespace velmora::sdk::api {

// The wall-clock fields in the given offset. The zero value is midnight UTC of
// 1 January of year 1. Fields out of their range are carried over (month 13 is
// January of the next year) when the time is written or compared.
struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int offsetMinutes = 0;  // east of UTC

  // Strict RFC 3339: YYYY-MM-DDTHH:MM:SS, an optional fraction of one or more
  // digits (beyond nine truncated), then Z or +hh:mm / -hh:mm; days are
  // checked against the month, and there is no leap second.
  static errs::Result<DateTime> Parse(std::string_view text);
  // The instant given as seconds and nanoseconds since 1970-01-01T00:00:00Z,
  // shown in the given offset.
  static DateTime FromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0, int offsetMinutes = 0);

  // RFC 3339 with the fraction only when non-zero (trailing zeros dropped),
  // "Z" for a zero offset. Fails for a year outside 0..9999 or an offset of
  // a day or more.
  errs::Result<std::string> Format() const;
  // Seconds since 1970-01-01T00:00:00Z (the nanoseconds are not rounded in).
  std::int64_t Unix() const;
  // Whether this is the zero instant (in any offset).
  bool IsZero() const;
  // Same instant, whatever the offsets.
  bool Equal(const DateTime& o) const;

  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, json::View v);
  errs::Err read(json::Reader& r);
  // Same fields, offset included.
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace velmora::sdk::api
