// Ad formats and ad references in process, over the in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/brandloom/test_fixture.hpp"

namespace velmora::cmd::bltest {
namespace {

constexpr const char* kStyles = "/developer/v1alpha/brandloom/image-styles";
constexpr const char* kAdRefs = "/developer/v1alpha/brandloom/ad-references";
// The get test types this identifier in upper case and relies on the lower-case spelling here for
// its stub.
constexpr const char* kRefID = "30c71a38-0000-4000-8000-000000000001";
constexpr const char* kRef2ID = "30c71a38-0000-4000-8000-000000000002";
constexpr const char* kAdJobID = "99999999-0000-4000-8000-000000000009";
constexpr const char* kAvatarID = "aaaaaaaa-0000-4000-8000-000000000001";

using AdsTest = BrandloomTest;

// The type filter is exact and case-sensitive and runs on the whole list; the
// service's media never shows.
TEST_F(AdsTest, AdFormatsListFiltersExactly) {
  // s1 and s2 differ in the case of their type, which a case-insensitive filter would mix up. The
  // media is an object, null and absent in turn, and none of it may reach the output.
  f.transport->on("GET", kStyles, Reply::Json(200, R"({"items":[
    {"id":"s1","name":"Bold","type":"headline","priority":3,"media":{"url":"https://cdn/x.png"}},
    {"id":"s2","name":"Quiet","type":"Headline","priority":-1,"media":null},
    {"id":"s3","name":"Tall","type":"story","priority":10}]})"));

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The rows also go through the aliases of the group and its parent. A filter with no match
  // leaves a bare header in the table and `[]` in JSON; the header's column widths follow the rows
  // that are shown.
  const std::vector<Case> cases = {
      {{"brandloom", "ad-formats", "list"},
       "ID  NAME   TYPE      PRIORITY\n"
       "s1  Bold   headline  3\n"
       "s2  Quiet  Headline  -1\n"
       "s3  Tall   story     10\n"},
      {{"bl", "formats", "list", "--type", "headline"}, "ID  NAME  TYPE      PRIORITY\ns1  Bold  headline  3\n"},
      {{"marketing", "ad-format", "list", "--type", "video"}, "ID  NAME  TYPE  PRIORITY\n"},
      {{"brandloom", "ad-formats", "list", "--type", "video", "--json"}, "[]\n"},
      {{"brandloom", "ad-formats", "list", "--type", "story", "--json"},
       "[\n  {\n    \"id\": \"s3\",\n    \"name\": \"Tall\",\n    \"type\": \"story\",\n    \"priority\": 10,\n"
       "    \"media\": null\n  }\n]\n"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
  // With or without a type filter, the same endpoint is asked.
  for (const auto& req : f.requests()) EXPECT_EQ(req.target, kStyles);
  EXPECT_EQ(f.unmet(), "");
}

// Left without its closing brace so that each test can append a cursor, or nothing, and then "}".
// The first item has fields the output must leave out, adapted_concept and source_url, and times
// with fractions; the second has an empty platform and no video.
const std::string kRefPage = std::string(R"({"items":[
  {"id":")") + kRefID + R"(","status":"completed","source_platform":"tiktok",
   "video_input_id":"11111111-2222-4333-8444-555555555555","video_s3_url":"https://cdn.test/v.mp4",
   "video_duration_seconds":12.5,"adapted_concept":[{"a":1}],"source_url":"https://tiktok.test/x",
   "created_at":"2024-05-01T10:00:00.750Z","updated_at":"2024-05-01T12:30:05.1+02:00"},
  {"id":")" + kRef2ID + R"(","status":"queued","source_platform":"",
   "created_at":"2024-05-02T09:00:00Z","updated_at":"2024-05-02T09:00:00Z"}],
  "has_more":false)";

// Cursor rules: a whole number prints without a point or exponent, a fraction
// as it is; no cursor, no line; --json carries the number, a zero count and
// never a line on standard error.
TEST_F(AdsTest, AdReferencesListCursorLine) {
  struct Case {
    std::string cursor;  // the reply's, as JSON; "" for none
    std::vector<std::string> extra;
    // The query expected in the request, not in the reply: size is 20 unless given, and the cursor
    // is sent on as typed, even "abc".
    std::string query;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"1700000000", {}, "size=20", "Next cursor: 1700000000\n"},
      {"12.5", {"--size", "5", "--cursor", "1699999999.5"}, "size=5&cursor=1699999999.5", "Next cursor: 12.5\n"},
      {"1e21", {"--cursor", "abc"}, "size=20&cursor=abc", "Next cursor: 1000000000000000000000\n"},
      {"", {}, "size=20", ""},
  };
  for (const auto& c : cases) {
    // Forgets the requests of the previous case, so that the count of one below concerns this case
    // alone.
    f.transport->clear_journal();
    // For the cursor 12.5 the body ends in `"has_more":false,"cursor":12.5}`; for an empty one it
    // ends in `"has_more":false}`.
    f.transport->on("GET", kAdRefs,
                    Reply::Json(200, kRefPage + (c.cursor.empty() ? "" : ",\"cursor\":" + c.cursor) + "}"));
    auto r = f.execute(words({"brandloom", "ad-references", "list"}, c.extra));
    ASSERT_EQ(r.code, 0) << r.err;
    // PLATFORM has eight letters and two spaces follow it, so "tiktok" is padded with four spaces
    // and the one-column dash with nine. The second row has a dash for both the empty platform and
    // the absent video.
    EXPECT_EQ(r.out, std::string("ID                                    STATUS     PLATFORM  VIDEO\n") + kRefID +
                         "  completed  tiktok    https://cdn.test/v.mp4\n" + kRef2ID + "  queued     " + kDash +
                         "         " + kDash + "\n");
    // The cursor line belongs to standard error, which leaves the table on standard output
    // unmixed.
    EXPECT_EQ(r.err, c.err);
    ASSERT_EQ(f.requests().size(), 1u);
    EXPECT_EQ(f.requests()[0].query, c.query);
  }

  f.transport->on("GET", kAdRefs, Reply::Json(200, kRefPage + R"(,"cursor":1700000000})"));
  auto j = f.execute({"bl", "adrefs", "list", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.err, "");
  // Compared as a whole, so key order and indentation count too. Absent fields are null, the empty
  // platform stays "", and the times lose their fractions: 10:00:00.750Z becomes 10:00:00Z.
  EXPECT_EQ(j.out, std::string(R"({
  "items": [
    {
      "id": ")") + kRefID + R"(",
      "video_input_id": "11111111-2222-4333-8444-555555555555",
      "job_id": null,
      "source_platform": "tiktok",
      "status": "completed",
      "fail_reason": null,
      "video_s3_url": "https://cdn.test/v.mp4",
      "video_thumbnail_url": null,
      "video_duration_seconds": 12.5,
      "avatar_id": null,
      "product_id": null,
      "created_at": "2024-05-01T10:00:00Z",
      "updated_at": "2024-05-01T12:30:05+02:00"
    },
    {
      "id": ")" + kRef2ID + R"(",
      "video_input_id": null,
      "job_id": null,
      "source_platform": "",
      "status": "queued",
      "fail_reason": null,
      "video_s3_url": null,
      "video_thumbnail_url": null,
      "video_duration_seconds": null,
      "avatar_id": null,
      "product_id": null,
      "created_at": "2024-05-02T09:00:00Z",
      "updated_at": "2024-05-02T09:00:00Z"
    }
  ],
  "total_count": 0,
  "cursor": 1700000000
}
)");

  // An empty page still prints a list, and no count.
  f.transport->on("GET", kAdRefs, Reply::Json(200, R"({"items":null,"has_more":true})"));
  // A null items list must become `[]`, and a reply without a cursor gives null even though
  // has_more is true.
  auto empty = f.execute({"bl", "ad-refs", "list", "--json"});
  EXPECT_EQ(empty.out, "{\n  \"items\": [],\n  \"total_count\": 0,\n  \"cursor\": null\n}\n");
  EXPECT_EQ(empty.err, "");
}

// Checks the body sent for each kind of video source, the workspace header and both forms of
// output.
TEST_F(AdsTest, AdReferencesCreate) {
  const std::string created = std::string(R"({"id":")") + kRefID +
                              R"(","status":"queued","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
  f.transport->on("POST", kAdRefs, Reply::Json(201, created));
  // Two replies for the same job, used in turn: the second case gets the type "ugc_video", the
  // third an empty one. Reordering the job cases would swap their expected types.
  f.transport->on("GET", std::string("/developer/v2alpha/jobs/") + kAdJobID,
                  std::vector<Reply>{Reply::Json(200, std::string(R"({"id":")") + kAdJobID +
                                                          R"(","job_type":"ugc_video","status":"completed"})"),
                                     Reply::Json(200, std::string(R"({"id":")") + kAdJobID +
                                                          R"(","job_type":"","status":"completed"})")});

  struct Case {
    std::vector<std::string> flags;
    std::string body;  // "" when nothing is created
  };
  const std::string upper = "11111111-2222-4333-8444-555555555555";
  // A UUID in braces is accepted and sent without them. The job rows expect "ugc_video_job" from
  // the first job reply and the fallback "video_job" from the second; optional identifiers that
  // were not given have no key in the body.
  const std::vector<Case> cases = {
      {{"--video-input", "{11111111-2222-4333-8444-555555555555}"},
       R"({"video":{"id":"11111111-2222-4333-8444-555555555555","type":"media_input"}})"},
      {{"--job", kAdJobID, "--avatar", kAvatarID, "--product", kAvatarID},
       std::string(R"({"avatar_id":")") + kAvatarID + R"(","product_id":")" + kAvatarID + R"(","video":{"id":")" +
           kAdJobID + R"(","type":"ugc_video_job"}})"},
      {{"--job", kAdJobID}, std::string(R"({"video":{"id":")") + kAdJobID + R"(","type":"video_job"}})"},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    auto r = f.execute(words({"brandloom", "ad-references", "create"}, c.flags));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kRefID) + "\n");
    auto reqs = f.requests();
    ASSERT_FALSE(reqs.empty());
    // The job cases send a GET before the POST, so the creation is the last request, not the
    // first.
    EXPECT_EQ(reqs.back().body, c.body);
    EXPECT_EQ(reqs.back().header("vl-workspace-id"), kBrandloomWorkspace);
  }
  EXPECT_EQ(f.unmet(), "");

  auto j = f.execute({"brandloom", "ad-references", "create", "--video-input", kUploadID, "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // The reply has no video_input_id, so null is printed although the flag was given: the output
  // reflects what the service returned, not what was asked. Only the start of the object is
  // compared.
  EXPECT_TRUE(j.out.starts_with("{\n  \"id\": \"" + std::string(kRefID) + "\",\n  \"video_input_id\": null,"))
      << j.out;
}

// The "exactly one" check comes before the workspace; the identifiers are
// checked after it, and nothing is created when one is bad.
TEST_F(AdsTest, AdReferencesCreateRefusals) {
  struct Case {
    // When false, the selected workspace is cleared before the command runs.
    bool workspace;
    std::vector<std::string> flags;
    int code;
    std::string err;
  };
  const std::string exactlyOne = "Error: Provide exactly one of --video-input, --job.\n";
  // Neither source and both sources fail without a workspace, which proves that check comes first.
  // A single valid source then gets as far as the missing workspace, and the last three rows, with
  // one selected, reach the identifier checks.
  const std::vector<Case> cases = {
      {false, {}, 4, exactlyOne},
      {false, {"--video-input", kUploadID, "--job", kAdJobID}, 4, exactlyOne},
      {false, {"--video-input", kUploadID}, 4,
       "Error: No workspace selected.\nHint: Run: velmora workspace set <workspace_id>\n"},
      {true, {"--video-input", "nope"}, 4, "Error: media id must be a UUID.\n"},
      {true, {"--video-input", kUploadID, "--avatar", "x"}, 4, "Error: --avatar must be a UUID.\n"},
      {true, {"--video-input", kUploadID, "--product", "x"}, 4, "Error: --product must be a UUID.\n"},
  };
  for (const auto& c : cases) {
    f.selectWorkspace(c.workspace ? kBrandloomWorkspace : "");
    auto r = f.execute(words({"brandloom", "ad-references", "create"}, c.flags));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The journal is not cleared between cases, so zero here covers all of them: no refusal sent
  // anything.
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(AdsTest, AdReferencesGet) {
  // A null platform, an absent video and an empty thumbnail are the three ways to have no value.
  // The fail reason carries an escape character to test how the table prints it.
  f.transport->on("GET", std::string(kAdRefs) + "/" + kRefID,
                  Reply::Json(200, std::string(R"({"id":")") + kRefID + R"(","status":"failed","source_platform":null,
    "job_id":"99999999-0000-4000-8000-000000000009","fail_reason":"no \u001b[1mface",
    "video_thumbnail_url":"","created_at":"2024-05-01T10:00:00.9-05:00","updated_at":"2024-05-01T10:00:00Z"})"));
  // Typed in upper case; the stub answers only if the command asks for the lower-case path.
  auto r = f.execute({"brandloom", "ad-references", "get", "30C71A38-0000-4000-8000-000000000001"});
  ASSERT_EQ(r.code, 0) << r.err;
  // All three kinds of missing value show as a dash. The escape character is printed as the
  // visible text \x1b, so it cannot style the terminal, and 10:00:00.9-05:00 is cut to 10:00:00,
  // not rounded up, with its offset kept.
  EXPECT_EQ(r.out, "FIELD            VALUE\n"
                   "ID               " + std::string(kRefID) + "\n"
                   "Status           failed\n"
                   "Source platform  " + kDash + "\n"
                   "Video input id   " + kDash + "\n"
                   "Job id           " + kAdJobID + "\n"
                   "Video URL        " + kDash + "\n"
                   "Thumbnail URL    " + kDash + "\n"
                   "Avatar id        " + kDash + "\n"
                   "Product id       " + kDash + "\n"
                   "Fail reason      no \\x1b[1mface\n"
                   "Created at       2024-05-01T10:00:00-05:00\n"
                   "Updated at       2024-05-01T10:00:00Z\n");
  EXPECT_EQ(f.unmet(), "");

  // Not a UUID: refused before anything is sent.
  f.transport->clear_journal();
  auto bad = f.execute({"brandloom", "ad-references", "get", "abc"});
  // A malformed identifier exits with 3, while a wrong number of arguments exits with 1 before the
  // command's own code runs.
  EXPECT_EQ(bad.code, 3);
  EXPECT_EQ(bad.err, "Error: invalid id: abc\n");
  auto none = f.execute({"brandloom", "ad-references", "get"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("accepts 1 arg(s), received 0"), std::string::npos) << none.err;
  // Counts from the clearing above, so it covers both refused calls.
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd::bltest
