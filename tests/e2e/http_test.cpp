#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

// Commands that send nothing must not pay for loading libcurl and its
// libraries at start-up.
TEST(Startup, CommandsThatSendNothingDoNotLoadLibcurl) {
  TempDir home;
  // A token far from its expiry: printed as stored, nothing sent.
  WriteFile(home / ".config/velmora/credentials.json",
            R"({"auth_version":2,"access_token":"fresh","expires_at":32503680000})");
  struct Case {
    std::vector<std::string> args;
    std::string out;  // expected start of stdout
  } cases[] = {
      {{"--version"}, "velmora dev (none) built unknown\n"},
      {{}, ""},
      {{"help"}, ""},
      {{"auth", "token"}, "fresh\n"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.env = BaseEnv(home.path());
    o.env["LD_DEBUG"] = "libs";
    o.args = c.args;
    auto r = RunProgram(BuiltProgram("velmora"), o);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_TRUE(r.out.starts_with(c.out)) << label << ": " << r.out.substr(0, 200);
    // The loader's trace proves the check itself works.
    EXPECT_NE(r.err.find("calling init"), std::string::npos) << label << ": " << r.err.substr(0, 500);
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << label;
  }
}

}  // namespace
}  // namespace velmora::testsupport
