#pragma once
// A small cancellation context that goes with every exchange and every wait:
// an optional deadline plus a cancel flag. Copies share state; a child made
// from a context ends when its parent ends. Cancel is safe from any thread.
#include <chrono>
#include <memory>
#include <optional>

#include "internal/errs/errs.hpp"
#include "internal/timeutil/timeutil.hpp"

namespace velmora::http {

// The two reasons a context ends, recognised by identity (errs::Is).
const errs::Err& ErrCanceled();          // "context canceled"
const errs::Err& ErrDeadlineExceeded();  // "context deadline exceeded"

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The background context: no deadline, never cancelled.
  Context() = default;
  static Context Background() { return Context(); }

  // A child that can be cancelled on its own.
  Context WithCancel() const;
  // A child that also ends at the deadline (the earlier of its own and the parent's).
  Context WithDeadline(Clock::time_point deadline) const;
  // Taken in the caller's unit, so that a huge time-out saturates rather
  // than wrapping on its way to the clock's.
  template <class Rep, class Period>
  Context WithTimeout(std::chrono::duration<Rep, Period> timeout) const {
    return WithDeadline(timeutil::Add(Clock::now(), timeout));
  }

  // Ends this context and every child made from it. No effect on the
  // background context or on a context that has already ended.
  void Cancel() const;

  bool Done() const { return Err() != nullptr; }
  // Null while running; ErrCanceled() or ErrDeadlineExceeded() once ended.
  errs::Err Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps until `until` or until the context ends, whichever comes first.
  // Returns true when the context has ended.
  bool WaitUntil(Clock::time_point until) const;
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) const {
    return WaitUntil(timeutil::Add(Clock::now(), d));
  }

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  Context child(std::optional<Clock::time_point> deadline) const;
  std::shared_ptr<State> state_;
};

}  // namespace velmora::http
