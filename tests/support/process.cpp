/*
 * Starts a program with fork and execve, feeds its standard input or terminal, and collects its
 * pipes and pseudo-terminal in one poll loop until it has exited and both pipes have ended, or the
 * time-out kills it. The other helpers prepare such runs with environments, files and temporary
 * directories, and RunVelmora and ShellWords go through RunProgram. A failed pipe, openpty or fork
 * throws in the parent; a failure in the child before the program starts comes back as exit code
 * 126 or 127.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VELMORA_BIN_DIR
#error "VELMORA_BIN_DIR must name the directory of the built programs"
#endif

namespace velmora::testsupport {

namespace {

void setNonBlock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& opts) {
  RunResult res;
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the new program unless dup2 puts them on 0, 1 or 2. A
  // stray write end there would delay the end of file that the read loop waits for.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (opts.stdin_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const bool use_tty = opts.tty_stdin || opts.tty_stdout || opts.tty_stderr;
  int master = -1, slave = -1;
  if (use_tty) {
    struct winsize ws{};
    ws.ws_row = 40;
    ws.ws_col = 120;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios t{};
    // Taken before the fork, so nothing the child changes can be part of it.
    if (tcgetattr(slave, &t) == 0) res.tty_before = t;
  }

  std::vector<std::string> argv_s;
  argv_s.push_back(opts.argv0.empty() ? program : opts.argv0);
  for (const auto& a : opts.args) argv_s.push_back(a);
  std::vector<char*> argv;
  // The pointers borrow from argv_s, so they are taken once it is complete: a later push_back
  // could move the strings. The same holds for envp and env_s.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : opts.env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (use_tty) {
      // A process needs to lead a session without a terminal before TIOCSCTTY can make the slave
      // its controlling terminal, which is what lets a typed Ctrl-C reach it as a signal.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
    }
    int devnull = open("/dev/null", O_RDWR);
    int in_fd = opts.tty_stdin ? slave : opts.stdin_pipe ? in_pipe[0] : devnull;
    if (!opts.stdin_path.empty()) in_fd = open(opts.stdin_path.c_str(), O_RDONLY);
    // 126 reports a standard input or working directory that could not be opened or entered, 127
    // below a failed execve. _exit skips the exit handlers and buffered output copied from the
    // parent.
    if (in_fd < 0) _exit(126);
    int out_fd = opts.tty_stdout ? slave : opts.stdout_devnull ? devnull : out_pipe[1];
    int err_fd = opts.tty_stderr ? slave : err_pipe[1];
    // The copies made by dup2 do not carry close-on-exec, so the streams survive execve while the
    // pipe ends behind them close. If stdout goes elsewhere, its unused pipe therefore ends at the
    // exec.
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve, and the parent ignores SIGPIPE once it has
    // fed a stdin pipe.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or the pipes would never report end of
  // file and the master would never report that the terminal's last user is gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (slave >= 0) close(slave);

  if (opts.stdin_pipe) {
    // Written whole before any output is read: the child must take its input
    // before it writes more than a pipe holds. Closed so the child sees the end.
    // A child that stops reading early ends the write with EPIPE, not the test.
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in_pipe[1], opts.input.data(), opts.input.size());
    close(in_pipe[1]);
  }
  if (use_tty && opts.tty_stdin && !opts.input.empty()) {
    (void)!write(master, opts.input.data(), opts.input.size());
  }

  // Draining the terminal after the exit relies on read returning EAGAIN instead of waiting, and a
  // full terminal must not block the script's typing.
  setNonBlock(out_pipe[0]);
  setNonBlock(err_pipe[0]);
  if (master >= 0) setNonBlock(master);
  std::size_t step = 0;
  std::size_t seen = 0;  // terminal output before this offset was matched already
  std::string typing;    // typed by the current step, not yet taken by the terminal
  // Advances the script as far as the output so far allows and is called again on each round of
  // the loop. With the output "Name? " and a step waiting for "Name? ", seen becomes 6, so the
  // next step matches from offset 6 on. An empty wait_for matches at once.
  const auto playScript = [&] {
    while (master >= 0) {
      if (!typing.empty()) {
        const ssize_t n = write(master, typing.data(), typing.size());
        if (n > 0) typing.erase(0, static_cast<size_t>(n));
        if (!typing.empty()) return;
        // step already points past the step being typed, hence the - 1. Its signal goes out once
        // the terminal has taken all of its text.
        if (opts.tty_script[step - 1].signal != 0) kill(pid, opts.tty_script[step - 1].signal);
        continue;
      }
      if (step == opts.tty_script.size()) return;
      const TtyStep& s = opts.tty_script[step];
      const size_t at = res.tty.find(s.wait_for, seen);
      if (at == std::string::npos) return;
      seen = at + s.wait_for.size();
      ++step;
      typing = s.type;
      if (typing.empty() && s.signal != 0) kill(pid, s.signal);
    }
  };
  int fds[3] = {out_pipe[0], err_pipe[0], master};
  // Index 0 is standard output, 1 standard error and 2 the terminal, in fds, sinks and open_fd
  // alike.
  std::string* sinks[3] = {&res.out, &res.err, &res.tty};
  bool open_fd[3] = {true, true, master >= 0};
  int status = 0;
  bool exited = false;
  auto deadline = start + opts.timeout;
  while (true) {
    if (!exited) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) exited = true;
    }
    // Exit alone is not enough, since output may still sit in the pipes. A descendant that keeps a
    // pipe open also keeps the loop going, up to the time-out.
    if (exited && !open_fd[0] && !open_fd[1]) {
      // Drain what is left on the terminal, then stop.
      if (open_fd[2]) {
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) res.tty.append(buf, static_cast<size_t>(n));
      }
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      res.timed_out = true;
      kill(pid, SIGKILL);
      // Waiting for the killed child fills in status, which then normally gives signal 9 and
      // leaves exit_code at -1.
      if (!exited) waitpid(pid, &status, 0);
      exited = true;
      break;
    }
    pollfd pfds[3];
    int n = 0;
    int idx[3];
    for (int i = 0; i < 3; ++i) {
      if (open_fd[i]) {
        pfds[n] = {fds[i], POLLIN, 0};
        // Closed streams are left out of pfds, so idx leads from a pollfd back to its stream: with
        // standard output closed, entry 0 is stream 1.
        idx[n++] = i;
      }
    }
    // Skipped once the child has been reaped, because a step may send a signal to pid.
    if (!exited) playScript();
    // The exit of the child does not wake poll, so the 20 ms limit sets how soon waitpid and the
    // script get another turn.
    poll(pfds, static_cast<nfds_t>(n), 20);
    for (int k = 0; k < n; ++k) {
      if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t got = read(pfds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[idx[k]]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        open_fd[idx[k]] = false;  // EIO on the pty once the child side is gone
      }
    }
  }
  if (master >= 0) {
    // The master reports the settings of its terminal.
    termios t{};
    if (tcgetattr(master, &t) == 0) res.tty_after = t;
  }
  for (int i = 0; i < 3; ++i)
    if (fds[i] >= 0) close(fds[i]);
  res.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
  }
  return res;
}

bool SameTerminalSettings(const termios& a, const termios& b) {
  // Compared by field, as a memcmp of the whole struct would also take in padding and the stored
  // speeds.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string BuiltProgram(const std::string& name) { return std::string(VELMORA_BIN_DIR) + "/" + name; }

// RunProgram passes on nothing from the test's own environment, so whatever the child needs has to
// be listed here. TMPDIR is home itself, which keeps temporary files under the test's directory.
std::map<std::string, std::string> BaseEnv(const std::string& home) {
  std::map<std::string, std::string> env;
  env["HOME"] = home;
  env["XDG_CONFIG_HOME"] = home + "/.config";
  env["TMPDIR"] = home;
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  env["DO_NOT_TRACK"] = "1";
  env["NO_COLOR"] = "1";
  env["VELMORA_NO_UPDATE_CHECK"] = "1";
  return env;
}

std::map<std::string, std::string> SignedInEnv(const std::string& home, const std::string& apiURL) {
  auto env = BaseEnv(home);
  env["VELMORA_API_URL"] = apiURL;
  env["VELMORA_CONFIG_PATH"] = home + "/config.json";
  env["VELMORA_CREDENTIALS_PATH"] = home + "/creds.json";
  // An absolute time in Unix seconds: at 1700000000 the file says 1700003600.
  const auto at = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count() +
                  3600;
  WriteFile(home + "/creds.json", R"({"auth_version":2,"access_token":"tok-1","refresh_token":"r","expires_at":)" +
                                      std::to_string(at) + "}");
  return env;
}

env::Env EnvOf(const std::map<std::string, std::string>& vars) {
  env::Env env;
  for (const auto& [k, v] : vars) env.Set(k, v);
  return env;
}

RunResult RunVelmora(const std::map<std::string, std::string>& env, std::vector<std::string> args,
                     bool ttyStderr) {
  RunOptions o;
  o.env = env;
  o.args = std::move(args);
  o.tty_stderr = ttyStderr;
  return RunProgram(BuiltProgram("velmora"), o);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl itself, which then holds the real path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal in ec, which is ignored, instead of throwing
  // from a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& rel, const std::string& data) const {
  WriteFile(*this / rel, data);
  return *this / rel;
}

std::optional<std::vector<std::string>> ShellWords(const std::string& commandLine, const std::string& cwd) {
  RunOptions o;
  // printf repeats its format for each argument, so every word ends in a NUL and may hold spaces
  // or newlines: a 'b c' gives "a" and "b c". The command line is left unquoted for the shell to
  // split and expand; an empty one yields one empty word.
  o.args = {"-c", "printf '%s\\0' " + commandLine};
  o.env = {{"PATH", "/usr/bin:/bin"}};
  o.cwd = cwd;
  RunResult r = RunProgram("/bin/sh", o);
  if (r.exit_code != 0) return std::nullopt;
  std::vector<std::string> words;
  for (std::size_t start = 0, nul; (nul = r.out.find('\0', start)) != std::string::npos; start = nul + 1) {
    words.push_back(r.out.substr(start, nul - start));
  }
  return words;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data, int mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  (void)!write(fd, data.data(), data.size());
  // The mode given to open is reduced by the umask and ignored for an existing file; fchmod sets
  // it exactly in both cases.
  fchmod(fd, static_cast<mode_t>(mode));
  close(fd);
}

}  // namespace velmora::testsupport
