#pragma once
// A point in time as seconds since 1970-01-01T00:00:00Z. Points compare
// exactly; nothing here rounds.
#include <compare>

namespace velmora::widget {

struct Instant {
  double seconds = 0;

  static Instant now();

  friend auto operator<=>(const Instant&, const Instant&) = default;
  friend bool operator==(const Instant&, const Instant&) = default;
  friend Instant operator+(Instant t, double s) { return {t.seconds + s}; }
  friend Instant operator-(Instant t, double s) { return {t.seconds - s}; }
  friend double operator-(Instant a, Instant b) { return a.seconds - b.seconds; }
};

}  // namespace velmora::widget
