#pragma once
// Durations and deadlines that stop at the ends of their clock instead of
// wrapping. A time limit or poll interval near the largest one the duration
// parser accepts then means "practically never", as it would on a clock that
// cannot overflow, and no sum of user input is undefined behaviour.
#include <chrono>
#include <limits>
#include <ratio>

namespace velmora::timeutil {

namespace detail {
template <class Rep>
constexpr Rep clampedAdd(Rep a, Rep b) {
  Rep out{};
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<Rep>::min() : std::numeric_limits<Rep>::max();
}
}  // namespace detail

// d in the unit of To; past the range of To it is To's least or greatest.
template <class To, class Rep, class Period>
constexpr To Cast(std::chrono::duration<Rep, Period> d) {
  using R = std::ratio_divide<Period, typename To::period>;
  static_assert(R::num == 1 || R::den == 1, "only whole multiples or fractions of a unit");
  if constexpr (R::den == 1) {
    typename To::rep out{};
    if (__builtin_mul_overflow(d.count(), R::num, &out)) return d.count() < 0 ? To::min() : To::max();
    return To(out);
  } else {
    return std::chrono::duration_cast<To>(d);  // a coarser unit: cannot overflow
  }
}

// a + b.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> Add(std::chrono::duration<Rep, Period> a,
                                                 std::chrono::duration<Rep, Period> b) {
  return std::chrono::duration<Rep, Period>(detail::clampedAdd(a.count(), b.count()));
}

// t + d, with d taken to t's unit first.
template <class Clock, class Dur, class Rep, class Period>
constexpr std::chrono::time_point<Clock, Dur> Add(std::chrono::time_point<Clock, Dur> t,
                                                  std::chrono::duration<Rep, Period> d) {
  return std::chrono::time_point<Clock, Dur>(Add(t.time_since_epoch(), Cast<Dur>(d)));
}

// a - b.
template <class Clock, class Dur>
constexpr Dur Sub(std::chrono::time_point<Clock, Dur> a, std::chrono::time_point<Clock, Dur> b) {
  typename Dur::rep out{};
  if (!__builtin_sub_overflow(a.time_since_epoch().count(), b.time_since_epoch().count(), &out)) return Dur(out);
  return a < b ? Dur::min() : Dur::max();
}

// d * n.
template <class Rep, class Period, class N>
constexpr std::chrono::duration<Rep, Period> Mul(std::chrono::duration<Rep, Period> d, N n) {
  Rep out{};
  if (!__builtin_mul_overflow(d.count(), n, &out)) return std::chrono::duration<Rep, Period>(out);
  return (d.count() < 0) != (n < 0) ? std::chrono::duration<Rep, Period>::min()
                                    : std::chrono::duration<Rep, Period>::max();
}

}  // namespace velmora::timeutil
