// The preset commands in process: family names and flag checks, the four
// listings, the animation-action search and paging, and resolve.
#include <gtest/gtest.h>

#include "internal/cmd/preset/preset.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::RecordedRequest;
using testing::Reply;
using testing::requestTargets;

using testing::kWorkspace;
constexpr const char* kAnimationActionsPath = "/developer/v2alpha/animation-actions";

class PresetTest : public testing::WorkspaceCommandTest {};

// Names and flags are checked before the configuration is read (a broken
// file would fail the command otherwise), and nothing is sent.
TEST_F(PresetTest, FamilyNamesAndFlagChecksComeFirst) {
  testsupport::WriteFile(f.configPath(), "{broken");
  // Code 4 marks refusals by the commands themselves, code 1 a wrong argument count. The row with
  // --query and --type expects --type, which is tested first; the row with an empty --category
  // expects that flag to be named, since being given counts and not the value.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"preset", "list", "Explainer"}, 4,
       "Unknown preset type \"Explainer\". Available: brandloom-v2, mirra-v2, video-explainer, animation-action."},
      {{"preset", "list", "video-explainer", "--query", "x"}, 4,
       "--query is supported only for animation-action presets"},
      {{"preset", "list", "explainer", "--query", "x", "--type", "y"}, 4,
       "--type is supported only for brandloom-v2 presets"},
      {{"presets", "list", "mirra-v2", "--limit", "5"}, 4, "--limit is supported only for animation-action presets"},
      {{"preset", "list", "brandloom_v2", "--category", "", "--after", "3"}, 4,
       "--category is supported only for animation-action presets"},
      {{"preset", "list", "3d-animation", "--type", ""}, 4, "--type is supported only for brandloom-v2 presets"},
      {{"preset", "resolve", "animation-action", "x"}, 4,
       "Preset type \"animation-action\" cannot be resolved. Available: video-explainer."},
      {{"preset", "resolve", "video-explainer"}, 1, "accepts 2 arg(s), received 1"},
      {{"preset", "resolve", "video-explainer", "a", "b"}, 1, "accepts 2 arg(s), received 3"},
      {{"preset", "list", "a", "b"}, 1, "accepts at most 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
  }
  // Without a family the command prints its help and succeeds, even though the configuration file
  // is still broken.
  auto help = f.execute({"preset", "list"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("List server-managed presets. Types: brandloom-v2, mirra-v2, video-explainer, "
                                   "animation-action.\n"))
      << help.out;
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(PresetTest, BrandloomV2FiltersAndNamesTheParameter) {
  // The stub returns the same three records whatever the query string says, so any narrowing seen
  // in the output below was done by the command.
  f.transport->on("GET", "/developer/v2alpha/brandloom-v2/presets", Reply::Json(200, R"({"items":[
    {"id":"p1","name":"Studio Shot","type":"product_shots","job_set_type":"brandloom_2_image",
     "params":{"mode_id":"m1","z":1.0,"a":[2e0]},"preview_media":{"url":"https://p/1","w":1.50}},
    {"id":"p2","name":"Ünïcode Lifestyle","type":"product_shots","job_set_type":"brandloom_2_image",
     "params":{"preset_id":"x"}},
    {"id":"p3","name":"Other","type":"ugc","job_set_type":"brandloom_v2_video","params":null}]})"));
  // The search text is wrapped in a space and a no-break space and written in capitals with
  // diacritics. It must be trimmed and case-folded beyond ASCII to find "Ünïcode Lifestyle".
  auto r = f.execute({"preset", "list", "brandloom-v2", "--type", "product_shots", "--query", " \xc2\xa0" "ÜNÏ "});
  ASSERT_EQ(r.code, 0) << r.err;
  // The literal is split after \xaf because the following "c" is a hex digit and would be read as
  // part of the escape. The last column shows which key of params carries the preset: preset_id
  // here, mode_id for p1.
  EXPECT_EQ(r.out,
            "ID  NAME               TYPE           WORKFLOW           PARAMETER\n"
            "p2  \xc3\x9cn\xc3\xaf" "code Lifestyle  product_shots  brandloom_2_image  preset_id\n");

  // Columns are padded by characters, not bytes: "Ünïcode Lifestyle" is 17 characters, so the 11
  // of "Studio Shot" are followed by 6 blanks and the gap of 2. The workflow column is wider than
  // before because p3's value has 18 characters.
  auto all = f.execute({"preset", "list", "brandloom-v2"});
  EXPECT_NE(all.out.find("p1  Studio Shot        product_shots  brandloom_2_image   mode_id\n"), std::string::npos)
      << all.out;
  // Only p3 has "brandloom_v2" in its job_set_type, so this shows that the search covers that
  // field as well. Its null params and its absent preview_media are both written as null.
  auto j = f.execute({"preset", "list", "brandloom-v2", "--query", "BRANDLOOM_V2", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, R"({
  "items": [
    {
      "id": "p3",
      "name": "Other",
      "type": "ugc",
      "job_set_type": "brandloom_v2_video",
      "params": null,
      "preview_media": null
    }
  ]
}
)");
  // The two nested values are treated differently. Inside params the keys are sorted and numbers
  // rewritten, 1.0 to 1 and 2e0 to 2, whereas preview_media keeps its number as received, 1.50.
  auto first = f.execute({"preset", "list", "brandloom-v2", "--query", "p1", "--json"});
  EXPECT_NE(first.out.find(R"("params": {
        "a": [
          2
        ],
        "mode_id": "m1",
        "z": 1
      },
      "preview_media": {
        "url": "https://p/1",
        "w": 1.50
      })"),
            std::string::npos)
      << first.out;
  // --type travels to the service as a parameter; --query never does, which is why the last three
  // targets are identical.
  EXPECT_EQ(requestTargets(f), (std::vector<std::string>{
      "GET /developer/v2alpha/brandloom-v2/presets?type=product_shots",
      "GET /developer/v2alpha/brandloom-v2/presets",
      "GET /developer/v2alpha/brandloom-v2/presets",
      "GET /developer/v2alpha/brandloom-v2/presets"}));
}

TEST_F(PresetTest, MirraV2FiltersNameIdAndCategory) {
  f.transport->on("GET", "/developer/v2alpha/presets", Reply::Json(200, R"({"items":[
    {"id":"00000000-0000-4000-8000-0000000000A1","name":"Golden Hour","category":"Light","images":[],
     "is_custom":false,"status":"ready"},
    {"id":"00000000-0000-4000-8000-0000000000b2","name":"Noir","category":"","images":null,"is_custom":true,
     "status":"ready"},
    {"id":"00000000-0000-4000-8000-0000000000c3","name":"Exposure","images":[],"is_custom":false,"status":"ready"}]})"));
  // The id sent with a capital A1 is printed in lower case. An empty category and an absent one
  // both show as a dash.
  auto r = f.execute({"preset", "list", "mirra-v2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID                                    NAME         CATEGORY\n"
            "00000000-0000-4000-8000-0000000000a1  Golden Hour  Light\n"
            "00000000-0000-4000-8000-0000000000b2  Noir         \xe2\x80\x94\n"
            "00000000-0000-4000-8000-0000000000c3  Exposure     \xe2\x80\x94\n");
  // One search each by category, by id and by name. The id is typed with the capital A although
  // the listing prints it in lower case, so the comparison has to ignore case.
  for (const std::string q : {"light", "0000000000A1", "GOLDEN"}) {
    auto one = f.execute({"preset", "list", "mirra_v2", "--query", q});
    EXPECT_EQ(one.out.find("Noir"), std::string::npos) << q;
    EXPECT_NE(one.out.find("Golden Hour"), std::string::npos) << q;
  }
  // A search without matches gives an empty array, not null. The animation-action listing differs
  // here and prints null.
  auto j = f.execute({"preset", "list", "mirra-2.0", "--query", "nothing", "--json"});
  EXPECT_EQ(j.out, "{\n  \"items\": []\n}\n");
  for (const auto& req : f.requests()) EXPECT_EQ(req.target, "/developer/v2alpha/presets");
}

TEST_F(PresetTest, VideoExplainerListAndResolve) {
  // The extra keys "x" and "extra" in these replies must be ignored: they neither fail the
  // decoding nor reach the output.
  f.transport->on("GET", "/developer/v2alpha/video-explainer/presets", Reply::Json(200, R"({"items":[
    {"id":"e1","name":"Whiteboard","video_url":"https://v/1.mp4","thumbnail_url":"https://v/1.png","x":1}]})"));
  f.transport->on("POST", "/developer/v2alpha/video-explainer/presets/{id}/resolve",
                  Reply::Json(200, R"({"preset_id":"e1","name":"Whiteboard","media_id":"m-9","extra":true})"));
  auto r = f.execute({"preset", "list", "video_explainer"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID  NAME        PREVIEW          THUMBNAIL\n"
            "e1  Whiteboard  https://v/1.mp4  https://v/1.png\n");
  // The id contains a space and a slash, which have to be escaped so that it stays one path
  // segment. Its dots may remain, because the segment as a whole is not "..".
  auto res = f.execute({"preset", "resolve", "explainer", "a b/.."});
  ASSERT_EQ(res.code, 0) << res.err;
  EXPECT_EQ(res.out, "PRESET ID  NAME        MEDIA ID\ne1         Whiteboard  m-9\n");
  // An id of only two dots would be taken as a step up the path, so the dots themselves must be
  // escaped, giving %2E%2E in the target checked below.
  auto dots = f.execute({"preset", "resolve", "explainer", "..", "--json"});
  ASSERT_EQ(dots.code, 0) << dots.err;
  EXPECT_EQ(dots.out, "{\n  \"preset_id\": \"e1\",\n  \"name\": \"Whiteboard\",\n  \"media_id\": \"m-9\"\n}\n");
  // Index 0 is the listing; 1 and 2 are the two resolve calls in the order they were run.
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].target, "/developer/v2alpha/video-explainer/presets/a%20b%2F../resolve");
  EXPECT_EQ(reqs[2].target, "/developer/v2alpha/video-explainer/presets/%2E%2E/resolve");
  EXPECT_EQ(reqs[1].body, "");
  // Either header name may carry the workspace id; the second is consulted when the first is
  // absent, and the empty fallback makes the comparison fail if neither was sent.
  EXPECT_EQ(reqs[1].header("vl-workspace-id").value_or(reqs[1].header("X-Qel-Workspace-Id").value_or("")),
            kWorkspace);
}

// n actions over pages of 200, each page naming the next by a cursor.
void serveActions(CommandFixture& f, int n) {
  // n is captured by value because the handler is called after this function has returned.
  f.transport->on("GET", kAnimationActionsPath, [n](const RecordedRequest& r) {
    int start = 0;
    // The 7 is the length of "cursor=". stoi stops at the first character that is not a digit, so
    // "cursor=200&limit=200" yields 200; a request without a cursor starts at 0.
    if (auto pos = r.query.find("cursor="); pos != std::string::npos) start = std::stoi(r.query.substr(pos + 7));
    std::string items;
    // With n = 450 the pages cover 0 to 200, 200 to 400 and 400 to 450, end excluded. Ids are one
    // higher than the index, so the last action is 450.
    const int end = std::min(n, start + 200);
    for (int i = start; i < end; ++i) {
      items += (items.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(i + 1) +
               R"(,"name":"Move )" + std::to_string(i + 1) + R"(","group":"G","category":null,"preview_url":"u"})";
    }
    // A cursor is sent only while items remain; the null on the final page is what ends the
    // client's walk.
    const std::string cursor = end < n ? "\"" + std::to_string(end) + "\"" : "null";
    return Reply::Json(200, "{\"items\":[" + items + "],\"cursor\":" + cursor + "}");
  });
}

TEST_F(PresetTest, AnimationActionsPageThroughTheWholeCatalogue) {
  serveActions(f, 450);
  // A blank --after counts as offset 0, so this shows the first page at the default limit of 20.
  auto r = f.execute({"preset", "list", "animation-action", "--after", "  "});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("ID  NAME     GROUP  CATEGORY  PREVIEW\n1   Move 1   G                u\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("20  Move 20  G                u\n\nMore actions available. Next page: velmora preset "
                              "list animation-action --after 20\n"))
      << r.out;
  // Three requests are made although 20 rows are shown: filtering and counting happen in the
  // command, which needs the whole catalogue first.
  EXPECT_EQ(requestTargets(f), (std::vector<std::string>{
      "GET /developer/v2alpha/animation-actions?limit=200",
      "GET /developer/v2alpha/animation-actions?cursor=200&limit=200",
      "GET /developer/v2alpha/animation-actions?cursor=400&limit=200"}));

  // Offset 440 leaves ten actions, 441 to 450, fewer than the limit, so the hint for a next page
  // must be absent.
  auto last = f.execute({"preset", "list", "animation-action", "--after", "440"});
  ASSERT_EQ(last.code, 0) << last.err;
  EXPECT_TRUE(last.out.ends_with("450  Move 450  G                u\n")) << last.out;
  EXPECT_EQ(last.out.find("More actions"), std::string::npos);

  // A leading plus sign is accepted. An offset past the end is no error: items become null while
  // total_matched stays 450, and next_page_token is left out. Categories are empty since the stub
  // sends a null category for each action.
  auto past = f.execute({"preset", "list", "animation-action", "--after", "+1000", "--json"});
  ASSERT_EQ(past.code, 0) << past.err;
  EXPECT_EQ(past.out, R"({
  "items": null,
  "total_matched": 450,
  "has_more": false,
  "groups": [
    "G"
  ],
  "categories": []
}
)");
  // "45" occurs in the names of 45, 145, 245, 345, 445 and 450, hence six matches. With a limit of
  // 2 the next token is offset 0 + 2, counted within the matches and not within the catalogue.
  auto page = f.execute({"preset", "list", "animation-action", "--limit", "2", "--query", "45", "--json"});
  EXPECT_TRUE(page.out.starts_with(R"({
  "items": [
    {
      "id": 45,
      "name": "Move 45",
      "group": "G",
      "category": "",
      "preview_url": "u"
    },
    {
      "id": 145,)"))
      << page.out;
  EXPECT_NE(page.out.find("\"total_matched\": 6,\n  \"has_more\": true,\n  \"next_page_token\": \"2\","),
            std::string::npos)
      << page.out;
}

TEST_F(PresetTest, AnimationActionRefusals) {
  // The limit is tried just outside both ends of its range. " 5" is refused although a wholly
  // blank value is accepted, and 9223372036854775808 is one above the largest signed 64-bit
  // integer, so overflow must be refused rather than wrapped.
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"--limit", "0"}, "--limit must be between 1 and 100"},
      {{"--limit", "101"}, "--limit must be between 1 and 100"},
      {{"--after", "-1"}, "--after must be a non-negative pagination token"},
      {{"--after", "ten"}, "--after must be a non-negative pagination token"},
      {{"--after", " 5"}, "--after must be a non-negative pagination token"},
      {{"--after", "9223372036854775808"}, "--after must be a non-negative pagination token"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"preset", "list", "animation-action"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 4) << c.extra[1];
    EXPECT_EQ(r.err, "Error: " + c.err + "\n") << c.extra[1];
  }
  // The limit and the offset are checked before the catalogue is fetched.
  EXPECT_EQ(f.requests().size(), 0u);

  // Both replies carry cursor "a". Following it again would never end, so the second sighting must
  // stop the walk with an error.
  f.transport->on("GET", kAnimationActionsPath,
                  std::vector<Reply>{Reply::Json(200, R"({"items":[],"cursor":"a"})"),
                                     Reply::Json(200, R"({"items":[],"cursor":"a"})")});
  // "-0" parses to zero and is therefore not negative, so the command gets as far as the requests.
  // The failure then has code 3, not the 4 of bad input.
  auto repeated = f.execute({"preset", "list", "animation-action", "--after", "-0"});
  EXPECT_EQ(repeated.code, 3);
  EXPECT_EQ(repeated.err, "Error: Animation actions API returned a repeated cursor.\n");
  EXPECT_EQ(repeated.out, "");

  // This fixture has no workspace selected and the limit is invalid too; the expected message
  // fixes which of the two is reported.
  CommandFixture none;
  auto r = none.execute({"preset", "list", "animation-action", "--limit", "0"});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.starts_with("Error: No workspace selected.\n")) << "the workspace is tested first";
}

// Each family's table and --json for a reply without a list, an empty one,
// one record and a search that matches nothing; a reply that fails to
// decode prints nothing.
TEST_F(PresetTest, EachFamilyEmptyOneAndFailing) {
  // A table without rows still prints its header, with each column only as wide as its title.
  const std::string blHeader = "ID  NAME  TYPE  WORKFLOW  PARAMETER\n";
  const std::string mirraHeader = "ID  NAME  CATEGORY\n";
  const std::string explainerHeader = "ID  NAME  PREVIEW  THUMBNAIL\n";
  const std::string actionHeader = "ID  NAME  GROUP  CATEGORY  PREVIEW\n";
  // With nothing to list, items is null while groups and categories are empty arrays; scripts
  // reading the JSON see that difference.
  const std::string actionsNone =
      "{\n  \"items\": null,\n  \"total_matched\": 0,\n  \"has_more\": false,\n  \"groups\": [],\n"
      "  \"categories\": []\n}\n";
  // The families differ on a reply without a list: brandloom-v2 and mirra-v2 print an empty array,
  // video-explainer keeps null apart from []. A null category is dropped from the mirra-v2 JSON,
  // but a null thumbnail_url becomes an empty string. One bad record, such as the numeric id 2
  // after a good "p1", fails the whole listing.
  struct Case {
    std::string family;
    std::string path;
    std::string reply;
    std::vector<std::string> flags;
    std::string table, json;  // table: the error when the command fails
    int code = 0;
  } cases[] = {
      {"brandloom-v2", "/developer/v2alpha/brandloom-v2/presets", R"({"items":null})", {}, blHeader,
       "{\n  \"items\": []\n}\n"},
      {"brandloom-v2", "/developer/v2alpha/brandloom-v2/presets", "", {}, blHeader, "{\n  \"items\": []\n}\n"},
      {"brandloom-v2", "/developer/v2alpha/brandloom-v2/presets",
       R"({"items":[{"id":"p1","name":"N","type":"t","job_set_type":"w","preview_media":[1,"x"]}]})", {},
       "ID  NAME  TYPE  WORKFLOW  PARAMETER\np1  N     t     w         preset_id\n",
       "{\n  \"items\": [\n    {\n      \"id\": \"p1\",\n      \"name\": \"N\",\n      \"type\": \"t\",\n"
       "      \"job_set_type\": \"w\",\n      \"params\": null,\n      \"preview_media\": [\n        1,\n"
       "        \"x\"\n      ]\n    }\n  ]\n}\n"},
      {"brandloom-v2", "/developer/v2alpha/brandloom-v2/presets", R"({"items":[{"id":"p1","name":"N"}]})",
       {"--query", "zz"}, blHeader, "{\n  \"items\": []\n}\n"},
      {"brandloom-v2", "/developer/v2alpha/brandloom-v2/presets", R"({"items":[{"id":"p1"},{"id":2}]})", {},
       "Error: Failed to decode response. Body: {\"items\":[{\"id\":\"p1\"},{\"id\":2}]}\n", "", 3},
      {"mirra-v2", "/developer/v2alpha/presets", R"({"items":null})", {}, mirraHeader, "{\n  \"items\": []\n}\n"},
      {"mirra-v2", "/developer/v2alpha/presets",
       R"({"items":[{"id":"00000000-0000-4000-8000-0000000000A1","name":"G","category":null,"images":[],)"
       R"("is_custom":false,"status":"ready"}]})",
       {},
       "ID                                    NAME  CATEGORY\n"
       "00000000-0000-4000-8000-0000000000a1  G     \xe2\x80\x94\n",
       "{\n  \"items\": [\n    {\n      \"id\": \"00000000-0000-4000-8000-0000000000a1\",\n      \"images\": [],\n      \"is_custom\": false,\n      \"name\": \"G\",\n      \"status\": \"ready\"\n"
       "    }\n  ]\n}\n"},
      {"mirra-v2", "/developer/v2alpha/presets", R"({"items":[{"id":"bad"}]})", {},
       "Error: failed to decode response body\n", "", 3},
      {"video-explainer", "/developer/v2alpha/video-explainer/presets", R"({"items":null})", {}, explainerHeader,
       "{\n  \"items\": null\n}\n"},
      {"video-explainer", "/developer/v2alpha/video-explainer/presets", R"({})", {}, explainerHeader,
       "{\n  \"items\": null\n}\n"},
      {"video-explainer", "/developer/v2alpha/video-explainer/presets", R"({"items":[]})", {}, explainerHeader,
       "{\n  \"items\": []\n}\n"},
      {"video-explainer", "/developer/v2alpha/video-explainer/presets",
       R"({"items":[{"id":"e1","name":"W","video_url":"v","thumbnail_url":null}]})", {},
       "ID  NAME  PREVIEW  THUMBNAIL\ne1  W     v        \n",
       "{\n  \"items\": [\n    {\n      \"id\": \"e1\",\n      \"name\": \"W\",\n      \"video_url\": \"v\",\n"
       "      \"thumbnail_url\": \"\"\n    }\n  ]\n}\n"},
      {"video-explainer", "/developer/v2alpha/video-explainer/presets", R"({"items":{}})", {},
       "Error: Failed to decode response. Body: {\"items\":{}}\n", "", 3},
      {"animation-action", kAnimationActionsPath, R"({"items":null,"cursor":null})", {}, actionHeader, actionsNone},
      {"animation-action", kAnimationActionsPath,
       R"({"items":[{"id":7,"name":"Jab","group":"Fight","category":"Punch","preview_url":"u"}]})", {"--query", "kick"},
       actionHeader,
       "{\n  \"items\": null,\n  \"total_matched\": 0,\n  \"has_more\": false,\n  \"groups\": [\n    \"Fight\"\n  ],\n"
       "  \"categories\": [\n    \"Punch\"\n  ]\n}\n"},
      {"animation-action", kAnimationActionsPath, R"({"items":[{"id":"7"}]})", {},
       "Error: Failed to decode response. Body: {\"items\":[{\"id\":\"7\"}]}\n", "", 3},
  };
  for (const auto& c : cases) {
    // Label for failure messages. It reads flags[1], the value of the flag, so a case has either
    // no flags or at least a name and a value.
    const std::string name = c.family + " " + c.reply + (c.flags.empty() ? "" : " " + c.flags[1]);
    // Several cases share a path, so each registration has to take over from the one before. It
    // then serves both the table run and the --json run.
    f.transport->on("GET", c.path, Reply::Json(200, c.reply));
    for (bool json : {false, true}) {
      std::vector<std::string> args{"preset", "list", c.family};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      if (json) args.push_back("--json");
      auto r = f.execute(args);
      EXPECT_EQ(r.code, c.code) << name << r.err;
      // A failing case expects the same error text in both modes and nothing on standard output,
      // so its json field stays empty and must not be compared.
      if (c.code != 0) {
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, c.table) << name;
        continue;
      }
      EXPECT_EQ(r.out, json ? c.json : c.table) << name << (json ? " --json" : "");
    }
  }
}

TEST(AnimationActionList, FiltersOnNormalisedText) {
  // Groups 2 and 3 differ only in case and punctuation, group 4 merely begins with the same word,
  // and the empty group must not appear among the values to filter by.
  const std::vector<AnimationAction> all{
      {.ID = 1, .Name = "Back-Flip  (Tier 2)", .Group = " Acrobatics ", .Category = "Flips"},
      {.ID = 2, .Name = "Jab", .Group = "Fighting", .Category = "Punching"},
      {.ID = 3, .Name = "Hook", .Group = "FIGHTING!", .Category = "Punching"},
      {.ID = 4, .Name = "Kata", .Group = "Fighting Styles", .Category = "Forms"},
      {.ID = 77, .Name = "Wave", .Group = "", .Category = "Greeting"},
  };
  // A query matches part of the text, so "punch" finds "Punching", but a group must match whole:
  // "fighting" leaves out "Fighting Styles". Ids match only in full, so "77" finds the action and
  // "7" does not. "--" normalises to nothing and therefore filters nothing.
  struct Case {
    AnimationActionQuery q;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {{.Query = "back flip tier 2"}, {1}},
      {{.Query = "punch"}, {2, 3}},
      {{.Group = "fighting"}, {2, 3}},
      {{.Group = "Fighting-Styles"}, {4}},
      {{.Query = " 77 "}, {77}},
      {{.Query = "7"}, {}},
      {{.Query = "hook", .Group = "fighting", .Category = "PUNCHING"}, {3}},
      {{.Query = "--"}, {1, 2, 3, 4, 77}},
  };
  for (const auto& c : cases) {
    AnimationActionQuery q = c.q;
    // The limit is raised above the number of actions so that paging cannot hide a match.
    q.Limit = 100;
    auto list = buildAnimationActionList(all, q);
    std::vector<std::int64_t> ids;
    for (const auto& a : list.Items) ids.push_back(a.ID);
    EXPECT_EQ(ids, c.ids) << c.q.Query << "|" << c.q.Group << "|" << c.q.Category;
    // The values to filter by come from the whole input, so they are the same for each query. They
    // are trimmed but not normalised, which keeps "FIGHTING!" and "Fighting" apart, and sorted by
    // bytes, which puts the capitals first.
    EXPECT_EQ(list.Groups, (std::vector<std::string>{"Acrobatics", "FIGHTING!", "Fighting", "Fighting Styles"}));
    EXPECT_EQ(list.Categories, (std::vector<std::string>{"Flips", "Forms", "Greeting", "Punching"}));
  }
  EXPECT_EQ(normalizeAnimationActionText("Back-Flip  (Tier 2)"), "back flip tier 2");
  // The dash and the Roman numeral sign are neither letters nor decimal digits; together they
  // collapse into one space, while the Arabic-Indic digit is kept.
  EXPECT_EQ(normalizeAnimationActionText("ÉCOLE—Ⅻ٣"), "école ٣") << "letters and decimal digits of any script";
}

}  // namespace
}  // namespace velmora::cmd
