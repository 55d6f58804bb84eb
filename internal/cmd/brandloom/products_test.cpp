// Products and web products in process: one service record told apart by
// its type, created from uploads or imported with a wait.
#include <gtest/gtest.h>

#include "internal/cmd/brandloom/test_fixture.hpp"

namespace velmora::cmd::bltest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProducts = "/developer/v1alpha/brandloom/products";
constexpr const char* kProductID = "c0000000-0000-4000-8000-000000000001";
// A second upload id, passed ahead of kUploadID in CreateBodies to show that the images keep the
// order they were typed in.
constexpr const char* kUpload2 = "22222222-2222-4333-8444-555555555555";

// The address the wait polls; it matches because the create replies below carry kProductID.
const std::string kProductPath = std::string(kProducts) + "/" + kProductID;

// Builds one product reply. The extra text is pasted in as raw JSON and must begin with a comma,
// as in ,"title":"Sneaker". The status is pasted unescaped too, so a caller can put a JSON escape
// inside it.
std::string product(const std::string& type, const std::string& status, const std::string& extra = "") {
  return std::string(R"({"id":")") + kProductID + R"(","type":")" + type + R"(","status":")" + status + "\"" +
         extra + R"(,"is_pinned":false,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
}

using ProductsTest = BrandloomTest;

// One page holds both kinds; each list keeps its own, and only the first
// page is asked for.
TEST_F(ProductsTest, ListsKeepTheirOwnType) {
  // Three records cover the gaps: a full physical product, a web product with no title and one
  // media without a viewport, and a failed physical product with an empty title and neither domain
  // nor medias. has_more and the cursor are set to show that the lists do not follow them.
  f.transport->on("GET", kProducts, Reply::Json(200, R"({"items":[
    {"id":"c0000000-0000-4000-8000-000000000001","type":"physical","status":"completed","title":"Sneaker",
     "source_url_domain":"shop.test","source_url":"https://shop.test/s","created_at":"2024-05-01T10:00:00Z",
     "updated_at":"2024-05-01T10:00:00Z","medias":[{"url":"https://cdn.test/1.png","is_primary":true,"sort_order":0,
     "viewport":"desktop"}]},
    {"id":"c0000000-0000-4000-8000-000000000002","type":"web","status":"in_progress","source_url":"https://site.test",
     "favicon_url":"https://site.test/f.ico","fail_reason":"","created_at":"2024-05-01T10:00:00Z",
     "updated_at":"2024-05-01T10:00:00Z","medias":[{"url":"https://cdn.test/m.png","is_primary":false,"sort_order":1,
     "viewport":"mobile"},{"url":"https://cdn.test/n.png","is_primary":false,"sort_order":2}]},
    {"id":"c0000000-0000-4000-8000-000000000003","type":"physical","status":"failed","title":"",
     "fail_reason":"no images","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"}],
    "has_more":true,"cursor":99})"));

  // An explicit offset of 0 is accepted just like a missing one.
  auto p = f.execute({"brandloom", "products", "list", "--offset", "0"});
  ASSERT_EQ(p.code, 0) << p.err;
  // The web product leaves no gap between the rows. The empty title is blank while the missing
  // domain is a dash.
  EXPECT_EQ(p.out, "ID                                    TITLE    STATUS     DOMAIN\n"
                   "c0000000-0000-4000-8000-000000000001  Sneaker  completed  shop.test\n"
                   "c0000000-0000-4000-8000-000000000003           failed     " + kDash + "\n");
  // The reply had a cursor, yet no "Next cursor" line is printed for products.
  EXPECT_EQ(p.err, "");

  auto w = f.execute({"brandloom", "webproducts", "list", "--limit", "50"});
  ASSERT_EQ(w.code, 0) << w.err;
  // Here a missing title does show as a dash, unlike in the products table.
  EXPECT_EQ(w.out, "ID                                    TITLE  STATUS       URL\n"
                   "c0000000-0000-4000-8000-000000000002  " + kDash + "      in_progress  https://site.test\n");
  EXPECT_EQ(w.err, "");

  auto pj = f.execute({"brandloom", "products", "list", "--json"});
  // The second record checks the defaults for absent fields: an empty text for the domain and an
  // empty list for the medias. The service's source_url appears in neither record.
  EXPECT_EQ(pj.out, R"([
  {
    "id": "c0000000-0000-4000-8000-000000000001",
    "title": "Sneaker",
    "status": "completed",
    "scrape_url_domain": "shop.test",
    "fail_reason": "",
    "medias": [
      {
        "url": "https://cdn.test/1.png",
        "is_primary": true
      }
    ]
  },
  {
    "id": "c0000000-0000-4000-8000-000000000003",
    "title": "",
    "status": "failed",
    "scrape_url_domain": "",
    "fail_reason": "no images",
    "medias": []
  }
]
)");
  auto wj = f.execute({"brandloom", "webproducts", "list", "--json"});
  // The viewport becomes the media's type, and the media without one gets an empty text.
  EXPECT_EQ(wj.out, R"([
  {
    "id": "c0000000-0000-4000-8000-000000000002",
    "title": "",
    "status": "in_progress",
    "url": "https://site.test",
    "fail_reason": "",
    "favicon_url": "https://site.test/f.ico",
    "medias": [
      {
        "url": "https://cdn.test/m.png",
        "type": "mobile"
      },
      {
        "url": "https://cdn.test/n.png",
        "type": ""
      }
    ]
  }
]
)");
  auto reqs = f.requests();
  // Four runs make four requests, so no run went on to a second page. The exact queries also show
  // that no type filter is sent: 20 is the default size and 50 the one typed.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].query, "size=20");
  EXPECT_EQ(reqs[1].query, "size=50");

  // A page of the other kind only: the header alone, or an empty list.
  f.transport->on("GET", kProducts, Reply::Json(200, R"({"items":[)" + product("web", "completed") + "]}"));
  EXPECT_EQ(f.execute({"brandloom", "products", "list"}).out, "ID  TITLE  STATUS  DOMAIN\n");
  EXPECT_EQ(f.execute({"brandloom", "products", "list", "--json"}).out, "[]\n");
}

TEST_F(ProductsTest, ListOffsetIsRefusedBeforeTheWorkspace) {
  // With no workspace selected, a later offset check would give the workspace error instead, so
  // the message proves the order.
  f.selectWorkspace("");
  auto p = f.execute({"brandloom", "products", "list", "--offset", "1"});
  EXPECT_EQ(p.code, 4);
  EXPECT_EQ(p.err, "Error: --offset is not supported by the current SDK products list spec; use --limit for the first "
                   "page.\n");
  // A negative offset is refused as well: the rule is nonzero, not greater than zero.
  auto w = f.execute({"brandloom", "webproducts", "list", "--offset", "-3"});
  EXPECT_EQ(w.code, 4);
  EXPECT_EQ(w.err, "Error: --offset is not supported by the current SDK webproducts list spec; use --limit for the "
                   "first page.\n");
  // Zero passes the offset check and so reaches the next one, the missing workspace.
  auto none = f.execute({"brandloom", "products", "list", "--offset", "0"});
  EXPECT_EQ(none.err, kNoWorkspace);
  EXPECT_EQ(f.requests().size(), 0u);
}

// Help for missing input, then the checks in their order; the image ids are
// checked before the workspace.
TEST_F(ProductsTest, CreateChecks) {
  // An empty err stands for the help, which exits with 0; the refusals here exit with 4.
  struct Case {
    bool workspace;
    std::vector<std::string> args;
    int code;
    std::string err;  // "" for the help
  };
  // Rows that break two rules at once pin the order of the checks. The bad image id has no
  // workspace either, yet the id error wins; --subtitle is reported before --favicon-url, and that
  // before --desktop. An empty --mobile is still refused, so giving the flag counts and not its
  // value. A web product needs a title or an address to get past the help, and then the address
  // itself.
  const std::vector<Case> cases = {
      {true, {"products", "create", "--title", "Sneaker"}, 0, ""},
      {true, {"products", "create", "--image", kUploadID}, 0, ""},
      {false, {"products", "create", "--title", "S", "--image", kUploadID, "--image", "bad"}, 4,
       "Error: media id must be a UUID.\n"},
      {false, {"products", "create", "--title", "S", "--image", kUploadID}, 4, kNoWorkspace},
      {true, {"products", "fetch", "--wait"}, 0, ""},
      {true, {"webproducts", "fetch"}, 0, ""},
      {true, {"webproducts", "create", "--subtitle", "x", "--description", "d"}, 0, ""},
      {true, {"webproducts", "create", "--title", "T", "--subtitle", "s", "--favicon-url", "f"}, 4,
       "Error: --subtitle is not exposed by the current SDK web product create spec.\n"},
      {true, {"webproducts", "create", "--url", "u", "--favicon-url", "f", "--desktop", "d"}, 4,
       "Error: --favicon-url is not exposed by the current SDK web product create spec.\n"},
      {true, {"webproducts", "create", "--url", "u", "--mobile", ""}, 4,
       "Error: --desktop/--mobile are not exposed by the current SDK web product create spec; use --url.\n"},
      {true, {"webproducts", "create", "--title", "T"}, 4,
       "Error: --url is required by the current SDK web product create spec.\n"},
      {false, {"webproducts", "create", "--url", "u"}, 4, kNoWorkspace},
  };
  for (const auto& c : cases) {
    // Set again for each row, since the previous row may have cleared the workspace.
    f.selectWorkspace(c.workspace ? kBrandloomWorkspace : "");
    auto r = f.execute(words({"brandloom"}, c.args));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      // The help goes to standard output; the search begins at the line break so that it matches
      // the usage heading and not a mention inside other text.
      EXPECT_NE(r.out.find("\nUsage:\n  velmora brandloom "), std::string::npos) << r.out;
    }
  }
  // Counted over all rows together: none of the help or refusal paths may reach the service.
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(ProductsTest, CreateBodies) {
  // One physical reply serves both command groups, which works because the plain output is only
  // the id.
  f.transport->on("POST", kProducts, Reply::Json(201, product("physical", "completed", R"(,"title":"Sneaker")")));
  struct Case {
    std::vector<std::string> args;
    std::string body;
  };
  // Bodies are compared as exact text, so the rows fix the key order, here alphabetical, and the
  // absence of options not given. Creating from images sends the source "media", a products fetch
  // "product_url", and both web product commands "web_url".
  const std::vector<Case> cases = {
      {{"products", "create", "--title", "Sneaker", "--image", kUpload2, "--image", kUploadID},
       std::string(R"({"image_references":[{"id":")") + kUpload2 + R"(","type":"media_input"},{"id":")" + kUploadID +
           R"(","type":"media_input"}],"source":"media","title":"Sneaker"})"},
      {{"products", "create", "--title", "Sneaker", "--description", "Limited", "--image", kUploadID},
       std::string(R"({"description":"Limited","image_references":[{"id":")") + kUploadID +
           R"(","type":"media_input"}],"source":"media","title":"Sneaker"})"},
      {{"webproducts", "create", "--url", "https://site.test"}, R"({"source":"web_url","url":"https://site.test"})"},
      {{"webproducts", "create", "--url", "https://site.test", "--title", "Landing", "--description", "D"},
       R"({"description":"D","source":"web_url","title":"Landing","url":"https://site.test"})"},
      {{"products", "fetch", "--url", "https://shop.test/p"}, R"({"source":"product_url","url":"https://shop.test/p"})"},
      {{"webproducts", "fetch", "--url", "https://site.test"}, R"({"source":"web_url","url":"https://site.test"})"},
  };
  for (const auto& c : cases) {
    // Clearing the journal lets each row expect exactly one request at index 0.
    f.transport->clear_journal();
    auto r = f.execute(words({"brandloom"}, c.args));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kProductID) + "\n");
    ASSERT_EQ(f.requests().size(), 1u);
    EXPECT_EQ(f.requests()[0].body, c.body);
  }

  // --json prints the command's own record, whatever the reply's type.
  auto p = f.execute({"brandloom", "products", "create", "--title", "S", "--image", kUploadID, "--json"});
  // The title typed was "S" but "Sneaker" is printed, so the record comes from the service's reply
  // and not from the flags.
  EXPECT_TRUE(p.out.starts_with("{\n  \"id\": \"" + std::string(kProductID) + "\",\n  \"title\": \"Sneaker\",\n"
                                "  \"status\": \"completed\",\n  \"scrape_url_domain\": \"\",")) << p.out;
  auto w = f.execute({"brandloom", "webproducts", "fetch", "--url", "u", "--json"});
  // The reply is a physical product, yet the web product keys are written, with empty values where
  // the reply has nothing.
  EXPECT_TRUE(w.out.ends_with("\"favicon_url\": \"\",\n  \"medias\": []\n}\n")) << w.out;
}

// Both fetch commands wait alike: "completed" prints the id, "failed" is an
// error for people and the record for --json; queued and in_progress poll
// on until the limit.
TEST_F(ProductsTest, FetchWaitOutcomes) {
  // The statuses are the replies to successive polls, so their number is also the number of polls
  // expected.
  struct Case {
    std::string group;
    std::vector<std::string> statuses;
    std::vector<std::string> flags;
    int code;
    std::string out;
    std::string err;
  };
  const std::string id = kProductID;
  // The default timeout of 90 seconds with 2 seconds between polls gives polls at 0, 2, up to 90,
  // which is 46. A limit of 3s needs three polls, at 0, 2 and 4, and a limit of 0 still makes one.
  // The huge timeout is the largest count of nanoseconds a signed 64-bit integer holds; added to
  // the current time it must not wrap into a deadline in the past, which would end the wait after
  // the first poll.
  const std::vector<Case> cases = {
      {"products", {"queued", "in_progress", "completed"}, {}, 0, id + "\n", ""},
      {"webproducts", {"completed"}, {}, 0, id + "\n", ""},
      {"products", {"in_progress", "failed"}, {}, 3, "", "Error: Fetch failed: page \\x1b[31mgone.\n"},
      {"webproducts", {"failed"}, {}, 3, "", "Error: Fetch failed: page \\x1b[31mgone.\n"},
      {"products", {"queued", "queued", "queued"}, {"--timeout", "3s"}, 3, "", "Error: Timeout after 3s.\n"},
      {"webproducts", {"in_progress"}, {"--timeout", "0"}, 3, "", "Error: Timeout after 0s.\n"},
      {"products", std::vector<std::string>(46, "queued"), {}, 3, "", "Error: Timeout after 1m30s.\n"},
      {"products", {"queued", "completed"}, {"--timeout", "2562047h47m16.854775807s"}, 0, id + "\n", ""},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    // The fixture records the sleeps across runs, so they are emptied for each row along with the
    // journal.
    f.sleeps.clear();
    std::vector<Reply> polls;
    for (const auto& s : c.statuses) {
      // Each poll carries a fail reason with an escape character in it. The completed rows must
      // ignore it, and the failed rows must show it as the visible text \x1b.
      polls.push_back(Reply::Json(200, product(c.group == "products" ? "physical" : "web", s,
                                                R"(,"fail_reason":"page \u001b[31mgone")")));
    }
    // The create reply is always queued, so the outcome can come only from the polls.
    f.transport->on("POST", kProducts, Reply::Json(201, product("physical", "queued")));
    f.transport->on("GET", kProductPath, polls);
    auto r = f.execute(words({"brandloom", c.group, "fetch", "--url", "https://shop.test/p", "--wait"}, c.flags));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // One create request plus one request for each poll; a further poll after the final status or
    // the deadline would raise the count.
    EXPECT_EQ(f.requests().size(), 1 + c.statuses.size()) << c.group << " " << c.statuses.size();
    // One sleep fewer than polls: none before the first and none after the last. For 46 polls that
    // is 45 sleeps, 90 seconds in all.
    EXPECT_EQ(f.sleeps, std::vector<std::chrono::nanoseconds>(c.statuses.size() - 1, 2s));
  }

  // The same failed import that exits with 3 in plain output exits with 0 under --json, where the
  // status in the record tells the story.
  for (std::string group : {"products", "webproducts"}) {
    f.transport->on("GET", kProductPath, Reply::Json(200, product("physical", "failed", R"(,"fail_reason":"x")")));
    auto j = f.execute({"brandloom", group, "fetch", "--url", "u", "--wait", "--json"});
    EXPECT_EQ(j.code, 0) << j.err;
    EXPECT_NE(j.out.find("\"status\": \"failed\",\n"), std::string::npos) << j.out;
    // Both groups get the same reply, so the key found here depends on the command alone.
    EXPECT_NE(j.out.find(group == "products" ? "\"scrape_url_domain\"" : "\"favicon_url\""), std::string::npos);
  }
}

// On a terminal the line shows the status and the whole seconds since the
// start; it is erased before the result or the error.
TEST_F(ProductsTest, FetchWaitProgressOnATerminal) {
  // The progress line is drawn only when standard error is a terminal, which the other tests here
  // leave unset.
  f.ctx.stderrKind.terminal = true;
  f.transport->on("POST", kProducts, Reply::Json(201, product("physical", "queued")));
  // The second status holds an escape sequence that would clear the screen if it were written raw.
  f.transport->on("GET", kProductPath,
                  std::vector<Reply>{Reply::Json(200, product("physical", "queued")),
                                     Reply::Json(200, product("physical", "in\\u001b[2Jprogress")),
                                     Reply::Json(200, product("physical", "completed"))});
  auto r = f.execute({"brandloom", "products", "fetch", "--url", "u", "--wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kProductID) + "\n");
  // Each update returns to the start of the line and writes over it. The last poll draws nothing:
  // completion erases the line with a carriage return and the erase-to-end-of-line sequence. The
  // escape in the status arrives as plain characters.
  EXPECT_EQ(r.err, "\rqueued [0s]\rin\\x1b[2Jprogress [2s]\r\x1b[K");

  f.transport->on("GET", kProductPath, Reply::Json(200, product("physical", "queued")));
  auto t = f.execute({"brandloom", "products", "fetch", "--url", "u", "--wait", "--timeout", "2s"});
  EXPECT_EQ(t.code, 3);
  // The poll at 2 seconds is drawn before the deadline is tested, so its status shows once and is
  // erased ahead of the error.
  EXPECT_EQ(t.err, "\rqueued [0s]\rqueued [2s]\r\x1b[KError: Timeout after 2s.\n");

  // An error reply ends the wait at the first poll; it is not tried again.
  f.transport->on("GET", kProductPath, Reply::Json(410, R"({"detail":"gone"})"));
  auto gone = f.execute({"brandloom", "webproducts", "fetch", "--url", "u", "--wait"});
  EXPECT_EQ(gone.code, 3);
  // The erase sequence is written even though no status was drawn before the error.
  EXPECT_EQ(gone.err, "\r\x1b[KError: gone\n");

  // Standard error is still a terminal here, so only --json can be what keeps the progress line
  // away.
  f.transport->on("GET", kProductPath, Reply::Json(200, product("physical", "queued")));
  auto j = f.execute({"brandloom", "products", "fetch", "--url", "u", "--wait", "--timeout", "0s", "--json"});
  EXPECT_EQ(j.code, 3);
  // A timeout stays an error under --json, unlike a failed import: there is no final record to
  // print.
  EXPECT_EQ(j.err, "Error: Timeout after 0s.\n");
}

}  // namespace
}  // namespace velmora::cmd::bltest
