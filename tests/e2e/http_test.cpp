#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

// Commands that send nothing must not pay for loading libcurl and its
// libraries at start-up.
TEST(Startup, VersionDoesNotLoadLibcurl) {
  TempDir home;
  RunOptions o;
  o.env = BaseEnv(home.path());
  o.env["LD_DEBUG"] = "libs";
  o.args = {"--version"};
  auto r = RunProgram(BuiltProgram("velmora"), o);
  EXPECT_EQ(r.exit_code, 0);
  // The loader's trace proves the check itself works.
  EXPECT_NE(r.err.find("calling init"), std::string::npos) << r.err.substr(0, 500);
  EXPECT_EQ(r.err.find("libcurl"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testsupport
