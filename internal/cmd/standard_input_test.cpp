// Every command that reads standard input refuses a directory there: its
// reads fail, and a stream would pass that off as an empty input.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"

namespace velmora::cmd {
namespace {

using testing::kProject;
using testing::kSite;

class StandardInputTest : public testing::WorkspaceCommandTest {};

TEST_F(StandardInputTest, ADirectoryIsRefusedByEveryReader) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"generate", "create", "nano"}, "Failed to read prompt from stdin."},
      {{"generate", "cost", "nano"}, "Failed to read prompt from stdin."},
      {{"project", "publication", "update", kProject, "--settings-file", "-"}, "Could not read publication settings."},
      {{"website", "secrets", "set", kSite, "--name", "K", "--value-stdin"}, "Failed to read secret from stdin."},
  };
  for (const auto& c : cases) {
    f.ctx.stdinKind = {.directory = true};
    auto r = f.execute(c.args, R"({"name":"x"})");
    EXPECT_EQ(r.code, 4) << c.args[1];
    EXPECT_EQ(r.err, "Error: " + c.err + "\nHint: standard input is a directory.\n") << c.args[1];
    EXPECT_EQ(f.in.tellg(), 0) << c.args[1];
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
