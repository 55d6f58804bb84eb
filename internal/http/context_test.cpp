#include "internal/http/context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::http {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

TEST(Context, BackgroundNeverEnds) {
  Context bg;
  EXPECT_FALSE(bg.Done());
  EXPECT_EQ(bg.Err(), nullptr);
  EXPECT_FALSE(bg.Deadline().has_value());
  bg.Cancel();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.WaitFor(1ms));
}

TEST(Context, CancelReachesChildrenNotParents) {
  Context parent = Context().WithCancel();
  Context child = parent.WithCancel();
  Context grandchild = child.WithTimeout(1h);
  Context sibling = parent.WithCancel();

  child.Cancel();
  EXPECT_TRUE(errs::Is(child.Err(), ErrCanceled()));
  EXPECT_TRUE(errs::Is(grandchild.Err(), ErrCanceled()));
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());

  parent.Cancel();
  EXPECT_TRUE(sibling.Done());
  // A child made from an ended context starts ended.
  EXPECT_TRUE(parent.WithCancel().Done());
  EXPECT_EQ(ErrCanceled()->text(), "context canceled");
}

TEST(Context, DeadlinesTakeTheEarlierAndStayDeadlineExceeded) {
  auto now = Clock::now();
  Context outer = Context().WithDeadline(now + 50ms);
  Context later = outer.WithDeadline(now + 1h);
  Context earlier = outer.WithDeadline(now + 10ms);
  EXPECT_EQ(*later.Deadline(), now + 50ms);
  EXPECT_EQ(*earlier.Deadline(), now + 10ms);

  EXPECT_TRUE(later.WaitFor(1h));
  EXPECT_LT(Clock::now() - now, 1s);
  EXPECT_TRUE(errs::Is(later.Err(), ErrDeadlineExceeded()));
  later.Cancel();
  EXPECT_TRUE(errs::Is(later.Err(), ErrDeadlineExceeded()));
  EXPECT_EQ(ErrDeadlineExceeded()->text(), "context deadline exceeded");
}

// A time-out near the largest duration, in any unit, is "practically never":
// the deadline is the clock's far end, not a wrapped one in the past. A wait
// that long still ends when the context is cancelled.
TEST(Context, HugeTimeoutsSaturate) {
  for (Context ctx : {Context().WithTimeout(std::chrono::nanoseconds::max()),
                      Context().WithTimeout(std::chrono::milliseconds::max()),
                      Context().WithTimeout(std::chrono::hours(2562048))}) {
    EXPECT_FALSE(ctx.Done());
    EXPECT_EQ(*ctx.Deadline(), Clock::time_point::max());
    std::thread t([ctx] { ctx.Cancel(); });
    EXPECT_TRUE(ctx.WaitFor(std::chrono::milliseconds::max()));
    t.join();
    EXPECT_TRUE(errs::Is(ctx.Err(), ErrCanceled()));
  }
  // The far end going the other way: over at once.
  EXPECT_TRUE(Context().WithTimeout(std::chrono::milliseconds::min()).Done());
  EXPECT_FALSE(Context().WithCancel().WaitFor(-std::chrono::hours(2562047)));
}

TEST(Context, WaitEndsWhenAnotherThreadCancels) {
  Context ctx = Context().WithCancel();
  Context child = ctx.WithCancel();
  std::thread t([ctx] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  auto start = Clock::now();
  EXPECT_TRUE(child.WaitFor(10s));
  EXPECT_LT(Clock::now() - start, 5s);
  t.join();

  // A wait that times out on its own reports that the context still runs.
  Context running = Context().WithCancel();
  EXPECT_FALSE(running.WaitFor(5ms));
}

}  // namespace
}  // namespace velmora::http
