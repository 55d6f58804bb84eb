// The brandloom commands of the real binary against the fake service: each
// family's commands with their requests and output, the waits, and what only
// a real process shows (the progress bytes on a terminal, the streams apart,
// exit codes). The finer cases are tested in process beside the commands.
#include <gtest/gtest.h>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

constexpr const char* kBrandWorkspace = "00000000-0000-4000-8000-00000000000a";
constexpr const char* kKitID = "b0000000-0000-4000-8000-000000000001";
constexpr const char* kKits = "/developer/v1alpha/brandloom/brand-kits";

// Builds one brand-kit record. The status is put inside quotes, but progress is pasted in as raw
// JSON, so callers pass the word null or a whole object.
std::string kit(const std::string& status, const std::string& progress) {
  return std::string(R"({"id":")") + kKitID + R"(","status":")" + status +
         R"(","data":{"brand_name":"Acme"},"latest_progress":)" + progress +
         R"(,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
}

// Gives each test a signed-in environment, a fake service and a temporary home of its own. The
// environment points the program at the fake service, so the routes a test registers are what its
// commands talk to.
class BrandloomE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    // Selects a workspace, without which the commands that need one would stop with an error
    // before sending anything.
    WriteFile(home / "config.json", std::string(R"({"workspace_id":")") + kBrandWorkspace + "\"}");
  }
  // With ttyStderr set, standard error is a terminal and what was written to it is read from the
  // result's tty field instead of err.
  RunResult run(std::vector<std::string> args, bool ttyStderr = false) {
    return RunVelmora(env, std::move(args), ttyStderr);
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

// A brand-kit import waited for on a terminal: two polls,
// the progress line drawn and erased, then the table on standard output.
TEST_F(BrandloomE2E, BrandKitFetchWaitsWithProgressOnATerminal) {
  fake.on("POST", kKits, Reply::Json(201, kit("queued", "null")));
  // The replies are served in turn, one for each poll: the first is still in progress and carries
  // a step, the second is completed and ends the wait.
  fake.on("GET", std::string(kKits) + "/" + kKitID,
          std::vector<Reply>{Reply::Json(200, kit("in_progress", R"({"step":"crawl","step_label":"Crawl",
            "step_index":1,"total_steps":4,"progress":0.25,"status":"in_progress","at":"2024-05-01T10:00:00Z"})")),
                             Reply::Json(200, kit("completed", "null"))});
  auto r = run({"brandloom", "brand-kits", "fetch", "--url", "https://shop.test", "--wait"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.tty;
  // The line starts with a carriage return, shows the step's name and 0.25 as 25%, and is then
  // wiped by another return and the erase-to-end-of-line sequence. The last poll has no progress,
  // so nothing more is drawn.
  EXPECT_EQ(r.tty, "\r" + std::string(kKitID) + " crawl 25%\r\x1b[K");
  EXPECT_NE(r.out.find("Brand name         Acme\n"), std::string::npos) << r.out;

  auto reqs = fake.requests();
  // One request creates the import and two poll it.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, R"({"source":"url","url":"https://shop.test"})");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
}

// The paging line goes to standard error, the table to standard output; a
// time-out exits 3 after its one poll, with nothing drawn off a terminal.
TEST_F(BrandloomE2E, StreamsAndExitCodes) {
  fake.on("GET", "/developer/v1alpha/brandloom/hooks",
          Reply::Json(200, R"({"items":[{"id":"h1","type":"hook","name":"Sale","prompt":"Big sale","is_pinned":false,
            "source":"custom"}],"has_more":true,"cursor":1714557600})"));
  auto hooks = run({"bl", "hooks", "list", "--search", "sale"});
  ASSERT_EQ(hooks.exit_code, 0) << hooks.err;
  // The gap after the type is the empty PINNED column: the hook is not pinned, so the cell stays
  // blank but keeps its width.
  EXPECT_EQ(hooks.out, "ID  NAME  SOURCE  TYPE  PINNED  PROMPT\nh1  Sale  custom  hook          Big sale\n");
  EXPECT_EQ(hooks.err, "Next cursor: 1714557600\n");
  // The type is added by the command itself and 20 is the default page size. Neither was given on
  // the command line.
  EXPECT_EQ(fake.requests()[0].query, "type=hook&size=20&search=sale");

  fake.on("POST", "/developer/v1alpha/brandloom/products",
          Reply::Json(201, R"({"id":"c0000000-0000-4000-8000-000000000001","type":"web","status":"queued",
            "is_pinned":false,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})"));
  fake.on("GET", "/developer/v1alpha/brandloom/products/c0000000-0000-4000-8000-000000000001",
          Reply::Json(200, R"({"id":"c0000000-0000-4000-8000-000000000001","type":"web","status":"queued",
            "is_pinned":false,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})"));
  // A time-out of zero still allows one poll, so an import that had already finished could be
  // reported. This one stays queued and the command gives up.
  auto stuck = run({"brandloom", "webproducts", "fetch", "--url", "https://site.test", "--wait", "--timeout", "0"});
  EXPECT_EQ(stuck.exit_code, 3);
  EXPECT_EQ(stuck.out, "");
  EXPECT_EQ(stuck.err, "Error: Timeout after 0s.\n");
  // The count runs on from the start of the test: one list request, one create and one poll.
  EXPECT_EQ(fake.request_count(), 3u);

  auto refused = run({"brandloom", "ad-references", "create"});
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_EQ(refused.err, "Error: Provide exactly one of --video-input, --job.\n");
  // Still three, so the faulty command was refused without a request, with exit code 4 rather than
  // the 3 of a time-out.
  EXPECT_EQ(fake.request_count(), 3u);
}

// ---------------------------------------------------------------------------
// One table per command family: each call of the program with the requests
// it must make and what it prints. Routes answer by what was asked for, so
// a table reads in any order.

constexpr const char* kUploadID = "11111111-2222-4333-8444-555555555555";
constexpr const char* kAvatarID = "a0000000-0000-4000-8000-000000000001";
// The UTF-8 bytes of the dash that tables print where a value is missing or empty.
const std::string kEmDash = "\xe2\x80\x94";

// One run of the program and all that is expected of it. Fields left out mean a successful run
// with a workspace selected and nothing on standard error.
struct FetchCall {
  std::vector<std::string> args;
  std::vector<std::string> requests;  // "METHOD target", then " body" when there is one
  std::string out;
  std::string err;
  int code = 0;
  bool workspace = true;  // false: no workspace selected
};

// Adds the table runner that the family tests share. A row is compared in full, so any output or
// request that it does not list is a failure.
class BrandloomFamilies : public BrandloomE2E {
 protected:
  void check(const std::vector<FetchCall>& calls) {
    for (const auto& c : calls) {
      std::string line;
      // Joins the arguments into one line, so that a failure names the command it belongs to.
      for (const auto& a : c.args) line += a + " ";
      SCOPED_TRACE(line);
      // Forgets the requests of the previous row but keeps the routes, which is why a test can
      // register them once for its whole table.
      fake.clear_journal();
      // A copy, so that taking the workspace away from one row does not take it from the rows
      // after it.
      auto callEnv = env;
      // Points the program at a configuration file that does not exist. Rows use this to show
      // which check comes first: an argument error reported here was found before the workspace
      // was looked for.
      if (!c.workspace) callEnv["VELMORA_CONFIG_PATH"] = home / "none.json";
      auto r = RunVelmora(callEnv, c.args);
      EXPECT_EQ(r.exit_code, c.code) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      std::vector<std::string> sent;
      // The target includes the query string, so default parameters such as size=20 show up in the
      // expected text. A body follows after one space, and a request without one leaves no
      // trailing space.
      for (const auto& q : fake.requests()) sent.push_back(q.method + " " + q.target + (q.body.empty() ? "" : " " + q.body));
      // Compares number and order as well as content, so one poll too many fails the row.
      EXPECT_EQ(sent, c.requests);
    }
  }
};

TEST_F(BrandloomFamilies, AdFormats) {
  fake.on("GET", "/developer/v1alpha/brandloom/image-styles", Reply::Json(200, R"({"items":[
    {"id":"s1","name":"Bold","type":"headline","priority":3,"media":{"url":"https://cdn.test/x.png"}},
    {"id":"s2","name":"Quiet","type":"Headline","priority":-1}]})"));
  const std::string get = "GET /developer/v1alpha/brandloom/image-styles";
  // All three calls send the same request without a type, so the program itself does the
  // filtering, and it minds the case: headline keeps s1 and Headline keeps s2. A type that nothing
  // matches gives an empty array, not an error.
  check({
      {{"bl", "ad-formats", "list", "--type", "headline"}, {get}, "ID  NAME  TYPE      PRIORITY\ns1  Bold  headline  3\n"},
      {{"brandloom", "ad-formats", "list", "--type", "Headline", "--json"},
       {get},
       "[\n  {\n    \"id\": \"s2\",\n    \"name\": \"Quiet\",\n    \"type\": \"Headline\",\n    \"priority\": -1,\n"
       "    \"media\": null\n  }\n]\n"},
      {{"brandloom", "ad-formats", "list", "--type", "story", "--json"}, {get}, "[]\n"},
  });
}

// The cursor line: a whole number without point or exponent, a fraction as
// it is, none without a cursor; --json carries a zero count and writes
// nothing on standard error.
TEST_F(BrandloomFamilies, AdReferences) {
  constexpr const char* kRefID = "30c71a38-0000-4000-8000-000000000001";
  constexpr const char* kJobID = "99999999-0000-4000-8000-000000000009";
  const std::string refs = "/developer/v1alpha/brandloom/ad-references";
  // The two times are written differently on purpose: in the output the half second is dropped,
  // while the +02:00 offset stays as it is and is not converted to UTC.
  const std::string ref = std::string(R"({"id":")") + kRefID + R"(","status":"completed","source_platform":"tiktok",
    "video_s3_url":"https://cdn.test/v.mp4","created_at":"2024-05-01T10:00:00.5Z","updated_at":"2024-05-01T12:00:00+02:00"})";
  // The record is captured by value because the fake service belongs to the fixture and outlives
  // the locals of this test.
  fake.on("GET", refs, [ref](const RecordedRequest& q) {
    // Each query gets its own cursor: the default page a whole number, the second page 12.5, and
    // any other query none. That lets the rows below tell the three forms of the cursor line
    // apart.
    std::string cursor = q.query == "size=20"                    ? R"(,"cursor":1700000000)"
                         : q.query == "size=5&cursor=1700000000" ? R"(,"cursor":12.5)"
                                                                 : "";
    return Reply::Json(200, R"({"items":[)" + ref + R"(],"has_more":false)" + cursor + "}");
  });
  fake.on("POST", refs, Reply::Json(201, ref));
  fake.on("GET", refs + "/" + kRefID, Reply::Json(200, ref));
  // Lets the create command look up the job's type. The ugc_video given here has to come back as
  // ugc_video_job in the request that follows.
  fake.on("GET", std::string("/developer/v2alpha/jobs/") + kJobID,
          Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","job_type":"ugc_video","status":"completed"})"));

  const std::string table = std::string("ID                                    STATUS     PLATFORM  VIDEO\n") + kRefID +
                            "  completed  tiktok    https://cdn.test/v.mp4\n";
  // An uploaded video is sent straight away as media_input, but a job costs a lookup first, so
  // that row expects two requests. Giving both is refused before the workspace check, as the row
  // without a workspace shows. With --json, fields missing from the reply are written as null.
  check({
      {{"brandloom", "ad-references", "list"}, {"GET " + refs + "?size=20"}, table, "Next cursor: 1700000000\n"},
      {{"brandloom", "ad-references", "list", "--size", "5", "--cursor", "1700000000"},
       {"GET " + refs + "?size=5&cursor=1700000000"},
       table,
       "Next cursor: 12.5\n"},
      {{"brandloom", "ad-references", "list", "--cursor", "12.5"}, {"GET " + refs + "?size=20&cursor=12.5"}, table, ""},
      {{"brandloom", "ad-references", "list", "--json"},
       {"GET " + refs + "?size=20"},
       std::string("{\n  \"items\": [\n    {\n      \"id\": \"") + kRefID +
           "\",\n      \"video_input_id\": null,\n      \"job_id\": null,\n      \"source_platform\": \"tiktok\",\n"
           "      \"status\": \"completed\",\n      \"fail_reason\": null,\n"
           "      \"video_s3_url\": \"https://cdn.test/v.mp4\",\n      \"video_thumbnail_url\": null,\n"
           "      \"video_duration_seconds\": null,\n      \"avatar_id\": null,\n      \"product_id\": null,\n"
           "      \"created_at\": \"2024-05-01T10:00:00Z\",\n      \"updated_at\": \"2024-05-01T12:00:00+02:00\"\n"
           "    }\n  ],\n  \"total_count\": 0,\n  \"cursor\": 1700000000\n}\n"},
      {{"brandloom", "ad-references", "create", "--video-input", kUploadID, "--avatar", kAvatarID},
       {"POST " + refs + R"( {"avatar_id":")" + kAvatarID + R"(","video":{"id":")" + kUploadID +
        R"(","type":"media_input"}})"},
       std::string(kRefID) + "\n"},
      {{"brandloom", "ad-references", "create", "--job", kJobID},
       {std::string("GET /developer/v2alpha/jobs/") + kJobID,
        "POST " + refs + R"( {"video":{"id":")" + kJobID + R"(","type":"ugc_video_job"}})"},
       std::string(kRefID) + "\n"},
      {{"brandloom", "ad-references", "create", "--video-input", kUploadID, "--job", kJobID},
       {},
       "",
       "Error: Provide exactly one of --video-input, --job.\n",
       4,
       false},
      {{"brandloom", "ad-references", "get", kRefID},
       {"GET " + refs + "/" + kRefID},
       "FIELD            VALUE\n"
       "ID               " + std::string(kRefID) + "\n"
       "Status           completed\n"
       "Source platform  tiktok\n"
       "Video input id   " + kEmDash + "\n"
       "Job id           " + kEmDash + "\n"
       "Video URL        https://cdn.test/v.mp4\n"
       "Thumbnail URL    " + kEmDash + "\n"
       "Avatar id        " + kEmDash + "\n"
       "Product id       " + kEmDash + "\n"
       "Fail reason      " + kEmDash + "\n"
       "Created at       2024-05-01T10:00:00Z\n"
       "Updated at       2024-05-01T12:00:00+02:00\n"},
  });
}

// Fetching waits to "completed" (the table) and to "failed" (an error, or
// the record and success with --json).
TEST_F(BrandloomFamilies, BrandKits) {
  // A second identifier, so that the polling route can tell the failing import from the one that
  // succeeds.
  const std::string failedID = "b0000000-0000-4000-8000-000000000002";
  const std::string failed = R"({"id":")" + failedID + R"(","status":"failed","scrap_url":"https://down.test",
    "data":{},"error":"site down","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:01:00Z"})";
  fake.on("GET", kKits, Reply::Json(200, R"({"items":[)" + kit("completed", "null") + R"(],"cursor":1714557600})"));
  // The address in the request body decides the outcome: down.test gets the failed record and
  // anything else a queued one. The copies keep the handler independent of the test's locals.
  fake.on("POST", kKits, [=](const RecordedRequest& q) {
    return Reply::Json(201, q.body.find("down.test") != std::string::npos ? failed : kit("queued", "null"));
  });
  fake.on("GET", std::string(kKits) + "/" + kKitID, Reply::Json(200, kit("completed", "null")));
  fake.on("GET", std::string(kKits) + "/" + failedID, Reply::Json(200, failed));

  // Both bodies begin with a space because they are appended to the method and path, in the form
  // that check builds.
  const std::string okBody = R"( {"source":"url","url":"https://shop.test"})";
  const std::string downBody = R"( {"source":"url","url":"https://down.test"})";
  const std::string getOK = "GET " + std::string(kKits) + "/" + kKitID;
  const std::string getDown = "GET " + std::string(kKits) + "/" + failedID;
  // Shared by the get command and the finished wait, which must print the same table. The record
  // holds a brand name and no other brand data, so the remaining cells show the dash, and times
  // are cut to the minute.
  const std::string table = "FIELD              VALUE\n"
                            "ID                 " + std::string(kKitID) + "\n"
                            "Status             completed\n"
                            "Source URL         " + kEmDash + "\n"
                            "Screenshot URL     " + kEmDash + "\n"
                            "Brand name         Acme\n"
                            "Logo               " + kEmDash + "\n"
                            "Tagline            " + kEmDash + "\n"
                            "Business overview  " + kEmDash + "\n"
                            "Industry           " + kEmDash + "\n"
                            "Created at         2024-05-01 10:00\n"
                            "Updated at         2024-05-01 10:00\n"
                            "Latest progress    " + kEmDash + "\n";
  // Without --wait the command prints the new identifier and does not poll. With it, the record is
  // fetched once even where the create reply already says failed. The same failure exits 3 as a
  // table but 0 with --json, where the record itself carries the error.
  check({
      {{"brandloom", "brand-kits", "list"},
       {"GET " + std::string(kKits) + "?size=20"},
       "ID                                    STATUS     BRAND NAME  SOURCE URL  CREATED AT\n" + std::string(kKitID) +
           "  completed  Acme        " + kEmDash + "           2024-05-01 10:00\n",
       "Next cursor: 1714557600\n"},
      {{"brandloom", "brand-kits", "get", kKitID}, {getOK}, table},
      {{"brandloom", "brand-kits", "fetch", "--url", "https://shop.test"},
       {"POST " + std::string(kKits) + okBody},
       std::string(kKitID) + "\n"},
      {{"brandloom", "brand-kits", "fetch", "--url", "https://shop.test", "--wait"},
       {"POST " + std::string(kKits) + okBody, getOK},
       table},
      {{"brandloom", "brand-kits", "fetch", "--url", "https://down.test", "--wait"},
       {"POST " + std::string(kKits) + downBody, getDown},
       "",
       "Error: Brand kit fetch failed: site down\n",
       3},
      {{"brandloom", "brand-kits", "fetch", "--url", "https://down.test", "--wait", "--json"},
       {"POST " + std::string(kKits) + downBody, getDown},
       "{\n  \"id\": \"" + failedID +
           "\",\n  \"status\": \"failed\",\n  \"scrap_url\": \"https://down.test\",\n  \"screenshot_url\": null,\n"
           "  \"data\": {\n    \"brand_name\": \"\",\n    \"website_url\": \"\",\n    \"logo\": \"\",\n"
           "    \"business_overview\": \"\",\n    \"tagline\": \"\",\n    \"industry\": \"\"\n  },\n"
           "  \"error\": \"site down\",\n  \"latest_progress\": null,\n  \"job_set_id\": null,\n"
           "  \"created_at\": \"2024-05-01T10:00:00Z\",\n  \"updated_at\": \"2024-05-01T10:01:00Z\"\n}\n"},
      {{"brandloom", "brand-kits", "fetch"}, {}, "", "Error: Flag --url is required.\n", 4, false},
  });
}

TEST_F(BrandloomFamilies, Avatars) {
  const std::string avatars = "/developer/v1alpha/brandloom/avatars";
  // The empty gender is printed as a dash. The reply has a cursor too, yet the row expects nothing
  // on standard error: this list prints no cursor line.
  fake.on("GET", avatars, Reply::Json(200, std::string(R"({"items":[{"id":")") + kAvatarID +
                                               R"(","name":"Demo","type":"custom","gender":""}],"has_more":true,"cursor":5})"));
  // The service answers with an array even for a single avatar, and the command prints the
  // identifier found in it.
  fake.on("POST", avatars, Reply::Json(201, std::string(R"([{"id":")") + kAvatarID +
                                                R"(","name":"Demo","type":"custom","is_pinned":true}])"));
  // The last row has no workspace, yet the complaint is about the media identifier, so that is
  // checked first.
  check({
      {{"brandloom", "avatars", "list", "--size", "50"},
       {"GET " + avatars + "?size=50"},
       "ID                                    NAME  TYPE    GENDER\n" + std::string(kAvatarID) + "  Demo  custom  " +
           kEmDash + "\n"},
      {{"brandloom", "avatars", "create", "--name", "Demo", "--image", kUploadID, "--pinned"},
       {"POST " + avatars + R"( {"avatars":[{"image_references":[{"id":")" + kUploadID +
        R"(","type":"media_input"}],"is_pinned":true,"name":"Demo"}]})"},
       std::string(kAvatarID) + "\n"},
      {{"brandloom", "avatars", "create", "--name", "Demo", "--image", "nope"}, {}, "", "Error: media id must be a UUID.\n",
       4, false},
  });
}

// The workspace is checked before the cursor is.
TEST_F(BrandloomFamilies, HooksAndSettings) {
  const std::string hooks = "/developer/v1alpha/brandloom/hooks";
  // Hooks and settings share this path and differ in the type parameter, so one handler answers
  // for both.
  fake.on("GET", hooks, [](const RecordedRequest& q) {
    const bool setting = q.query.starts_with("type=setting");
    // The prompt has stray spaces, a line break and a tab to show the difference between the
    // outputs: the table squeezes them into Big sale, while --json keeps them untouched.
    return Reply::Json(200, std::string(R"({"items":[{"id":"i1","type":")") + (setting ? "setting" : "hook") +
                                R"(","name":"Sale","prompt":"  Big\n\tsale ","is_pinned":true,"source":""}],
      "has_more":true,"cursor":12.75})");
  });
  const std::string noWorkspace = "Error: No workspace selected.\nHint: Run: velmora workspace set <workspace_id>\n";
  // The space in the search text travels as a plus sign, and the check mark in the PINNED column
  // takes three bytes but counts as one character of width. The two abc rows differ in the
  // workspace: without one the cursor is not complained about.
  check({
      {{"brandloom", "settings", "list", "--size", "5", "--cursor", "12.5", "--search", "old office"},
       {"GET " + hooks + "?type=setting&size=5&cursor=12.5&search=old+office"},
       "ID  NAME  SOURCE  TYPE     PINNED  PROMPT\ni1  Sale  " + kEmDash + "       setting  \xe2\x9c\x93       Big sale\n",
       "Next cursor: 12.75\n"},
      {{"brandloom", "hooks", "list", "--json"},
       {"GET " + hooks + "?type=hook&size=20"},
       "{\n  \"cursor\": 12.75,\n  \"has_more\": true,\n  \"items\": [\n    {\n      \"id\": \"i1\",\n"
       "      \"type\": \"hook\",\n      \"name\": \"Sale\",\n      \"prompt\": \"  Big\\n\\tsale \",\n"
       "      \"job_id\": null,\n      \"job_status\": null,\n      \"is_pinned\": true,\n"
       "      \"thumbnail_url\": null,\n      \"video_url\": null,\n      \"source\": \"\"\n    }\n  ]\n}\n"},
      {{"brandloom", "hooks", "list", "--cursor", "abc"}, {}, "", noWorkspace, 4, false},
      {{"brandloom", "settings", "list", "--cursor", "abc"}, {}, "", "Error: Invalid cursor.\n", 4},
  });
}

// Imports wait to "completed" (the id) and to "failed" (an error, or the
// record and success with --json); each list keeps its own type.
class BrandloomImports : public BrandloomFamilies {
 protected:
  static constexpr const char* kProducts = "/developer/v1alpha/brandloom/products";
  static constexpr const char* kDoneID = "c0000000-0000-4000-8000-000000000001";
  static constexpr const char* kFailedID = "c0000000-0000-4000-8000-000000000002";

  // Builds one product record. The extra text is pasted in right after the status, so it must
  // begin with a comma, as in ,"title":"Sneaker", or be empty.
  static std::string product(const std::string& id, const std::string& type, const std::string& status,
                             const std::string& extra = "") {
    return R"({"id":")" + id + R"(","type":")" + type + R"(","status":")" + status + "\"" + extra +
           R"(,"is_pinned":false,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
  }

  void SetUp() override {
    // The base set-up comes first, as it builds the environment and selects the workspace that the
    // commands run with.
    BrandloomFamilies::SetUp();
    // One reply holds a physical product and a web one, so the program has to pick by type: each
    // list command is expected to print its own row and leave out the other.
    fake.on("GET", kProducts,
            Reply::Json(200, R"({"items":[)" +
                                 product(kDoneID, "physical", "completed",
                                         R"(,"title":"Sneaker","source_url_domain":"shop.test")") +
                                 "," + product(kFailedID, "web", "in_progress", R"(,"source_url":"https://site.test")") +
                                 R"(],"has_more":true,"cursor":9})"));
    // A URL with "bad" in it starts an import that fails.
    fake.on("POST", kProducts, [](const RecordedRequest& q) {
      const bool bad = q.body.find("bad") != std::string::npos;
      // The create reply is queued for both outcomes, so a waiting command must poll the returned
      // identifier to learn how the import ended.
      return Reply::Json(201, product(bad ? kFailedID : kDoneID, "physical", "queued"));
    });
    fake.on("GET", std::string(kProducts) + "/" + kDoneID,
            Reply::Json(200, product(kDoneID, "physical", "completed")));
    fake.on("GET", std::string(kProducts) + "/" + kFailedID,
            Reply::Json(200, product(kFailedID, "physical", "failed", R"(,"fail_reason":"sold out")")));
  }

  // Gives the three waiting imports that both groups share: one that succeeds, one that fails, and
  // the failure again with --json. Group and source are set by the caller, and so is the JSON
  // text, because the two groups print different fields.
  std::vector<FetchCall> fetches(const std::string& group, const std::string& source, const std::string& json) {
    // Stops in the middle of the body, just after the quote that opens the address. Each row adds
    // its address and the closing quote and brace.
    const std::string post = std::string("POST ") + kProducts + R"( {"source":")" + source + R"(","url":")";
    const std::string get = std::string("GET ") + kProducts + "/";
    return {
        {{"brandloom", group, "fetch", "--url", "https://x.test/ok", "--wait"},
         {post + R"(https://x.test/ok"})", get + kDoneID},
         std::string(kDoneID) + "\n"},
        {{"brandloom", group, "fetch", "--url", "https://x.test/bad", "--wait"},
         {post + R"(https://x.test/bad"})", get + kFailedID},
         "",
         "Error: Fetch failed: sold out.\n",
         3},
        {{"brandloom", group, "fetch", "--url", "https://x.test/bad", "--wait", "--json"},
         {post + R"(https://x.test/bad"})", get + kFailedID},
         json},
    };
  }
};

TEST_F(BrandloomImports, Products) {
  // The record has no title, domain or media, and the JSON shows them as empty strings and an
  // empty array rather than null.
  auto calls = fetches("products", "product_url",
                       "{\n  \"id\": \"" + std::string(kFailedID) +
                           "\",\n  \"title\": \"\",\n  \"status\": \"failed\",\n  \"scrape_url_domain\": \"\",\n"
                           "  \"fail_reason\": \"sold out\",\n  \"medias\": []\n}\n");
  // The group's own rows go in front of the shared ones. The order has no effect on the outcome,
  // since the journal is cleared for each row and the routes answer by request. The --offset row
  // has no workspace, so the flag is refused before that check.
  calls.insert(calls.begin(),
               {
                   {{"brandloom", "products", "list"},
                    {std::string("GET ") + kProducts + "?size=20"},
                    "ID                                    TITLE    STATUS     DOMAIN\n" + std::string(kDoneID) +
                        "  Sneaker  completed  shop.test\n"},
                   {{"brandloom", "products", "create", "--title", "Sneaker", "--image", kUploadID},
                    {std::string("POST ") + kProducts + R"( {"image_references":[{"id":")" + kUploadID +
                     R"(","type":"media_input"}],"source":"media","title":"Sneaker"})"},
                    std::string(kDoneID) + "\n"},
                   {{"brandloom", "products", "list", "--offset", "1"},
                    {},
                    "",
                    "Error: --offset is not supported by the current SDK products list spec; use --limit for the "
                    "first page.\n",
                    4,
                    false},
               });
  check(calls);
}

TEST_F(BrandloomImports, Webproducts) {
  // Same path and same replies as for products, but the request names web_url as its source and
  // the JSON has an address and an icon in place of the domain.
  auto calls = fetches("webproducts", "web_url",
                       "{\n  \"id\": \"" + std::string(kFailedID) +
                           "\",\n  \"title\": \"\",\n  \"status\": \"failed\",\n  \"url\": \"\",\n"
                           "  \"fail_reason\": \"sold out\",\n  \"favicon_url\": \"\",\n  \"medias\": []\n}\n");
  // The limit of 50 goes out as size=50. The web entry has no title, so the table shows a dash,
  // and the Sneaker from the same reply must not appear. Create prints the new identifier without
  // polling, though the product is still queued.
  calls.insert(calls.begin(),
               {
                   {{"brandloom", "webproducts", "list", "--limit", "50"},
                    {std::string("GET ") + kProducts + "?size=50"},
                    "ID                                    TITLE  STATUS       URL\n" + std::string(kFailedID) + "  " +
                        kEmDash + "      in_progress  https://site.test\n"},
                   {{"brandloom", "webproducts", "create", "--url", "https://x.test/ok", "--title", "Landing"},
                    {std::string("POST ") + kProducts + R"( {"source":"web_url","title":"Landing","url":"https://x.test/ok"})"},
                    std::string(kDoneID) + "\n"},
                   {{"brandloom", "webproducts", "create", "--title", "Landing"},
                    {},
                    "",
                    "Error: --url is required by the current SDK web product create spec.\n",
                    4,
                    false},
               });
  check(calls);
}

}  // namespace
}  // namespace velmora::testsupport
