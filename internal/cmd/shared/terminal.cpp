#include "internal/cmd/shared/terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>

namespace velmora::cmd {

namespace {

// The settings a signal handler puts back; only one terminal is raw at a time.
struct SavedTerminal {
  volatile std::sig_atomic_t active = 0;
  int fd = -1;
  termios settings{};
};
SavedTerminal gSaved;

// Signals whose default action ends the process, which would otherwise leave
// the user's shell without echo.
constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Puts the settings back and drops input typed but not read yet, so that
// the rest of a pasted secret does not reach the shell. Async-signal-safe.
void putBack(int fd, const termios& settings) {
  tcsetattr(fd, TCSANOW, &settings);
  tcflush(fd, TCIFLUSH);
}

extern "C" void restoreAndReraise(int sig) {
  if (gSaved.active) putBack(gSaved.fd, gSaved.settings);
  // The signal is blocked inside its handler: it is delivered again with the
  // default action as soon as this returns, so the exit status shows it.
  std::signal(sig, SIG_DFL);
  raise(sig);
}

class FdRawMode : public RawMode {
 public:
  FdRawMode(int fd, const termios& saved, const std::array<struct sigaction, kEndingSignals.size()>& old)
      : fd_(fd), saved_(saved), old_(old) {}
  ~FdRawMode() override {
    putBack(fd_, saved_);
    gSaved.active = 0;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &old_[i], nullptr);
  }

 private:
  int fd_;
  termios saved_;
  std::array<struct sigaction, kEndingSignals.size()> old_;
};

class FdTerminal : public TerminalInput {
 public:
  explicit FdTerminal(int fd) : fd_(fd) {}

  errs::Result<std::string> ReadLine(std::size_t limit) override {
    std::string line;
    char buf[4096];
    while (line.size() < limit) {
      const std::size_t want = std::min(sizeof buf, limit - line.size());
      const ssize_t n = ::read(fd_, buf, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errs::Fail(errs::Plain(std::string("read terminal: ") + std::strerror(errno)));
      }
      if (n == 0) break;
      // A terminal hands over one line per read; whatever follows the line
      // end in the same read is not an answer to this question.
      const char* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
      if (nl) {
        line.append(buf, static_cast<std::size_t>(nl - buf) + 1);
        break;
      }
      line.append(buf, static_cast<std::size_t>(n));
    }
    return line;
  }

  errs::Result<std::unique_ptr<RawMode>> MakeRaw() override {
    if (gSaved.active) return errs::Fail(errs::Plain("terminal is already in raw mode"));
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) {
      return errs::Fail(errs::Plain(std::string("read terminal settings: ") + std::strerror(errno)));
    }
    gSaved.fd = fd_;
    gSaved.settings = saved;
    gSaved.active = 1;
    // The handlers go in before the settings change, so there is no moment
    // at which a signal could end the process with the terminal raw.
    std::array<struct sigaction, kEndingSignals.size()> old{};
    struct sigaction sa{};
    sa.sa_handler = restoreAndReraise;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      sigaction(kEndingSignals[i], nullptr, &old[i]);
      // A signal the program was started to ignore (nohup) stays ignored.
      if (old[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &sa, nullptr);
    }
    auto guard = std::make_unique<FdRawMode>(fd_, saved, old);

    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
      return errs::Fail(errs::Plain(std::string("set terminal to raw mode: ") + std::strerror(errno)));
    }
    return std::unique_ptr<RawMode>(std::move(guard));
  }

  errs::Result<std::size_t> Read(char* buf, std::size_t n) override {
    while (true) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return errs::Fail(errs::Plain(std::string("read terminal: ") + std::strerror(errno)));
    }
  }

 private:
  int fd_;
};

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Removes the last UTF-8 character (or a stray byte).
void dropLastCharacter(std::string& line) {
  while (!line.empty() && isContinuation(line.back())) line.pop_back();
  if (!line.empty()) line.pop_back();
}

}  // namespace

std::shared_ptr<TerminalInput> FileTerminal(int fd) { return std::make_shared<FdTerminal>(fd); }

const errs::Err& ErrEntryEnded() {
  static const errs::Err err = errs::Plain("EOF");
  return err;
}

errs::Result<std::string> ReadHiddenLine(const ByteReader& read, std::ostream& err, std::string_view prompt,
                                         std::size_t keep) {
  constexpr char kCtrlC = 0x03, kCtrlD = 0x04, kBackspace = 0x08, kCtrlU = 0x15, kEsc = 0x1B, kDelete = 0x7F;
  enum class State { Text, Escape, ControlSequence, SingleShift };

  err << prompt << std::flush;
  const auto finish = [&](errs::Result<std::string> result) {
    err << "\r\n" << std::flush;
    return result;
  };

  std::string line;
  State state = State::Text;
  char buf[256];
  while (true) {
    auto got = read(buf, sizeof buf);
    if (!got) return finish(errs::Fail(got.error()));
    if (*got == 0) return finish(errs::Fail(ErrEntryEnded()));
    for (std::size_t i = 0; i < *got; ++i) {
      const char c = buf[i];
      const auto u = static_cast<unsigned char>(c);
      switch (state) {
        case State::Escape:
          state = c == '[' ? State::ControlSequence : c == 'O' ? State::SingleShift : State::Text;
          continue;
        case State::ControlSequence:
          // Parameters and intermediates until the final byte.
          if (u >= 0x40 && u <= 0x7E) state = State::Text;
          continue;
        case State::SingleShift:
          state = State::Text;
          continue;
        case State::Text:
          break;
      }
      if (c == '\r' || c == '\n') return finish(std::move(line));
      if (c == kCtrlC || (c == kCtrlD && line.empty())) {
        return finish(errs::Fail(ErrEntryEnded()));
      }
      if (c == kBackspace || c == kDelete) {
        dropLastCharacter(line);
      } else if (c == kCtrlU) {
        line.clear();
      } else if (c == kEsc) {
        state = State::Escape;
      } else if (u >= 0x20) {
        if (line.size() < keep) line.push_back(c);
      }
    }
  }
}

}  // namespace velmora::cmd
