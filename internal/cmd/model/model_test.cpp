// The model commands in process: catalogue paging, ordering, the parameter
// table with its hints and constraints, and the failures.
#include <gtest/gtest.h>

#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kWorkspace;
// The expected request targets are this path with the query appended.
constexpr const char* kList = "/developer/v2alpha/job_types";

// Builds one catalogue row. The texts are pasted in unescaped, so a quote or backslash in an
// argument would break the JSON.
std::string item(const std::string& jobType, const std::string& name, const std::string& type) {
  return R"({"job_type":")" + jobType + R"(","display_name":")" + name + R"(","type":")" + type +
         R"(","label":"model"})";
}

class ModelTest : public testing::WorkspaceCommandTest {
 protected:
  // The request targets, query included, in the order they were sent. It reads only the inherited
  // fixture f; a test that makes its own fixture has to read that one's requests.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : f.requests()) out.push_back(r.target);
    return out;
  }
};

// Three pages, the last ending with an empty cursor or with null; the rows
// sort by media type, then by the shown name in byte order, and equal rows
// keep the service's order.
TEST_F(ModelTest, ListFollowsPagesAndSortsStably) {
  for (const std::string last : {R"("")", "null"}) {
    // A new fixture for each ending, so that the queued replies and the recorded requests of the
    // first round don't leak into the second.
    CommandFixture g;
    g.selectWorkspace(kWorkspace);
    // The replies are used up in order, one per request. Rows of one media type are spread over
    // different pages, so sorting page by page would not give the expected table.
    g.transport->on("GET", kList,
                    std::vector<Reply>{
                        Reply::Json(200, R"({"items":[)" + item("b_model", "b", "image") + "," +
                                             item("z_first", "Same", "video") + R"(],"cursor":"c1"})"),
                        Reply::Json(200, R"({"items":[)" + item("a_model", "B", "image") + "," +
                                             item("brain_activity", "Brain App", "video") + R"(],"cursor":"c2"})"),
                        Reply::Json(200, R"({"items":[)" + item("a_second", "Same", "video") + "," +
                                             item("tts", "Voice", "audio") + R"(],"cursor":)" + last + "}"),
                    });
    auto r = g.execute({"model", "list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // audio, image and video sort as text. "B" is byte 0x42 and "b" is 0x62, so a_model comes
    // before b_model. z_first and a_second share type and shown name, so z_first stays ahead
    // because it arrived first, although its job type sorts later.
    EXPECT_EQ(r.out,
              "JOB TYPE        NAME       TYPE\n"
              "tts             Voice      audio\n"
              "a_model         B          image\n"
              "b_model         b          image\n"
              "brain_activity  Buzzmeter  video\n"
              "z_first         Same       video\n"
              "a_second        Same       video\n")
        << last;
    // Labels and limit are repeated on every page and only the cursor changes. Exactly three
    // targets also proves that an empty or null cursor ends the paging. The std::string is needed
    // because two character pointers can't be added.
    std::vector<std::string> want{kList + std::string("?label=model&label=app&limit=200"),
                                  kList + std::string("?label=model&label=app&limit=200&cursor=c1"),
                                  kList + std::string("?label=model&label=app&limit=200&cursor=c2")};
    std::vector<std::string> got;
    for (const auto& req : g.requests()) {
      got.push_back(req.target);
      // Follow-up pages must carry the token too, not just the first request.
      EXPECT_EQ(req.header("Authorization"), "Bearer tok-test");
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(g.unmet(), "");
  }
}

// A page that holds its item list twice counts the later one, as a page
// decoded whole does, and the pages before it keep theirs.
TEST_F(ModelTest, ListTakesARepeatedItemListOnce) {
  // The second page spells its later list "Items", so member names match without regard to case.
  // That list replaces b and d with c, while a from the first page has to survive: the rows left
  // are a and c.
  f.transport->on("GET", kList,
                  std::vector<Reply>{
                      Reply::Json(200, R"({"items":[)" + item("a", "A", "image") + R"(],"cursor":"c1"})"),
                      Reply::Json(200, R"({"items":[)" + item("b", "B", "image") + "," + item("d", "D", "image") +
                                           R"(],"cursor":null,"Items":[)" + item("c", "C", "image") + "]}"),
                  });
  auto r = f.execute({"model", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "JOB TYPE  NAME  TYPE\na         A     image\nc         C     image\n");
}

// The table would show Buzzmeter for this job type; JSON keeps the name as sent, with its angle
// brackets unescaped. The second record has only job_set_type, which then serves as the job type,
// and its unknown member is ignored.
TEST_F(ModelTest, ListJSONKeepsTheServiceNameAndTheMediaFilter) {
  // A single Reply, not a vector, because the same answer has to serve both runs below. It has no
  // cursor member, which ends the paging just as null does.
  f.transport->on("GET", kList,
                  Reply::Json(200, R"({"items":[)" + item("brain_activity", "Brain <App>", "video") +
                                       R"(,{"job_set_type":"legacy","display_name":"Old","type":"video","extra":1}]})"));
  auto r = f.execute({"model", "list", "--video", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"([
  {
    "display_name": "Brain <App>",
    "job_type": "brain_activity",
    "type": "video"
  },
  {
    "display_name": "Old",
    "job_type": "legacy",
    "type": "video"
  }
]
)");
  // The media flag is passed to the service as type, ahead of the labels.
  EXPECT_EQ(targets(), std::vector<std::string>{kList + std::string("?type=video&label=model&label=app&limit=200")});

  // `list` has no argument rule: extra words are ignored.
  auto extra = f.execute({"model", "list", "extra", "--video", "--json", "words"});
  EXPECT_EQ(extra.code, 0) << extra.err;
  EXPECT_EQ(extra.out, r.out);
}

// Members the reply leaves out are written as empty texts.
TEST_F(ModelTest, ListJSONWritesMissingTextsEmpty) {
  // Only the job type is required of a row; a missing name or type is no error.
  f.transport->on("GET", kList, Reply::Json(200, R"({"items":[{"job_type":"w1"}]})"));
  auto r = f.execute({"model", "list", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"([
  {
    "display_name": "",
    "job_type": "w1",
    "type": ""
  }
]
)");
  // Without a media flag the type parameter is left out altogether instead of being sent empty.
  EXPECT_EQ(targets(), std::vector<std::string>{kList + std::string("?label=model&label=app&limit=200")});
}

// The exit codes tell the causes apart: 1 for wrong flags, 3 for a reply that can't be used, 4 for
// a missing workspace.
TEST_F(ModelTest, ListFailures) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<Reply> replies;  // none: no request may be sent
    int code;
    std::string err;
  } cases[] = {
      {"exclusive flags", {"model", "list", "--image", "--audio"}, {}, 1,
       "Error: if any flags in the group [image video text audio] are set none of the others can be; [audio image] "
       "were all set\n"},
      {"repeated cursor",
       {"model", "list"},
       {Reply::Json(200, R"({"items":[],"cursor":"a"})"), Reply::Json(200, R"({"items":[],"cursor":"b"})"),
        Reply::Json(200, R"({"items":[],"cursor":"a"})")},
       3,
       "Error: Job types API returned a repeated cursor.\n"},
      {"record without job type",
       {"model", "list"},
       {Reply::Json(200, R"({"items":[{"display_name":"Nameless","type":"image"}]})")},
       3,
       "Error: Model response is missing job_type.\n"},
      {"second page fails",
       {"model", "list", "--json"},
       {Reply::Json(200, R"({"items":[)" + item("a", "A", "image") + R"(],"cursor":"n"})"),
        Reply::Json(200, "not json")},
       3,
       "Error: Failed to decode Velmora API response.\n"},
  };
  for (auto& c : cases) {
    CommandFixture g;
    g.selectWorkspace(kWorkspace);
    // Without replies nothing is registered, and the request count at the end of the loop then has
    // to be zero.
    if (!c.replies.empty()) g.transport->on("GET", kList, c.replies);
    auto r = g.execute(c.args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // In the case whose second page fails, the first page was good and still must not show:
    // nothing may be written until the paging has succeeded.
    EXPECT_EQ(r.out, "") << c.name;
    // The count also fixes when paging stops. With the cursors a, b, a the third reply is the one
    // found to repeat, so no fourth request follows.
    EXPECT_EQ(g.requests().size(), c.replies.size()) << c.name;
  }

  // A service that never stops handing out new cursors is cut off.
  CommandFixture endless;
  endless.selectWorkspace(kWorkspace);
  // Captured by reference in the handler, so it counts the requests served as well as making each
  // cursor unique.
  int pages = 0;
  // The cursors run c1, c2, c3 and so on. None repeats, so the check for repeated cursors never
  // fires and only the page limit can end the loop.
  endless.transport->on("GET", kList, [&pages](const testing::RecordedRequest&) {
    return Reply::Json(200, R"({"items":[],"cursor":"c)" + std::to_string(++pages) + "\"}");
  });
  auto cut = endless.execute({"model", "list"});
  EXPECT_EQ(cut.code, 3);
  EXPECT_EQ(cut.err, "Error: Job types API did not stop paging.\n");
  // The limit is exact: 10000 pages are fetched and the command then fails instead of showing what
  // it has.
  EXPECT_EQ(pages, 10000);

  // No workspace is selected here, and the command must notice that before it sends a request.
  CommandFixture none;
  auto r = none.execute({"model", "list"});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.starts_with("Error: No workspace selected.\n")) << r.err;
  EXPECT_EQ(none.requests().size(), 0u);
}

// The properties stand out of name order, so the table has to sort them. Between them they have a
// text and a number default, an array default, an enum, a required parameter and two names that
// get hints.
constexpr const char* kVideoSchema = R"({"type":"object","required":["prompt"],"properties":{
  "prompt":{"type":"string"},
  "mode":{"type":"string","default":"auto"},
  "steps":{"type":"integer","default":5},
  "sizes":{"type":"array","default":[1,2]},
  "aspect_ratio":{"type":"string","enum":["16:9","9:16"]},
  "medias":{"type":"array"},
  "voice_id":{"type":"string"}}})";

TEST_F(ModelTest, GetPrintsHeaderTableWithHintsAndConstraints) {
  f.transport->on("GET", "/developer/v2alpha/job_types/vid",
                  Reply::Json(200, std::string(R"({"job_type":"vid","display_name":"Vid \u001b[1m","type":"video",
                    "json_schema":)") + kVideoSchema + R"(,"rules":[
                    {"cel":"size(params.medias) == 1 && params.medias[0].role == \"image\"","message":"One image."},
                    {"cel":"params.steps <= 10","message":""}]})"));
  auto r = f.execute({"model", "get", "vid"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The control character must come out as visible text, or a name from the service could drive
  // the terminal. An enum shows its values in place of the type. The three bytes e2 80 94 are one
  // dash meaning no default, and they pad as one column: the dash and 18 spaces fill the 9 of
  // DEFAULT and the 10 of REQUIRED. A rule without a message shows its expression.
  EXPECT_EQ(r.out,
            "Vid \\x1b[1m (vid, video)\n\n"
            "PARAM         TYPE       DEFAULT  REQUIRED  CLI\n"
            "aspect_ratio  16:9,9:16  \xe2\x80\x94                  \n"
            "medias        array      \xe2\x80\x94                  use exactly one --image <path-or-id>\n"
            "mode          string     auto               \n"
            "prompt        string     \xe2\x80\x94        yes       \n"
            "sizes         array      [1,2]              \n"
            "steps         integer    5                  \n"
            "voice_id      string     \xe2\x80\x94                  use a voice id from: velmora voices list\n"
            "\nCONSTRAINTS\n"
            "- One image.\n"
            "- params.steps <= 10\n");
  EXPECT_EQ(f.unmet(), "");
}

// The CLI column appears only if some parameter has a hint; prompt has none, so the table ends at
// REQUIRED.
TEST_F(ModelTest, GetWithoutHintsHasFourColumnsAndFallsBackToParams) {
  // With json_schema null the parameters are read from params, and job_set_type fills in for the
  // absent job_type.
  f.transport->on("GET", "/developer/v2alpha/job_types/old",
                  Reply::Json(200, R"({"job_set_type":"old","display_name":"Old","type":"image","json_schema":null,
                    "params":{"properties":{"prompt":{"type":"string"}}}})"));
  auto r = f.execute({"model", "get", "old"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Old (old, image)\n\nPARAM   TYPE    DEFAULT  REQUIRED\nprompt  string  \xe2\x80\x94        \n");

  auto j = f.execute({"model", "get", "old", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // The reply has no rules member, so rules is null here, whereas an empty list in a reply stays
  // []. A parameter without a default shows null, not the dash of the table.
  EXPECT_EQ(j.out, R"({
  "display_name": "Old",
  "job_type": "old",
  "params": [
    {
      "name": "prompt",
      "type": "string",
      "default": null,
      "required": false
    }
  ],
  "rules": null,
  "type": "image"
}
)");
}

// The preset hints replace the name hints, only for their job types; JSON
// output never carries hints.
TEST_F(ModelTest, GetPresetHintsAndJSONWithoutHints) {
  const std::string schema = R"({"properties":{"preset_id":{"type":"string"},"mode_id":{"type":"string"},
    "style_id":{"type":"string"},"input_image":{"type":"object"}}})";
  // The three job types share one schema, so a difference in their hints can only come from the
  // job type.
  for (const std::string jt : {"brandloom_2_image", "text2image_mirra_v2", "other"}) {
    f.transport->on("GET", "/developer/v2alpha/job_types/" + jt,
                    Reply::Json(200, R"({"job_type":")" + jt + R"(","display_name":"M","type":"image","json_schema":)" +
                                         schema + R"(,"rules":[]})"));
  }
  auto brandloom = f.execute({"model", "get", "brandloom_2_image"});
  ASSERT_EQ(brandloom.code, 0) << brandloom.err;
  // Looks for one row instead of comparing the whole table, so the hints of the other parameters
  // are left open. The padding belongs to the match and fixes the column widths.
  EXPECT_NE(brandloom.out.find("mode_id      string  \xe2\x80\x94                  use the matching type from: "
                               "velmora preset list brandloom-v2 --json\n"),
            std::string::npos)
      << brandloom.out;
  // The line break directly after the padding shows that the CLI cell is empty: the style hint
  // belongs to the other preset family.
  EXPECT_NE(brandloom.out.find("style_id     string  \xe2\x80\x94                  \n"), std::string::npos);
  EXPECT_EQ(brandloom.out.find("CONSTRAINTS"), std::string::npos) << "an empty rule list prints nothing";

  auto mirra = f.execute({"model", "get", "text2image_mirra_v2"});
  EXPECT_NE(mirra.out.find("style_id     string  \xe2\x80\x94                  use a style id from: velmora preset "
                           "list mirra-v2\n"),
            std::string::npos)
      << mirra.out;
  // The reverse of the check above: preset_id gets no hint outside the Brandloom job types.
  EXPECT_NE(mirra.out.find("preset_id    string  \xe2\x80\x94                  \n"), std::string::npos);

  auto other = f.execute({"model", "get", "other", "--json"});
  // Searches the whole output, so a usage member on any parameter would fail it.
  EXPECT_EQ(other.out.find("usage"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("\"rules\": []"), std::string::npos) << other.out;
}

// Different failures of the service keep different exit codes: 404 gives 4 with the job type
// quoted, 401 gives 2, and a schema whose properties are an array gives 3.
TEST_F(ModelTest, GetFailures) {
  f.transport->on("GET", "/developer/v2alpha/job_types/nope", Reply::Json(404, R"({"detail":"Not found"})"));
  f.transport->on("GET", "/developer/v2alpha/job_types/gone", Reply::Json(401, R"({"detail":"expired"})"));
  f.transport->on("GET", "/developer/v2alpha/job_types/bad",
                  Reply::Json(200, R"({"job_type":"bad","type":"image","json_schema":{"properties":[]}})"));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string errPrefix;
  } cases[] = {
      {{"model", "get", "nope"}, 4, "Error: No model with job_type \"nope\".\n"},
      {{"model", "get", "gone"}, 2, "Error: Session expired.\n"},
      {{"model", "get", "bad"}, 3, "Error: "},
      {{"model", "get", "a", "b"}, 1, "Error: accepts at most 1 arg(s), received 2\n"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[2];
    // Only the start is compared. For the bad schema that is just "Error: ", which leaves the
    // wording of the decode error open.
    EXPECT_TRUE(r.err.starts_with(c.errPrefix)) << r.err;
    EXPECT_EQ(r.out, "") << c.args[2];
  }
  // The argument rule sets only a maximum, so no argument gets through and prints the help as a
  // success.
  auto help = f.execute({"model", "get"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage:\n  velmora model get <job_type>"), std::string::npos) << help.out;
  EXPECT_EQ(f.unmet(), "");
}

TEST(MediaUsageFromRules, ReadsTheImageRoleRule) {
  // Wraps one expression as a rule list; the message stays empty because only the expression
  // matters to the hint.
  auto rules = [](std::string cel) { return ContractRules(std::vector<schema::ContractRule>{{.CEL = std::move(cel)}}); };
  // Without rules, or with a rule that says nothing of a role, the hint has to offer all three
  // media flags.
  EXPECT_EQ(mediaUsageFromRules(std::nullopt), "use --image/--video/--audio");
  EXPECT_EQ(mediaUsageFromRules(rules("size(params.medias) >= 1")), "use --image/--video/--audio");
  // The count decides the wording: == 1 with the image role gives exactly one, >= 1 gives one or
  // more. exists names the flag without a count, and all reads as one or more.
  EXPECT_EQ(mediaUsageFromRules(rules(R"(size(params.medias) == 1 && params.medias[0].role == "image")")),
            "use exactly one --image <path-or-id>");
  EXPECT_EQ(mediaUsageFromRules(rules(R"(params.medias.exists(m, m.role == "image"))")), "use --image <path-or-id>");
  EXPECT_EQ(mediaUsageFromRules(rules(R"(params.medias.all(m, m.role == "image"))")), "use one or more --image");
  EXPECT_EQ(mediaUsageFromRules(rules(R"(size(params.medias) >= 1 && params.medias[0].role == "image")")),
            "use one or more --image");
  EXPECT_EQ(mediaUsageFromRules(rules(R"(params.medias[0].role == 'image')")), "use --image/--video/--audio")
      << "only the double-quoted form is recognised";
}

}  // namespace
}  // namespace velmora::cmd
