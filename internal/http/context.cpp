/*
 * Implements a tree of cancellable contexts over shared state. A child takes the earlier deadline
 * at creation and is listed weakly in its parent; cancelling walks those lists downwards and wakes
 * waiters. Expiry has no timer: Err() compares the clock with the deadline when asked.
 */
#include "internal/http/context.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace velmora::http {

struct Context::State {
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> cancelled{false};
  // Cancelled only after the deadline had passed: it stays "deadline exceeded".
  std::atomic<bool> expired_first{false};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::weak_ptr<State>> children;  // guarded by mu
};

namespace {
void cancelState(const std::shared_ptr<Context::State>& s) {
  std::vector<std::weak_ptr<Context::State>> children;
  {
    // Setting the flag under the mutex stops a waiter from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(s->mu);
    if (s->cancelled) return;
    // Stored before cancelled, so a reader that sees cancelled also sees the final reason.
    if (s->deadline && Context::Clock::now() >= *s->deadline) s->expired_first = true;
    s->cancelled = true;
    // Taking the list out lets the recursion lock children without still holding this mutex.
    children.swap(s->children);
  }
  s->cv.notify_all();
  for (auto& w : children) {
    if (auto c = w.lock()) cancelState(c);
  }
}
}  // namespace

const errs::Err& ErrCanceled() {
  static const errs::Err e = errs::Plain("context canceled");
  return e;
}

const errs::Err& ErrDeadlineExceeded() {
  static const errs::Err e = errs::Plain("context deadline exceeded");
  return e;
}

Context Context::child(std::optional<Clock::time_point> deadline) const {
  auto s = std::make_shared<State>();
  if (state_ && state_->deadline) {
    deadline = deadline ? std::min(*deadline, *state_->deadline) : *state_->deadline;
  }
  s->deadline = deadline;
  if (state_) {
    // One lock covers check and registration: a concurrent cancel either finds the child listed or
    // is seen here.
    std::lock_guard lock(state_->mu);
    if (state_->cancelled) {
      s->cancelled = true;
    } else {
      // Forget children that are gone so a long-lived parent does not grow.
      std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      state_->children.push_back(s);
    }
  }
  return Context(std::move(s));
}

Context Context::WithCancel() const { return child(std::nullopt); }
Context Context::WithDeadline(Clock::time_point deadline) const { return child(deadline); }

void Context::Cancel() const {
  if (state_) cancelState(state_);
}

errs::Err Context::Err() const {
  if (!state_) return nullptr;
  // The flag goes before the clock, so an early cancel stays "canceled" even after the deadline
  // passes.
  if (state_->cancelled) return state_->expired_first ? ErrDeadlineExceeded() : ErrCanceled();
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded();
  return nullptr;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

bool Context::WaitUntil(Clock::time_point until) const {
  if (!state_) {
    // Nothing can end the background context: a plain sleep.
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, until, [] { return false; });
    return false;
  }
  // Nobody notifies when a deadline passes, so the wait itself must stop there.
  if (state_->deadline) until = std::min(until, *state_->deadline);
  std::unique_lock lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->cancelled.load(); });
  lock.unlock();
  return Done();
}

}  // namespace velmora::http
