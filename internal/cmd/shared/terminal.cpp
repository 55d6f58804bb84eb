#include "internal/cmd/shared/terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::cmd {

namespace {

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

 private:
  int fd_;
};

}  // namespace

std::shared_ptr<TerminalInput> FileTerminal(int fd) { return std::make_shared<FdTerminal>(fd); }

}  // namespace velmora::cmd
