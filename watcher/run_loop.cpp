#include "watcher/run_loop.hpp"

#include <algorithm>

namespace velmora::watcher {

namespace {
// A zero or negative interval would spin; such timers fire at this pace instead.
constexpr std::chrono::microseconds kMinInterval{100};
}  // namespace

void MainRunLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void MainRunLoop::scheduleRepeating(double seconds, std::function<void()> fn) {
  Clock::duration interval = kMinInterval;
  // Compared as a double first: a huge or NaN interval must not overflow the cast.
  if (seconds > 1e-4) {
    interval = seconds < 1e9 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))
                             : std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1000000000));
  }
  {
    std::lock_guard lock(mu_);
    timers_.push_back(Timer{Clock::now() + interval, interval, std::move(fn)});
  }
  cv_.notify_one();
}

void MainRunLoop::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_one();
}

void MainRunLoop::run() {
  std::unique_lock lock(mu_);
  while (!stopped_) {
    if (!tasks_.empty()) {
      auto fn = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    if (timers_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto due = std::min_element(timers_.begin(), timers_.end(),
                                [](const Timer& a, const Timer& b) { return a.next < b.next; });
    auto now = Clock::now();
    if (due->next > now) {
      cv_.wait_until(lock, due->next);
      continue;
    }
    // Fires once however late it is, then keeps to its original grid: missed
    // fires are skipped rather than run in a burst.
    auto late = now - due->next;
    due->next += due->interval * (late / due->interval + 1);
    auto fn = due->fn;  // the vector may grow while fn runs
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace velmora::watcher
