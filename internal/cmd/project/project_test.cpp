// The project commands in process through the real command tree, over the
// in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::cmd {
namespace {

using testing::JSONOf;
using testing::Reply;

constexpr const char* kQueryPath = "/developer/v1alpha/projects/query";
constexpr const char* kProjectsPath = "/developer/v1alpha/projects";
using testing::kProject;
using testing::kWorkspace;

// The default is the canonical form of the identifier, so a scripted path matches only if the
// command put that form into its URL.
std::string projectPath(const std::string& id = kProject) { return std::string(kProjectsPath) + "/" + id; }

// Request bodies compared as JSON values, so key order does not matter.
json::Value body(const testing::RecordedRequest& r) { return JSONOf(r.body); }

class ProjectCommandTest : public testing::WorkspaceCommandTest {
 protected:
  // A command that loads this configuration fails with exit code 1, so getting a different error
  // proves that the check ran before the load.
  void breakConfig() { testsupport::WriteFile(f.configPath(), "{not json"); }
};

// Argument errors come before the configuration is read (a broken one here)
// and before anything is sent. Create is the exception: below.
TEST_F(ProjectCommandTest, PreconditionsComeFirst) {
  breakConfig();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // 0 and 51 are the nearest values outside the limit range. The last delete case confirms the
  // same identifier in upper case and is still refused: the confirmation is compared as text,
  // although `project get` accepts other spellings of an identifier.
  const std::vector<Case> cases = {
      {{"project", "list", "--limit", "0"}, "--limit must be between 1 and 50."},
      {{"project", "list", "--limit", "51"}, "--limit must be between 1 and 50."},
      {{"project", "update", kProject}, "Provide at least one metadata flag."},
      {{"project", "delete", kProject, "--cascade"}, "Deletion requires --confirm <exact-project-id> and --cascade."},
      {{"project", "delete", kProject, "--confirm", kProject},
       "Deletion requires --confirm <exact-project-id> and --cascade."},
      {{"project", "delete", kProject, "--confirm", "6B1C0E0A-1111-4222-8333-944445555666", "--cascade"},
       "Deletion requires --confirm <exact-project-id> and --cascade."},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, 4) << c.args[1] << " " << r.err;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n") << c.args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

// Create reads the configuration and needs a workspace before it looks at
// its key, so a key that is too long is reported only once both are there.
TEST_F(ProjectCommandTest, CreateChecksConfigurationAndWorkspaceBeforeTheKey) {
  // One byte over the limit, and used in each case below, so the error that is reported shows how
  // far the command got.
  const std::string longKey(256, 'k');
  // The first case stops at the configuration and the next three at the workspace; the last two
  // have a workspace and get as far as the key. The Unicode blanks are an ideographic space and a
  // no-break space, which trimming removes just like ASCII blanks.
  const struct {
    const char* name;
    std::string config;  // the settings file; "" keeps the usual workspace
    std::vector<std::string> flags;
    int code;
    std::string errStart;
  } cases[] = {
      {"broken settings", "{not json", {}, 1, "Error: invalid character 'n' looking for beginning of object key string\n"},
      {"no workspace", "{}", {}, 4, "Error: No workspace selected.\n"},
      {"blank --workspace, none configured", "{}", {"--workspace", " \t"}, 4, "Error: No workspace selected.\n"},
      {"Unicode blanks", "{}", {"--workspace", "\xe3\x80\x80\xc2\xa0"}, 4, "Error: No workspace selected.\n"},
      {"workspace configured", "", {}, 4, "Error: --idempotency-key must be at most 255 characters.\n"},
      {"workspace given", "{}", {"--workspace", kWorkspace}, 4,
       "Error: --idempotency-key must be at most 255 characters.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the settings are put in place again each time; otherwise the
    // "{}" of an earlier case would still hold.
    if (c.config.empty()) {
      f.selectWorkspace(kWorkspace);
    } else {
      testsupport::WriteFile(f.configPath(), c.config);
    }
    std::vector<std::string> args = {"project", "create", "--name", "n", "--idempotency-key", longKey};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = f.execute(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Only the start is compared, which leaves the text after it open.
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(ProjectCommandTest, ListBodiesTableAndJSON) {
  // Keys the SDK's own record does not know show in the table too.
  const std::string reply = std::string(R"({"items":[
      {"id":")") + kProject + R"(","name":"One","workspace_id":")" + kWorkspace + R"(",
       "capabilities":{"<edit>":true},"tags":["a&b"],"size":1e6}],
    "cursor":"abc","has_more":false,"workspace_id":")" + kWorkspace + R"(","total":1.0})";
  // This one reply answers the three list calls below.
  f.transport->on("POST", kQueryPath, Reply::Json(200, reply));
  auto r = f.execute({"project", "list", "--limit", "50", "--search", "x", "--cursor", "c"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The columns are sorted by key, and text is shown without quotes while lists and objects are
  // compact JSON with <, > and & escaped. The size 1e6 prints as 1000000 here, unlike the 1e+06 of
  // the field table. Members outside items, such as total, get no column.
  EXPECT_EQ(r.out, std::string("CAPABILITIES               ID                                    NAME  SIZE     TAGS          "
                               "WORKSPACE_ID\n") +
                       "{\"\\u003cedit\\u003e\":true}  " + kProject + "  One   1000000  [\"a\\u0026b\"]  " +
                       kWorkspace + "\n\nMore results available. Continue with --cursor abc\n");

  // Has blanks around the workspace and no --limit, to show the trimming and the default page size
  // in the recorded request.
  auto plain = f.execute({"project", "list", "--workspace", " ws-9 "});
  ASSERT_EQ(plain.code, 0) << plain.err;
  auto j = f.execute({"project", "list", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // Compared as values, because --json sorts the keys and lays the text out anew.
  EXPECT_EQ(JSONOf(j.out), JSONOf(reply));
  EXPECT_EQ(j.out.find("More results"), std::string::npos);

  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // An exact match: the workspace is not part of the body, and flags that were not given are left
  // out, as the second body shows with its default size of 20.
  EXPECT_EQ(body(reqs[0]), JSONOf(R"({"operation":"list","size":50,"search":"x","cursor":"c"})"));
  EXPECT_EQ(body(reqs[1]), JSONOf(R"({"operation":"list","size":20})"));
  // The workspace travels in a header. Either of two names will do, and "?" makes the comparison
  // fail when both are missing.
  EXPECT_EQ(reqs[0].header("vl-workspace-id").value_or(reqs[0].header("X-Qel-Workspace-Id").value_or("?")), kWorkspace);
  EXPECT_EQ(reqs[1].header("vl-workspace-id").value_or(reqs[1].header("X-Qel-Workspace-Id").value_or("?")), "ws-9");
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(ProjectCommandTest, GetCanonicalPathAndFieldTable) {
  // The escape character in e has to come out as the visible text \x1b, so that text from the
  // service cannot control the terminal.
  f.transport->on("GET", projectPath(),
                  Reply::Json(200, R"({"a":1000000,"b":null,"c":[1,"x"],"d":{"k":true},"e":"\u001b[2Jx"})"));
  // Upper case without hyphens is still a valid identifier; the request has to go to the canonical
  // path scripted above.
  auto r = f.execute({"project", "get", "6B1C0E0A111142228333944445555666"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "FIELD  VALUE\n"
            "a      1e+06\n"
            "b      <nil>\n"
            "c      [1 x]\n"
            "d      map[k:true]\n"
            "e      \\x1b[2Jx\n");

  // The identifier is refused before sending, so the request count stays at 1. The exit code is 3,
  // not the 4 of the argument checks.
  auto bad = f.execute({"project", "get", "not-a-uuid"});
  EXPECT_EQ(bad.code, 3);
  EXPECT_EQ(bad.err, "Error: invalid id: not-a-uuid\n");
  EXPECT_EQ(f.requests().size(), 1u);
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(ProjectCommandTest, RepliesThatCannotBeUsed) {
  // A success status does not help here: an empty body is not JSON.
  f.transport->on("GET", projectPath(), Reply::Json(200, ""));
  auto empty = f.execute({"project", "get", kProject});
  EXPECT_EQ(empty.code, 3);
  EXPECT_TRUE(empty.err.starts_with("Error: Could not decode project API response.")) << empty.err;

  // The cut falls right after the closing brace, so what arrives is valid JSON by itself and just
  // the trailing blanks are lost. The reply must still be refused as incomplete instead of being
  // printed.
  const std::string whole = R"({"name":"long name"})";
  f.transport->on("GET", projectPath(), Reply::Json(200, whole + "     ").Truncate(whole.size()));
  auto cut = f.execute({"project", "get", kProject});
  EXPECT_EQ(cut.code, 3);
  EXPECT_TRUE(cut.err.starts_with("Error: Could not read the complete project API response.")) << cut.err;

  // A refused token is refreshed once and the request repeated.
  f.transport->on("GET", projectPath(), std::vector<Reply>{Reply::Json(401, "{}"), Reply::Json(200, R"({"n":2})")});
  // The new token from this reply has to appear in the repeated request, which is the last one
  // recorded.
  f.transport->on("POST", "/oauth/token",
                  Reply::Json(200, R"({"access_token":"tok-2","refresh_token":"r-2","expires_in":3600})"));
  auto again = f.execute({"project", "get", kProject});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "FIELD  VALUE\nn      2\n");
  auto reqs = f.requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs.back().header("Authorization"), "Bearer tok-2");
}

TEST_F(ProjectCommandTest, CreateSendsKeyAndShowsIt) {
  // The service answers with an idempotency_key of its own, different from the one sent, to show
  // which of the two is printed.
  f.transport->on("POST", kProjectsPath, Reply::Json(201, R"({"id":")" + std::string(kProject) +
                                                             R"(","name":"N","idempotency_key":"server"})"));
  // Without --color the body gets cyan, and without --idempotency-key the command makes a UUID.
  auto r = f.execute({"project", "create", "--name", "N", "--emoji", "*"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string key = reqs[0].header("Idempotency-Key").value_or("");
  auto id = sdk::api::UUID::Parse(key);
  ASSERT_TRUE(id.has_value()) << key;
  EXPECT_EQ(id->String(), key);
  EXPECT_EQ(body(reqs[0]), JSONOf(R"({"name":"N","surface":"cli","color":"cyan","emoji":"*"})"));
  // The key that was sent takes the place of "server", because it is the one a retry needs.
  EXPECT_EQ(r.out, "FIELD            VALUE\nid               " + std::string(kProject) +
                       "\nidempotency_key  " + key + "\nname             N\n");

  const std::string key255(255, 'k');
  // The key is trimmed before its length is checked: with its blanks it has 3 + 1 + 255 + 2 = 261
  // bytes, yet it is accepted as 255. An empty --name is sent as an empty string, and the colour
  // is lower-cased.
  auto j = f.execute({"project", "create", "--name", "", "--color", "MAGENTA", "--description", "d",
                      "--idempotency-key", "\xe3\x80\x80 " + key255 + "\xc2\xa0", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  reqs = f.requests();
  EXPECT_EQ(reqs[1].header("Idempotency-Key"), key255);
  EXPECT_EQ(body(reqs[1]), JSONOf(R"({"name":"","surface":"cli","color":"magenta","description":"d"})"));
  // With --json the key stands beside the project, so the reply is kept whole, including the
  // service's own idempotency_key.
  EXPECT_EQ(JSONOf(j.out), JSONOf(R"({"idempotency_key":")" + key255 + R"(","project":{"id":")" + kProject +
                                R"(","name":"N","idempotency_key":"server"}})"));

  // A key of Unicode blanks only is a fresh one; the colour is lower-cased
  // letter by letter (İ gives i).
  auto blank = f.execute({"project", "create", "--name", "N", "--color", "\xc4\xb0NDIGO", "--idempotency-key",
                          "\xe3\x80\x80\xc2\xa0\xe2\x80\xa8"});
  ASSERT_EQ(blank.code, 0) << blank.err;
  reqs = f.requests();
  const std::string fresh = reqs[2].header("Idempotency-Key").value_or("");
  EXPECT_TRUE(sdk::api::UUID::Parse(fresh).has_value()) << fresh;
  EXPECT_EQ(body(reqs[2]), JSONOf(R"({"name":"N","surface":"cli","color":"indigo"})"));

  // No workspace: refused once the configuration is read.
  f.selectWorkspace("");
  auto none = f.execute({"project", "create", "--name", "N"});
  EXPECT_EQ(none.code, 4);
  EXPECT_TRUE(none.err.starts_with("Error: No workspace selected.\n")) << none.err;
  // Still the three requests from before: the refused create sent nothing.
  EXPECT_EQ(f.requests().size(), 3u);
}

TEST_F(ProjectCommandTest, UpdateSendsGivenFlagsDeleteAndStateChanges) {
  f.transport->on("PATCH", projectPath(), Reply::Json(200, R"({"name":"p"})"));
  // An empty --preview-url is sent as null, but an empty --name stays an empty string. The colour
  // keeps its upper case, unlike in create.
  auto r = f.execute({"project", "update", kProject, "--preview-url", "", "--name", "", "--color", "MAGENTA",
                      "--cover-image-url", "https://x/y.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "FIELD  VALUE\nname   p\n");

  f.transport->on("DELETE", projectPath(), Reply::Json(200, R"({"deleted":true})"));
  auto d = f.execute({"project", "delete", kProject, "--confirm", kProject, "--cascade", "--json"});
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.out, "{\n  \"deleted\": true\n}\n");

  f.transport->on("POST", projectPath() + "/archive", Reply::Json(200, R"({"archived":true})"));
  f.transport->on("POST", projectPath() + "/unarchive", Reply::Json(200, R"({"archived":false})"));
  EXPECT_EQ(f.execute({"project", "archive", kProject}).out, "FIELD     VALUE\narchived  true\n");
  EXPECT_EQ(f.execute({"project", "unarchive", kProject}).out, "FIELD     VALUE\narchived  false\n");

  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 4u);
  // The exact comparison also shows that flags that were not given are absent, so an update does
  // not touch the other fields.
  EXPECT_EQ(body(reqs[0]),
            JSONOf(R"({"preview_url":null,"name":"","color":"MAGENTA","cover_image_url":"https://x/y.png"})"));
  // The typed confirmation and --cascade reach the service as query parameters.
  EXPECT_EQ(reqs[1].query, "confirmed=true&cascade=true");
  // The archive state is chosen by the path alone; the request has no body.
  EXPECT_EQ(reqs[2].body, "");
  EXPECT_EQ(f.unmet(), "");
}

// Every failed change prints exactly one JSON document: the failure record.
TEST_F(ProjectCommandTest, FailureRecords) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, path;
    std::optional<Reply> reply;  // nullopt: the connection drops
    std::string status;
    int httpStatus;  // 0: none in the record
    std::optional<int> revision;
    int code;
    std::string error;
  };
  const std::string outcomeCreate = "Project create outcome is uncertain. Retry with the same --idempotency-key shown above.";
  const std::string outcomeUpdate = "Project update outcome is uncertain. Read the project before retrying.";
  // The same 409 leaves a create unknown and rejects an update. A 408 and a dropped connection are
  // unknown as well, since the change may have been carried out. A 401 whose token refresh fails
  // is a rejection with exit code 2 and no http_status in the record. The revision is expected
  // just where an update was refused with one in the body.
  const std::vector<Case> cases = {
      {"create 409", {"project", "create", "--name", "n", "--idempotency-key", "k1"}, "POST", kProjectsPath,
       Reply::Json(409, R"({"message":"replay"})"), "create_outcome_unknown", 0, std::nullopt, 3, outcomeCreate},
      {"update 409", {"project", "update", kProject, "--name", "n"}, "PATCH", projectPath(),
       Reply::Json(409, R"({"current_revision":7})"), "update_rejected", 409, 7, 3, ""},
      {"update 422", {"project", "update", kProject, "--name", "n"}, "PATCH", projectPath(),
       Reply::Json(422, R"({"current_revision":7,"message":"stale"})"), "update_rejected", 422, 7, 3, ""},
      {"archive 408", {"project", "archive", kProject}, "POST", projectPath() + "/archive", Reply::Json(408, "{}"),
       "archive_outcome_unknown", 0, std::nullopt, 3,
       "Project state change outcome is uncertain. Read the project before retrying."},
      {"delete dropped", {"project", "delete", kProject, "--confirm", kProject, "--cascade"}, "DELETE", projectPath(),
       std::nullopt, "delete_outcome_unknown", 0, std::nullopt, 3,
       "Project delete outcome is uncertain. Query the project before retrying."},
      {"unarchive 401, refresh fails", {"project", "unarchive", kProject}, "POST", projectPath() + "/unarchive",
       Reply::Json(401, "{}"), "unarchive_rejected", 0, std::nullopt, 2, "Session expired."},
  };
  // The 401 case needs this: the refresh is refused, so the command ends with an expired session
  // instead of repeating the request.
  f.transport->on("POST", "/oauth/token", Reply::Json(400, R"({"error":"invalid_grant"})"));
  for (const auto& c : cases) {
    // Clears the requests of earlier cases, which would otherwise add to the count at the end:
    // some of them use the same path.
    f.transport->clear_journal();
    if (c.reply) {
      f.transport->on(c.method, c.path, *c.reply);
    } else {
      f.transport->fail(c.method, c.path, http::FailureKind::Connect);
    }
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    auto record = json::Parse(r.out);
    ASSERT_TRUE(record.has_value()) << c.name << ": " << r.out;
    EXPECT_EQ(record->find("status")->str(), c.status) << c.name;
    // Presence is checked as well as the value: an unknown outcome must not show an HTTP status
    // that could pass for a refusal.
    EXPECT_EQ(record->contains("http_status"), c.httpStatus != 0) << c.name;
    if (c.httpStatus) {
      EXPECT_EQ(record->find("http_status")->asInt64(), c.httpStatus) << c.name;
    }
    EXPECT_EQ(record->contains("current_revision"), c.revision.has_value()) << c.name;
    if (c.revision) {
      EXPECT_EQ(record->find("current_revision")->asInt64(), *c.revision) << c.name;
    }
    // A failed create has no project identifier to report, so its record carries the key needed
    // for a retry.
    EXPECT_TRUE(record->contains(c.args[1] == "create" ? "idempotency_key" : "project_id")) << c.name;
    // An empty error marks the cases in which the message is not checked.
    if (!c.error.empty()) {
      EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\n")) << c.name << ": " << r.err;
    }
    // Sent once, never again after the failure.
    int sent = 0;
    // Counts by path, so the token request of the 401 case is not included.
    for (const auto& q : f.requests()) sent += q.path == c.path;
    EXPECT_EQ(sent, 1) << c.name;
  }

  // An identifier the SDK refuses: nothing is sent, the outcome is reported
  // as unknown.
  f.transport->clear_journal();
  auto bad = f.execute({"project", "update", "nope", "--name", "n"});
  EXPECT_EQ(bad.code, 3);
  EXPECT_EQ(JSONOf(bad.out).find("status")->str(), "update_outcome_unknown");
  // The record keeps the underlying cause, while standard error gets the advice for an unknown
  // outcome.
  EXPECT_EQ(JSONOf(bad.out).find("error")->str(), "invalid id: nope");
  EXPECT_TRUE(bad.err.starts_with("Error: " + outcomeUpdate)) << bad.err;
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
