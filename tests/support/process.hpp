#pragma once
// Runs a built program as a child process with an explicit environment and
// collects what it wrote. Every end-to-end test goes through this.
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/env/env.hpp"

namespace velmora::testsupport {

// One step of a conversation on the terminal: wait until the child has
// written wait_for there (looking past what earlier steps waited for), then
// type, then send signal (0: none) to the child.
struct TtyStep {
  std::string wait_for;
  std::string type;
  int signal = 0;
};

struct RunOptions {
  std::vector<std::string> args;              // without argv[0]
  std::map<std::string, std::string> env;     // the whole environment of the child
  std::string argv0;                          // empty: the program path
  std::string cwd;                            // empty: inherit
  std::string input;                          // written to stdin (pipe) or to the terminal
  bool stdin_pipe = false;                    // stdin a pipe fed with input (else /dev/null)
  std::string stdin_path;                     // not empty: stdin opened from this path instead
  // Streams to put on one pseudo-terminal; what the child writes there is
  // collected in RunResult::tty, and input is typed into it.
  bool tty_stdin = false;
  bool tty_stdout = false;
  bool tty_stderr = false;
  bool stdout_devnull = false;                // stdout on /dev/null (a character device)
  // Played on the terminal after input was typed; a step whose text never
  // comes leaves the child to the time-out.
  std::vector<TtyStep> tty_script;
  std::chrono::milliseconds timeout{30000};
};

struct RunResult {
  int exit_code = -1;   // -1 when killed by a signal
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  std::string tty;
  // The terminal's settings before the child started and after it ended.
  std::optional<termios> tty_before;
  std::optional<termios> tty_after;
  std::chrono::milliseconds elapsed{0};
};

// Whether two terminal settings are the same (modes and control characters).
bool SameTerminalSettings(const termios& a, const termios& b);

RunResult RunProgram(const std::string& program, const RunOptions& opts);
// The velmora program of this build with exactly env; standard error on a
// pseudo-terminal when ttyStderr (collected in RunResult::tty).
RunResult RunVelmora(const std::map<std::string, std::string>& env, std::vector<std::string> args,
                     bool ttyStderr = false);

// Path of an executable built by this project (in the build tree).
std::string BuiltProgram(const std::string& name);

// A fresh environment for the child: HOME and XDG_CONFIG_HOME under home,
// PATH, LANG=C.UTF-8, telemetry off; no CI, no proxies.
std::map<std::string, std::string> BaseEnv(const std::string& home);
// BaseEnv plus the service at apiURL, and configuration and credentials files
// in home (config.json, not written; creds.json with a token valid for an
// hour).
std::map<std::string, std::string> SignedInEnv(const std::string& home, const std::string& apiURL);
// The same variables as an environment value, for code run in process.
env::Env EnvOf(const std::map<std::string, std::string>& vars);

// A new private temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes data to rel (parent directories made) and returns its path.
  std::string Write(const std::string& rel, const std::string& data) const;

 private:
  std::string path_;
};

// The words /bin/sh makes of a command line, run in cwd (empty: the current
// directory) as the arguments of printf; nullopt when the shell fails.
std::optional<std::vector<std::string>> ShellWords(const std::string& commandLine, const std::string& cwd = "");

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data, int mode = 0600);

}  // namespace velmora::testsupport
