// Avatars, hooks and settings in process, over the in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/brandloom/test_fixture.hpp"

namespace velmora::cmd::bltest {
namespace {

constexpr const char* kAvatars = "/developer/v1alpha/brandloom/avatars";
// Answers the settings lists too: both groups request this path and differ in the type query
// parameter.
constexpr const char* kHooks = "/developer/v1alpha/brandloom/hooks";

using SetupTest = BrandloomTest;

// Checks in order: the name (help), the image, the image URL, the image id
// (before the workspace); none sends anything.
TEST_F(SetupTest, AvatarsCreateChecks) {
  struct Case {
    bool workspace;
    std::vector<std::string> flags;
    int code;
    std::string err;  // "" for the help
  };
  // Most rows carry a later fault as well, which pins the order of the checks. The first has a
  // malformed image id but no name, and still gets the help with exit code 0. The second lacks the
  // image and passes a URL, and the missing image wins. The fourth has a bad id and no workspace,
  // and the id is reported.
  const std::vector<Case> cases = {
      {true, {"--image", "not-a-uuid"}, 0, ""},
      {true, {"--name", "Demo", "--image-url", "https://cdn.test/a.png"}, 4,
       "Error: --image is required by the current SDK avatar create spec.\n"},
      {true, {"--name", "Demo", "--image", kUploadID, "--image-url", "https://cdn.test/a.png"}, 4,
       "Error: --image-url is not exposed by the current SDK avatar create spec; pass --image upload id.\n"},
      {false, {"--name", "Demo", "--image", "not-a-uuid"}, 4, "Error: media id must be a UUID.\n"},
      {false, {"--name", "Demo", "--image", kUploadID}, 4, kNoWorkspace},
  };
  for (const auto& c : cases) {
    // The fixture is shared by all rows and SetUp has already selected a workspace, so each row
    // sets or clears it explicitly.
    f.selectWorkspace(c.workspace ? kBrandloomWorkspace : "");
    auto r = f.execute(words({"brandloom", "avatars", "create"}, c.flags));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      EXPECT_TRUE(r.out.starts_with("Create a Brandloom avatar\n\nUsage:")) << r.out;
    }
  }
  // Counted once after the loop, so a request from any row fails the test.
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(SetupTest, AvatarsCreateAndList) {
  // One create call may return several avatars. The same canned reply serves both creates below,
  // first for the plain output and then for the JSON.
  f.transport->on("POST", kAvatars, Reply::Json(201, R"([
    {"id":"a0000000-0000-4000-8000-000000000001","name":"Demo","type":"custom","is_pinned":true},
    {"id":"a0000000-0000-4000-8000-000000000002","name":"Demo 2","type":"custom","gender":"female",
     "preview_url":"https://cdn.test/p.png"}])"));
  auto r = f.execute({"brandloom", "avatars", "create", "--name", "Demo", "--image", kUploadID});
  ASSERT_EQ(r.code, 0) << r.err;
  // Plain output is one id per line, in reply order, with no header.
  EXPECT_EQ(r.out, "a0000000-0000-4000-8000-000000000001\na0000000-0000-4000-8000-000000000002\n");
  // The whole body is compared: is_pinned is sent as false even without --pinned, and the upload
  // id is wrapped in a media_input reference.
  EXPECT_EQ(f.requests()[0].body, std::string(R"({"avatars":[{"image_references":[{"id":")") + kUploadID +
                                      R"(","type":"media_input"}],"is_pinned":false,"name":"Demo"}]})");

  auto j = f.execute({"brandloom", "avatars", "create", "--name", "Demo", "--image", kUploadID, "--pinned", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // Requests pile up over the test, so index 1 is the second create and index 2, further down, is
  // the list.
  EXPECT_NE(f.requests()[1].body.find(R"("is_pinned":true)"), std::string::npos) << f.requests()[1].body;
  // Fields missing from the reply come out as "" here, not as null, and the is_pinned of the reply
  // is not printed.
  EXPECT_EQ(j.out, R"([
  {
    "id": "a0000000-0000-4000-8000-000000000001",
    "name": "Demo",
    "type": "custom",
    "gender": "",
    "preview_url": ""
  },
  {
    "id": "a0000000-0000-4000-8000-000000000002",
    "name": "Demo 2",
    "type": "custom",
    "gender": "female",
    "preview_url": "https://cdn.test/p.png"
  }
]
)");

  // This page has both has_more and a cursor, which would bring a paging line in the hooks list;
  // the avatars list is expected to stay silent. The empty gender turns into a dash in the table.
  f.transport->on("GET", kAvatars, Reply::Json(200, R"({"items":[
    {"id":"a0000000-0000-4000-8000-000000000001","name":"Demo","type":"custom","gender":""},
    {"id":"a0000000-0000-4000-8000-000000000002","name":"Bob","type":"preset","gender":"male"}],
    "has_more":true,"cursor":5})"));
  auto list = f.execute({"brandloom", "avatars", "list", "--size", "50"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "ID                                    NAME  TYPE    GENDER\n"
                      "a0000000-0000-4000-8000-000000000001  Demo  custom  " + kDash + "\n"
                      "a0000000-0000-4000-8000-000000000002  Bob   preset  male\n");
  EXPECT_EQ(list.err, "");  // no paging line
  EXPECT_EQ(f.requests()[2].query, "size=50");
}

// Each list forces its type; the cursor is a number and the search is sent
// only when given. The paging line needs has_more and a cursor.
TEST_F(SetupTest, HooksAndSettingsListQueriesAndPagingLine) {
  struct Case {
    std::vector<std::string> args;
    std::string reply;  // the page's has_more and cursor members
    std::string query;
    std::string err;
  };
  // The first two rows print a paging line. In the second, 12.50 is parsed and sent as 12.5, and
  // the 12.25 printed comes from the reply, not from the flag. The third shows that digit
  // separators are accepted, 1_000 being sent as 1000, and that a cursor without has_more prints
  // nothing. The last has has_more but no cursor, and its empty search is left out of the query.
  const std::vector<Case> cases = {
      {{"hooks", "list"}, R"("has_more":true,"cursor":1714557600)", "type=hook&size=20",
       "Next cursor: 1714557600\n"},
      {{"settings", "list", "--size", "5", "--search", "old office", "--cursor", "12.50"},
       R"("has_more":true,"cursor":12.25)", "type=setting&size=5&cursor=12.5&search=old+office",
       "Next cursor: 12.25\n"},
      {{"hooks", "list", "--cursor", "1_000"}, R"("has_more":false,"cursor":3)", "type=hook&size=20&cursor=1000",
       ""},
      {{"settings", "list", "--search", ""}, R"("has_more":true)", "type=setting&size=20", ""},
  };
  for (const auto& c : cases) {
    // Without clearing, the request count and index 0 below would still refer to the first row.
    f.transport->clear_journal();
    // Registered anew for each row, since the paging members differ; the newest reply for the path
    // is the one expected.
    f.transport->on("GET", kHooks, Reply::Json(200, R"({"items":[],)" + c.reply + "}"));
    auto r = f.execute(words({"brandloom"}, c.args));
    ASSERT_EQ(r.code, 0) << r.err;
    // An empty page still prints its header row.
    EXPECT_EQ(r.out, "ID  NAME  SOURCE  TYPE  PINNED  PROMPT\n");
    EXPECT_EQ(r.err, c.err);
    ASSERT_EQ(f.requests().size(), 1u);
    EXPECT_EQ(f.requests()[0].query, c.query);
  }

  // A null item list must come out as an empty array. In JSON mode the cursor is part of the
  // document, so stderr stays empty although more pages exist.
  f.transport->on("GET", kHooks, Reply::Json(200, R"({"items":null,"has_more":true,"cursor":7})"));
  auto j = f.execute({"brandloom", "hooks", "list", "--json"});
  EXPECT_EQ(j.out, "{\n  \"cursor\": 7,\n  \"has_more\": true,\n  \"items\": []\n}\n");
  EXPECT_EQ(j.err, "");
}

TEST_F(SetupTest, SetupListTableAndJSON) {
  // The first item has a prompt with mixed white space, an explicit null URL and a member the
  // command does not know. The second leaves the job and URL members out altogether, to show that
  // missing and null end up the same.
  f.transport->on("GET", kHooks, Reply::Json(200, R"({"items":[
    {"id":"h1","type":"hook","name":"Sale","prompt":"  Big\n\tsale   today ","is_pinned":true,"source":"custom",
     "job_id":"j1","job_status":"completed","thumbnail_url":"https://cdn.test/t.png","video_url":null,"tag":"x"},
    {"id":"preset-2","type":"hook","name":"Calm","prompt":null,"is_pinned":false,"source":""}],"has_more":false})"));
  auto r = f.execute({"brandloom", "hooks", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The check mark is three bytes but one column wide, so seven spaces follow it to fill the eight
  // columns of PINNED and its gap. An unpinned item has an empty cell, not a dash.
  EXPECT_EQ(r.out, "ID        NAME  SOURCE  TYPE  PINNED  PROMPT\n"
                   "h1        Sale  custom  hook  \xe2\x9c\x93       Big sale today\n"
                   "preset-2  Calm  " + kDash + "       hook          " + kDash + "\n");

  auto j = f.execute({"brandloom", "hooks", "list", "--json"});
  // JSON keeps the prompt's white space, which the table folds. The null prompt becomes "",
  // whereas absent job and URL values become null.
  EXPECT_EQ(j.out, R"({
  "cursor": null,
  "has_more": false,
  "items": [
    {
      "id": "h1",
      "type": "hook",
      "name": "Sale",
      "prompt": "  Big\n\tsale   today ",
      "job_id": "j1",
      "job_status": "completed",
      "is_pinned": true,
      "thumbnail_url": "https://cdn.test/t.png",
      "video_url": null,
      "source": "custom"
    },
    {
      "id": "preset-2",
      "type": "hook",
      "name": "Calm",
      "prompt": "",
      "job_id": null,
      "job_status": null,
      "is_pinned": false,
      "thumbnail_url": null,
      "video_url": null,
      "source": ""
    }
  ]
}
)");
}

// The workspace is checked before the cursor; a cursor must be a finite
// decimal number.
TEST_F(SetupTest, SetupListCursorChecks) {
  struct Case {
    bool workspace;
    std::string cursor;
    std::string err;
  };
  // The first row has two faults and must report the workspace. 1e400 is too large for a double,
  // NaN and -Inf parse but are not finite, and 12,5 is malformed. All print the same line, so the
  // detail of the cause stays out of the output.
  const std::vector<Case> cases = {
      {false, "abc", kNoWorkspace},
      {true, "abc", "Error: Invalid cursor.\n"},
      {true, "1e400", "Error: Invalid cursor.\n"},
      {true, "NaN", "Error: Invalid cursor.\n"},
      {true, "-Inf", "Error: Invalid cursor.\n"},
      {true, "12,5", "Error: Invalid cursor.\n"},
  };
  for (const auto& c : cases) {
    f.selectWorkspace(c.workspace ? kBrandloomWorkspace : "");
    // Both groups are run because each reaches the shared check through its own command.
    for (std::string kind : {"hooks", "settings"}) {
      auto r = f.execute({"brandloom", kind, "list", "--cursor", c.cursor});
      EXPECT_EQ(r.code, 4) << kind << " " << c.cursor;
      EXPECT_EQ(r.err, c.err) << kind << " " << c.cursor;
    }
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST(BLSetupPromptPreview, OneLineAtMostNinetyCodePoints) {
  // One byte longer than its code point count, so a limit measured in bytes would wrongly cut it.
  const std::string ninety = std::string(89, 'a') + "\xc3\xa9";  // 90 code points, 91 bytes
  struct Case {
    std::string in, want;
  };
  // The white space rows include U+3000 and the no-break space U+00A0, which split words like
  // plain blanks. In the last two rows the stray 0xFF byte is first the 91st code point, so it is
  // dropped by the cut, and then the 90th, so it is kept and rewritten as U+FFFD.
  const std::vector<Case> cases = {
      {"", kDash},
      {" \t\n\xe3\x80\x80 ", kDash},
      {"  one\r\ntwo\xc2\xa0three  ", "one two three"},
      {ninety, ninety},
      {ninety + "b", ninety + "..."},
      {"  " + std::string(45, 'x') + "\n\n" + std::string(50, 'y'), std::string(45, 'x') + " " + std::string(44, 'y') + "..."},
      {std::string(90, 'z') + "\xff", std::string(90, 'z') + "..."},
      {std::string(89, 'z') + "\xff" + "tail", std::string(89, 'z') + "\xef\xbf\xbd..."},
  };
  for (const auto& c : cases) EXPECT_EQ(blSetupPromptPreview(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velmora::cmd::bltest
