/*
 * Runs the bare-command help in process and checks its reveal of the mark, its colour rule, its
 * two output modes and its directory line. The first two are tested directly through
 * logoRevealLines and colorEnabled, the output by calling printCompactHelp on a CommandFixture,
 * whose out stream, recorded sleeps, cwd and environment stand in for the process. The environment
 * and stdoutKind.charDevice together select plain, coloured or animated output, so a test sets
 * them before it prints. The expected escape sequences and pauses are literals here, so a change
 * to the drawing code has to be matched in these strings and counts.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "internal/cmd/compact_help.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cmd {
namespace {

using namespace std::chrono_literals;

// The end of the text closes a last line without a newline, and a final newline adds no empty
// element: "a\n\nb\n" gives "a", "", "b". An empty string gives no lines. The line counts below
// rely on this.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Counts matches that do not overlap, since each search resumes after the previous match. The
// needle must not be empty: the position would then never advance and the loop would not end.
std::size_t countOf(const std::string& s, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t i = s.find(needle); i != std::string::npos; i = s.find(needle, i + needle.size())) n++;
  return n;
}

TEST(CompactHelp, MarkHasTheRequiredShape) {
  const int widths[kLogoRows] = {5, 9, 10, 10, 9};
  int nonBlank = 0;
  for (int r = 0; r < kLogoRows; r++) {
    EXPECT_EQ(text::RuneCount(logoRows[r]), static_cast<std::size_t>(widths[r])) << r;
    for (std::size_t i = 0; i < logoRows[r].size();) {
      auto rune = text::DecodeRune(logoRows[r], i);
      if (rune.cp != ' ') {
        EXPECT_GE(rune.cp, 0x2801u);
        EXPECT_LE(rune.cp, 0x28FFu);
        nonBlank++;
      }
      // The index is in bytes, so it moves by the encoded width of the rune just read; a step of
      // one would land inside a multi-byte Braille character.
      i += rune.width;
    }
  }
  EXPECT_EQ(nonBlank, kLogoCells);
  // The rows hold 5 + 9 + 10 + 10 + 9 = 43 characters; the five blanks, all in the last row, leave
  // the 38 cells that the reveal counts.
  EXPECT_EQ(std::count(logoRows[4].begin(), logoRows[4].end(), ' '), 5);

  std::set<std::pair<int, int>> cells;
  // The insertion fails on a repeated cell, so together with the size check below this proves 38
  // distinct positions.
  for (const auto& c : logoRevealOrder()) EXPECT_TRUE(cells.insert({c.row, c.col}).second) << c.row << "," << c.col;
  EXPECT_EQ(cells.size(), static_cast<std::size_t>(kLogoCells));

  auto blank = logoRevealLines(0);
  auto full = logoRevealLines(kLogoCells);
  for (int r = 0; r < kLogoRows; r++) {
    EXPECT_EQ(blank[r], std::string(compactLogoWidth, ' '));
    std::string padded(logoRows[r]);
    padded.append(static_cast<std::size_t>(compactLogoWidth - widths[r]), ' ');
    EXPECT_EQ(full[r], padded);
    // A step past the last cell gives the full mark instead of reading beyond the reveal order.
    EXPECT_EQ(logoRevealLines(99)[r], padded);
  }
  // Each step reveals exactly one more cell.
  for (int step = 1; step <= kLogoCells; step++) {
    // Counts rows that differ, not cells: a step may touch one row only, and a step that changed
    // nothing would give 0.
    int changed = 0;
    auto before = logoRevealLines(step - 1), after = logoRevealLines(step);
    for (int r = 0; r < kLogoRows; r++) {
      EXPECT_EQ(text::RuneCount(after[r]), static_cast<std::size_t>(compactLogoWidth));
      if (before[r] != after[r]) changed++;
    }
    EXPECT_EQ(changed, 1) << step;
  }
}

TEST(CompactHelp, ColourRule) {
  struct Case {
    bool noColorFlag;
    env::Env env;
    bool want;
  } cases[] = {
      {false, {}, true},
      {false, {{"NO_COLOR", ""}, {"TERM", "xterm"}}, true},
      {false, {{"NO_COLOR", "1"}}, false},
      {false, {{"NO_COLOR", "0"}}, false},
      {false, {{"TERM", "dumb"}}, false},
      {false, {{"TERM", "Dumb"}}, true},
      {true, {}, false},
  };
  // A new fixture for each case keeps environment and switches from carrying over. Animation must
  // follow the colour result on a character device and stay off elsewhere, whatever the colour
  // rule says.
  for (const auto& c : cases) {
    testing::CommandFixture f;
    f.ctx.env = c.env;
    f.ctx.noColor = c.noColorFlag;
    EXPECT_EQ(colorEnabled(f.ctx), c.want);
    f.ctx.stdoutKind.charDevice = true;
    EXPECT_EQ(animateHeader(f.ctx), c.want);
    f.ctx.stdoutKind.charDevice = false;
    EXPECT_FALSE(animateHeader(f.ctx));
  }
}

TEST(CompactHelp, PlainOutputLayout) {
  testing::CommandFixture f;
  f.ctx.env = env::Env{{"NO_COLOR", "1"}, {"HOME", "/home/ann"}};
  f.cwd = "/home/ann";
  f.ctx.stdoutKind.charDevice = true;  // no colour, so no animation either
  printCompactHelp(f.ctx);
  const std::string out = f.out.str();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(f.sleeps.empty());
  auto lines = splitLines(out);
  // Five header rows and 30 body lines; the body therefore starts at index 5 in the checks below.
  ASSERT_EQ(lines.size(), 35u);

  const std::string texts[kLogoRows] = {"", "Velmora CLI", std::string(kCompactTagline), "~", ""};
  for (int r = 0; r < kLogoRows; r++) {
    std::string logo(logoRows[r]);
    while (text::RuneCount(logo) < static_cast<std::size_t>(compactLogoWidth)) logo += ' ';
    // Rows without text hold the logo part alone; the others start their text
    // in the same column.
    EXPECT_EQ(lines[r], texts[r].empty() ? logo : logo + "    " + texts[r]) << r;
  }
  for (int i = 0; i < kCompactHelpBodyLines; i++) EXPECT_EQ(lines[5 + i], compactHelpBodyLines()[i]);
  EXPECT_EQ(lines[6], "Usage:");
  EXPECT_EQ(lines[12], "  upload               Upload media and documents");
  EXPECT_EQ(lines[23], "  version              Print build info");
  EXPECT_EQ(lines[29], "  velmora generate create <model> --prompt \"...\" --image <upload_id>");
  EXPECT_EQ(lines[34], "  -h, --help  command help");
}

TEST(CompactHelp, ColourWithoutATerminalPrintsAtOnce) {
  testing::CommandFixture f;
  f.ctx.env = env::Env{{"TERM", "xterm"}};
  printCompactHelp(f.ctx);
  const std::string out = f.out.str();
  EXPECT_TRUE(f.sleeps.empty());
  EXPECT_EQ(splitLines(out).size(), 35u);
  // 38;2;r;g;b sets a 24-bit foreground colour, 1 is bold and 0 resets. The directory appears as
  // /tmp, without "~", because this environment has no HOME.
  EXPECT_NE(out.find("\x1b[38;2;209;254;23m\x1b[1mVelmora CLI\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[38;2;156;163;175m/tmp\x1b[0m"), std::string::npos);
  EXPECT_EQ(countOf(out, "\x1b[38;2;209;254;23m"), 6u);  // five logo rows and the title
  EXPECT_EQ(out.find("\x1b[?25l"), std::string::npos);
  // The body is never coloured.
  EXPECT_NE(out.find("\nUsage:\n"), std::string::npos);
}

TEST(CompactHelp, AnimationSequenceAndTiming) {
  testing::CommandFixture f;
  f.ctx.env = env::Env{{"TERM", "xterm-256color"}};
  f.ctx.stdoutKind.charDevice = true;
  printCompactHelp(f.ctx);
  const std::string out = f.out.str();

  // 38 pauses for the 38 redraws after frame 0, the last one longer: 37 * 34 + 80 = 1338 ms in
  // total. The fixture records them instead of waiting.
  std::vector<std::chrono::nanoseconds> want(37, 34ms);
  want.push_back(80ms);
  EXPECT_EQ(f.sleeps, want);

  EXPECT_TRUE(out.starts_with("\x1b[?25l\r\x1b[2K"));
  EXPECT_TRUE(out.ends_with("\x1b[30B\x1b[?25h"));
  EXPECT_EQ(countOf(out, "\x1b[?25l"), 1u);
  EXPECT_EQ(countOf(out, "\x1b[?25h"), 1u);
  // After frame 0 and the body the cursor is 35 lines below the top, so the first redraw climbs
  // 35. Later redraws start just under the header and climb 5, which makes 1 + 37 = 38 redraws.
  // The closing move down 30 puts the cursor below the body again.
  EXPECT_EQ(countOf(out, "\x1b[35A"), 1u);
  EXPECT_EQ(countOf(out, "\x1b[5A"), 37u);
  EXPECT_EQ(countOf(out, "\r\x1b[2K"), 39u * kLogoRows);  // frames 0 to 38
  // Frame 0 shows a blank mark beside the texts, the body follows it once.
  EXPECT_NE(out.find("\r\x1b[2K\x1b[38;2;209;254;23m          \x1b[0m    \x1b[38;2;209;254;23m\x1b[1mVelmora CLI"),
            std::string::npos);
  EXPECT_EQ(countOf(out, "\nCommands:\n"), 1u);
  // The last frame shows the whole mark.
  std::string lastRow = "\r\x1b[2K\x1b[38;2;209;254;23m" + logoRevealLines(kLogoCells)[4] + "\x1b[0m\n\x1b[30B";
  // The needle ends with the final move down, so an earlier frame cannot satisfy it.
  EXPECT_NE(out.find(lastRow), std::string::npos);
}

TEST(CompactHelp, CursorComesBackWhenTheAnimationFails) {
  testing::CommandFixture f;
  f.ctx.env = env::Env{{"TERM", "xterm"}};
  f.ctx.stdoutKind.charDevice = true;
  // Throwing from the first pause leaves the cursor hidden in mid-animation; the sequence that
  // shows it must still be written while the exception passes through.
  f.ctx.sleep = [](std::chrono::nanoseconds) { throw std::runtime_error("interrupted"); };
  EXPECT_THROW(printCompactHelp(f.ctx), std::runtime_error);
  EXPECT_TRUE(f.out.str().ends_with("\x1b[?25h"));
}

TEST(CompactHelp, WorkingDirectory) {
  struct Case {
    std::optional<std::string> cwd, home;
    std::string want;
  } cases[] = {
      {std::nullopt, "/home/ann", "."},
      {"/home/ann", "/home/ann", "~"},
      {"/home/ann/projects/site", "/home/ann", "~/projects/site"},
      {"/home/ann/projects/site", "/home/ann/", "~/projects/site"},
      {"/home/ann2", "/home/ann", "/home/ann2"},
      {"/home/ann2/x", "/home/ann", "/home/ann2/x"},
      {"/srv/www", "/home/ann", "/srv/www"},
      {"/srv/www", std::nullopt, "/srv/www"},
      {"/srv/www", "/", "~/srv/www"},
      {"/home/ann/x", "relative/home", "/home/ann/x"},
      {"/home/ann/..cache", "/home/ann", "/home/ann/..cache"},
  };
  // Home matches only at a path separator, so /home/ann2 is not shortened for /home/ann. A
  // trailing slash on home makes no difference, a relative home is ignored, and a missing current
  // directory gives ".".
  for (const auto& c : cases) EXPECT_EQ(compactWorkingDirOf(c.cwd, c.home), c.want) << c.cwd.value_or("(none)");

  testing::CommandFixture f;
  f.cwd = "/home/ann/work";
  f.ctx.env = env::Env{{"HOME", "/home/ann"}};
  EXPECT_EQ(compactWorkingDir(f.ctx), "~/work");
  // An empty HOME counts as no home, so the path stays whole.
  f.ctx.env = env::Env{{"HOME", ""}};
  EXPECT_EQ(compactWorkingDir(f.ctx), "/home/ann/work");

  // The header shows a hostile directory name escaped.
  f.ctx.env = env::Env{{"HOME", "/home/ann"}, {"NO_COLOR", "1"}};
  // The name holds ESC, BEL and the right-to-left override U+202E (bytes e2 80 ae); each must come
  // out as visible text, or printing the header would send them to the terminal.
  f.cwd = "/home/ann/\x1b]0;owned\x07\xe2\x80\xae";
  EXPECT_EQ(compactHeaderLines(f.ctx)[3], "~/\\x1b]0;owned\\a\\u202e");
  printCompactHelp(f.ctx);
  EXPECT_EQ(f.out.str().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace velmora::cmd
