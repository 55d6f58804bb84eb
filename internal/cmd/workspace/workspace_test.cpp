// The workspace commands in process, over the in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

constexpr const char* kListPath = "/developer/v2alpha/account/workspaces";
constexpr const char* kPrivateID = "6b1c0e0a-1111-4222-8333-944445555666";
constexpr const char* kTeamID = "00000000-0000-4000-8000-000000000002";

// A private workspace without a name (flagged by the service) and a team one.
const std::string kTwoWorkspaces = R"({"items":[
  {"id":"6B1C0E0A-1111-4222-8333-944445555666","name":null,"plan_type":"alpha","credits":12.3,
   "is_selected":true,"type":"personal","user_role":"owner"},
  {"id":"00000000-0000-4000-8000-000000000002","name":"Team \u001b[31mRed","plan_type":"bravo","credits":250,
   "is_selected":false,"type":"team","user_role":"member"}]})";

// GoogleTest builds a new fixture object for each test, so each one starts with its own
// CommandFixture.
class WorkspaceTest : public ::testing::Test {
 protected:
  CommandFixture f;
};

// The listing is never scoped to a workspace, and only the exact stored text
// selects a row: an upper-case id selects nothing, here and in status.
TEST_F(WorkspaceTest, SelectionMatchesExactlyAndListingCarriesNoWorkspaceHeader) {
  f.transport->on("GET", kListPath, Reply::Json(200, kTwoWorkspaces));
  f.ctx.env.Set("VELMORA_USER_ID", "user-7");

  // The selection names the team workspace while the service flags the private one. The expected
  // output therefore has both flags reversed from the reply, which proves that the stored id wins
  // over the service's flag.
  f.selectWorkspace(kTeamID);
  auto r = f.execute({"ws", "list", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The reply spells the first id in upper case and the listing prints it in lower case. Its
  // credits of 12.3 show the 32-bit value widened to double.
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

  auto status = f.execute({"workspace", "status"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "Team \\x1b[31mRed \xe2\x80\x94 bravo plan, 250 credits\n");

  auto statusJSON = f.execute({"workspace", "status", "--json"});
  EXPECT_EQ(statusJSON.code, 0) << statusJSON.err;
  EXPECT_NE(statusJSON.out.find("\"is_selected\": true"), std::string::npos) << statusJSON.out;
  EXPECT_TRUE(statusJSON.out.starts_with("{\n  \"id\": \"" + std::string(kTeamID))) << statusJSON.out;

  // This is the first workspace's id exactly as the reply spells it. It still matches nothing,
  // because the comparison uses the lower-case form of the listed id.
  f.selectWorkspace("6B1C0E0A-1111-4222-8333-944445555666");
  auto upper = f.execute({"workspace", "list"});
  EXPECT_EQ(upper.code, 0) << upper.err;
  // These bytes are the UTF-8 check mark that the table puts in a selected row, so finding none
  // means that no row was marked.
  EXPECT_EQ(upper.out.find("\xe2\x9c\x93"), std::string::npos) << upper.out;
  auto upperStatus = f.execute({"workspace", "status"});
  EXPECT_EQ(upperStatus.out, "No workspace selected.\n");

  auto reqs = f.requests();
  // Five commands reached the service: the JSON list, the two status calls for the team workspace,
  // then the list and the status with the upper-case id. Each made one request, and a selection
  // was stored during all of them.
  ASSERT_EQ(reqs.size(), 5u);
  for (const auto& req : reqs) {
    EXPECT_FALSE(req.has_header("vl-workspace-id")) << req.target;
    EXPECT_FALSE(req.has_header("X-Qel-Workspace-Id")) << req.target;
  }
}

TEST_F(WorkspaceTest, SetUnsetAndStatusWithoutSelection) {
  // No argument: the command's help, success.
  auto help = f.execute({"workspace", "set"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Select a workspace for future requests")) << help.out;
  EXPECT_NE(help.out.find("velmora workspace set <id>"), std::string::npos) << help.out;

  auto two = f.execute({"workspace", "set", "a", "b"});
  EXPECT_EQ(two.code, 1);
  EXPECT_NE(two.err.find("accepts at most 1 arg(s), received 2"), std::string::npos) << two.err;

  // The spaces around the id appear in the confirmation but not in the file, since trimming
  // happens only on the way into the configuration.
  auto set = f.execute({"workspace", "set", std::string("  ") + kTeamID + " "});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, std::string("Selected workspace:   ") + kTeamID + " \n");
  EXPECT_EQ(testsupport::ReadFile(f.configPath()), std::string("{\n  \"workspace_id\": \"") + kTeamID + "\"\n}\n");

  // The extra argument is accepted and has no effect. The file is kept and rewritten as an empty
  // object.
  auto unset = f.execute({"workspace", "unset", "extra"});
  ASSERT_EQ(unset.code, 0) << unset.err;
  EXPECT_EQ(unset.out, "Workspace unset.\n");
  EXPECT_EQ(testsupport::ReadFile(f.configPath()), "{}\n");

  // Without a selection, --json makes no difference: status prints the same plain sentence before
  // it gets to any JSON output.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"workspace", "status"}, {"workspace", "status", "--json"}}) {
    auto status = f.execute(args);
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_EQ(status.out, "No workspace selected.\n");
  }
  // Setting, unsetting and asking for the status without a selection all work on the local file
  // alone, so no request may have been made so far.
  EXPECT_EQ(f.requests().size(), 0u);

  // The echoed id is shown safely.
  auto ctl = f.execute({"workspace", "set", "id\x1b]0;x\x07"});
  EXPECT_EQ(ctl.out.find('\x1b'), std::string::npos) << ctl.out;
}

TEST_F(WorkspaceTest, ListingFailuresAreMapped) {
  // An expired session exits with code 2 and leaves standard output empty, so a script reading the
  // list never sees a partial one.
  f.transport->on("GET", kListPath, Reply::Json(401, R"({"detail":"expired"})"));
  auto expired = f.execute({"workspace", "list"});
  EXPECT_EQ(expired.code, 2);
  EXPECT_EQ(expired.out, "");
  EXPECT_TRUE(expired.err.starts_with("Error: Session expired.\n")) << expired.err;

  // The new reply for the same path serves the next command. Here the error type in the body leads
  // to exit code 4 and a hint to unset the workspace.
  f.transport->on("GET", kListPath, Reply::Json(404, R"({"detail":{"error_type":"workspace_not_found"}})"));
  auto notFound = f.execute({"workspace", "list"});
  EXPECT_EQ(notFound.code, 4);
  EXPECT_NE(notFound.err.find("Selected workspace was not found or is not available to your account."),
            std::string::npos)
      << notFound.err;
  EXPECT_NE(notFound.err.find("velmora workspace unset"), std::string::npos) << notFound.err;
}

// The token never travels in clear text to another machine: the request is
// refused before anything is handed to the transport.
TEST_F(WorkspaceTest, PlainHTTPToAnotherHostIsRefusedBeforeSending) {
  f.ctx.env.Set("VELMORA_API_URL", "http://192.0.2.1");
  // A selection is needed for the status case: without one, the command would return before
  // building any request and the refusal would not be tested.
  f.selectWorkspace(kTeamID);
  for (std::vector<std::string> args : {std::vector<std::string>{"workspace", "list"}, {"workspace", "status"}}) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: Failed to build request.\n")) << r.err;
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
