// The workspace commands of the real binary against the fake service: one
// smoke test (the behaviour is tested in process beside the commands).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

constexpr const char* kListPath = "/developer/v2alpha/account/workspaces";

// A private workspace without a name (flagged by the service) and a team one.
const std::string kTwoWorkspaces = R"({"items":[
  {"id":"6B1C0E0A-1111-4222-8333-944445555666","name":null,"plan_type":"alpha","credits":12.3,
   "is_selected":true,"type":"personal","user_role":"owner"},
  {"id":"00000000-0000-4000-8000-000000000002","name":"Team \u001b[31mRed","plan_type":"bravo","credits":250,
   "is_selected":false,"type":"team","user_role":"member"}]})";

class WorkspaceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
  }
  std::string configPath() const { return home / "config.json"; }
  RunResult run(std::vector<std::string> args) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    return RunProgram(BuiltProgram("velmora"), o);
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

TEST_F(WorkspaceE2E, ListTableUsesServiceFlagsWithoutSelection) {
  fake.on("GET", kListPath, Reply::Json(200, kTwoWorkspaces));
  auto r = run({"workspace", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ID                                    NAME              PLAN   CREDITS  SELECTED\n"
            "6b1c0e0a-1111-4222-8333-944445555666  Private           alpha  12.3     \xe2\x9c\x93\n"
            "00000000-0000-4000-8000-000000000002  Team \\x1b[31mRed  bravo  250      \n");

  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, kListPath);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
}

}  // namespace
}  // namespace velmora::testsupport
