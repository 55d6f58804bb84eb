#pragma once
// Progress lines of the commands that wait: one line on standard error that
// every update rewrites in place and that is erased before the result is
// printed. Shown only where a person watches: standard error a terminal,
// --json off (and --quiet off where a command has it).
//
//   ProgressLine line(ctx, !ctx.json && isStderrTerminal(ctx));
//   line.update(text::TerminalText(id) + " " + text::TerminalText(status) + " [" + line.elapsed() + "]");
//   ...
//   line.clear();
#include <chrono>
#include <string>
#include <string_view>

#include "internal/cmd/context.hpp"

namespace velmora::cmd {

// Whether standard error is a character device (a terminal).
bool isStderrTerminal(const Context& ctx);

// Writes nothing when off.
class ProgressLine {
 public:
  ProgressLine(Context& ctx, bool on);

  bool on() const { return on_; }
  // "\r" and the text, no newline. The text must be terminal-safe. A text
  // wider than the terminal is cut to one column less than its width, ending
  // with "…", so that "\r" always goes back to the start of the same row.
  void update(std::string_view text);
  // "\r\033[K": back to the start of the line and erase it.
  void clear();
  // Time since the line was made, to the nearest whole second, as a
  // duration text ("0s", "42s", "1m5s", "1h0m3s").
  std::string elapsed() const;

 private:
  // The terminal's width: the context's, else $COLUMNS, else 80.
  int columns() const;

  Context& ctx_;
  bool on_;
  std::chrono::system_clock::time_point start_;
};

}  // namespace velmora::cmd
