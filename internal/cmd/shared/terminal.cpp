#include "internal/cmd/shared/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "internal/signals/signals.hpp"

namespace velmora::cmd {

namespace {

// Only one terminal is raw at a time.
std::atomic<bool> gRaw{false};

struct SavedTerminal {
  int fd;
  termios settings;
};

// Puts the settings back and drops input typed but not read yet, so that
// the rest of a pasted secret does not reach the shell. Async-signal-safe.
void putBack(const SavedTerminal& s) {
  tcsetattr(s.fd, TCSANOW, &s.settings);
  tcflush(s.fd, TCIFLUSH);
}

void putBackOnSignal(void* saved) { putBack(*static_cast<const SavedTerminal*>(saved)); }

// A signal that ends the process meanwhile would otherwise leave the user's
// shell without echo: it puts the settings back first.
class FdRawMode : public RawMode {
 public:
  FdRawMode(int fd, const termios& saved) : saved_{fd, saved}, onSignal_(putBackOnSignal, &saved_) {}
  ~FdRawMode() override {
    putBack(saved_);
    gRaw = false;
  }

 private:
  SavedTerminal saved_;
  signals::OnEndingSignal onSignal_;  // after saved_, which it reads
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
    if (gRaw) return errs::Fail(errs::Plain("terminal is already in raw mode"));
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) {
      return errs::Fail(errs::Plain(std::string("read terminal settings: ") + std::strerror(errno)));
    }
    gRaw = true;
    // The guard goes in before the settings change, so there is no moment
    // at which a signal could end the process with the terminal raw.
    auto guard = std::make_unique<FdRawMode>(fd_, saved);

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
