// The publication commands in process through the real command tree and the
// project SDK, over the in-memory transport: what goes on the wire.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::JSONOf;
using testing::Reply;
using testing::requestPaths;

using testing::kProject;
using testing::kWorkspace;
// Scripted replies and the expected request paths both use this route, so a project id sent
// untrimmed would match neither.
const std::string kPath = std::string("/developer/v1alpha/projects/") + kProject + "/publication";
// The show_prompts value of true matters here: a patch that sends null for it must still be shown
// to the user as true.
const std::string kState = std::string(R"({"project_id":")") + kProject +
                           R"(","state":"draft","settings":{"show_prompts":true,"type":"film"},"review":null})";

class PublicationTest : public testing::WorkspaceCommandTest {
 protected:
  // Each call overwrites the same settings.json, so a table built up front can hold the result of
  // one call at most; a second would replace the text that the first case expects.
  std::string settings(const std::string& text) {
    const std::string path = f.home / "settings.json";
    testsupport::WriteFile(path, text);
    return path;
  }
};

// Argument and settings errors come before the configuration is read (a
// broken one here) and before the state is read.
TEST_F(PublicationTest, InputIsCheckedFirst) {
  testsupport::WriteFile(f.configPath(), "{broken");
  // The wrapper is 11 bytes, 9 before the name and 2 after it, so with 2^20 - 11 letters the text
  // is 1,048,576 bytes long. The case below adds one blank to go over the cap.
  const std::string mib = R"({"name":")" + std::string((1 << 20) - 11, 'x') + "\"}";
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"get", "00000000-0000-0000-0000-000000000000"}, "", "--project-id must be a nonzero UUID."},
      {{"update", kProject, "--settings-file="}, "", "--settings-file is required."},
      {{"update", kProject, "--settings-file", settings("\xef\xbb\xbf{\"name\":\"x\"}")}, "",
       "Publication settings must be one JSON object."},
      {{"update", kProject, "--settings-file", "-"}, mib + " ", "Publication settings must be at most 1 MiB."},
      {{"preview", kProject, "--settings-file", "-"}, R"({"nme":"x"})", "Unsupported publication setting: nme."},
      {{"publish", kProject, "--settings-file", "-", "--yes"}, R"({"name":"x"})",
       "Publication settings must explicitly set show_prompts to true or false."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"project", "publication"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = f.execute(args, c.stdinText);
    EXPECT_EQ(r.code, 4) << c.args[0];
    // The whole of standard error is compared, so a prompt or a settings preview printed before
    // the error would fail the case as well.
    EXPECT_EQ(r.err, "Error: " + c.error + "\n") << c.args[0];
  }
  // Exactly 1 MiB is read; the broken configuration is what fails then.
  auto full = f.execute({"project", "publication", "update", kProject, "--settings-file", "-"}, mib);
  EXPECT_NE(full.code, 4) << full.err;
  // The journal is not cleared in this test, so the zero covers the rejected cases and the
  // full-size run together.
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(PublicationTest, UpdateSendsThePatchAsRead) {
  f.transport->on("GET", kPath, Reply::Json(200, kState));
  // This reply's state differs from the draft that GET returns, which lets the output check tell
  // that the mutation's reply is printed and not the state read earlier.
  f.transport->on("PATCH", kPath, Reply::Json(200, std::string(R"({"project_id":")") + kProject + R"(","state":"x"})"));
  // The blanks around the project id must be trimmed before the route is built.
  auto r = f.execute({"project", "publication", "update", " " + std::string(kProject) + " ", "--yes", "--settings-file",
                      "-", "--json"},
                     R"({"show_prompts":null,"name":null,"cover":{"id":"6B1C0E0A-1111-4222-8333-944445555666","type":"job","width":2.0,"height":10}})");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(JSONOf(r.out), JSONOf(std::string(R"({"project_id":")") + kProject + R"(","state":"x"})"));
  // The patch has null for show_prompts, yet the settings shown for approval say true, the value
  // taken from kState.
  EXPECT_NE(r.err.find("\"show_prompts\": true"), std::string::npos) << r.err;
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Index 0 is the state read and index 1 the patch. The nulls and the upper-case id must arrive
  // as typed: the merged settings shown to the user and the typed check must not leak into the
  // body. Both sides are parsed, so member order and line breaks do not count.
  EXPECT_EQ(JSONOf(reqs[1].body),
            JSONOf(R"({"publication_consent":true,"settings":{"show_prompts":null,"name":null,
                      "cover":{"id":"6B1C0E0A-1111-4222-8333-944445555666","type":"job","width":2,"height":10}}})"));
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(PublicationTest, StrictTypingRefusesAfterApprovalWithoutSending) {
  f.transport->on("GET", kPath, Reply::Json(200, kState));
  // Each text is an object with supported top-level keys, so the settings reader accepts it. The
  // fault lies deeper: a fractional width, an extra member in cover, an id that is not a UUID, and
  // text where tags needs a list.
  const std::vector<std::string> bad = {
      R"({"cover":{"id":"6b1c0e0a-1111-4222-8333-944445555666","type":"job","width":1.5,"height":1}})",
      R"({"cover":{"id":"6b1c0e0a-1111-4222-8333-944445555666","type":"job","width":1,"height":1,"extra":1}})",
      R"({"gallery_media":[{"id":"nope","type":"job","width":1,"height":1}]})",
      R"({"tags":"one"})",
  };
  for (const auto& text : bad) {
    auto r = f.execute({"project", "publication", "update", kProject, "--yes", "--settings-file", "-"}, text);
    EXPECT_EQ(r.code, 4) << text;
    EXPECT_TRUE(r.err.ends_with("Error: Invalid publication request.\n")) << r.err;
    // The consent text in the output shows that the refusal came from the typed check after
    // approval, not from the earlier settings reader.
    EXPECT_NE(r.err.find("Approval consents"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  // The journal holds the requests of all four runs, and state reads are the sole traffic allowed.
  for (const auto& s : requestPaths(f)) EXPECT_EQ(s, "GET " + kPath);
}

TEST_F(PublicationTest, MutationFailures) {
  f.transport->on("GET", kPath, Reply::Json(200, kState));
  // The 401 case needs this: the client tries to refresh the token, is refused, and the command
  // ends as an expired session.
  f.transport->on("POST", "/oauth/token", Reply::Json(400, R"({"error":"invalid_grant"})"));
  struct Case {
    std::string name;
    std::optional<Reply> reply;  // nullopt: the connection drops
    int code;
    std::string status;  // "" when no record is printed
  };
  // A 422 is a definite refusal and gives request_failed. After a 503, a 408 or a dropped
  // connection the service may or may not have acted, so the status is outcome_unknown.
  const std::vector<Case> cases = {
      {"422", Reply::Json(422, R"({"message":"bad slug"})"), 3, "request_failed"},
      {"503", Reply::Json(503, "{}"), 3, "outcome_unknown"},
      {"408", Reply::Json(408, "{}"), 3, "outcome_unknown"},
      {"401, refresh fails", Reply::Json(401, "{}"), 2, ""},
      // Last: a dropped connection stays scripted for the route.
      {"dropped", std::nullopt, 3, "outcome_unknown"},
  };
  for (const auto& c : cases) {
    f.signIn();  // a failed refresh signs out
    // Clearing here makes the mutation count below belong to one case.
    f.transport->clear_journal();
    const std::string path = kPath + "/reviews/cancel";
    if (c.reply) {
      f.transport->on("POST", path, *c.reply);
    } else {
      f.transport->fail("POST", path, http::FailureKind::Connect);
    }
    f.transport->on("GET", kPath, Reply::Json(200, std::string(R"({"project_id":")") + kProject +
                                                       R"(","review":{"state":"pending"}})"));
    auto r = f.execute({"project", "--workspace", "ws-2", "publication", "cancel-review", kProject, "-y"});
    EXPECT_EQ(r.code, c.code) << c.name << r.err;
    int mutations = 0;
    for (const auto& s : requestPaths(f)) mutations += s == "POST " + path;
    // One POST per case means that a failed mutation is not sent again, which matters most when
    // the first one may already have taken effect.
    EXPECT_EQ(mutations, 1) << c.name;
    // An expired session prints no record, so the checks on record members below would have
    // nothing to parse.
    if (c.status.empty()) {
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_NE(r.err.find("Error: Session expired.\n"), std::string::npos) << r.err;
      continue;
    }
    auto record = JSONOf(r.out);
    EXPECT_EQ(record.find("status")->str(), c.status) << c.name;
    // The HTTP status is reported for the definite refusal alone; the 503 and 408 cases must leave
    // it out although a reply did arrive.
    EXPECT_EQ(record.contains("http_status"), c.status == "request_failed") << c.name;
    EXPECT_TRUE(record.contains("current_state_observation")) << c.name;
    // The suggested command repeats the workspace flag, since without it the follow-up read could
    // look in another workspace.
    EXPECT_EQ(record.find("observation_command")->str(),
              std::string("velmora project --workspace ws-2 publication get ") + kProject);
  }
}

}  // namespace
}  // namespace velmora::cmd
