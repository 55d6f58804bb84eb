// The progress line: one terminal row, whatever the text.
#include "internal/cmd/shared/progress.hpp"

#include <gtest/gtest.h>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;

// A text wider than the terminal is cut to one column less than its width,
// counting wide characters as two columns and combining marks as none, and
// ends with "…"; a text that fits is written as it is. Without a width from
// the terminal, $COLUMNS or else 80 columns count.
TEST(ProgressLine, CutToTheTerminalWidth) {
  const std::string ell = "\xe2\x80\xa6";
  const std::string wide = "\xe5\x87\xa6";        // U+51E6, two columns
  const std::string accent = "e\xcc\x81";         // e and a combining acute: one column
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    int columns;
    std::string env;  // $COLUMNS
    std::string text, want;
  } cases[] = {
      {20, "", "short [0s]", "short [0s]"},
      {20, "", std::string(19, 'x'), std::string(19, 'x')},
      {20, "", std::string(20, 'x'), std::string(18, 'x') + ell},
      {20, "", std::string(200000, 'x'), std::string(18, 'x') + ell},
      {10, "", times(wide, 4) + "x", times(wide, 4) + "x"},
      {10, "", times(wide, 9), times(wide, 4) + ell},
      {10, "", "x" + times(wide, 9), "x" + times(wide, 3) + ell},
      {10, "", times(accent, 9), times(accent, 9)},
      {10, "", times(accent, 11), times(accent, 8) + ell},
      {0, "30", std::string(40, 'x'), std::string(28, 'x') + ell},
      {0, "", std::string(100, 'x'), std::string(78, 'x') + ell},
      {0, "wide", std::string(100, 'x'), std::string(78, 'x') + ell},
      {2, "", "abc", ell},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    f.columns = c.columns;
    if (!c.env.empty()) f.ctx.env.Set("COLUMNS", c.env);
    ProgressLine line(f.ctx, true);
    line.update(c.text);
    EXPECT_EQ(f.err.str(), "\r" + c.want) << c.columns << " " << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace velmora::cmd
