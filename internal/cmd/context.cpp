/*
 * Builds the command context from the real process and reads standard input within a limit.
 * ProcessContext classifies the three standard descriptors once, while terminal width, working
 * directory and clock are callables evaluated at each use. The out, err and in members refer to
 * the global streams, so the context does not own them.
 */
#include "internal/cmd/context.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <thread>

#include "internal/cmd/shared/terminal.hpp"
#include "internal/fileutil/fileutil.hpp"

namespace velmora::cmd {

namespace {

// A descriptor that fstat rejects, such as a closed one, leaves all three flags false.
StreamKind kindOf(int fd) {
  StreamKind k;
  struct stat st{};
  const bool known = fstat(fd, &st) == 0;
  k.charDevice = known && S_ISCHR(st.st_mode);
  k.directory = known && S_ISDIR(st.st_mode);
  k.terminal = k.charDevice && isatty(fd) == 1;
  return k;
}

// $PWD when it names the current directory (it keeps the symbolic links the
// user went through), else the resolved path.
std::optional<std::string> processWorkingDir(const std::string& pwd) {
  struct stat dot{};
  if (stat(".", &dot) != 0) return std::nullopt;
  if (!pwd.empty() && pwd[0] == '/') {
    struct stat st{};
    // Same device and inode means the same directory, so a PWD left stale by a chdir is rejected
    // and getcwd decides.
    if (stat(pwd.c_str(), &st) == 0 && st.st_dev == dot.st_dev && st.st_ino == dot.st_ino) return pwd;
  }
  std::string buf(256, '\0');
  while (true) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.data()));
      return buf;
    }
    // Only ERANGE means the buffer was too small. It doubles from 256 bytes, and a failure above 1
    // MiB ends the search, so the last size tried is 2 MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

errs::Result<std::string> ReadStandardInput(const Context& ctx, int64_t maxBytes) {
  if (ctx.stdinKind.directory) {
    return errs::Fail(std::make_shared<fileutil::InputBoundError>(fileutil::InputBoundError::Reason::Directory,
                                                                  "standard input", maxBytes));
  }
  return fileutil::ReadBounded(ctx.in, "standard input", maxBytes);
}

Context ProcessContext() {
  env::Env env = env::Env::Process();
  // Read before env is moved into the context below.
  std::string pwd = env.Get("PWD");
  const StreamKind in = kindOf(0);
  return Context{
      .out = std::cout,
      .err = std::cerr,
      .in = std::cin,
      .stdinKind = in,
      .stdoutKind = kindOf(1),
      .stderrKind = kindOf(2),
      .stderrColumns =
          [] {
            winsize ws{};
            return ioctl(2, TIOCGWINSZ, &ws) == 0 ? static_cast<int>(ws.ws_col) : 0;
          },
      .env = std::move(env),
      .workingDir = [pwd = std::move(pwd)] { return processWorkingDir(pwd); },
      .now = [] { return std::chrono::system_clock::now(); },
      .sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); },
      .terminal = in.terminal ? FileTerminal(0) : nullptr,
  };
}

}  // namespace velmora::cmd
