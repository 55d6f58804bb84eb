#pragma once
// A run loop on a virtual clock, for tests: time moves only when told, and
// timers and queued tasks run on the calling thread in a fixed order.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "watcher/platform.hpp"

namespace velmora::watcher {

class VirtualRunLoop : public RunLoop {
 public:
  void post(std::function<void()> fn) override;  // safe from any thread
  void scheduleRepeating(double seconds, std::function<void()> fn) override;
  // Runs the queued tasks, including those they queue.
  void run() override { runPending(); }
  void runPending();
  // Moves the clock on, firing each due timer in time order and running the
  // queued tasks after each fire.
  void advance(double seconds);
  double now() const { return static_cast<double>(nowMicros_) / 1e6; }
  std::size_t timerCount() const { return timers_.size(); }

 private:
  struct Timer {
    std::int64_t next;
    std::int64_t interval;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Timer> timers_;
  std::int64_t nowMicros_ = 0;
};

}  // namespace velmora::watcher
