#include "internal/cmd/shared/progress.hpp"

#include <ostream>

#include "internal/cli/cli.hpp"
#include "internal/timeutil/timeutil.hpp"

namespace velmora::cmd {

bool isStderrTerminal(const Context& ctx) { return ctx.stderrKind.charDevice || ctx.stderrKind.terminal; }

ProgressLine::ProgressLine(Context& ctx, bool on) : ctx_(ctx), on_(on), start_(ctx.now()) {}

void ProgressLine::update(std::string_view text) {
  if (!on_) return;
  ctx_.err << '\r' << text;
  ctx_.err.flush();
}

void ProgressLine::clear() {
  if (!on_) return;
  ctx_.err << "\r\033[K";
  ctx_.err.flush();
}

std::string ProgressLine::elapsed() const {
  using namespace std::chrono;
  const nanoseconds d = timeutil::Sub(ctx_.now(), start_);
  // Half a second rounds away from zero.
  auto rounded = timeutil::Add(d, d >= 0ns ? nanoseconds(500ms) : nanoseconds(-500ms)) / 1s * 1s;
  return cli::FormatDuration(rounded);
}

}  // namespace velmora::cmd
