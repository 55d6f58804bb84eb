#pragma once
// The real main-thread loop: queued tasks first, then timers when they fall due.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "watcher/platform.hpp"

namespace velmora::watcher {

class MainRunLoop : public RunLoop {
 public:
  void post(std::function<void()> fn) override;
  void scheduleRepeating(double seconds, std::function<void()> fn) override;
  // Returns only after stop(); the program never calls it.
  void run() override;
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::time_point next;
    Clock::duration interval;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Timer> timers_;
  bool stopped_ = false;
};

}  // namespace velmora::watcher
