#pragma once
// Clean-up that must happen even when a signal ends the process: the
// terminal put back from raw mode, a private file that holds secrets
// removed. The program installs no handlers otherwise.
namespace velmora::signals {

namespace detail {
// What a slot points at: fixed while its guard lives, so a handler that
// found it runs an action with that action's own argument.
struct Entry {
  void (*action)(void* arg);
  void* arg;
};
}  // namespace detail

// While a guard lives, a signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) first runs the guard's action
// and then ends the process as it would have, so that the exit status still
// names the signal. A signal the program was started to ignore (nohup) stays
// ignored. The previous handlers come back when the last guard goes.
//
// The action runs inside a signal handler, on whichever thread took the
// signal: it must be async-signal-safe (no allocation, no locks, no
// streams) and may only read what stays put while the guard lives. The
// destructor returns only once no handler can still be running the action,
// so the owner may then free what it reads.
class OnEndingSignal {
 public:
  using Action = void (*)(void* arg);
  OnEndingSignal(Action action, void* arg);
  ~OnEndingSignal();
  OnEndingSignal(const OnEndingSignal&) = delete;
  OnEndingSignal& operator=(const OnEndingSignal&) = delete;

 private:
  const detail::Entry entry_;
  int slot_ = -1;  // -1: no room left, nothing runs
};

// Test seam: runs the live guards' actions as the handler does, on the
// calling thread, without ending the process.
void RunActionsForTesting();

}  // namespace velmora::signals
