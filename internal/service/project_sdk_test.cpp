/*
 * Tests the project SDK's refresh-and-repeat, raw reply capture, error mapping, workspace header
 * and call locking. The fixture signs in with the token tok-1 and opens the SDK through Services
 * over one in-memory transport, so API calls and token refreshes land in the same journal and
 * their order can be checked. A typical test registers replies, runs Call with a sink, then
 * compares the error, the output and the recorded requests. One test also drives projectTransport
 * directly, and the last one uses a real connection.
 */
#include "internal/service/project_sdk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/auth/credentials.hpp"
#include "internal/service/services.hpp"
#include "internal/service/test_support.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/memory_transport.hpp"
#include "tests/support/process.hpp"

namespace velmora::service {
namespace {

using testsupport::MemoryTransport;
using testsupport::RecordedRequest;
using testsupport::Reply;

// Has to be a well-formed UUID, because the SDK rejects other ids before it sends anything.
const std::string kID = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string kProject = "/qel/developer/v1alpha/projects/" + kID;

using testing::Out;

class ProjectSDKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = testing::SignedIn("https://api.velmora.test/qel", "https://auth.velmora.test", dir / "credentials.json");
    // Differs from the "ws-1" that Open uses by default, so a test can tell the argument from the
    // config value.
    cfg.WorkspaceID = "ws-cfg";
  }

  // As a command builds it, over the in-memory transport.
  std::shared_ptr<ProjectSDK> Open(const std::string& workspace = "ws-1") {
    // The factory returns the same transport whatever options it is given, which is why token
    // requests are recorded beside API requests. It copies the pointer at this moment, so a test
    // that replaces transport must call Open again.
    Services s(env::Env{}, "1.2.3",
               [t = transport](const http::ClientOptions&) -> std::shared_ptr<http::RoundTripper> { return t; });
    auto p = s.ProjectSDK(cfg, workspace);
    EXPECT_TRUE(p) << p.error()->text();
    return p ? *p : nullptr;
  }

  // Compares the whole path, so project requests and token requests can be counted apart.
  std::vector<RecordedRequest> Requests(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : transport->requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  testsupport::TempDir dir;
  config::Config cfg;
  std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
  http::Context ctx;
};

TEST_F(ProjectSDKTest, RefreshesOnceAndRepeatsTheSameRequest) {
  // The answer depends on the token: tok-1 gets a 401 and only tok-2 gets the record, so the call
  // can succeed only through a refresh.
  transport->on("PATCH", "/qel/developer/v1alpha/projects/{id}", [](const RecordedRequest& r) {
    if (r.header("Authorization") != "Bearer tok-2") return Reply::Json(401, R"({"message":"expired"})");
    return Reply::Json(200, R"({"id":")" + kID + R"(","name":"N","not_in_the_record":{"b":[1,2]}})");
  });
  transport->on("POST", "/oauth/token",
                Reply::Json(200, R"({"access_token":"tok-2","refresh_token":"r-2","expires_in":3600})"));
  auto p = Open();
  ASSERT_TRUE(p);
  json::Value update = json::Value::object();
  update.set("name", "N");
  json::Value out;
  auto err = p->Call([&](sdk::Velmora& v) { return v.Projects.Update(ctx, kID, update); }, Into(out));
  // The message is evaluated only when the check fails, and then err is not null.
  ASSERT_EQ(err, nullptr) << err->text();
  // The output is the second reply, with every key the service sent.
  ASSERT_TRUE(out.isObject());
  EXPECT_EQ(out.find("name")->str(), "N");
  ASSERT_NE(out.find("not_in_the_record"), nullptr);

  auto reqs = transport->requests();
  // The PATCH with tok-1, the token POST, then the PATCH with tok-2.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, kProject);
  EXPECT_EQ(reqs[1].path, "/oauth/token");
  EXPECT_EQ(reqs[2].path, kProject);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[2].header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(reqs[0].body, R"({"name":"N"})");
  EXPECT_EQ(reqs[2].body, reqs[0].body);
  // The repeat replaces Authorization rather than adding a second one, so the header count must
  // stay the same.
  EXPECT_EQ(reqs[2].headers.size(), reqs[0].headers.size());
  EXPECT_EQ(reqs[2].header("Vl-Workspace-Id"), "ws-1");
  // Loading the credentials again gives tok-2, so the refresh stored the new token and did not
  // just use it for the repeat.
  EXPECT_EQ(auth::Load(cfg)->AccessToken, "tok-2");
  EXPECT_TRUE(transport->Unmet().empty());
}

TEST_F(ProjectSDKTest, UnauthorizedOutcomes) {
  struct Case {
    const char* name;
    Reply token;
    // Requests to the project path: 2 when the request is repeated, 1 when a failed refresh makes
    // RoundTrip return before the second send.
    size_t apiRequests;
  };
  const Case cases[] = {
      {"401 again after the refresh is not repeated",
       Reply::Json(200, R"({"access_token":"tok-2","refresh_token":"r-2","expires_in":3600})"), 2},
      {"the refresh is refused", Reply::Json(400, R"({"error":"invalid_grant"})"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<MemoryTransport>();
    // The successful refresh of the first case replaces the stored token, so each case signs in
    // again with tok-1 and r-1.
    ASSERT_EQ(auth::Save(cfg, {2, "tok-1", "r-1", 0, "", ""}), nullptr);
    transport->on("GET", "/qel/developer/v1alpha/projects/{id}", Reply::Json(401, R"({"message":"no"})"));
    transport->on("POST", "/oauth/token", c.token);
    auto p = Open();
    ASSERT_TRUE(p);
    json::Value out;
    auto err = p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, kID); }, Into(out));
    // A second 401 and a refused refresh must look the same to the caller: the session has
    // expired.
    EXPECT_TRUE(errs::Is(err, errs::ErrSessionExpired())) << (err ? err->text() : "no error");
    EXPECT_EQ(Requests(kProject).size(), c.apiRequests);
    EXPECT_EQ(Requests("/oauth/token").size(), 1u);
    // Call returns the error before the sink runs, so out keeps its initial null.
    EXPECT_TRUE(out.isNull());
  }
}

// A 401 to a request that did not carry our bearer token is handed back as
// it came: no refresh, no repeat, and no token added.
TEST_F(ProjectSDKTest, OnlyRequestsThatCarriedTheTokenAreRepeated) {
  struct Case {
    const char* name;
    std::optional<std::string> authorization;
    bool stream;
    std::vector<std::string> refreshedFrom;  // stale tokens handed to the refresh
  };
  // Only the last two cases have both the prefix and a repeatable body. "Bearer " with nothing
  // after it still matches the prefix, so the refresh runs with an empty stale token.
  const Case cases[] = {
      {"no token (a presigned upload)", std::nullopt, false, {}},
      {"another scheme", "Basic dXNlcjpwdw==", false, {}},
      {"a body that cannot be sent again", "Bearer tok-1", true, {}},
      {"a token", "Bearer tok-1", false, {"tok-1"}},
      {"an empty token", "Bearer ", false, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = std::make_shared<MemoryTransport>();
    // The repeat gets a 401 too, so the final status is the same in every case and the journal has
    // to tell them apart.
    base->on("PUT", "/upload", Reply::Json(401, "{}"));
    std::vector<std::string> refreshedFrom;
    projectTransport t(base, [&](const std::string& stale) -> errs::Result<std::string> {
      refreshedFrom.push_back(stale);
      return std::string("tok-2");
    });
    http::Request req;
    req.method = "PUT";
    req.url = "https://storage.velmora.test/upload?sig=x";
    if (c.authorization) req.headers.Set("Authorization", *c.authorization);
    if (c.stream) {
      // Setting stream is what rules out the repeat; the length of 5 is the size of "bytes".
      req.stream = std::make_shared<http::StringBodyReader>("bytes");
      req.content_length = 5;
    } else {
      req.body = "bytes";
    }
    auto resp = t.RoundTrip(req, ctx);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 401);
    EXPECT_EQ(refreshedFrom, c.refreshedFrom);
    auto reqs = base->requests();
    // One send plus one repeat for each refresh: 1 with no refresh, 2 with one.
    ASSERT_EQ(reqs.size(), 1 + c.refreshedFrom.size());
    // Without a refresh the header is as the caller set it, with nullopt for absent; after one it
    // holds the new token.
    EXPECT_EQ(reqs.back().header("Authorization"), c.refreshedFrom.empty() ? c.authorization : "Bearer tok-2");
    EXPECT_EQ(reqs.back().body, "bytes");
  }

  // The same through the project SDK's own HTTP client: the token endpoint
  // is never asked.
  transport->on("PUT", "/upload", Reply::Json(401, "{}"));
  auto p = Open();
  ASSERT_TRUE(p);
  http::Request put;
  put.method = "PUT";
  put.url = "https://storage.velmora.test/upload";
  put.body = "bytes";
  auto resp = p->Client->httpClient()->RoundTrip(put, ctx);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 401);
  // A single request means neither a token request nor a repeat followed the 401.
  ASSERT_EQ(transport->request_count(), 1u);
  EXPECT_FALSE(transport->requests()[0].has_header("Authorization"));
}

TEST_F(ProjectSDKTest, RepliesAndFailures) {
  struct Case {
    const char* name;
    Reply reply;
    bool withOut;
    std::string message;  // "" for success
    // A whole reply that does not decode leaves this at 0, because that branch of call does not
    // set HTTPStatus.
    int status = 0;       // HTTPStatus of the error
  };
  const std::string body = R"({"id":")" + kID + R"(","surprise":true})";
  // Cut at body.size(), the reply has lost only trailing blanks: the SDK decodes it, and the
  // captured read error alone shows the loss. Cut at 10 bytes, the value itself is incomplete, so
  // the error comes from the SDK instead.
  const Case cases[] = {
      {"an unknown key is ignored", Reply::Json(200, body), true, ""},
      {"no output: nothing is decoded", Reply::Json(200, ""), false, ""},
      {"an empty reply", Reply::Json(200, ""), true, "Could not decode project API response."},
      {"a reply the output cannot hold", Reply::Json(200, R"({"n":"text"})"), true,
       "Could not decode project API response."},
      {"a body that breaks off after a whole value", Reply::Json(200, body + "          ").Truncate(body.size()), true,
       "Could not read the complete project API response.", 200},
      // The SDK's own decoding fails first.
      {"a body that breaks off mid-value", Reply::Json(200, body).Truncate(10), true, "failed to decode response body",
       200},
      {"an error reply", Reply::Json(404, R"({"message":"no such project"})"), true, "no such project", 404},
      {"a server error", Reply::Json(502, ""), true,
       "Velmora API error (HTTP 502). request failed with status 502 Bad Gateway", 502},
  };
  auto p = Open();
  ASSERT_TRUE(p);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One SDK runs all the cases, so a capture left over from one could show up in the next.
    transport->on("GET", "/qel/developer/v1alpha/projects/{id}", c.reply);
    Out out;
    // Without a sink, call skips decoding, so the same empty body passes in one case and fails in
    // another.
    auto err = c.withOut ? p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, kID); }, Into(out))
                         : p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, kID); });
    if (c.message.empty()) {
      EXPECT_EQ(err, nullptr) << err->text();
      if (c.withOut) {
        EXPECT_EQ(out.id, kID);
      }
      continue;
    }
    auto rec = errs::As<errs::Error>(err);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->kind, errs::KindAPI);
    EXPECT_EQ(rec->Msg, c.message);
    EXPECT_EQ(rec->HTTPStatus, c.status);
  }
}

TEST_F(ProjectSDKTest, NothingIsSentForABadIdentifierOrAnUnsafeAddress) {
  auto p = Open();
  ASSERT_TRUE(p);
  json::Value out;
  auto err = p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, "not-a-uuid"); }, Into(out));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errs::As<errs::Error>(err)->Msg, "invalid id: not-a-uuid");
  EXPECT_TRUE(out.isNull());

  // The token goes over plain http only to this machine.
  cfg.APIURL = "http://api.velmora.test/qel";
  // Built again so that the SDK takes the changed address.
  p = Open();
  ASSERT_TRUE(p);
  err = p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, kID); }, Into(out));
  ASSERT_NE(err, nullptr);
  auto rec = errs::As<errs::Error>(err);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Msg, "Failed to build request.");
  // The message is general; the reason for the refusal is in the cause.
  ASSERT_NE(rec->Cause, nullptr);
  EXPECT_NE(rec->Cause->text().find("only over https"), std::string::npos) << rec->Cause->text();
  // Both SDKs share this transport, so zero covers the bad id as well as the plain http address.
  EXPECT_EQ(transport->request_count(), 0u);
}

TEST_F(ProjectSDKTest, TheWorkspaceOfTheRequests) {
  transport->on("GET", "/qel/developer/v1alpha/projects/{id}", Reply::Json(200, "{}"));
  // An empty workspace must leave the header out, neither sending it blank nor falling back on
  // "ws-cfg".
  for (const std::string ws : {"ws-1", ""}) {
    // Makes at(0) below the request of this round.
    transport->clear_journal();
    auto p = Open(ws);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, kID); }), nullptr);
    auto r = transport->requests().at(0);
    EXPECT_EQ(r.header("Vl-Workspace-Id"), ws.empty() ? std::nullopt : std::optional<std::string>(ws));
    EXPECT_EQ(r.header("User-Agent"), "vl-cli/1.2.3");
  }
  // Opening an SDK for another workspace leaves the caller's config as it was.
  EXPECT_EQ(cfg.WorkspaceID, "ws-cfg");
}

// Calls of one project SDK run one at a time, each reading its own reply.
TEST_F(ProjectSDKTest, CallsAreSerialised) {
  // inFlight counts the handlers running now and most keeps the highest count seen; two
  // overlapping calls would raise it to 2.
  std::atomic<int> inFlight{0}, most{0};
  transport->on("GET", "/qel/developer/v1alpha/projects/{id}", [&](const RecordedRequest& r) {
    int now = ++inFlight;
    most = std::max(most.load(), now);
    // Gives the other thread a chance to enter while this request is still counted.
    std::this_thread::yield();
    --inFlight;
    // Echoes the id from the path, so a call that read the other thread's capture would find the
    // wrong id.
    return Reply::Json(200, R"({"id":")" + r.path.substr(r.path.rfind('/') + 1) + R"("})");
  });
  auto p = Open();
  ASSERT_TRUE(p);
  std::atomic<int> mismatches{0};
  auto worker = [&](const std::string& id) {
    for (int i = 0; i < 50; ++i) {
      Out out;
      auto err = p->Call([&](sdk::Velmora& v) { return v.Projects.Get(ctx, id); }, Into(out));
      if (err || out.id != id) ++mismatches;
    }
  };
  std::thread a(worker, "00000000-0000-4000-8000-00000000000a");
  std::thread b(worker, "00000000-0000-4000-8000-00000000000b");
  // Both threads use locals of this test by reference, so they must end before the counters are
  // read and the locals go away.
  a.join();
  b.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(most, 1);
}

// Over a real connection: a reply cut short, and the refresh-and-repeat.
TEST(ProjectSDKWire, ATruncatedReplyAndARefresh) {
  testsupport::FakeService svc;
  testsupport::TempDir dir;
  config::Config cfg = testing::SignedIn(svc.url("/qel"), svc.url(), dir / "credentials.json");
  Services s(env::Env{}, "1.2.3");
  auto p = s.ProjectSDK(cfg, "ws-1");
  ASSERT_TRUE(p);

  const std::string body = R"({"id":")" + kID + R"("})";
  // The value is followed by 64 blanks and the reply is cut where the value ends, so decoding
  // succeeds and only the read error is left to report.
  svc.on("POST", kProject + "/archive", Reply::Json(200, body + std::string(64, ' ')).Truncate(body.size()));
  json::Value out;
  auto err = (*p)->Call([&](sdk::Velmora& v) { return v.Projects.Archive(http::Context(), kID); }, Into(out));
  auto rec = errs::As<errs::Error>(err);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Msg, "Could not read the complete project API response.");
  EXPECT_EQ(rec->HTTPStatus, 200);

  // Drops the archive request, so the indexes below start at the first publish request.
  svc.clear_journal();
  // This reply has no refresh_token, and the refresh must work without one.
  svc.on("POST", "/oauth/token", Reply::Json(200, R"({"access_token":"tok-2","expires_in":3600})"));
  svc.on("POST", kProject + "/publication", [&](const RecordedRequest& r) {
    return r.header("Authorization") == "Bearer tok-2" ? Reply::Json(200, body) : Reply::Json(401, "{}");
  });
  sdk::PublicationPublish publish{true, true, json::Value()};
  err = (*p)->Call([&](sdk::Velmora& v) { return v.ProjectPublications.Publish(http::Context(), kID, publish); },
                   Into(out));
  ASSERT_EQ(err, nullptr) << err->text();
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].body, reqs[0].body);
  // Empty settings are sent as an explicit null, in the repeat as in the first request.
  EXPECT_EQ(reqs[2].body, R"({"publication_consent":true,"rights_confirmed":true,"settings":null})");
  EXPECT_EQ(reqs[2].header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(out.find("id")->str(), kID);
}

}  // namespace
}  // namespace velmora::service
