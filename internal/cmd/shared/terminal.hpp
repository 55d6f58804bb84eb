#pragma once
// Answers typed on the terminal the program runs in. Commands never read the
// terminal themselves: Context::terminal is standard input when that is a
// terminal (null otherwise), and tests put a scripted one in its place.
#include <cstddef>
#include <memory>
#include <string>

#include "internal/errs/errs.hpp"

namespace velmora::cmd {

class TerminalInput {
 public:
  virtual ~TerminalInput() = default;
  // Reads up to and including the first "\n", taking at most limit bytes. A
  // line that ends without "\n" (end of input, or limit bytes without one)
  // comes back as far as it got.
  virtual errs::Result<std::string> ReadLine(std::size_t limit) = 0;
};

// Reads from an open file descriptor (the process's standard input).
std::shared_ptr<TerminalInput> FileTerminal(int fd);

}  // namespace velmora::cmd
