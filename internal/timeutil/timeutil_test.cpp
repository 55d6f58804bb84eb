#include "internal/timeutil/timeutil.hpp"

#include <gtest/gtest.h>

namespace velmora::timeutil {
namespace {

using namespace std::chrono;
using Steady = steady_clock::time_point;
using System = system_clock::time_point;

constexpr nanoseconds kMax = nanoseconds::max();
constexpr nanoseconds kMin = nanoseconds::min();

// Sums past either end stop there; sums inside the range are exact.
TEST(Timeutil, SumsStopAtTheEnds) {
  struct Case {
    nanoseconds a, b, want;
  } cases[] = {
      {1s, 2s, 3s},
      {-1s, 2s, 1s},
      {kMax, 1ns, kMax},
      {kMax - 1s, 2s, kMax},
      {kMin, -1ns, kMin},
      {kMin + 1s, -2s, kMin},
      {kMax, kMin, -1ns},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Add(c.a, c.b), c.want) << c.a.count() << " + " << c.b.count();
  }
}

// A deadline of "now plus the largest duration" is the clock's far end,
// whatever the unit the duration came in.
TEST(Timeutil, DeadlinesSaturate) {
  const Steady now = Steady(seconds(1'000'000));
  EXPECT_EQ(Add(now, kMax), Steady::max());
  EXPECT_EQ(Add(now, milliseconds::max()), Steady::max());
  EXPECT_EQ(Add(now, hours(2562047)), Steady::max());
  EXPECT_EQ(Add(now, milliseconds(1500)), now + 1500ms);
  EXPECT_EQ(Add(Steady(-seconds(1)), kMin), Steady::min());
  EXPECT_EQ(Add(Steady(-seconds(1)), -milliseconds::max()), Steady::min());
  // The wall clock is already far from its epoch.
  const System wall = System(seconds(1'767'225'600));
  EXPECT_EQ(Add(wall, kMax), System::max());
  EXPECT_EQ(Add(wall, -5s), wall - 5s);

  EXPECT_EQ(Sub(Steady::max(), Steady(-seconds(1))), kMax);
  EXPECT_EQ(Sub(Steady::min(), now), kMin);
  EXPECT_EQ(Sub(now, Steady(seconds(999'999))), 1s);
}

TEST(Timeutil, CastsAndProducts) {
  EXPECT_EQ(Cast<nanoseconds>(milliseconds::max()), kMax);
  EXPECT_EQ(Cast<nanoseconds>(milliseconds::min()), kMin);
  EXPECT_EQ(Cast<nanoseconds>(hours(-2562048)), kMin);
  EXPECT_EQ(Cast<nanoseconds>(3ms), 3'000'000ns);
  EXPECT_EQ(Cast<milliseconds>(kMax), duration_cast<milliseconds>(kMax));

  EXPECT_EQ(Mul(3s, 4), 12s);
  const nanoseconds big = hours(2562047);
  EXPECT_EQ(Mul(big, 2), kMax);
  EXPECT_EQ(Mul(big, -2), kMin);
  EXPECT_EQ(Mul(-big, 2), kMin);
  EXPECT_EQ(Mul(kMin, -1), kMax);
  EXPECT_EQ(Mul(kMax, 0), 0ns);
}

}  // namespace
}  // namespace velmora::timeutil
