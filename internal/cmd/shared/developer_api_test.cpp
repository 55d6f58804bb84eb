// The developer-API helpers over the gateway client, in process: uploads
// through presigned URLs, the lookup of earlier uploads, and job waits.
#include "internal/cmd/shared/developer_api.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;
using testing::requestTargets;

using testing::kWorkspace;
// Serves as the id in the slot reply and again in the confirm path, so a route match shows that
// the id was carried over.
constexpr const char* kSlot = "00000000-0000-4000-8000-000000000101";

// Gives each test a selected workspace and a scripted transport, so requests are answered by the
// routes a test sets up and can be read back in order.
class DeveloperAPITest : public testing::WorkspaceCommandTest {
 protected:
  // Runs fn with the workspace's gateway client.
  CommandFixture::Result withGateway(const std::function<errs::Err(Context&, const service::Client&)>& fn) {
    // A gateway that fails to load comes back as the run's error, and fn is then not called.
    return f.withContext([&](Context& ctx) -> errs::Err {
      auto gw = loadWorkspaceGateway(ctx);
      if (!gw) return gw.error();
      return fn(ctx, gw->client);
    });
  }
  // Scripts the reply to the slot request. The upload address is a parameter so that a test can
  // hand out a bad one; the default has a query, which must survive into the PUT.
  void slot(const std::string& uploadURL = "https://storage.velmora.test/put/1?sig=s") {
    json::Value reply = json::Value::object();
    reply.set("id", kSlot);
    reply.set("type", "image");
    reply.set("url", "https://cdn.velmora.test/m.png");
    reply.set("upload_url", uploadURL);
    reply.set("content_type", "image/png");
    f.transport->on("POST", "/developer/v2alpha/media", Reply::Json(200, json::Marshal(reply).value()));
  }
};

// The slot names the extension as written, the bytes go to the presigned URL
// without the client's credentials, and a confirmation without a status
// counts as uploaded.
TEST_F(DeveloperAPITest, UploadSendsTheFileThroughItsSlot) {
  slot();
  f.transport->on("PUT", "/put/1", Reply::Text(200, ""));
  f.transport->on("POST", std::string("/developer/v2alpha/media/") + kSlot + "/confirm", Reply::Json(200, "{}"));
  std::string path = f.home / "photo.PNG";
  testsupport::WriteFile(path, "png bytes");

  // withContext passes back only an error, so the value is copied out through the capture.
  DeveloperMedia media;
  auto r = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
    auto m = uploadFileWithDeveloperAPI(ctx, gw, path, "image");
    if (!m) return m.error();
    media = *m;
    return nullptr;
  });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(media.ID, kSlot);
  EXPECT_EQ(media.URL, "https://cdn.velmora.test/m.png");
  // Query keys appear here in alphabetical order, extension before type, although the code sets
  // type first.
  EXPECT_EQ(requestTargets(f), (std::vector<std::string>{
      "POST /developer/v2alpha/media?extension=PNG&type=image",
      "PUT /put/1?sig=s",
      std::string("POST /developer/v2alpha/media/") + kSlot + "/confirm?type=image"}));
  const auto put = f.requests()[1];
  EXPECT_EQ(put.body, "png bytes");
  // Matches the slot's content_type, not anything derived from "photo.PNG".
  EXPECT_EQ(put.header("Content-Type"), "image/png");
  // The presigned address carries its own signature, and the storage host has no business with the
  // workspace's credentials. The slot request, checked below, does carry them.
  EXPECT_FALSE(put.has_header("Authorization"));
  EXPECT_FALSE(put.has_header("X-Workspace-Id"));
  EXPECT_TRUE(f.requests()[0].has_header("Authorization"));
  EXPECT_EQ(f.unmet(), "");
}

// Fails the upload at each stage in turn: opening the file, the PUT, then the confirmation. The
// recorded requests show how far each attempt got.
TEST_F(DeveloperAPITest, UploadFailures) {
  // No extension when only a directory has a dot; a missing file is found
  // only after the slot was asked for.
  slot();
  auto missing = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
    return uploadFileWithDeveloperAPI(ctx, gw, "/nonexistent/a.b/photo", "image").error();
  });
  EXPECT_EQ(missing.code, 4);
  // The outer text names only the path; the system's reason stays in the wrapped cause.
  EXPECT_EQ(missing.error->text(), "Failed to open /nonexistent/a.b/photo.");
  EXPECT_EQ(requestTargets(f), std::vector<std::string>{"POST /developer/v2alpha/media?type=image"});

  // A redirect on the PUT is no upload: nothing is confirmed.
  std::string path = f.home / "p.png";
  testsupport::WriteFile(path, "x");
  // The slot route set up above still answers, so only the journal is cleared, leaving the
  // requests of this attempt to compare.
  f.transport->clear_journal();
  f.transport->on("PUT", "/put/1", Reply::Redirect(307, "https://elsewhere.velmora.test/put"));
  auto redirected = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
    return uploadFileWithDeveloperAPI(ctx, gw, path, "image").error();
  });
  EXPECT_NE(redirected.code, 0);
  EXPECT_EQ(requestTargets(f), (std::vector<std::string>{
      "POST /developer/v2alpha/media?extension=png&type=image",
      "PUT /put/1?sig=s"}));

  // A confirmation that is not "uploaded" names the status.
  f.transport->clear_journal();
  // Takes over from the redirect, so this attempt gets as far as the confirmation.
  f.transport->on("PUT", "/put/1", Reply::Text(200, ""));
  f.transport->on("POST", std::string("/developer/v2alpha/media/") + kSlot + "/confirm",
                  Reply::Json(200, R"({"status":"processing"})"));
  auto pending = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
    return uploadFileWithDeveloperAPI(ctx, gw, path, "image").error();
  });
  EXPECT_EQ(pending.code, 1);
  EXPECT_EQ(pending.error->text(),
            std::string("Uploaded media ") + kSlot + " is not usable yet (status \"processing\").");
}

// The presigned addresses the SDK's uploads refuse are refused here too,
// before anything is sent, without showing their query or userinfo.
TEST_F(DeveloperAPITest, UploadAddressesOtherThanPlainHTTPAreRefusedBeforeSending) {
  std::string path = f.home / "p.png";
  testsupport::WriteFile(path, "x");
  // In order: a user with password, a user alone, two schemes that are not HTTP, an empty host, no
  // scheme or host at all, and a broken percent escape.
  for (const std::string& url : std::vector<std::string>{"https://user:pw@storage.velmora.test/put/1?X-Sig=secret",
                                "http://user@storage.velmora.test/put/1?X-Sig=secret",
                                "file://" + f.home / "written-by-upload?X-Sig=secret", "ftp://storage.velmora.test/put/1?X-Sig=secret",
                                "http:///put/1?X-Sig=secret", "/relative/put/1?X-Sig=secret",
                                "https://storage.velmora.test/%zz?X-Sig=secret"}) {
    SCOPED_TRACE(url);
    f.transport->clear_journal();
    slot(url);
    // With a reply ready for the storage path, a request that did slip out would be recorded and
    // break the comparison of targets below.
    f.transport->on("*", "/put/1", Reply::Text(200, ""));
    auto r = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
      return uploadFileWithDeveloperAPI(ctx, gw, path, "image").error();
    });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.error->text().rfind("Failed to build request.", 0), 0u) << r.error->text();
    // Walks the whole chain of causes, since the address could leak from a wrapped error even when
    // the outer text hides it.
    for (errs::Err e = r.error; e; e = e->unwrap()) {
      EXPECT_EQ(e->text().find("secret"), std::string::npos) << e->text();
      EXPECT_EQ(e->text().find(":pw@"), std::string::npos) << e->text();
    }
    EXPECT_EQ(requestTargets(f), std::vector<std::string>{"POST /developer/v2alpha/media?extension=png&type=image"});
  }
  EXPECT_FALSE(std::filesystem::exists(f.home / "written-by-upload"));
}

// Pages follow the cursor up to ten; the id must match byte for byte.
TEST_F(DeveloperAPITest, FindMediaPagesAndMatchesExactly) {
  // Has hex letters, so that its upper-case form is a different string for the same UUID.
  const std::string lower = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
  // Plays a service whose pages never end: a request without a cursor is page 0, and each reply
  // offers the page number plus one. Reading one digit of the cursor is enough, because ten
  // requests cover pages 0 to 9 and the cursor "10" is never sent.
  f.transport->on("GET", "/developer/v2alpha/media", [&](const testing::RecordedRequest& r) {
    // Every page has the next cursor; page 3 holds the id.
    std::string page = r.query.find("cursor=") == std::string::npos ? "0" : r.query.substr(r.query.find("cursor=") + 7, 1);
    std::string items = page == "3" ? R"({"id":")" + lower + R"(","type":"image","url":"https://cdn/x"})" : "";
    return Reply::Json(200, R"({"items":[)" + items + R"(],"cursor":")" + std::to_string(std::stoi(page) + 1) + "\"}");
  });
  DeveloperMedia found;
  auto ok = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
    auto m = findDeveloperMediaByID(ctx, gw, lower, "image");
    if (!m) return m.error();
    found = *m;
    return nullptr;
  });
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(found.URL, "https://cdn/x");
  // Pages 0, 1, 2 and 3; the walk stops as soon as the id turns up.
  EXPECT_EQ(requestTargets(f).size(), 4u);
  EXPECT_EQ(requestTargets(f)[0], "GET /developer/v2alpha/media?size=100&type=image");
  EXPECT_EQ(requestTargets(f)[1], "GET /developer/v2alpha/media?cursor=1&size=100&type=image");

  f.transport->clear_journal();
  std::string upper = lower;
  // The cast matters because toupper is undefined for a negative char value.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto missing = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
    return findDeveloperMediaByID(ctx, gw, upper, "image").error();
  });
  EXPECT_EQ(missing.code, 4);
  EXPECT_EQ(missing.error->text(), "Image upload \"" + upper +
                                       "\" was not found in recent uploads. Use a local file path or run velmora "
                                       "upload list --image.");
  // Page 3 holds only the lower-case id, so the walk goes on to the page limit.
  EXPECT_EQ(requestTargets(f).size(), 10u);

  // The walk also ends, not found, at a page without a cursor or with one the
  // service gave before.
  auto page = [](const std::string& cursor) {
    return Reply::Json(200, R"({"items":[],"cursor":)" + (cursor.empty() ? "null" : "\"" + cursor + "\"") + "}");
  };
  // Each case lists the replies and the cursors that should go out after the first, cursorless
  // request. In the cycle, a and b are sent once each, and the second a ends the walk, making
  // three requests.
  const struct {
    const char* name;
    std::vector<Reply> pages;
    std::vector<std::string> cursorsSent;
  } ends[] = {
      {"no cursor on the first page", {page("")}, {}},
      {"an empty cursor", {page("a"), Reply::Json(200, R"({"items":[],"cursor":""})")}, {"a"}},
      {"the same cursor again", {page("a"), page("a")}, {"a"}},
      {"a cycle", {page("a"), page("b"), page("a")}, {"a", "b"}},
  };
  for (const auto& c : ends) {
    SCOPED_TRACE(c.name);
    f.transport->clear_journal();
    f.transport->on("GET", "/developer/v2alpha/media", c.pages);
    auto r = withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
      return findDeveloperMediaByID(ctx, gw, lower, "image").error();
    });
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.error && r.error->text().find("was not found in recent uploads") != std::string::npos);
    std::vector<std::string> want = {"GET /developer/v2alpha/media?size=100&type=image"};
    for (const auto& cursor : c.cursorsSent) {
      want.push_back("GET /developer/v2alpha/media?cursor=" + cursor + "&size=100&type=image");
    }
    EXPECT_EQ(requestTargets(f), want);
  }
}

// Checks the returned status or error along with the exact number of polls, using the fixture's
// clock rather than real waiting.
TEST_F(DeveloperAPITest, WaitEndsAtATerminalStatusOrTheLimit) {
  const std::string path = "/developer/v2alpha/jobs/j1";
  auto job = [](const std::string& status, const std::string& more = "") {
    return Reply::Json(200, R"({"id":"j1","status":")" + status + "\"" + more + "}");
  };
  struct Case {
    // Given in order, with the last one repeated: the 6s case polls three times on a single queued
    // reply.
    std::vector<Reply> replies;
    cli::Duration timeout;
    std::string want;  // status, or the error
    std::size_t polls;
  };
  using namespace std::chrono;
  // All cases poll every 3s. A zero limit still gets one poll, since the deadline is checked after
  // the status, and the 6s limit allows polls at 0s, 3s and 6s.
  std::vector<Case> cases{
      {{job("queued"), job("processing"), job("nsfw")}, minutes(1), "nsfw", 3},
      {{job("queued")}, seconds(0), "timeout after 0s; last status \"queued\"", 1},
      {{job("queued")}, seconds(6), "timeout after 6s; last status \"queued\"", 3},
      {{job("completed")}, minutes(15), "completed", 1},
      // The largest limit is practically never, not a deadline in the past.
      {{job("queued"), job("completed")}, nanoseconds::max(), "completed", 2},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    f.sleeps.clear();
    f.transport->on("GET", path, c.replies);
    std::string got;
    withGateway([&](Context& ctx, const service::Client& gw) -> errs::Err {
      auto j = waitDeveloperJob(ctx, gw, "j1", c.timeout, seconds(3));
      // Folds both outcomes into one string, so a case needs a single expected value.
      got = j ? j->Status : j.error()->text();
      return nullptr;
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(f.requests().size(), c.polls) << c.want;
    // A sleep lies between two polls, not before the first or after the last, so three polls mean
    // two sleeps.
    EXPECT_EQ(f.sleeps.size(), c.polls - 1) << c.want;
    EXPECT_EQ(f.err.str(), "");
  }
}

TEST(JobFromDeveloperAPITest, ResultURLFallsBackToTheThumbnail) {
  // The result URL is empty and the minimal one null, covering both ways a candidate is passed
  // over before the thumbnail is taken.
  auto j = json::Unmarshal<developerJob>(
      R"({"id":"j","status":"failed","job_type":"nano","result_url":"","min_result_url":null,"thumbnail_url":"https://t","params":{"a":1}})");
  ASSERT_TRUE(j);
  auto rec = jobFromDeveloperAPI(*j);
  EXPECT_EQ(rec.ResultURL, "https://t");
  EXPECT_EQ(rec.JobSetType, "nano");
  EXPECT_EQ(rec.Params.text, R"({"a":1})");
  // A default record has no parameters object, so the text stays empty rather than becoming "null"
  // or "{}".
  EXPECT_EQ(jobFromDeveloperAPI(developerJob{}).Params.text, "");
}

}  // namespace
}  // namespace velmora::cmd
