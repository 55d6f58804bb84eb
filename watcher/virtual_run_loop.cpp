/*
 * Tasks wait in a queue that mu_ guards, timers in an unguarded vector, so posting may come from
 * another thread while scheduling and advancing belong to one.
 */
#include "watcher/virtual_run_loop.hpp"

#include <cmath>

namespace velmora::watcher {

namespace {
std::int64_t toMicros(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 1e12) return static_cast<std::int64_t>(1e18);
  return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}
}  // namespace

void VirtualRunLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(fn));
}

void VirtualRunLoop::scheduleRepeating(double seconds, std::function<void()> fn) {
  // The floor of 100 microseconds keeps a zero interval from being due forever at the same moment
  // in advance.
  auto interval = std::max<std::int64_t>(toMicros(seconds), 100);
  timers_.push_back(Timer{nowMicros_ + interval, interval, std::move(fn)});
}

void VirtualRunLoop::runPending() {
  for (;;) {
    std::function<void()> fn;
    {
      // Held only while taking the task, so that a running task can post without deadlocking on
      // mu_.
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      fn = std::move(tasks_.front());
      tasks_.pop_front();
    }
    fn();
  }
}

void VirtualRunLoop::advance(double seconds) {
  const std::int64_t target = nowMicros_ + toMicros(seconds);
  runPending();
  for (;;) {
    Timer* due = nullptr;
    for (auto& t : timers_) {
      if (t.next <= target && (!due || t.next < due->next)) due = &t;
    }
    if (!due) break;
    nowMicros_ = due->next;
    // Moved on before fn runs, since a timer added by fn can reallocate timers_ and leave due
    // dangling.
    due->next += due->interval;
    auto fn = due->fn;  // timers_ may grow while fn runs
    fn();
    runPending();
  }
  nowMicros_ = target;
}

}  // namespace velmora::watcher
