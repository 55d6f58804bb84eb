#include "internal/signals/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace velmora::signals {
namespace {

int gPipe = -1;

// Async-signal-safe: one byte down the pipe.
void tell(void* arg) {
  const char c = *static_cast<const char*>(arg);
  (void)!write(gPipe, &c, 1);
}

struct Outcome {
  std::string told;  // what the actions wrote, in order
  int signal = 0;    // the signal that ended the child, 0 when it exited
  int code = -1;
};

// Runs body in a child process whose actions write to a pipe.
Outcome inChild(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    gPipe = fds[1];
    body();
    _exit(0);
  }
  close(fds[1]);
  Outcome o;
  char buf[16];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) o.told.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
  return o;
}

// An ending signal runs every live guard's action once, then ends the
// process by that same signal; a guard that is gone runs nothing, and
// without guards the earlier handling is back.
TEST(OnEndingSignal, ActionsRunThenTheSignalEndsTheProcess) {
  static const char a = 'a', b = 'b';
  struct Case {
    std::string name;
    std::function<void()> body;
    std::string told;
    int signal;
  } cases[] = {
      {"one guard, SIGINT",
       [] {
         OnEndingSignal g(tell, const_cast<char*>(&a));
         raise(SIGINT);
       },
       "a", SIGINT},
      {"two guards, SIGTERM",
       [] {
         OnEndingSignal g1(tell, const_cast<char*>(&a));
         OnEndingSignal g2(tell, const_cast<char*>(&b));
         raise(SIGTERM);
       },
       "ab", SIGTERM},
      {"the inner guard gone, SIGHUP",
       [] {
         OnEndingSignal g1(tell, const_cast<char*>(&a));
         { OnEndingSignal g2(tell, const_cast<char*>(&b)); }
         raise(SIGHUP);
       },
       "a", SIGHUP},
      {"all guards gone: the default action, nothing run",
       [] {
         { OnEndingSignal g(tell, const_cast<char*>(&a)); }
         raise(SIGTERM);
       },
       "", SIGTERM},
      {"ignored before: stays ignored",
       [] {
         signal(SIGQUIT, SIG_IGN);
         OnEndingSignal g(tell, const_cast<char*>(&a));
         raise(SIGQUIT);
       },
       "", 0},
  };
  for (const auto& c : cases) {
    auto o = inChild(c.body);
    EXPECT_EQ(o.told, c.told) << c.name;
    EXPECT_EQ(o.signal, c.signal) << c.name;
    if (c.signal == 0) {
      EXPECT_EQ(o.code, 0) << c.name;
    }
  }
}

// A signal may be handled on one thread while another ends a guard and a new
// guard takes the same slot. Each action the handler runs gets its own
// argument, and none runs any more once its guard is gone, so the owner may
// change or free what it read (a ThreadSanitizer build also sees a late
// read that happened to find the value still there).
TEST(OnEndingSignal, AHandlerOnAnotherThreadPairsEachActionWithItsArgument) {
  struct Arg {
    char tag;
    int value = -1;  // -1 while no guard of it lives
  };
  static Arg a{'a'}, b{'b'};
  static std::atomic<int> wrong{0};
  static const OnEndingSignal::Action check[] = {
      [](void* p) {
        const auto* x = static_cast<const Arg*>(p);
        if (x->tag != 'a' || x->value < 0) ++wrong;
      },
      [](void* p) {
        const auto* x = static_cast<const Arg*>(p);
        if (x->tag != 'b' || x->value < 0) ++wrong;
      },
  };
  // Keeps the handlers installed, so the loop below only takes and frees a slot.
  OnEndingSignal anchor([](void*) {}, nullptr);

  std::atomic<bool> started{false}, done{false};
  std::thread handler([&] {
    started = true;
    while (!done.load()) RunActionsForTesting();
  });
  while (!started.load()) std::this_thread::yield();
  for (int i = 0; i < 20000; ++i) {
    for (int k = 0; k < 2; ++k) {
      Arg& arg = k == 0 ? a : b;
      arg.value = i;
      { OnEndingSignal g(check[k], &arg); }
      arg.value = -1;
    }
  }
  done = true;
  handler.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmora::signals
