// Brand kits in process: listing, the Field/Value table, fetching with the
// import wait. The fixture's clock moves only when the wait sleeps.
#include <gtest/gtest.h>

#include "internal/cmd/brandloom/test_fixture.hpp"

namespace velmora::cmd::bltest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKits = "/developer/v1alpha/brandloom/brand-kits";
constexpr const char* kKitID = "b0000000-0000-4000-8000-000000000001";

const std::string kKitPath = std::string(kKits) + "/" + kKitID;

// A kit in the given status; progress is the "latest_progress" member's JSON
// ("" for none) and error the kit's error text as JSON.
std::string kit(const std::string& status, const std::string& progress = "", const std::string& error = "null") {
  // The status is quoted here, but progress and error are pasted in as they are and must already
  // be valid JSON: "null" means no error, and a quoted empty string is an error that is present
  // but empty. Industry and business overview are left out to produce dashes, and colors and
  // keywords are extra members the output does not show. The half second in created_at checks that
  // fractions are dropped.
  return std::string(R"({"id":")") + kKitID + R"(","status":")" + status +
         R"(","scrap_url":"https://shop.test","screenshot_url":null,
    "data":{"brand_name":"Acme","logo":"https://cdn.test/logo.png","tagline":"We make it","website_url":"https://shop.test",
            "colors":[{"hex":"#fff"}],"keywords":["a"]},
    "error":)" + error +
         (progress.empty() ? "" : ",\"latest_progress\":" + progress) +
         R"(,"created_at":"2024-05-01T10:00:00.5+02:00","updated_at":"2024-05-01T10:05:59Z"})";
}

// The step is pasted unescaped, so a caller can pass a JSON escape inside it. std::to_string
// writes six decimals, so 0.125 is sent as 0.125000 and finer fractions would be rounded.
std::string progress(const std::string& step, double fraction, const std::string& status = "in_progress") {
  return R"({"step":")" + step + R"(","step_label":"Crawling","step_index":2,"total_steps":5,"progress":)" +
         std::to_string(fraction) + R"(,"status":")" + status + R"(","error":null,"at":"2024-05-01T10:01:00Z"})";
}

// The value column starts at 19, the 17 letters of "Business overview" plus two spaces. Created at
// shows the clock time as sent, 10:00 at +02:00, not the 08:00 that UTC would give.
std::string table(const std::string& status, const std::string& latest, const std::string& errorRow = "") {
  return "FIELD              VALUE\n"
         "ID                 " + std::string(kKitID) + "\n"
         "Status             " + status + "\n"
         "Source URL         https://shop.test\n"
         "Screenshot URL     " + kDash + "\n"
         "Brand name         Acme\n"
         "Logo               https://cdn.test/logo.png\n"
         "Tagline            We make it\n"
         "Business overview  " + kDash + "\n"
         "Industry           " + kDash + "\n"
         "Created at         2024-05-01 10:00\n"
         "Updated at         2024-05-01 10:05\n"
         "Latest progress    " + latest + "\n" + errorRow;
}

using BrandKitsTest = BrandloomTest;

TEST_F(BrandKitsTest, ListTableJSONAndCursor) {
  // The second kit has empty data and no source URL, which gives the two dashes. Its time, 23:59
  // at -07:00, would fall on the next day if it were converted to UTC, so the expected date proves
  // that it is not.
  f.transport->on("GET", kKits, Reply::Json(200, R"({"items":[)" + kit("completed") + R"(,
    {"id":"b0000000-0000-4000-8000-000000000002","status":"queued","data":{},
     "created_at":"2024-06-01T23:59:00-07:00","updated_at":"2024-06-01T23:59:00-07:00"}],"cursor":1714557600})"));
  auto r = f.execute({"brandloom", "bk", "list", "--size", "2", "--cursor", "1714557601"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ID                                    STATUS     BRAND NAME  SOURCE URL         CREATED AT\n" +
                       std::string(kKitID) + "  completed  Acme        https://shop.test  2024-05-01 10:00\n" +
                       "b0000000-0000-4000-8000-000000000002  queued     " + kDash + "           " + kDash +
                       "                  2024-06-01 23:59\n");
  // The cursor goes to stderr so that stdout holds only the table; the JSON run below carries it
  // inside the document and leaves stderr empty.
  EXPECT_EQ(r.err, "Next cursor: 1714557600\n");
  EXPECT_EQ(f.requests()[0].query, "size=2&cursor=1714557601");

  auto j = f.execute({"brandloom", "brand-kits", "list", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.err, "");
  // With no flags only the default size is sent; an empty cursor adds no parameter.
  EXPECT_EQ(f.requests()[1].query, "size=20");
  // The output is compared by its start and its end: the first kit in full, then the closing
  // totals. The second kit in between is not checked here.
  EXPECT_TRUE(j.out.starts_with(std::string(R"({
  "items": [
    {
      "id": ")") + kKitID + R"(",
      "status": "completed",
      "scrap_url": "https://shop.test",
      "screenshot_url": null,
      "data": {
        "brand_name": "Acme",
        "website_url": "https://shop.test",
        "logo": "https://cdn.test/logo.png",
        "business_overview": "",
        "tagline": "We make it",
        "industry": ""
      },
      "error": null,
      "latest_progress": null,
      "job_set_id": null,
      "created_at": "2024-05-01T10:00:00+02:00",
      "updated_at": "2024-05-01T10:05:59Z"
    },
)")) << j.out;
  // The reply has no total, so total_count is written as 0.
  EXPECT_TRUE(j.out.ends_with("  ],\n  \"total_count\": 0,\n  \"cursor\": 1714557600\n}\n")) << j.out;
}

// Twelve rows, or thirteen when the kit has an error text; the progress row
// shows the step, the rounded percentage and its status.
TEST_F(BrandKitsTest, GetTableRows) {
  struct Case {
    std::string reply;
    std::string out;
  };
  // The cases cover no progress at all, 12.5 rounding to the even 12, 67.5 rounding to 68 with an
  // empty error that adds no row, and an error whose escape character must come out as the visible
  // text \x1b.
  const std::vector<Case> cases = {
      {kit("completed"), table("completed", kDash)},
      {kit("in_progress", progress("crawl", 0.125)), table("in_progress", "crawl 12% (in_progress)")},
      {kit("failed", progress("crawl", 0.675, "failed"), "\"\""), table("failed", "crawl 68% (failed)")},
      {kit("failed", "", R"("site \u001b[2Jdown")"), table("failed", kDash, "Error              site \\x1b[2Jdown\n")},
  };
  for (const auto& c : cases) {
    f.transport->on("GET", kKitPath, Reply::Json(200, c.reply));
    auto r = f.execute({"brandloom", "brand-kit", "get", kKitID});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }

  // The reply of the last case is still registered, so this reads the kit with the escape
  // character. JSON keeps it as a JSON escape instead of the terminal form used in the table.
  auto j = f.execute({"brandloom", "brand-kits", "get", kKitID, "--json"});
  EXPECT_NE(j.out.find("\"error\": \"site \\u001b[2Jdown\""), std::string::npos) << j.out;

  // The journal is emptied so that the count below covers only the malformed id, which has to be
  // refused before a request is sent.
  f.transport->clear_journal();
  auto bad = f.execute({"brandloom", "brand-kits", "get", "kit-1"});
  EXPECT_EQ(bad.code, 3);
  EXPECT_EQ(bad.err, "Error: invalid id: kit-1\n");
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(BrandKitsTest, FetchWithoutWait) {
  // With no workspace selected, the missing URL must still be the error reported, which pins the
  // order of the checks. User input errors exit with 4, whereas API errors exit with 3.
  f.selectWorkspace("");
  auto noURL = f.execute({"brandloom", "brand-kits", "fetch", "--wait"});
  EXPECT_EQ(noURL.code, 4);
  EXPECT_EQ(noURL.err, "Error: Flag --url is required.\n");
  EXPECT_EQ(f.requests().size(), 0u);

  f.selectWorkspace(kBrandloomWorkspace);
  f.transport->on("POST", kKits, Reply::Json(201, kit("queued")));
  // Text that is not a URL is accepted and sent unchanged, so judging it is left to the service.
  auto r = f.execute({"brandloom", "brand-kits", "fetch", "--url", "not a url"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kKitID) + "\n");
  EXPECT_EQ(f.requests()[0].body, R"({"source":"url","url":"not a url"})");

  auto j = f.execute({"brandloom", "brand-kits", "fetch", "--url", "https://shop.test", "--json"});
  EXPECT_TRUE(j.out.starts_with("{\n  \"id\": \"" + std::string(kKitID) + "\",\n  \"status\": \"queued\",")) << j.out;
  // Two creations and nothing else: neither run looked the kit up, because --wait was not given.
  EXPECT_EQ(f.requests().size(), 2u);
}

// The wait polls at once and then every 2 seconds until a final status; a
// failed kit is an error for people and a record for --json.
TEST_F(BrandKitsTest, FetchWaitOutcomes) {
  struct Case {
    std::vector<std::string> statuses;  // one reply per poll
    bool json;
    int code;
    std::string out;  // "" to skip
    std::string err;
  };
  // A canceled kit prints its table and succeeds. A failed one is an error for people, here with
  // nothing after the colon because the kit has no error text, but a successful record with
  // --json.
  const std::vector<Case> cases = {
      {{"queued", "in_progress", "completed"}, false, 0, table("completed", kDash), ""},
      {{"in_progress", "canceled"}, false, 0, table("canceled", kDash), ""},
      {{"queued", "failed"}, false, 3, "", "Error: Brand kit fetch failed: \n"},
      {{"failed"}, true, 0, "", ""},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    f.sleeps.clear();
    std::vector<Reply> polls;
    for (const auto& s : c.statuses) polls.push_back(Reply::Json(200, kit(s)));
    f.transport->on("POST", kKits, Reply::Json(201, kit("queued")));
    // Given a list, the transport hands out one reply per poll, so each case scripts the statuses
    // in the order the wait sees them.
    f.transport->on("GET", kKitPath, polls);
    std::vector<std::string> args = {"brandloom", "brand-kits", "fetch", "--url", "https://shop.test", "--wait"};
    if (c.json) args.push_back("--json");
    auto r = f.execute(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    if (c.json) {
      EXPECT_NE(r.out.find("\"status\": \"failed\""), std::string::npos) << r.out;
    }
    // One creation plus one lookup per status.
    EXPECT_EQ(f.requests().size(), 1 + c.statuses.size());
    // Sleeps fall only between polls: three statuses give two sleeps of 2 seconds, one status
    // gives none. Each case needs at least one status, since the unsigned subtraction would wrap
    // on an empty list.
    EXPECT_EQ(f.sleeps, std::vector<std::chrono::nanoseconds>(c.statuses.size() - 1, 2s));
  }

  // The kit's error text is the failure's reason.
  f.transport->on("GET", kKitPath, Reply::Json(200, kit("failed", "", R"("blocked by robots.txt")")));
  // The creation reply registered in the loop still answers here; only the lookup was replaced.
  auto failed = f.execute({"brandloom", "brand-kits", "fetch", "--url", "https://shop.test", "--wait"});
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.err, "Error: Brand kit fetch failed: blocked by robots.txt\n");
}

// Reaching the limit after a poll ends the wait: a limit of 0 polls once and
// never sleeps, 3 seconds polls at 0, 2 and 4 seconds.
TEST_F(BrandKitsTest, FetchWaitTimeout) {
  struct Case {
    std::string timeout;
    size_t polls;
    std::string err;
  };
  // The number of polls is the limit divided by the 2 second step, rounded up, plus one for the
  // poll at the start: 3s and 4s both give 3, and 90 seconds gives 45 + 1 = 46. The 4s case shows
  // that reaching the limit exactly is enough to end the wait.
  const std::vector<Case> cases = {
      {"0s", 1, "Error: Timeout after 0s; last status \"queued\".\n"},
      {"3s", 3, "Error: Timeout after 3s; last status \"queued\".\n"},
      {"4s", 3, "Error: Timeout after 4s; last status \"queued\".\n"},
      {"1m30s", 46, "Error: Timeout after 1m30s; last status \"queued\".\n"},
  };
  f.transport->on("POST", kKits, Reply::Json(201, kit("queued")));
  // A single reply, unlike a list, answers every poll, so the kit stays queued for as long as the
  // wait goes on.
  f.transport->on("GET", kKitPath, Reply::Json(200, kit("queued")));
  for (const auto& c : cases) {
    f.transport->clear_journal();
    f.sleeps.clear();
    auto r = f.execute({"brandloom", "brand-kits", "fetch", "--url", "u", "--wait", "--timeout", c.timeout});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(f.requests().size(), 1 + c.polls) << c.timeout;
    // One sleep fewer than polls shows that the last poll ends the wait without sleeping again.
    EXPECT_EQ(f.sleeps.size(), c.polls - 1) << c.timeout;
  }

  // A failing poll ends the wait with the mapped error.
  f.transport->on("GET", kKitPath, Reply::Json(500, R"({"detail":"boom"})"));
  // No timeout is given, so the default applies, but the first lookup fails and the error is
  // returned without a retry.
  auto r = f.execute({"brandloom", "brand-kits", "fetch", "--url", "u", "--wait"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "Error: Velmora API error (HTTP 500). boom\n");
}

// On a terminal each poll rewrites the line (service text made safe) and the
// line is erased before the result; with --json nothing is drawn.
TEST_F(BrandKitsTest, FetchWaitProgressOnATerminal) {
  // This stays set for all three runs, so the silent stderr of the last one is due to --json and
  // not to a missing terminal.
  f.ctx.stderrKind.terminal = true;
  f.transport->on("POST", kKits, Reply::Json(201, kit("queued")));
  f.transport->on("GET", kKitPath,
                  std::vector<Reply>{Reply::Json(200, kit("queued")),
                                     Reply::Json(200, kit("in_progress", progress("crawl\\u001b[2J", 0.4))),
                                     Reply::Json(200, kit("completed", progress("done", 1, "completed")))});
  auto r = f.execute({"brandloom", "brand-kits", "fetch", "--url", "u", "--wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string id = kKitID;
  // The first poll has no progress and draws "queued 0%", and the second draws 0.4 as 40% with the
  // escape character turned into text. The third is final, so it is never drawn and only erases
  // the line.
  EXPECT_EQ(r.err, "\r" + id + " queued 0%\r" + id + " crawl\\x1b[2J 40%\r\x1b[K");
  EXPECT_EQ(r.out, table("completed", "done 100% (completed)"));

  // The kit vanishes on the second poll. The line has to be erased on this path too, so that the
  // error follows directly after the erase sequence.
  f.transport->on("GET", kKitPath, std::vector<Reply>{Reply::Json(200, kit("queued")), Reply::Json(404, "{}")});
  auto lost = f.execute({"brandloom", "brand-kits", "fetch", "--url", "u", "--wait"});
  EXPECT_EQ(lost.code, 3);
  EXPECT_TRUE(lost.err.starts_with("\r" + id + " queued 0%\r\x1b[KError: ")) << lost.err;

  // The same kind of wait in JSON mode: two polls, a failed kit, exit code 0 and not a single byte
  // on stderr.
  f.transport->on("GET", kKitPath, std::vector<Reply>{Reply::Json(200, kit("queued")), Reply::Json(200, kit("failed"))});
  auto j = f.execute({"brandloom", "brand-kits", "fetch", "--url", "u", "--wait", "--json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_EQ(j.err, "");
}

}  // namespace
}  // namespace velmora::cmd::bltest
