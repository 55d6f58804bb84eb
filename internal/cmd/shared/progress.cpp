#include "internal/cmd/shared/progress.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <ostream>

#include "internal/cli/cli.hpp"
#include "internal/text/utf8.hpp"
#include "internal/timeutil/timeutil.hpp"

namespace velmora::cmd {

namespace {

// Columns a character takes on a terminal: none for combining marks and
// invisible format characters, two for East Asian wide and fullwidth ones.
int columnsOf(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  const auto type = u_charType(cp);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || (type == U_FORMAT_CHAR && c != 0xAD)) return 0;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul vowels and finals join the syllable before them
  const auto width = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// text when it takes at most max columns, else its longest start that leaves
// room for the "…" after it. Reads no further than the cut.
std::string fitColumns(std::string_view text, int max) {
  int used = 0;
  std::size_t cut = 0;  // the longest start of at most max - 1 columns
  for (std::size_t i = 0; i < text.size();) {
    const text::Rune r = text::DecodeRune(text, i);
    used += columnsOf(r.cp);
    if (used > max) return std::string(text.substr(0, cut)) + "\xe2\x80\xa6";
    i += r.width;
    if (used < max) cut = i;
  }
  return std::string(text);
}

}  // namespace

bool isStderrTerminal(const Context& ctx) { return ctx.stderrKind.charDevice || ctx.stderrKind.terminal; }

ProgressLine::ProgressLine(Context& ctx, bool on) : ctx_(ctx), on_(on), start_(ctx.now()) {}

void ProgressLine::update(std::string_view text) {
  if (!on_) return;
  // The last column stays free: a terminal may wrap as soon as it is filled.
  ctx_.err << '\r' << fitColumns(text, std::max(columns() - 1, 1));
  ctx_.err.flush();
}

int ProgressLine::columns() const {
  int n = ctx_.stderrColumns ? ctx_.stderrColumns() : 0;
  if (n <= 0) {
    const std::string env = ctx_.Getenv("COLUMNS");
    if (std::from_chars(env.data(), env.data() + env.size(), n).ec != std::errc{}) n = 0;
  }
  return n > 0 ? n : 80;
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
