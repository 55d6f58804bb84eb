// The workspace commands of the real binary against the fake service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using namespace std::chrono;

constexpr const char* kListPath = "/developer/v2alpha/account/workspaces";
constexpr const char* kPrivateID = "6b1c0e0a-1111-4222-8333-944445555666";
constexpr const char* kTeamID = "00000000-0000-4000-8000-000000000002";

// A private workspace without a name (flagged by the service) and a team one.
const std::string kTwoWorkspaces = R"({"items":[
  {"id":"6B1C0E0A-1111-4222-8333-944445555666","name":null,"plan_type":"alpha","credits":12.3,
   "is_selected":true,"type":"personal","user_role":"owner"},
  {"id":"00000000-0000-4000-8000-000000000002","name":"Team \u001b[31mRed","plan_type":"bravo","credits":250,
   "is_selected":false,"type":"team","user_role":"member"}]})";

class WorkspaceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = BaseEnv(home.path());
    env["VELMORA_API_URL"] = fake.url();
    env["VELMORA_CONFIG_PATH"] = configPath();
    env["VELMORA_CREDENTIALS_PATH"] = home / "creds.json";
    int64_t at = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 3600;
    WriteFile(home / "creds.json", R"({"auth_version":2,"access_token":"tok-1","refresh_token":"r","expires_at":)" +
                                       std::to_string(at) + "}");
  }
  std::string configPath() const { return home / "config.json"; }
  RunResult run(std::vector<std::string> args) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    return RunProgram(BuiltProgram("velmora"), o);
  }
  void select(const std::string& id) { WriteFile(configPath(), R"({"workspace_id":")" + id + "\"}\n"); }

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

// The listing is never scoped to a workspace, and only the exact stored text
// selects a row: an upper-case id selects nothing, here and in status.
TEST_F(WorkspaceE2E, SelectionMatchesExactlyAndListingCarriesNoWorkspaceHeader) {
  fake.on("GET", kListPath, Reply::Json(200, kTwoWorkspaces));
  env["VELMORA_USER_ID"] = "user-7";

  select(kTeamID);
  auto r = run({"ws", "list", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(R"([
  {
    "id": ")") + kPrivateID + R"(",
    "name": null,
    "plan_type": "alpha",
    "credits": 12.300000190734863,
    "is_selected": false,
    "user_role": "owner"
  },
  {
    "id": ")" + kTeamID + R"(",
    "name": "Team \u001b[31mRed",
    "plan_type": "bravo",
    "credits": 250,
    "is_selected": true,
    "user_role": "member"
  }
]
)");

  auto status = run({"workspace", "status"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out, "Team \\x1b[31mRed \xe2\x80\x94 bravo plan, 250 credits\n");

  auto statusJSON = run({"workspace", "status", "--json"});
  EXPECT_EQ(statusJSON.exit_code, 0) << statusJSON.err;
  EXPECT_NE(statusJSON.out.find("\"is_selected\": true"), std::string::npos) << statusJSON.out;
  EXPECT_TRUE(statusJSON.out.starts_with("{\n  \"id\": \"" + std::string(kTeamID))) << statusJSON.out;

  select("6B1C0E0A-1111-4222-8333-944445555666");
  auto upper = run({"workspace", "list"});
  EXPECT_EQ(upper.exit_code, 0) << upper.err;
  EXPECT_EQ(upper.out.find("\xe2\x9c\x93"), std::string::npos) << upper.out;
  auto upperStatus = run({"workspace", "status"});
  EXPECT_EQ(upperStatus.out, "No workspace selected.\n");

  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 5u);
  for (const auto& req : reqs) {
    EXPECT_FALSE(req.has_header("vl-workspace-id")) << req.target;
    EXPECT_FALSE(req.has_header("X-Qel-Workspace-Id")) << req.target;
  }
}

TEST_F(WorkspaceE2E, SetUnsetAndStatusWithoutSelection) {
  // No argument: the command's help, success.
  auto help = run({"workspace", "set"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Select a workspace for future requests")) << help.out;
  EXPECT_NE(help.out.find("velmora workspace set <id>"), std::string::npos) << help.out;

  auto two = run({"workspace", "set", "a", "b"});
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_NE(two.err.find("accepts at most 1 arg(s), received 2"), std::string::npos) << two.err;

  auto set = run({"workspace", "set", std::string("  ") + kTeamID + " "});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, std::string("Selected workspace:   ") + kTeamID + " \n");
  EXPECT_EQ(ReadFile(configPath()), std::string("{\n  \"workspace_id\": \"") + kTeamID + "\"\n}\n");

  auto unset = run({"workspace", "unset", "extra"});
  ASSERT_EQ(unset.exit_code, 0) << unset.err;
  EXPECT_EQ(unset.out, "Workspace unset.\n");
  EXPECT_EQ(ReadFile(configPath()), "{}\n");

  for (std::vector<std::string> args : {std::vector<std::string>{"workspace", "status"}, {"workspace", "status", "--json"}}) {
    auto status = run(args);
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(status.out, "No workspace selected.\n");
  }
  EXPECT_EQ(fake.request_count(), 0u);

  // The echoed id is shown safely.
  auto ctl = run({"workspace", "set", "id\x1b]0;x\x07"});
  EXPECT_EQ(ctl.out.find('\x1b'), std::string::npos) << ctl.out;
}

TEST_F(WorkspaceE2E, ListingFailuresAreMapped) {
  fake.on("GET", kListPath, Reply::Json(401, R"({"detail":"expired"})"));
  auto expired = run({"workspace", "list"});
  EXPECT_EQ(expired.exit_code, 2);
  EXPECT_EQ(expired.out, "");
  EXPECT_TRUE(expired.err.starts_with("Error: Session expired.\n")) << expired.err;

  fake.on("GET", kListPath, Reply::Json(404, R"({"detail":{"error_type":"workspace_not_found"}})"));
  auto notFound = run({"workspace", "list"});
  EXPECT_EQ(notFound.exit_code, 4);
  EXPECT_NE(notFound.err.find("Selected workspace was not found or is not available to your account."),
            std::string::npos)
      << notFound.err;
  EXPECT_NE(notFound.err.find("velmora workspace unset"), std::string::npos) << notFound.err;
}

}  // namespace
}  // namespace velmora::testsupport
