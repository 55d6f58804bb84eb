#include "internal/signals/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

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

}  // namespace
}  // namespace velmora::signals
