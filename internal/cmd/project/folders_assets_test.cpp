// The folder and asset commands in process through the real command tree.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::JSONOf;
using testing::Reply;

using testing::kProject;
// A second ID that differs from the project under test. It serves as a move or copy target and as
// the wrong root in a receipt.
constexpr const char* kOther = "00000000-0000-4000-8000-000000000009";
// The letter in its last group matters: the tests below also spell this ID in capitals to see
// where letter case is ignored and where it counts.
constexpr const char* kFolder = "00000000-0000-4000-8000-0000000000f1";
constexpr const char* kPlacement = "00000000-0000-4000-8000-0000000000a1";
using testing::kOtherWorkspace;
// Common prefix of the request paths; the cases add just the part after the project ID.
const std::string kBase = std::string("/developer/v1alpha/projects/") + kProject;

// Gives a braced word list a definite vector type, so that it can stand inside the aggregate
// initializers of the case tables.
std::vector<std::string> args(std::initializer_list<std::string> words) { return words; }

// A receipt of one result.
std::string receipt(const std::string& root, const std::string& results, bool all = true) {
  // The results are inserted as raw JSON text, so a case can pass an empty list, several entries
  // or a wrong index. The summary flag is separate, which lets it disagree with the entries.
  return R"({"project_root_id":")" + root + R"(","results":)" + results + R"(,"all_succeeded":)" +
         (all ? "true" : "false") + "}";
}

// Each test gets a new fixture with a workspace already selected, so the commands need no
// --workspace flag and no stub or recorded request carries over from another test.
class FoldersAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override { f.selectWorkspace(kOtherWorkspace); }
  CommandFixture f;
};

// Checks how flags of the reading commands become request bodies: defaults, omitted members,
// repeated flags and normalized IDs.
TEST_F(FoldersAssetsTest, ReadBodies) {
  f.transport->on("POST", kBase + "/folders/query", Reply::Json(200, R"({"items":[]})"));
  f.transport->on("POST", kBase + "/assets/query", Reply::Json(200, R"({"items":[]})"));
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string body;
  };
  // The second case gives the parent in capitals without dashes and expects the dashed lower-case
  // form in the body. Further on, "a,b" followed by "c" becomes three model IDs, an explicit
  // --only-liked=false is sent as false, and a cursor of 2048 characters is just short enough.
  // Getting one asset goes to the folders query path, not the assets one.
  const std::vector<Case> cases = {
      {args({"folders", "list", kProject}), "/folders/query",
       std::string(R"({"operation":"children","folder_id":")") + kProject + R"(","size":20})"},
      {args({"folders", "list", kProject, "--parent", "00000000000040008000" "0000000000F1", "--search", "s",
             "--cursor", "c", "--limit", "50"}),
       "/folders/query",
       std::string(R"({"operation":"children","folder_id":")") + kFolder + R"(","size":50,"search":"s","cursor":"c"})"},
      {args({"folders", "search", kProject, "--search", ""}), "/folders/query",
       R"({"operation":"search","search":"","size":20})"},
      {args({"folders", "get", kProject, kFolder}), "/folders/query",
       std::string(R"({"operation":"get","folder_id":")") + kFolder + "\"}"},
      {args({"assets", "get", kProject, kPlacement, "--section", "prompt"}), "/folders/query",
       std::string(R"({"operation":"item","section":"prompt","placement_id":")") + kPlacement + "\"}"},
      {args({"assets", "list", kProject, "--model", "a,b", "--model", "c", "--only-liked=false", "--status", "done"}),
       "/assets/query",
       R"({"operation":"list","size":20,"only_liked":false,"order_by":"created_at","ordering":"desc",
           "model_ids":["a","b","c"],"statuses":["done"]})"},
      {args({"assets", "resolve", kProject, "--source", kPlacement, "--type", "job", "--cursor",
             std::string(2048, 'c'), "--folder", kFolder}),
       "/assets/query",
       std::string(R"({"operation":"resolve","size":20,"sources":[{"type":"job","id":")") + kPlacement +
           R"("}],"cursor":")" + std::string(2048, 'c') + R"(","folder_id":")" + kFolder + "\"}"},
  };
  for (const auto& c : cases) {
    // Without this, requests of earlier cases would be counted too, and the check for exactly one
    // request would fail from the second case on.
    f.transport->clear_journal();
    std::vector<std::string> a = {"project"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    auto r = f.execute(a);
    EXPECT_EQ(r.code, 0) << c.args[1] << r.err;
    // An empty item list has no keys to make columns from, so the table is just its fallback
    // header.
    EXPECT_EQ(r.out, "ITEMS\n");
    auto reqs = f.requests();
    // Must be an ASSERT, since the lines after it index the first request.
    ASSERT_EQ(reqs.size(), 1u) << c.args[1];
    EXPECT_EQ(reqs[0].path, kBase + c.path);
    // Both sides go through JSONOf, so spacing is no matter; the line break inside the asset
    // listing's expected body relies on that.
    EXPECT_EQ(JSONOf(reqs[0].body), JSONOf(c.body)) << c.args[1] << " " << reqs[0].body;
  }
}

// Refused before anything is sent (the configuration is broken, so the
// checks also come before it is read).
TEST_F(FoldersAssetsTest, Preconditions) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Some cases break several rules at once to fix the order of the checks. The first resolve case
  // has a zero limit, an over-long cursor and an empty type, and must report the limit; the next
  // has a valid limit and must report the cursor. One folder deletion confirms with the ID in
  // capitals, which must not count as a match.
  const std::vector<Case> cases = {
      {args({"folders", "list", kProject, "--limit", "0"}), "--limit must be between 1 and 50."},
      {args({"folders", "search", kProject, "--search", "x", "--limit", "51"}), "--limit must be between 1 and 50."},
      {args({"assets", "list", kProject, "--limit", "0"}), "--limit must be between 1 and 50."},
      {args({"assets", "resolve", kProject, "--source", "s", "--type", "", "--limit", "0", "--cursor",
             std::string(2049, 'c')}),
       "--limit must be between 1 and 50."},
      {args({"assets", "resolve", kProject, "--source", "", "--type", "", "--cursor", std::string(2049, 'c')}),
       "--cursor must be at most 2048 characters."},
      {args({"assets", "resolve", kProject, "--source", "", "--type", "job"}), "Provide --source and --type."},
      {args({"assets", "resolve", kProject, "--source", "s", "--type", ""}), "Provide --source and --type."},
      {args({"folders", "delete", kProject, kFolder}), "Folder deletion requires --confirm <exact-folder-id>."},
      {args({"folders", "delete", kProject, kFolder, "--confirm", "00000000-0000-4000-8000-0000000000F1"}),
       "Folder deletion requires --confirm <exact-folder-id>."},
      {args({"assets", "remove", kProject, kPlacement, "--confirm", "x"}),
       "Remove requires --confirm <exact-placement-id>."},
  };
  // With a broken file in place, a command that read the configuration before its own checks would
  // report a different error, and the exact comparison below would catch it.
  testsupport::WriteFile(f.configPath(), "{broken");
  for (const auto& c : cases) {
    std::vector<std::string> a = {"project"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    auto r = f.execute(a);
    // User input errors exit with 4, whereas failures reported by or about the service exit with 3
    // in the tests further down.
    EXPECT_EQ(r.code, 4) << c.error;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
  // A query identifier that is not a UUID does not fit the request record.
  f.selectWorkspace(kOtherWorkspace);
  // The case is kept apart from the table because it runs with a usable configuration and compares
  // just the start of the message.
  auto folder = f.execute({"project", "assets", "list", kProject, "--folder", "abc"});
  EXPECT_EQ(folder.code, 4);
  EXPECT_TRUE(folder.err.starts_with("Error: Invalid project request.")) << folder.err;
  // The journal is not cleared in this test, so this covers the table's cases as well as the last
  // command.
  EXPECT_EQ(f.requests().size(), 0u);
}

// Checks the action each changing command sends, and that a matching receipt is printed and gives
// exit code 0.
TEST_F(FoldersAssetsTest, ChangeBodies) {
  // One receipt fits all cases because it names no operation, and a missing operation is accepted
  // as a match.
  const std::string ok = receipt(kProject, R"([{"index":0,"status":"ok"}])");
  f.transport->on("POST", kBase + "/folders/actions", Reply::Json(200, ok));
  f.transport->on("POST", kBase + "/assets/actions", Reply::Json(200, ok));
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string action;
  };
  // The parent "abc" is sent as typed, although a query with such a folder ID is refused before
  // sending. Creating without --parent falls back to the project ID, and an empty name is passed
  // on. A copy puts the target project in folder_id too; without a target, folder_id is the
  // current project and target_project_id is left out.
  const std::vector<Case> cases = {
      {args({"folders", "create", kProject, "--name", "N", "--parent", "abc"}), "/folders/actions",
       R"({"operation":"create","parent_id":"abc","name":"N"})"},
      {args({"folders", "create", kProject, "--name", ""}), "/folders/actions",
       std::string(R"({"operation":"create","parent_id":")") + kProject + R"(","name":""})"},
      {args({"folders", "rename", kProject, kFolder, "--name", "M"}), "/folders/actions",
       std::string(R"({"operation":"rename","id":")") + kFolder + R"(","name":"M"})"},
      {args({"folders", "move", kProject, kFolder, "--target-parent", kOther}), "/folders/actions",
       std::string(R"({"operation":"move","id":")") + kFolder + R"(","target_parent_id":")" + kOther + "\"}"},
      {args({"folders", "delete", kProject, kFolder, "--confirm", kFolder}), "/folders/actions",
       std::string(R"({"operation":"delete","id":")") + kFolder + R"(","confirmed":true,"cascade":false})"},
      {args({"folders", "delete", kProject, kFolder, "--confirm", kFolder, "--cascade"}), "/folders/actions",
       std::string(R"({"operation":"delete","id":")") + kFolder + R"(","confirmed":true,"cascade":true})"},
      {args({"assets", "remove", kProject, kPlacement, "--confirm", kPlacement}), "/assets/actions",
       std::string(R"({"confirmed":true,"id":")") + kPlacement + R"(","operation":"remove"})"},
      {args({"assets", "copy", kProject, kPlacement, "--target-project", kOther}), "/assets/actions",
       std::string(R"({"operation":"add","source_id":")") + kPlacement + R"(","folder_id":")" + kOther +
           R"(","target_project_id":")" + kOther + "\"}"},
      {args({"assets", "copy", kProject, kPlacement}), "/assets/actions",
       std::string(R"({"operation":"add","source_id":")") + kPlacement + R"(","folder_id":")" + kProject + "\"}"},
      {args({"assets", "move", kProject, kPlacement, "--target-folder", kFolder}), "/assets/actions",
       std::string(R"({"operation":"move","id":")") + kPlacement + R"(","target_folder_id":")" + kFolder + "\"}"},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    std::vector<std::string> a = {"project"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    auto r = f.execute(a);
    EXPECT_EQ(r.code, 0) << c.action << r.err;
    EXPECT_EQ(JSONOf(r.out), JSONOf(ok));
    auto reqs = f.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, kBase + c.path);
    // The action travels as the single entry of an "actions" list, so the table holds just the
    // inner object and the wrapper is added here.
    EXPECT_EQ(JSONOf(reqs[0].body), JSONOf(R"({"actions":[)" + c.action + "]}")) << reqs[0].body;
  }
  // The receipt keeps its member order.
  auto r = f.execute({"project", "assets", "copy", kProject, kPlacement});
  // This compares the printed text itself, so indentation and line breaks count as well as order.
  EXPECT_EQ(r.out, std::string("{\n  \"project_root_id\": \"") + kProject +
                       "\",\n  \"results\": [\n    {\n      \"index\": 0,\n      \"status\": \"ok\"\n    }\n  ],\n"
                       "  \"all_succeeded\": true\n}\n");
}

// Runs each receipt through an asset removal and a folder deletion, which must agree on whether it
// proves success but report a mismatch in their own words.
TEST_F(FoldersAssetsTest, ReceiptTest) {
  struct Case {
    std::string name;
    std::string receipt;
    bool ok;
    // Overridden by the last case alone. The ID typed in capitals still brings back the stubbed
    // receipt, but the receipt's root is compared with the typed text, so it does not match.
    std::string project = kProject;
  };
  // Success needs everything to agree: one result, index 0, status ok, the right root, a true
  // summary flag and, if named, the right operation. The "uncertain" case has a true summary over
  // a bad entry, and "not all succeeded" has the reverse, so neither level alone is enough. "move"
  // is used as the other operation because neither command sends it.
  const std::vector<Case> cases = {
      {"matching", receipt(kProject, R"([{"index":0,"status":"ok","operation":"OP","code":null}])"), true},
      {"no operation", receipt(kProject, R"([{"index":0,"status":"ok"}])"), true},
      {"two results", receipt(kProject, R"([{"index":0,"status":"ok"},{"index":1,"status":"ok"}])"), false},
      {"index 1", receipt(kProject, R"([{"index":1,"status":"ok"}])"), false},
      {"uncertain", receipt(kProject, R"([{"index":0,"status":"uncertain"}])"), false},
      {"another operation", receipt(kProject, R"([{"index":0,"status":"ok","operation":"move"}])"), false},
      {"another root", receipt(kOther, R"([{"index":0,"status":"ok"}])"), false},
      {"not all succeeded", receipt(kProject, R"([{"index":0,"status":"ok"}])", false), false},
      {"no results", receipt(kProject, "[]"), false},
      {"typed in upper case", receipt(kProject, R"([{"index":0,"status":"ok"}])"), false,
       "6B1C0E0A-1111-4222-8333-944445555666"},
  };
  // "OP" stands for the operation the command sent.
  auto withOp = [](std::string text, const std::string& op) {
    // The four characters replaced are OP with its quotes, so "operation":"OP" becomes
    // "operation":"remove". A receipt without the marker is returned unchanged.
    if (auto at = text.find("\"OP\""); at != std::string::npos) text.replace(at, 4, "\"" + op + "\"");
    return text;
  };
  for (const auto& c : cases) {
    const std::string assetReceipt = withOp(c.receipt, "remove"), folderReceipt = withOp(c.receipt, "delete");
    // The stubs are registered anew in each round because the receipt differs from case to case.
    f.transport->on("POST", kBase + "/assets/actions", Reply::Json(200, assetReceipt));
    f.transport->on("POST", kBase + "/folders/actions", Reply::Json(200, folderReceipt));
    auto assets = f.execute({"project", "assets", "remove", c.project, kPlacement, "--confirm", kPlacement});
    auto folders = f.execute({"project", "folders", "delete", c.project, kFolder, "--confirm", kFolder});
    EXPECT_EQ(assets.code, c.ok ? 0 : 3) << c.name << assets.err;
    EXPECT_EQ(folders.code, c.ok ? 0 : 3) << c.name << folders.err;
    // The receipt is expected on the output in failing cases too, since the error text refers the
    // user to it.
    EXPECT_EQ(JSONOf(assets.out), JSONOf(assetReceipt)) << c.name;
    EXPECT_EQ(JSONOf(folders.out), JSONOf(folderReceipt)) << c.name;
    if (!c.ok) {
      EXPECT_EQ(assets.err,
                "Error: Asset operation did not return a matching successful receipt. Inspect current project assets "
                "before retrying; the operation does not guarantee exactly-once behavior.\n");
      EXPECT_EQ(folders.err,
                "Error: Project action did not fully succeed. The JSON receipt above contains per-action status; "
                "inspect uncertain results before retrying.\n");
    }
  }
}

// Checks the JSON record printed when a change fails, and the split between a change known to be
// refused and one that may have happened.
TEST_F(FoldersAssetsTest, FailureRecords) {
  struct Case {
    std::string name;
    // No value means that the transport fails and no reply arrives at all.
    std::optional<Reply> reply;
    std::string status;
    // Zero stands for an unknown outcome, whose record must have no http_status member.
    int httpStatus;
  };
  // A 503 and a lost connection do not show whether the change was made. A 200 whose root ID is a
  // number cannot be decoded, so it proves nothing either and is also recorded as unknown.
  const std::vector<Case> cases = {
      {"404", Reply::Json(404, R"({"message":"no such folder"})"), "_rejected", 404},
      {"503", Reply::Json(503, "{}"), "_outcome_unknown", 0},
      {"a receipt of the wrong form", Reply::Json(200, R"({"project_root_id":7})"), "_outcome_unknown", 0},
      {"dropped", std::nullopt, "_outcome_unknown", 0},
  };
  for (const auto& c : cases) {
    for (const std::string family : {"folders", "assets"}) {
      const std::string path = kBase + "/" + family + "/actions";
      if (c.reply) {
        f.transport->on("POST", path, *c.reply);
      } else {
        f.transport->fail("POST", path, http::FailureKind::Connect);
      }
      auto r = family == "folders"
                   ? f.execute({"project", "folders", "rename", kProject, kFolder, "--name", "N"})
                   : f.execute({"project", "assets", "move", kProject, kPlacement, "--target-folder", kFolder});
      // The record's status starts with the operation family, not the action: a 404 on a folder
      // rename gives "folders_action_rejected". The rename itself appears in the record's action.
      const std::string op = family == "folders" ? "folders_action" : "asset_action";
      EXPECT_EQ(r.code, 3) << c.name;
      auto record = json::Parse(r.out);
      // The record is dereferenced below, so output that is not JSON has to stop the test here.
      ASSERT_TRUE(record.has_value()) << c.name << r.out;
      EXPECT_EQ(record->find("status")->str(), op + c.status) << c.name;
      EXPECT_EQ(record->contains("http_status"), c.httpStatus != 0) << c.name;
      EXPECT_EQ(record->find("project_id")->str(), kProject);
      EXPECT_EQ(record->find("action")->find("operation")->str(), family == "folders" ? "rename" : "move");
      // The uncertain-outcome message replaces the original error's text at the start of the error
      // output. For the 404 case just the exit code and the record are checked.
      if (c.httpStatus == 0) {
        EXPECT_TRUE(r.err.starts_with(family == "folders"
                                          ? "Error: Project operation outcome is uncertain. Inspect current state "
                                            "before retrying.\n"
                                          : "Error: Asset operation outcome is uncertain. Inspect current project "
                                            "assets before retrying.\n"))
            << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::cmd
