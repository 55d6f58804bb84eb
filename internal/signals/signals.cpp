#include "internal/signals/signals.hpp"

#include <sched.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

namespace velmora::signals {

namespace {

constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Room for the guards alive at one time: a raw terminal, a sign-in page and
// a file being replaced are the most there ever are.
constexpr int kSlots = 8;

// A slot holds its guard's entry as one pointer: a handler reads the action
// and its argument from the same place, never an action of one guard with
// the argument of the next one to take the slot.
std::atomic<const detail::Entry*> gSlots[kSlots];
// Handlers between their first look at the slots and the end of their
// actions. A guard that is going waits for them before its owner frees what
// they read.
std::atomic<int> gRunning{0};
static_assert(std::atomic<const detail::Entry*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler reads the slots without locks");

// Guards the counts and the saved handlers; never taken in the handler.
std::mutex gMu;
int gLive = 0;
std::array<struct sigaction, kEndingSignals.size()> gOld{};

void runActions() {
  // Sequentially consistent with the guard's clearing of its slot and its
  // look at the count: either the guard sees this handler and waits, or this
  // handler sees the slot empty.
  gRunning.fetch_add(1, std::memory_order_seq_cst);
  for (auto& slot : gSlots) {
    if (const detail::Entry* e = slot.load(std::memory_order_seq_cst)) e->action(e->arg);
  }
  gRunning.fetch_sub(1, std::memory_order_release);
}

extern "C" void runActionsAndReraise(int sig) {
  runActions();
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

OnEndingSignal::OnEndingSignal(Action action, void* arg) : entry_{action, arg} {
  std::lock_guard lock(gMu);
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].load(std::memory_order_relaxed) == nullptr) {
      slot_ = i;
      break;
    }
  }
  if (slot_ < 0) return;
  // The entry is complete before a signal can find it, and the handler is
  // in place before the caller makes anything it must undo.
  gSlots[slot_].store(&entry_, std::memory_order_release);
  if (gLive++ == 0) installLocked();
}

OnEndingSignal::~OnEndingSignal() {
  if (slot_ < 0) return;
  std::lock_guard lock(gMu);
  gSlots[slot_].store(nullptr, std::memory_order_seq_cst);
  // A handler on another thread may have found the entry just before: it
  // ends its actions in a moment, and then the process ends. A handler on
  // this thread has already returned, so this never waits for itself.
  while (gRunning.load(std::memory_order_seq_cst) != 0) sched_yield();
  if (--gLive == 0) restoreLocked();
}

void RunActionsForTesting() { runActions(); }

}  // namespace velmora::signals
