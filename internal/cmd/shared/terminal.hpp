#pragma once
// Answers typed on the terminal the program runs in. Commands never read the
// terminal themselves: Context::terminal is standard input when that is a
// terminal (null otherwise), and tests put a scripted one in its place.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "internal/errs/errs.hpp"

namespace velmora::cmd {

// While it lives, the terminal is in raw mode; destroying it puts the
// previous settings back.
class RawMode {
 public:
  virtual ~RawMode() = default;
};

class TerminalInput {
 public:
  virtual ~TerminalInput() = default;
  // Reads up to and including the first "\n", taking at most limit bytes. A
  // line that ends without "\n" (end of input, or limit bytes without one)
  // comes back as far as it got.
  virtual errs::Result<std::string> ReadLine(std::size_t limit) = 0;

  // Raw mode: no echo, keys such as Ctrl-C arrive as bytes instead of
  // signals, and every byte is handed over as it is typed. Should the process
  // be ended by a signal meanwhile, the previous settings are put back first.
  virtual errs::Result<std::unique_ptr<RawMode>> MakeRaw() = 0;
  // One read of at most n bytes, waiting for at least one; 0 at end of input.
  virtual errs::Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// Reads from an open file descriptor (the process's standard input).
std::shared_ptr<TerminalInput> FileTerminal(int fd);

// A source of bytes as TerminalInput::Read hands them out.
using ByteReader = std::function<errs::Result<std::size_t>(char* buf, std::size_t n)>;

// The entry ended without a line: Ctrl-C, Ctrl-D on an empty line, or the
// end of input. Recognised by identity.
const errs::Err& ErrEntryEnded();

// A line typed on a terminal in raw mode without showing anything of it:
// writes prompt to err, then reads until Enter (CR or LF). Backspace removes
// the last character, Ctrl-U the whole line; escape sequences (arrow keys,
// paste brackets) and other control keys are skipped; Ctrl-C, Ctrl-D on an
// empty line and the end of input give ErrEntryEnded. The line keeps at most
// keep bytes (what is typed beyond them is read and dropped), so a caller
// that must tell a longer line passes one more than it accepts. The cursor is
// moved to a new line on every way out.
errs::Result<std::string> ReadHiddenLine(const ByteReader& read, std::ostream& err, std::string_view prompt,
                                         std::size_t keep);

}  // namespace velmora::cmd
