#include "internal/signals/signals.hpp"

#include <signal.h>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

namespace velmora::signals {

namespace {

constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Room for the guards alive at one time: a raw terminal and a sign-in page
// are the most there ever are.
constexpr int kSlots = 8;

struct Slot {
  std::atomic<OnEndingSignal::Action> action{nullptr};
  std::atomic<void*> arg{nullptr};
};
Slot gSlots[kSlots];
static_assert(std::atomic<OnEndingSignal::Action>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "the handler reads the slots without locks");

// Guards the counts and the saved handlers; never taken in the handler.
std::mutex gMu;
int gLive = 0;
std::array<struct sigaction, kEndingSignals.size()> gOld{};

extern "C" void runActionsAndReraise(int sig) {
  for (Slot& s : gSlots) {
    if (auto action = s.action.load(std::memory_order_acquire)) action(s.arg.load(std::memory_order_relaxed));
  }
  // The signal is blocked inside its handler: it is delivered again with the
  // default action as soon as this returns, so the exit status shows it.
  std::signal(sig, SIG_DFL);
  raise(sig);
}

void installLocked() {
  struct sigaction sa {};
  sa.sa_handler = runActionsAndReraise;
  sigemptyset(&sa.sa_mask);
  // One ending signal at a time: a second one waits until the first is done.
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], nullptr, &gOld[i]);
    if (gOld[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &sa, nullptr);
  }
}

void restoreLocked() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &gOld[i], nullptr);
}

}  // namespace

OnEndingSignal::OnEndingSignal(Action action, void* arg) {
  std::lock_guard lock(gMu);
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].action.load(std::memory_order_relaxed) == nullptr) {
      slot_ = i;
      break;
    }
  }
  if (slot_ < 0) return;
  // The action is ready before a signal can find it, and the handler is in
  // place before the caller makes anything it must undo.
  gSlots[slot_].arg.store(arg, std::memory_order_relaxed);
  gSlots[slot_].action.store(action, std::memory_order_release);
  if (gLive++ == 0) installLocked();
}

OnEndingSignal::~OnEndingSignal() {
  if (slot_ < 0) return;
  std::lock_guard lock(gMu);
  // The argument stays: a handler already past the action's load still
  // passes the one that belongs to it.
  gSlots[slot_].action.store(nullptr, std::memory_order_release);
  if (--gLive == 0) restoreLocked();
}

}  // namespace velmora::signals
