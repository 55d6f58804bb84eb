// The website commands in process, over the in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kOtherWorkspace;
using testing::kSite;
// The status case types the id this way and still expects the request at kSitePath, which is built
// from kSite, so the spelling typed by the user must not reach the URL.
constexpr const char* kSiteUpper = "6B1C0E0A-1111-4222-8333-944445555666";
const std::string kSitePath = std::string("/developer/v1alpha/websites/") + kSite;

class WebsiteTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with this workspace
  // selected. The request checks compare the vl-workspace-id header with it.
  WebsiteTest() { f.selectWorkspace(kOtherWorkspace); }

  // The body of the only request, parsed.
  json::Value onlyBody() {
    // The checks here are EXPECT, not ASSERT, because ASSERT can only be used in a function
    // returning void. A failed count is therefore recorded and the code goes on, which is why the
    // empty case needs its own return before reqs[0].
    auto reqs = f.requests();
    EXPECT_EQ(reqs.size(), 1u);
    if (reqs.empty()) return {};
    auto v = json::Parse(reqs[0].body);
    EXPECT_TRUE(v.has_value()) << reqs[0].body;
    // A body that does not parse becomes a default value, so the caller's comparison still runs
    // after the failure is recorded.
    return v.value_or(json::Value());
  }

  CommandFixture f;
};

// Calls value() without a check, so the text must be valid JSON. onlyBody records an expectation
// failure for a bad body instead.
json::Value parse(std::string_view text) { return json::Parse(text).value(); }

// Every command: its request, its table and its --json output.
TEST_F(WebsiteTest, EachCommandsRequestAndOutput) {
  // path serves twice: the reply is registered under it and the request's target must equal it.
  // table is the whole of standard output, compared byte for byte with its column padding and
  // trailing spaces.
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    std::string reply;
    std::optional<std::string> body;  // nullopt: no body
    std::string table;
  };
  // The second link differs from the one the contest case sends (status/1 here, status/1,2 there),
  // so the expected table can only come from the reply. The upper-case ids must be printed in
  // lower case.
  const std::string contestReply = R"({"submission_id":"AAAAAAAA-0000-4000-8000-000000000001",
      "contest_id":"BBBBBBBB-0000-4000-8000-000000000002","website_id":"6B1C0E0A-1111-4222-8333-944445555666",
      "urls":["https://youtu.be/a","https://x.com/b/status/1"]})";
  // A false flag and an absent text both give an empty cell: the status reply has
  // submitted_to_contest false and no marketplace_url or error, so its row is blank after the
  // check mark. An empty deploy status, by contrast, prints a placeholder. In the contest case the
  // link of two spaces is dropped, the first one is trimmed, and the comma in status/1,2 does not
  // split it into two links.
  const std::vector<Case> cases = {
      {{"website", "list"},
       "GET",
       "/developer/v1alpha/websites",
       R"({"websites":[{"website_id":"6B1C0E0A-1111-4222-8333-944445555666","name":"Shop","slug":"shop",
           "url":"https://shop.example.test","production_deployed":true,"type":"app"},
          {"website_id":"00000000-0000-4000-8000-00000000000a","name":"Draft","production_deployed":false}]})",
       std::nullopt,
       "WEBSITE ID                            NAME   SLUG  URL                        PROD\n"
       "6b1c0e0a-1111-4222-8333-944445555666  Shop   shop  https://shop.example.test  \xe2\x9c\x93\n"
       "00000000-0000-4000-8000-00000000000a  Draft                                   \n"},
      {{"websites", "categories"},
       "GET",
       "/developer/v1alpha/website-categories",
       R"({"categories":[{"slug":"cinematic","label":"Cinematic","description":"Films","position":1},
          {"slug":"other","label":"Other"}]})",
       std::nullopt,
       "SLUG       LABEL      DESCRIPTION\n"
       "cinematic  Cinematic  Films\n"
       "other      Other      \n"},
      {{"website", "status", kSiteUpper},
       "GET",
       kSitePath,
       R"({"production":{"status":"live","url":"https://shop.example.test"},"listed_in_community":true,
           "submitted_to_contest":false,"slug":"shop"})",
       std::nullopt,
       "STATUS  URL                        ON FEED  LISTING  IN CONTEST  ERROR\n"
       "live    https://shop.example.test  \xe2\x9c\x93                             \n"},
      {{"website", "deploy", kSite, "--env", "preview"},
       "POST",
       kSitePath + "/deploy",
       R"({"status":"","url":"https://shop.example.test","error":"build failed"})",
       "{}",
       "STATUS  URL                        ERROR\n"
       "\xe2\x80\x94       https://shop.example.test  build failed\n"},
      {{"website", "rename", kSite, "--subdomain", " New-Shop "},
       "POST",
       kSitePath + "/rename",
       R"({"old_slug":"shop","slug":"new-shop","url":"https://new-shop.example.test"})",
       R"({"new_slug":"new-shop"})",
       "Renamed shop \xe2\x86\x92 new-shop \xe2\x80\x94 the old URL no longer works.\n"
       "SLUG      OLD SLUG  URL\n"
       "new-shop  shop      https://new-shop.example.test\n"},
      // Unicode white space goes, every letter is lower-cased.
      {{"website", "rename", kSite, "--subdomain", "\xe3\x80\x80M\xc3\x9cNCHEN\xc2\xa0"},
       "POST",
       kSitePath + "/rename",
       R"({"old_slug":"shop","slug":"new-shop","url":"https://new-shop.example.test"})",
       "{\"new_slug\":\"m\xc3\xbcnchen\"}",
       "Renamed shop \xe2\x86\x92 new-shop \xe2\x80\x94 the old URL no longer works.\n"
       "SLUG      OLD SLUG  URL\n"
       "new-shop  shop      https://new-shop.example.test\n"},
      {{"website", "publish", kSite},
       "POST",
       kSitePath + "/publish",
       R"({"status":"listed","url":"https://shop.example.test","listed_in_community":true,
           "marketplace_url":"https://market.example.test/shop"})",
       "{}",
       "STATUS  URL                        ON FEED  LISTING                           ERROR\n"
       "listed  https://shop.example.test  \xe2\x9c\x93        https://market.example.test/shop  \n"},
      {{"website", "contest", kSite, "--url", " https://youtu.be/a ", "--url", "  ", "--url",
        "https://x.com/b/status/1,2"},
       "POST",
       kSitePath + "/contest",
       contestReply,
       R"({"urls":["https://youtu.be/a","https://x.com/b/status/1,2"]})",
       "SUBMISSION ID                         CONTEST ID                            WEBSITE ID                        "
       "    URLS\n"
       "aaaaaaaa-0000-4000-8000-000000000001  bbbbbbbb-0000-4000-8000-000000000002  "
       "6b1c0e0a-1111-4222-8333-944445555666  https://youtu.be/a, https://x.com/b/status/1\n"},
      {{"website", "repo-access", kSite},
       "POST",
       kSitePath + "/repo-access",
       R"({"repo_url":"https://git.example.test/shop.git","branch":"main","slug":"shop","token":"scoped-tok",
           "username":"x-token"})",
       std::nullopt,
       "REPO URL                           BRANCH  SLUG  TOKEN\n"
       "https://git.example.test/shop.git  main    shop  scoped-tok\n"},
  };
  for (const auto& c : cases) {
    // Names the subcommand in each failure message. The two rename cases share a name, so tell
    // them apart by the values printed.
    SCOPED_TRACE(c.args[1]);
    // Each pass runs its command twice, so the journal still holds the previous case's requests.
    // Without clearing it the count of one below would fail from the second case on.
    f.transport->clear_journal();
    // Registered once per case, and it answers both the plain run and the --json run.
    f.transport->on(c.method, c.path, Reply::Json(200, c.reply));
    auto r = f.execute(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.table);
    auto reqs = f.requests();
    // Must stop the test on failure, since the lines below index reqs[0].
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, c.path);
    EXPECT_EQ(reqs[0].header("vl-workspace-id").value_or(""), kOtherWorkspace);
    // Bodies are compared as parsed values, so spacing and member order do not matter. An empty
    // object and no body are different results: deploy and publish must send {}, while
    // repo-access, also a POST, must send nothing.
    if (c.body) {
      EXPECT_EQ(parse(reqs[0].body), parse(*c.body)) << reqs[0].body;
    } else {
      EXPECT_EQ(reqs[0].body, "");
    }
    // Only the deploy case passes the deprecated --env. The flag changes neither the exit code nor
    // the body, and its notice goes to standard error, so standard output stays exactly the table.
    if (c.args[1] == "deploy") {
      EXPECT_EQ(r.err, "Flag --env has been deprecated, the preview stage was removed; every deploy ships the live "
                       "site\n");
    } else {
      EXPECT_EQ(r.err, "");
    }

    // --json prints the service's record (repo-access with its username).
    auto args = c.args;
    // args is a copy because the cases are const. The flag goes last, after the command's own
    // arguments.
    args.push_back("--json");
    auto j = f.execute(args);
    ASSERT_EQ(j.code, 0) << j.err;
    auto printed = json::Parse(j.out);
    ASSERT_TRUE(printed.has_value()) << j.out;
    EXPECT_TRUE(j.out.ends_with("}\n")) << j.out;
    // The table for repo-access has no username column, so the JSON output is where that member
    // can be checked.
    if (c.args[1] == "repo-access") {
      EXPECT_EQ(printed->find("username")->str(), "x-token");
    }
    // The sentence about the old URL belongs to the table form; printed here it would break the
    // JSON for a program reading it.
    if (c.args[1] == "rename") {
      EXPECT_EQ(j.out.find("Renamed"), std::string::npos);
    }
  }
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(WebsiteTest, MissingIdPrintsHelpAndLoadsNothing) {
  // A configuration that cannot be read would fail any command that loads it.
  testsupport::WriteFile(f.configPath(), "{not json");
  // Required flags are still the framework's to check, so they are given.
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"deploy"},
      {"rename", "--subdomain", "x"},
      {"publish"},
      {"contest", "--url", "https://youtu.be/a"},
      {"repo-access"},
      {"db", "tables"},
      {"db", "schema", "--table", "users"},
      {"db", "rows", "--table", "users", "--order-dir", "DESC"},
      {"db", "query", "--sql", "SELECT 1"},
      {"secrets", "list"},
      {"secrets", "set", "--name", "K"},
      {"secrets", "delete", "--name", "K"},
  };
  // The `secrets set` entry names no source for its value, and must still end with the help and
  // not with a complaint about the value.
  for (const auto& words : commands) {
    std::vector<std::string> args = {"website"};
    args.insert(args.end(), words.begin(), words.end());
    // The usage line holds the command's words without its flags, so only db and secrets take a
    // second word: {"db", "schema", "--table", "users"} gives "db schema", and {"rename",
    // "--subdomain", "x"} gives "rename".
    const std::string path = words[0] == "db" || words[0] == "secrets" ? words[0] + " " + words[1] : words[0];
    auto r = f.execute(args);
    // Success here rests on withWebsiteID returning a null error when websiteIDArg gives nullopt.
    EXPECT_EQ(r.code, 0) << path << ": " << r.err;
    EXPECT_EQ(r.err, "") << path;
    EXPECT_NE(r.out.find("Usage:\n  velmora website " + path + " <website_id> [flags]\n"), std::string::npos)
        << path << "\n" << r.out;
  }
  // The journal is not cleared in the loop, so this covers all the commands above together.
  EXPECT_EQ(f.requests().size(), 0u);

  // Only a command that goes on reads the broken file.
  auto broken = f.execute({"website", "status", kSite});
  // Proves that the file really is unreadable to a command that loads it; otherwise the loop above
  // could pass without showing anything about loading.
  EXPECT_NE(broken.code, 0);
}

TEST_F(WebsiteTest, ArgumentAndFlagRefusalsComeBeforeAnything) {
  // The file stays broken for the whole test, so a command that loaded its configuration before
  // checking its input would fail with another message than the one expected.
  testsupport::WriteFile(f.configPath(), "{not json");
  // code is 4 where the command's own checks refuse the input and 1 where the command framework
  // does: too many arguments, an unknown command or a missing required flag.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string typeMsg =
      "--type must be 'website' (standalone, no Velmora integration), 'app' (Velmora-integrated) or 'game' (browser "
      "game with realtime multiplayer rooms) \xe2\x80\x94 it is the user's choice, so ask them which one they want if "
      "it isn't clear";
  // Lists the same slugs as appTemplateSlugs, in the same order. It is expected both when an app
  // gives no template and when it gives one from outside that list.
  const std::string appMsg =
      "--template is required for apps and must be one of: app-detail, preset, studio, custom (use custom only when "
      "explicitly requested)";
  // Expected for --type game as well, although the text speaks of a website: both types take only
  // the slug in websiteTemplateSlugs.
  const std::string siteMsg =
      "--template for a website must be 'scroll-scrub' (the animated website, whose scroll-scrub engine ships "
      "pre-built) \xe2\x80\x94 omit it for a non-animated site. App templates are not valid for a website.";
  // Some cases also fix the order of the checks. An app with a blank category and no template gets
  // the category message, so the category is checked before the template. An empty <website_id> is
  // an argument that was given, so it is refused as a bad UUID and does not print the help. Values
  // made only of Unicode white space count as blank.
  const std::vector<Case> cases = {
      {{"website", "status", "not-a-uuid"}, 4, "website_id must be a UUID."},
      {{"website", "db", "query", "123", "--sql", "SELECT 1"}, 4, "website_id must be a UUID."},
      {{"website", "secrets", "list", ""}, 4, "website_id must be a UUID."},
      {{"website", "status", kSite, "extra"}, 1, "accepts at most 1 arg(s), received 2"},
      {{"website", "list", "extra"}, 1, "unknown command \"extra\" for \"velmora website list\""},
      {{"website", "create", "--type", "site", "--category", "x"}, 4, typeMsg},
      {{"website", "create", "--type", "app", "--category", "  "}, 4,
       "--category is required \xe2\x80\x94 run `vl website categories` to list the valid slugs, then pass the closest "
       "one (e.g. 'cinematic', 'ads-marketing', 'other')"},
      {{"website", "create", "--type", "app", "--category", "ads"}, 4, appMsg},
      {{"website", "create", "--type", "app", "--category", "ads", "--template", "scroll-scrub"}, 4, appMsg},
      {{"website", "create", "--type", "website", "--category", "ads", "--template", "preset"}, 4, siteMsg},
      {{"website", "create", "--type", "game", "--category", "arcade", "--template", "studio"}, 4, siteMsg},
      {{"website", "create", "--type", "\xe3\x80\x80GAME\xc2\xa0", "--category", "arcade", "--template", "studio"}, 4,
       siteMsg},
      {{"website", "create", "--type", "app", "--category", "\xc2\xa0\xe3\x80\x80"}, 4,
       "--category is required \xe2\x80\x94 run `vl website categories` to list the valid slugs, then pass the closest "
       "one (e.g. 'cinematic', 'ads-marketing', 'other')"},
      {{"website", "create", "--category", "ads"}, 1, "required flag(s) \"type\" not set"},
      {{"website", "rename", kSite, "--subdomain", "  "}, 4,
       "--subdomain is required (the new subdomain for the website)"},
      {{"website", "contest", kSite, "--url", " ", "--url", ""}, 4, "at least one --url is required"},
      {{"website", "contest", kSite, "--url", "\xe3\x80\x80", "--url", "\xc2\xa0\xe2\x80\x83"}, 4,
       "at least one --url is required"},
      {{"website", "rename", kSite, "--subdomain", "\xe3\x80\x80"}, 4,
       "--subdomain is required (the new subdomain for the website)"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    // The failure message reads args[2], so a case needs at least three arguments.
    EXPECT_EQ(r.code, c.code) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.out, "");
    // The newline fixes the end of the message, so the first line must match in full, while
    // further lines may follow it.
    EXPECT_TRUE(r.err.starts_with("Error: " + c.err + "\n")) << r.err;
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(WebsiteTest, CreateNormalisesItsFlagsAndPrintsTheLayoutLine) {
  const std::string path = "/developer/v1alpha/websites";
  // The same reply answers every case, whatever type was sent. That lets the checks below tell
  // values taken from the flags from values taken from the reply. The extra member must not show
  // up in the --json output.
  const std::string reply = R"({"website_id":"6B1C0E0A-1111-4222-8333-944445555666","slug":"My-Shop","name":"Shop",
      "preview_url":"https://p.example.test","production_url":"https://shop.example.test","category":"ads",
      "type":"app","extra":1})";
  struct Case {
    std::vector<std::string> flags;
    std::string body;
    std::string layout;  // the line after the table, "" for none
  };
  // Optional flags that were not given are left out of the body, while created_from is sent in
  // each case. The layout line appears for a shipped template but not for custom, nor when no
  // template was sent. Unlike rename, which turns " New-Shop " into new-shop, create only trims
  // the subdomain: "  My-Shop " is sent as My-Shop.
  const std::vector<Case> cases = {
      {{"--type", " APP ", "--category", "Ads", "--template", "Studio", "--subdomain", "  My-Shop "},
       R"({"category":"ads","created_from":"cli","subdomain":"My-Shop","template":"studio","type":"app"})",
       "Layout: app/src/layouts/studio.tsx \xe2\x80\x94 adapt this shipped layout in place.\n"},
      {{"--type", "app", "--category", "ads", "--template", "custom"},
       R"({"category":"ads","created_from":"cli","template":"custom","type":"app"})", ""},
      {{"--type", "website", "--category", "ads"}, R"({"category":"ads","created_from":"cli","type":"website"})", ""},
      // Unicode white space is trimmed and every letter lower-cased; the
      // subdomain keeps its case.
      {{"--type", "\xc2\xa0WEBSITE\xe3\x80\x80", "--category", "\xc2\xa0\xc3\x89V\xc3\x89NEMENTS\xe3\x80\x80",
        "--subdomain", "\xe2\x80\x83\xc3\x89T\xc3\x89\xe2\x80\xa8"},
       "{\"category\":\"\xc3\xa9v\xc3\xa9nements\",\"created_from\":\"cli\",\"subdomain\":\"\xc3\x89T\xc3\x89\","
       "\"type\":\"website\"}",
       ""},
      {{"--type", "game", "--category", "arcade", "--template", "SCROLL-SCRUB"},
       R"({"category":"arcade","created_from":"cli","template":"scroll-scrub","type":"game"})",
       "Layout: app/src/layouts/scroll-scrub.tsx \xe2\x80\x94 adapt this shipped layout in place.\n"},
  };
  for (const auto& c : cases) {
    // onlyBody expects exactly one request, so the one from the previous case has to go first.
    f.transport->clear_journal();
    f.transport->on("POST", path, Reply::Json(200, reply));
    std::vector<std::string> args = {"website", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = f.execute(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(parse(onlyBody().rawText()), parse(c.body));
    auto sent = parse(c.body);
    // The expected type and template are read from the normalised body, so " APP " is looked for
    // in the output as app.
    const std::string type = sent.find("type")->str();
    const std::string tmpl = sent.contains("template") ? sent.find("template")->str() : "";
    EXPECT_TRUE(r.out.starts_with("WEBSITE ID  ")) << r.out;
    // The type cell must show what was sent: in the game case the reply says app, yet the row has
    // to read game after the id.
    EXPECT_NE(r.out.find("6b1c0e0a-1111-4222-8333-944445555666  " + type + " "), std::string::npos) << r.out;
    // The production URL ends the row. With an empty layout this also proves that nothing follows
    // the table, as for --template custom.
    EXPECT_TRUE(r.out.ends_with("https://shop.example.test\n" + c.layout)) << r.out;
    if (!tmpl.empty()) {
      // The spaces on both sides make this match a table cell. The bare word studio would also be
      // found in the layout line, inside layouts/studio.tsx.
      EXPECT_NE(r.out.find("  " + tmpl + "  "), std::string::npos) << r.out;
    }
  }

  // --json: the reply's members in order, then the template sent.
  f.transport->clear_journal();
  // No new reply is registered: clearing the journal keeps the one from the loop, and it answers
  // both --json runs.
  auto j = f.execute({"website", "create", "--json", "--type", "app", "--category", "ads", "--template", "preset"});
  ASSERT_EQ(j.code, 0) << j.err;
  // Compared as text and not parsed, so member order and indentation count. The id is lower-cased
  // while the slug keeps its capitals, and template, which the reply lacks, comes from the flag.
  EXPECT_EQ(j.out, R"({
  "category": "ads",
  "name": "Shop",
  "preview_url": "https://p.example.test",
  "production_url": "https://shop.example.test",
  "slug": "My-Shop",
  "type": "app",
  "website_id": "6b1c0e0a-1111-4222-8333-944445555666",
  "template": "preset"
}
)");
  // Without the flag the member must be absent altogether, not null or empty.
  auto noTemplate = f.execute({"website", "create", "--json", "--type", "website", "--category", "ads"});
  ASSERT_EQ(noTemplate.code, 0) << noTemplate.err;
  EXPECT_EQ(noTemplate.out.find("template"), std::string::npos) << noTemplate.out;
}

TEST_F(WebsiteTest, ContestSendsEveryLinkInOrder) {
  std::vector<std::string> args = {"website", "contest", kSite};
  json::Value urls = json::Value::array();
  // Going past ten links makes a sort by text visible, since it would put link 10 between 1 and 2.
  for (int i = 0; i < 11; ++i) {
    args.push_back("--url");
    args.push_back("https://youtu.be/" + std::to_string(i));
    urls.push_back("https://youtu.be/" + std::to_string(i));
  }
  // The reply's empty list is enough, because this test looks only at the body that was sent.
  f.transport->on("POST", kSitePath + "/contest",
                  Reply::Json(200, R"({"submission_id":"00000000-0000-4000-8000-000000000001",
                      "contest_id":"00000000-0000-4000-8000-000000000002",
                      "website_id":"6b1c0e0a-1111-4222-8333-944445555666","urls":[]})"));
  auto r = f.execute(args);
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole object is compared, so a member sent beside urls would fail the test as well.
  json::Value want = json::Value::object();
  want.set("urls", urls);
  EXPECT_EQ(onlyBody(), want);
}

TEST_F(WebsiteTest, FailuresAreMapped) {
  const std::string path = kSitePath + "/repo-access";
  struct Case {
    Reply reply;
    int code;
    std::string err;
  };
  // The detail may be a string or an object: the 404 is recognised with an error_type inside
  // detail. The text of the 500 is shown after the message, while for the 401 the first line must
  // end at "Session expired." without the service's word.
  const std::vector<Case> cases = {
      {Reply::Json(401, R"({"detail":"expired"})"), 2, "Error: Session expired.\n"},
      {Reply::Json(404, R"({"detail":{"error_type":"workspace_not_found"}})"), 4,
       "Error: Selected workspace was not found or is not available to your account.\n"},
      {Reply::Json(500, R"({"detail":"database unavailable"})"), 3,
       "Error: Velmora API error (HTTP 500). database unavailable\n"},
  };
  for (const auto& c : cases) {
    // Registering the same method and path again replaces the earlier reply, so each pass meets
    // its own failure.
    f.transport->on("POST", path, c.reply);
    auto r = f.execute({"website", "repo-access", kSite});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }

  // Undoes the selection made by the fixture's constructor. It has to come after the loop, whose
  // commands need a workspace to get as far as sending.
  f.selectWorkspace("");
  auto none = f.execute({"website", "list"});
  EXPECT_EQ(none.code, 4);
  EXPECT_TRUE(none.err.starts_with("Error: No workspace selected.\n")) << none.err;
  // One request for each of the three failing replies: a failed call is not sent again, not even
  // after the 500, and the list command without a workspace stops before sending.
  EXPECT_EQ(f.requests().size(), 3u);
}

}  // namespace
}  // namespace velmora::cmd
