/*
 * Runs the development build and the configured build, each with a new home, and compares the
 * complete version line, so a change to its format or to the build settings shows here. Extra
 * arguments and the flag spellings must not alter the output.
 */
#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

TEST(Version, DevelopmentBuildPrintsDefaults) {
  TempDir home;
  RunOptions o;
  o.env = BaseEnv(home.path());
  for (auto args : {std::vector<std::string>{"version"}, {"version", "a", "b"}, {"--version"}, {"-v"}}) {
    o.args = args;
    auto r = RunProgram(BuiltProgram("velmora"), o);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, "velmora dev (none) built unknown\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Version, ConfiguredBuildPrintsItsSettings) {
  TempDir home;
  RunOptions o;
  o.env = BaseEnv(home.path());
  o.args = {"version"};
  auto r = RunProgram(BuiltProgram("velmora-e2e"), o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "velmora 1.2.3 (0123456789abcdef0123456789abcdef01234567) built 2026-01-02T03:04:05Z\n");
}

}  // namespace
}  // namespace velmora::testsupport
