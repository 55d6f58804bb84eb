/*
 * Checks two loops behind one interface: the virtual one, whose clock moves when a test advances
 * it, and the real one, which blocks in run until stopped. The virtual tests pin down exact order
 * and times, while the real ones settle for what holds under any thread scheduling: order within a
 * sender, the loop's own thread, and a minimum elapsed time.
 */
#include "watcher/run_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "watcher/virtual_run_loop.hpp"

namespace velmora::watcher {
namespace {

TEST(VirtualRunLoopTest, TimersFireInTimeOrderWithTasksBetween) {
  VirtualRunLoop loop;
  std::vector<std::string> log;
  loop.scheduleRepeating(3.0, [&] {
    // to_string gives "3.000000", cut to "3.0".
    log.push_back("3s@" + std::to_string(loop.now()).substr(0, 3));
    loop.post([&] { log.push_back("task@" + std::to_string(loop.now()).substr(0, 3)); });
  });
  loop.scheduleRepeating(4.0, [&] { log.push_back("4s@" + std::to_string(loop.now()).substr(0, 3)); });
  // The end is included: the 3-second timer fires at 3, 6 and 9, the other at 4 and 8. Each posted
  // task runs before the clock moves on.
  loop.advance(9.0);
  const std::vector<std::string> want = {"3s@3.0", "task@3.0", "4s@4.0", "3s@6.0", "task@6.0",
                                         "4s@8.0", "3s@9.0", "task@9.0"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(loop.now(), 9.0);
}

TEST(VirtualRunLoopTest, TasksFromOtherThreadsRunInOrderOnTheCaller) {
  VirtualRunLoop loop;
  std::vector<int> seen;
  std::thread([&] {
    for (int i = 0; i < 50; ++i) loop.post([&seen, i] { seen.push_back(i); });
  }).join();
  EXPECT_TRUE(seen.empty());
  loop.run();
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(MainRunLoopTest, PostedTasksRunOnTheLoopThreadInEachSendersOrder) {
  MainRunLoop loop;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::pair<int, int>> seen;  // touched only on the loop thread
  std::atomic<bool> offThread{false};
  std::thread::id loopThread;
  std::atomic<int> ran{0};
  std::thread runner([&] {
    // Written before run and read by tasks on this same thread, so it needs no lock.
    loopThread = std::this_thread::get_id();
    loop.run();
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        loop.post([&, t, i] {
          if (std::this_thread::get_id() != loopThread) offThread = true;
          seen.emplace_back(t, i);
          // Just one task brings the count to 800, and it has already stored its own entry, so
          // nothing is lost by stopping there.
          if (++ran == kThreads * kEach) loop.stop();
        });
      }
    });
  }
  for (auto& s : senders) s.join();
  runner.join();
  EXPECT_FALSE(offThread);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // Senders may interleave freely; next[t] holds the number due from sender t.
  for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++);
}

TEST(MainRunLoopTest, RepeatingTimerKeepsFiring) {
  MainRunLoop loop;
  int fires = 0;
  auto begin = std::chrono::steady_clock::now();
  loop.scheduleRepeating(0.02, [&] {
    // Queued tasks go before due timers, so the stop takes effect before a fourth fire.
    if (++fires == 3) loop.post([&] { loop.stop(); });
  });
  loop.run();
  EXPECT_EQ(fires, 3);
  // Fires keep to a 20 ms grid, so the third cannot come before 60 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(60));
}

}  // namespace
}  // namespace velmora::watcher
