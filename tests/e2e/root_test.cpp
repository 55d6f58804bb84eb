/*
 * Runs the built program with root-level arguments and checks its help screen, colour and
 * animation, version line, usage errors and shell completion. Each run goes through an Invocation,
 * which owns a fresh home directory and the options for the process; a test adjusts these first
 * and then calls go(). The runs differ mainly in what standard output is, since a pipe, a
 * character device and a terminal lead to different behaviour. Two builds are used: the ordinary
 * one and velmora-e2e, whose version details are fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using Args = std::vector<std::string>;

const std::string kAccent = "\x1b[38;2;209;254;23m";

// Keeps empty lines but adds none for a final line break: "a\n\nb\n" gives three entries. A last
// line without a break still counts.
std::vector<std::string> lines(const std::string& s) {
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

struct Invocation {
  TempDir home;
  RunOptions o;
  Invocation(Args args) {
    o.env = BaseEnv(home.path());
    o.args = std::move(args);
    o.cwd = home.path();
  }
  // Colour on: no NO_COLOR, an ordinary terminal type.
  Invocation& colour(const std::string& term = "xterm") {
    // Order matters: this erases NO_COLOR, so a test that wants the variable set must do so after
    // calling colour().
    o.env.erase("NO_COLOR");
    o.env["TERM"] = term;
    return *this;
  }
  RunResult go(const std::string& program = "velmora") { return RunProgram(BuiltProgram(program), o); }
};

TEST(Root, CompactHelpWithoutACommand) {
  for (Args args : {Args{}, Args{"--json"}, Args{"--no-color"}, Args{"--json", "--no-color"}}) {
    Invocation run(args);
    auto r = run.go();
    std::string label = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(r.err, "") << label;
    auto ls = lines(r.out);
    // The exact count guards the layout, because the checks below pick lines by their index.
    ASSERT_EQ(ls.size(), 35u) << label << "\n" << r.out;
    EXPECT_NE(ls[1].find("Velmora CLI"), std::string::npos);
    EXPECT_TRUE(ls[3].ends_with("    ~")) << ls[3];  // run in the home directory
    EXPECT_EQ(ls[6], "Usage:");
    EXPECT_EQ(ls[12], "  upload               Upload media and documents");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << label;
  }
}

TEST(Root, NoEscapeBytesWhenColourIsOff) {
  struct Case {
    Args args;
    std::string term;
  } cases[] = {{{}, "dumb"}, {{"--no-color"}, "xterm"}};
  for (const auto& c : cases) {
    Invocation run(c.args);
    run.colour(c.term);
    auto r = run.go();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.term;
    EXPECT_EQ(lines(r.out).size(), 35u);
  }
  Invocation nc({});
  nc.colour();
  // Set after colour(), so the terminal type would allow colour and this variable alone turns it
  // off.
  nc.o.env["NO_COLOR"] = "yes";
  auto r = nc.go();
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(Root, ColourOnAPipeHasNoPause) {
  Invocation run({});
  run.colour();
  auto r = run.go();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(kAccent), std::string::npos);
  // The sequence hides the cursor, which the animation does first; its absence shows that the
  // screen was printed in one go.
  EXPECT_EQ(r.out.find("\x1b[?25l"), std::string::npos) << "no animation on a pipe";
  EXPECT_EQ(lines(r.out).size(), 35u);
  EXPECT_LT(r.elapsed.count(), 1300);  // the animation alone takes 1330 ms
}

TEST(Root, AnimatesOnACharacterDevice) {
  Invocation run({});
  run.colour();
  // /dev/null is a character device but not a terminal, and it discards what is written. The
  // elapsed time is therefore the sign that the animation ran.
  run.o.stdout_devnull = true;
  auto r = run.go();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // 37 pauses of 34 ms and a tail of 80 ms.
  EXPECT_GE(r.elapsed.count(), 1330);
  EXPECT_LT(r.elapsed.count(), 10000);
}

TEST(Root, AnimationOnATerminalRestoresTheCursor) {
  Invocation run({});
  run.colour();
  run.o.tty_stdout = true;
  auto r = run.go();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.tty.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(r.tty.find("\x1b[?25h"), std::string::npos);
  // Compares the last show with the last hide, so the cursor ends up visible however often the two
  // alternate.
  EXPECT_GT(r.tty.rfind("\x1b[?25h"), r.tty.rfind("\x1b[?25l"));
}

TEST(Root, VersionFlagsAndCommand) {
  for (Args args : {Args{"-v"}, Args{"--version"}, Args{"--v"}, Args{"version", "a", "b"}, Args{"--json", "-v"},
                    Args{"version", "--json"}}) {
    Invocation run(args);
    // This build has a fixed version, commit and date, which allows comparing the whole line. The
    // extra words after version and the --json flag do not change it.
    auto r = run.go("velmora-e2e");
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, "velmora 1.2.3 (0123456789abcdef0123456789abcdef01234567) built 2026-01-02T03:04:05Z\n")
        << args[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST(Root, FrameworkErrorsExitOne) {
  struct Case {
    Args args;
    std::string err;
  } cases[] = {
      {{"bogus"}, "Error: unknown command \"bogus\" for \"velmora\"\n"},
      {{"verison"}, "Error: unknown command \"verison\" for \"velmora\"\n\nDid you mean this?\n  version\n"},
      {{"--bogus"}, "Error: unknown flag: --bogus\n"},
      {{"version", "--json=maybe"},
       "Error: invalid argument \"maybe\" for \"--json\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax\n"},
      // The offending word reaches the terminal only in escaped form.
      {{"\x1b[2Jx"}, "Error: unknown command \"\\x1b[2Jx\" for \"velmora\"\n"},
  };
  // The message is compared in full, so a suggestion must appear for verison, which is close to a
  // real command, and must be absent for bogus.
  for (const auto& c : cases) {
    Invocation run(c.args);
    auto r = run.go();
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Root, FrameworkHelp) {
  struct Case {
    Args args;
    std::string contains;
  } cases[] = {
      {{"help", "version"}, "  velmora version [flags]"},
      {{"version", "--help"}, "  velmora version [flags]"},
      {{"-h"}, "Available Commands:"},
      {{"help"}, "Run Velmora image, video, and Brandloom workflows from the terminal."},
  };
  for (const auto& c : cases) {
    Invocation run(c.args);
    auto r = run.go();
    EXPECT_EQ(r.exit_code, 0) << c.args[0];
    EXPECT_NE(r.out.find(c.contains), std::string::npos) << c.contains << "\n---\n" << r.out;
    // The command is left out of the help texts but still works, as the run below shows.
    EXPECT_EQ(r.out.find("completion"), std::string::npos) << "completion stays hidden";
    EXPECT_EQ(r.err, "");
  }
  Invocation completion({"completion", "bash"});
  auto r = completion.go();
  EXPECT_EQ(r.exit_code, 0);
  // The script registers completion for three names of the program, not just the one that was run.
  EXPECT_NE(r.out.find("complete -o default -F __velmora_complete velmora velmo vl"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testsupport
