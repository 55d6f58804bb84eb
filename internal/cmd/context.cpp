#include "internal/cmd/context.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace velmora::cmd {

namespace {

StreamKind kindOf(int fd) {
  StreamKind k;
  struct stat st{};
  k.charDevice = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
  k.terminal = k.charDevice && isatty(fd) == 1;
  return k;
}

std::optional<std::string> lookupProcessEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// $PWD when it names the current directory (it keeps the symbolic links the
// user went through), else the resolved path.
std::optional<std::string> processWorkingDir() {
  struct stat dot{};
  if (stat(".", &dot) != 0) return std::nullopt;
  if (const char* pwd = std::getenv("PWD"); pwd && pwd[0] == '/') {
    struct stat st{};
    if (stat(pwd, &st) == 0 && st.st_dev == dot.st_dev && st.st_ino == dot.st_ino) return std::string(pwd);
  }
  std::string buf(256, '\0');
  while (true) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.data()));
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string Context::Getenv(std::string_view name) const {
  if (!lookupEnv) return "";
  return lookupEnv(name).value_or("");
}

GlobalOptions& Globals() {
  static GlobalOptions g;
  return g;
}

Context ProcessContext() {
  return Context{
      .out = std::cout,
      .err = std::cerr,
      .in = std::cin,
      .stdinKind = kindOf(0),
      .stdoutKind = kindOf(1),
      .stderrKind = kindOf(2),
      .lookupEnv = lookupProcessEnv,
      .workingDir = processWorkingDir,
      .now = [] { return std::chrono::system_clock::now(); },
      .sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); },
  };
}

}  // namespace velmora::cmd
