/*
 * Checks agent detection, address resolution, the Client's call and upload paths, and the SDK
 * client built from the same identity. Most tests run against a local FakeService that gives
 * scripted replies and records requests, so they compare both the returned error and what was
 * sent. GatewayTest replaces the credential closures with in-memory ones, while GatewayAuth keeps
 * the real ones and a credentials file in a temporary directory. Request counts add up within a
 * test until clear_journal, so the order of calls matters.
 */
#include "internal/service/gateway.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "internal/service/agent.hpp"
#include "internal/service/errors.hpp"
#include "internal/service/sdk.hpp"
#include "internal/service/test_support.hpp"
#include "internal/auth/credentials.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::service {
namespace {

using testsupport::FakeService;
using testsupport::RecordedRequest;
using testsupport::Reply;

// Runs detectAgentClientApp over a table of environments. Rows with two variables fix the
// precedence: a non-blank AI_AGENT beats the CLAUDECODE marker, openclaw beats hermes, hermes
// beats nemoclaw, nemoclaw beats claude_code, claude_code beats codex, and codex beats cursor.
TEST(Agent, Detection) {
  struct Case {
    env::Env env;
    std::string want;
  };
  // An unknown AI_AGENT keeps its own case and is cut to 20 characters, as "My-Custom-Agent-With"
  // shows. CLAUDECODE and CODEX_SHELL count when set to "1" but not to "true", an empty
  // PERPLEXITY_MCP_X does not count, and the lower-case spelling of that name is not matched.
  const Case cases[] = {
      {{}, ""},
      {{{"AI_AGENT", "  My-Custom-Agent-With-A-Long-Name  "}}, "My-Custom-Agent-With"},
      {{{"AI_AGENT", "CODEX cli"}}, "codex"},
      {{{"AI_AGENT", "Claude Code 2"}}, "claude_code"},
      {{{"AI_AGENT", "claude-desktop"}}, "claude"},
      {{{"AI_AGENT", "nemo-agent"}}, "nemoclaw"},
      // Unicode white space is trimmed and every letter lower-cased (the
      // Kelvin sign gives k); the own-case fallback is trimmed the same way.
      {{{"AI_AGENT", "\xc2\xa0HERMES\xe3\x80\x80"}}, "hermes"},
      {{{"AI_AGENT", "\xe2\x80\x83\xe2\x84\xaaIRO\xc2\x85"}}, "\xe2\x84\xaaIRO"},
      {{{"AI_AGENT", " \t "}, {"CODEX_THREAD_ID", "t"}}, "codex"},
      {{{"AI_AGENT", "cursor"}, {"CLAUDECODE", "1"}}, "cursor"},
      {{{"CLAUDECODE", "1"}, {"PERPLEXITY_MCP_X", "1"}}, "perplexity"},
      {{{"CLAUDECODE", "1"}, {"PERPLEXITY_MCP_X", ""}}, "claude_code"},
      {{{"perplexity_mcp_x", "1"}}, ""},
      {{{"OPENCLAW_MCP_A", "1"}, {"HERMES_MCP_A", "1"}}, "openclaw"},
      {{{"HERMES_MCP_A", "1"}, {"NEMO_CLAW_MCP_A", "1"}}, "hermes"},
      {{{"NEMO_CLAW_MCP_A", "1"}, {"CLAUDECODE", "1"}}, "nemoclaw"},
      {{{"__CFBundleIdentifier", "com.Nemo-Claw.app"}}, "nemoclaw"},
      {{{"CLAUDECODE", "true"}}, ""},
      {{{"CLAUDE_CODE_ENTRYPOINT", "cli"}, {"CODEX_SHELL", "1"}}, "claude_code"},
      {{{"CLAUDE_AGENT_SDK_VERSION", "0.1"}}, "claude_code"},
      {{{"__CFBundleIdentifier", "com.anthropic.claudefordesktop"}}, "claude_code"},
      {{{"CODEX_SHELL", "true"}}, ""},
      {{{"CODEX_SHELL", "1"}, {"TERM_PROGRAM", "Cursor"}}, "codex"},
      {{{"__CFBundleIdentifier", "com.openai.codex"}}, "codex"},
      {{{"TERM_PROGRAM", "CURSOR-ish"}}, "cursor"},
      {{{"__CFBundleIdentifier", "com.todesktop.cursor"}}, "cursor"},
      {{{"TERM_PROGRAM", "vscode"}}, ""},
  };
  for (const auto& c : cases) {
    // Labels a failure with the row's first variable; the empty row has no entry to index and
    // needs a fixed label.
    SCOPED_TRACE(c.env.Vars().empty() ? std::string("(empty)") : c.env.Entries()[0]);
    EXPECT_EQ(detectAgentClientApp(c.env), c.want);
  }
}

// The expected addresses come from the same build settings the code reads, so the test holds
// whatever values a build is given.
TEST(Gateway, BaseURL) {
  const std::string def = DefaultGatewayBaseURL();
  const std::string dev = DevGatewayBaseURL();
  const std::string site(PublicSiteURL());
  const std::string devHost(DevSiteHost());
  EXPECT_EQ(gatewayBaseURL(""), def);
  // Slashes alone trim down to nothing, which is treated like an address that was not configured.
  EXPECT_EQ(gatewayBaseURL("///"), def);
  EXPECT_EQ(gatewayBaseURL(site), def);
  EXPECT_EQ(gatewayBaseURL(site + "//"), def);
  // With a path added, the site is no longer an exact match and passes through unchanged.
  EXPECT_EQ(gatewayBaseURL(site + "/x"), site + "/x");
  // The path "/anything/" disappears: a match on the dev host replaces the whole address.
  EXPECT_EQ(gatewayBaseURL("https://" + devHost + "/anything/"), dev);
  EXPECT_EQ(gatewayBaseURL("http://127.0.0.1:8080/qel//"), "http://127.0.0.1:8080/qel");
  EXPECT_EQ(gatewayBaseURL("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
}

// Inspects the fields NewGateway fills and the map connectorHeaders returns. No request is sent,
// so the transports can stay null.
TEST(Gateway, NewGatewayAndConnectorHeaders) {
  config::Config cfg;
  cfg.APIURL = "http://127.0.0.1:9/qel/";
  cfg.WorkspaceID = "ws-1";
  auto c = NewGateway(cfg, NewIdentity(cfg, "1.2.3", {{"AI_AGENT", "codex"}}), {}, nullptr);
  EXPECT_EQ(c.BaseURL, "http://127.0.0.1:9/qel");
  EXPECT_EQ(c.Caller.UserAgent, "vl-cli/1.2.3");
  EXPECT_EQ(c.Caller.AgentClientApp, "codex");
  EXPECT_EQ(c.Caller.WorkspaceID, "ws-1");
  EXPECT_FALSE(c.Caller.ExtraHeaders);
  // A user id of spaces only counts as missing, and then there are no connector headers at all.
  EXPECT_FALSE(connectorHeaders(cfg, {{"VELMORA_USER_ID", "  "}}));

  // Values are trimmed, so " u-1 " becomes "u-1"; a surface of white space alone falls back to
  // "claude_code".
  auto h = connectorHeaders(cfg, {{"VELMORA_USER_ID", " u-1 "}, {"VELMORA_SURFACE", " \t"}});
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, (HeaderMap{{"X-Qel-User-Id", "u-1"}, {"X-Qel-Surface", "claude_code"}, {"X-Qel-Workspace-Id", "ws-1"}}));
  // With no workspace configured its header is left out, not sent with an empty value.
  cfg.WorkspaceID.clear();
  h = connectorHeaders(cfg, {{"VELMORA_USER_ID", "u"}, {"VELMORA_SURFACE", " web "}});
  EXPECT_EQ(*h, (HeaderMap{{"X-Qel-User-Id", "u"}, {"X-Qel-Surface", "web"}}));
}

// The headers of a request other than those the HTTP layer adds itself.
std::map<std::string, std::string> ownHeaders(const RecordedRequest& r) {
  // Kept in lower case because names are lowered before the lookup. Tests compare the remaining
  // map as a whole, so an unexpected header fails them just as a missing one does.
  static const std::set<std::string> transport = {"host", "content-length", "accept-encoding", "transfer-encoding"};
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : r.headers) {
    std::string low;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char ch : k) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!transport.contains(low)) out[low] = v;
  }
  return out;
}

using testing::Out;

// Holds the service, both transports and the state behind the fake token and refresh functions.
// The transports are copied into a Client when client() runs, so a test that swaps one must do so
// beforehand.
class GatewayTest : public ::testing::Test {
 protected:
  // Goes through NewGateway for a real address and identity, then overwrites the two credential
  // closures. They capture this, so clients made in one test share the token, the counters and
  // refreshErr, and must not outlive the fixture.
  Client client(env::Env env = {}) {
    config::Config cfg;
    cfg.APIURL = svc.url("/qel");
    cfg.WorkspaceID = "ws-cfg";
    auto c = NewGateway(cfg, NewIdentity(cfg, "9.9", env), {api, upload}, nullptr);
    // Reads the token at call time, which is how the repeat after a refresh picks up "tok-2".
    c.tokenFn = [this]() -> errs::Result<std::string> {
      ++tokenCalls;
      return token;
    };
    c.refreshFn = [this](const std::string& stale) -> errs::Err {
      // Recorded before the failure check, so refused refreshes are counted too. When refreshErr
      // is set the token stays as it was.
      refreshedFrom.push_back(stale);
      if (refreshErr) return refreshErr;
      token = "tok-2";
      return nullptr;
    };
    return c;
  }
  FakeService svc;
  std::shared_ptr<http::RoundTripper> api = std::make_shared<http::Client>();
  // Following is switched off so that a 302 or 307 reaches PutStream as a reply it can reject.
  std::shared_ptr<http::RoundTripper> upload = std::make_shared<http::Client>(http::ClientOptions{.follow_redirects = false});
  std::string token = "tok-1";
  int tokenCalls = 0;
  std::vector<std::string> refreshedFrom;
  errs::Err refreshErr;
};

// The key "z" is added first but "a" leads the sent query, "&" inside a value becomes "%26" and a
// space becomes "+". The reply's undeclared "extra" key is ignored by the lenient decoding in
// Into.
TEST_F(GatewayTest, GetSendsSortedQueryAndIdentityHeaders) {
  svc.on("GET", "/qel/v1/presets", Reply::Json(200, R"({"id":"p","n":3,"extra":true})"));
  auto c = client({{"AI_AGENT", "hermes"}});
  http::Values q;
  q.Add("z", "1 2");
  q.Add("a", "x&y");
  Out out;
  ASSERT_EQ(c.Do({}, {.Path = "/v1/presets", .Query = q, .Out = Into(out)}), nullptr);
  EXPECT_EQ(out.id, "p");
  EXPECT_EQ(out.n, 3);
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/qel/v1/presets?a=x%26y&z=1+2");
  EXPECT_EQ(reqs[0].body, "");
  // The exact comparison also shows that a GET carries no Content-Type and that, without a user
  // id, no connector header is sent.
  EXPECT_EQ(ownHeaders(reqs[0]), (std::map<std::string, std::string>{{"authorization", "Bearer tok-1"},
                                                                     {"user-agent", "vl-cli/9.9"},
                                                                     {"vl-workspace-id", "ws-cfg"},
                                                                     {"x-vl-mcp-client-name", "hermes"}}));
}

// Setting VELMORA_USER_ID brings in the connector headers. The test then checks how a call's own
// workspace and headers combine with those of the identity.
TEST_F(GatewayTest, ConnectorModeOverrideAndPerCallHeaders) {
  svc.on("*", "/qel/*", Reply::Json(200, "{}"));
  auto c = client({{"VELMORA_USER_ID", "u-7"}});
  // Each header entry covers one case: "e" is sent, the empty surface must not wipe out the
  // identity's "claude_code", and the empty X-Empty must not appear.
  Call call{.Method = "POST",
            .Path = "/v1/x",
            .Body = json::Value::object(),
            .Workspace = "ws-override",
            .Headers = {{"X-Extra", "e"}, {"X-Qel-Surface", ""}, {"X-Empty", ""}}};
  ASSERT_EQ(c.Do({}, call), nullptr);
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "{}");
  // Both workspace headers show "ws-override" instead of "ws-cfg": one follows from the workspace
  // given to Caller.Headers, the other is set by build after the call's headers.
  EXPECT_EQ(ownHeaders(reqs[0]), (std::map<std::string, std::string>{{"authorization", "Bearer tok-1"},
                                                                     {"content-type", "application/json"},
                                                                     {"user-agent", "vl-cli/9.9"},
                                                                     {"vl-workspace-id", "ws-override"},
                                                                     {"x-extra", "e"},
                                                                     {"x-qel-surface", "claude_code"},
                                                                     {"x-qel-user-id", "u-7"},
                                                                     {"x-qel-workspace-id", "ws-override"}}));

  // Outside connector mode the connector workspace header is never sent.
  svc.clear_journal();
  auto plain = client();
  ASSERT_EQ(plain.Do({}, {.Method = "POST", .Path = "/v1/x", .Workspace = "ws-o"}), nullptr);
  reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The body is empty here, yet the Content-Type checked below is still sent, because build
  // decides by method and not by body.
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_FALSE(reqs[0].has_header("X-Qel-Workspace-Id"));
  EXPECT_EQ(reqs[0].header("vl-workspace-id"), "ws-o");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
}

// The scripted replies are used in order, 401 and then 200, so the call succeeds only if the
// refresh leads to a second request.
TEST_F(GatewayTest, RefreshAndRepeatOnce) {
  svc.on("POST", "/qel/v1/gen", std::vector<Reply>{Reply::Json(401, "{}"), Reply::Json(200, R"({"id":"j"})")});
  auto c = client();
  Out out;
  json::Value body = json::Value::object();
  body.set("prompt", "a<b");
  ASSERT_EQ(c.Do({}, {.Method = "POST", .Path = "/v1/gen", .Body = body, .Out = Into(out)}), nullptr);
  EXPECT_EQ(out.id, "j");
  EXPECT_EQ(refreshedFrom, std::vector<std::string>{"tok-1"});
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"prompt":"a\u003cb"})");
  EXPECT_EQ(reqs[1].body, reqs[0].body);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok-2");
}

// The service answers 401 throughout, so the outcome depends on what the refresh does and whether
// a repeat is allowed.
TEST_F(GatewayTest, UnauthorizedOutcomes) {
  svc.on("POST", "/qel/v1/gen", Reply::Json(401, R"({"detail":"no"})"));
  {
    auto c = client();
    // The refresh succeeds but the repeat is refused as well: two requests, one refresh, and the
    // second 401 is mapped to the session-expired error.
    EXPECT_EQ(c.Do({}, {.Method = "POST", .Path = "/v1/gen", .Body = nullptr, .Out = nullptr}), errs::ErrSessionExpired());
    EXPECT_EQ(svc.request_count(), 2u);
    EXPECT_EQ(refreshedFrom.size(), 1u);
  }
  // The refresh's own session-expired error is returned; any other failure
  // still ends as "Session expired.".
  auto wrapped = errs::Wrapf("refresh", errs::ErrSessionExpired());
  // The wrapped error comes back itself because errs::Is finds session expiry inside it, while
  // "network down" gives way to the mapped 401. Neither case sends a repeat, hence one request
  // each.
  for (errs::Err e : {wrapped, errs::Plain("network down")}) {
    svc.clear_journal();
    refreshErr = e;
    auto c = client();
    auto got = c.Do({}, {.Method = "POST", .Path = "/v1/gen", .Body = nullptr, .Out = nullptr});
    EXPECT_EQ(got, e == wrapped ? wrapped : errs::ErrSessionExpired());
    EXPECT_EQ(svc.request_count(), 1u);
  }
  // Without a refresh function there is no repeat.
  svc.clear_journal();
  auto c = client();
  // refreshErr still holds the last value from the loop, but with no function to read it the 401
  // is mapped directly.
  c.refreshFn = nullptr;
  EXPECT_EQ(c.Do({}, {.Method = "POST", .Path = "/v1/gen", .Body = nullptr, .Out = nullptr}), errs::ErrSessionExpired());
  EXPECT_EQ(svc.request_count(), 1u);
}

// Covers calls that end with no reply: no token, a body that cannot be encoded, a refused address
// and a closed port. The first three must not reach the service.
TEST_F(GatewayTest, FailuresBeforeAndWithoutAReply) {
  auto c = client();
  auto tokenErr = errs::ErrNotAuthenticated();
  c.tokenFn = [&]() -> errs::Result<std::string> { return errs::Fail(tokenErr); };
  // The token error is passed through unwrapped, so callers can compare it directly.
  EXPECT_EQ(c.Do({}, {.Path = "/v1/x", .Out = nullptr}), tokenErr);
  EXPECT_EQ(svc.request_count(), 0u);

  // JSON has no form for NaN, so encoding this type with d set to NaN fails. That error is stored
  // in the JSONBody and reported by Do.
  struct Bad {
    double d;
    void encode(json::Writer& w) const { w.float64(d); }
  };
  auto enc = errs::As<errs::Error>(client().Do({}, {.Method = "POST", .Path = "/v1/x", .Body = Bad{std::nan("")}, .Out = nullptr}));
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->kind, errs::KindGeneric);
  EXPECT_EQ(enc->Msg, "Failed to encode request body.");
  EXPECT_TRUE(enc->Cause);
  EXPECT_EQ(svc.request_count(), 0u);

  // A token never goes in clear text to another machine.
  auto remote = client();
  remote.BaseURL = "http://example.invalid/qel";
  int calls = tokenCalls;
  auto built = errs::As<errs::Error>(remote.Do({}, {.Path = "/v1/x", .Out = nullptr}));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->Msg, "Failed to build request.");
  // An unchanged count shows that build refused the address before attempt asked for a token.
  EXPECT_EQ(tokenCalls, calls);

  int port;
  {
    // Used only to obtain a port: the service is destroyed at the end of the block, so the
    // connection below is expected to be refused.
    FakeService gone;
    port = gone.port();
  }
  auto closed = client();
  closed.BaseURL = "http://127.0.0.1:" + std::to_string(port) + "/qel";
  auto rec = errs::As<errs::Error>(closed.Do({}, {.Path = "/v1/x", .Out = nullptr}));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->kind, errs::KindAPI);
  EXPECT_EQ(rec->Msg, "Cannot reach http://127.0.0.1:" + std::to_string(port) + "/qel/v1/x.");
  // Zero marks a failure that has no HTTP reply behind it.
  EXPECT_EQ(rec->HTTPStatus, 0);
  EXPECT_TRUE(rec->Cause);
}

// The reply has status 200 and no output is asked for, yet the call fails: 4096 bytes exceed the
// transport's limit of 1024, so the error comes from RoundTrip.
TEST_F(GatewayTest, AnOversizedReplyIsNamedAsSuch) {
  svc.on("GET", "/qel/v1/x", Reply::Text(200, std::string(4096, 'x')));
  // Has to come before client(), which hands the current pointer to the new Client.
  api = std::make_shared<http::Client>(http::ClientOptions{.max_response_bytes = 1024});
  auto rec = errs::As<errs::Error>(client().Do({}, {.Path = "/v1/x", .Out = nullptr}));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->kind, errs::KindAPI);
  EXPECT_TRUE(rec->Msg.starts_with("Velmora API reply is too large: ")) << rec->Msg;
}

// Replies below 400 are decoded only when there is an output and a body; the 400 at the end shows
// that the status is judged before decoding.
TEST_F(GatewayTest, RepliesBelow400) {
  // 600 bytes in all, beyond the 500 that are quoted, and starting with a character that cannot
  // begin a JSON value.
  const std::string big = "<" + std::string(599, 'x');
  svc.on("GET", "/qel/big", Reply::Text(200, big));
  svc.on("GET", "/qel/empty", Reply::Text(200, ""));
  svc.on("GET", "/qel/short", Reply::Text(200, "nope"));
  svc.on("GET", "/qel/err", Reply::Json(400, R"({"detail":"Bad prompt"})"));
  auto c = client();
  // The starting values reveal any call that writes to the output when it should not.
  Out out{"kept", 7};
  auto rec = errs::As<errs::Error>(c.Do({}, {.Path = "/big", .Out = Into(out)}));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->kind, errs::KindAPI);
  EXPECT_EQ(rec->Msg, "Failed to decode response. Body: " + big.substr(0, 500) + "...");
  // The reply's 200 is not carried over, as the decoding error is wrapped without a status.
  EXPECT_EQ(rec->HTTPStatus, 0);
  EXPECT_TRUE(rec->Cause);
  rec = errs::As<errs::Error>(c.Do({}, {.Path = "/short", .Out = Into(out)}));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Msg, "Failed to decode response. Body: nope");

  EXPECT_EQ(c.Do({}, {.Path = "/empty", .Out = Into(out)}), nullptr);
  EXPECT_EQ(c.Do({}, {.Path = "/big", .Out = nullptr}), nullptr);  // no output: nothing decoded
  // Two failed decodings, an empty reply and a call without output have left the starting values
  // alone.
  EXPECT_EQ(out.id, "kept");
  EXPECT_EQ(out.n, 7);

  rec = errs::As<errs::Error>(c.Do({}, {.Path = "/err", .Out = Into(out)}));
  ASSERT_TRUE(rec);
  // The message is taken from the reply's "detail" field, and the Sink is not run.
  EXPECT_EQ(rec->Msg, "Bad prompt");
  EXPECT_EQ(rec->HTTPStatus, 400);
}


// A second service plays the storage. The client has both an agent name and a user id, so the
// exact header comparisons would expose any identity header that slipped into an upload.
TEST_F(GatewayTest, PutStreamSendsOnlyTheUploadHeaders) {
  FakeService storage;
  storage.on("PUT", "/bucket/*", Reply::Text(200, ""));
  auto c = client({{"AI_AGENT", "codex"}, {"VELMORA_USER_ID", "u"}});
  int calls = tokenCalls;
  ASSERT_EQ(c.PutStream({}, {storage.url("/bucket/a?X-Sig=s"), std::make_shared<http::StringBodyReader>("hello"), 5, "image/png"}),
            nullptr);
  // The unknown size of -1 leads to a request without Content-Length, and the empty type to one
  // without Content-Type.
  ASSERT_EQ(c.PutStream({}, {storage.url("/bucket/b"), std::make_shared<http::StringBodyReader>("streamed"), -1, ""}), nullptr);
  EXPECT_EQ(tokenCalls, calls);
  auto reqs = storage.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "hello");
  EXPECT_EQ(reqs[0].header("Content-Length"), "5");
  EXPECT_EQ(ownHeaders(reqs[0]),
            (std::map<std::string, std::string>{{"content-type", "image/png"}, {"user-agent", "vl-cli/9.9"}}));
  EXPECT_EQ(reqs[1].body, "streamed");
  EXPECT_FALSE(reqs[1].has_header("Content-Length"));
  EXPECT_EQ(ownHeaders(reqs[1]), (std::map<std::string, std::string>{{"user-agent", "vl-cli/9.9"}}));
}

// Covers redirects, a refusal by the storage and a closed port, each of which must come back as an
// error.
TEST_F(GatewayTest, PutStreamFailures) {
  FakeService storage;
  storage.on("PUT", "/moved", Reply::Redirect(307, storage.url("/elsewhere")));
  storage.on("PUT", "/found", Reply::Redirect(302, storage.url("/elsewhere")));
  // Would accept the upload with 200, so a redirect that was followed would show up as a success.
  storage.on("*", "/elsewhere", Reply::Text(200, ""));
  storage.on("PUT", "/denied", Reply::Text(403, "AccessDenied"));
  auto c = client();
  for (std::string path : {"/moved", "/found"}) {
    auto rec = errs::As<errs::Error>(c.PutStream({}, {storage.url(path), std::make_shared<http::StringBodyReader>("x"), 1, ""}));
    ASSERT_TRUE(rec) << path;
    EXPECT_EQ(rec->kind, errs::KindAPI);
  }
  auto rec = errs::As<errs::Error>(c.PutStream({}, {storage.url("/denied"), std::make_shared<http::StringBodyReader>("x"), 1, ""}));
  ASSERT_TRUE(rec);
  // The reply is not JSON, and its plain text becomes the message.
  EXPECT_EQ(rec->Msg, "AccessDenied");
  EXPECT_EQ(rec->HTTPStatus, 403);
  // Checks the journal too, because an error alone would not prove that the redirect target was
  // left untouched.
  for (const auto& r : storage.requests()) EXPECT_NE(r.path, "/elsewhere");

  int port;
  {
    FakeService gone;
    port = gone.port();
  }
  // Kept apart from the query so the expected message can be built without it; PutStream reports
  // the address in that shortened form.
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/up";
  auto err = c.PutStream({}, {base + "?X-Signature=secret", std::make_shared<http::StringBodyReader>("x"), 1, ""});
  rec = errs::As<errs::Error>(err);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Msg, "Cannot reach " + base + ".");
  // Looks at the error's text as well as Msg, so the signature must not surface there either.
  EXPECT_EQ(err->text().find("secret"), std::string::npos) << err->text();
}

// The real token and refresh functions, against a token endpoint.
TEST(GatewayAuth, RefreshesThroughTheCredentialsFile) {
  FakeService svc;
  testsupport::TempDir dir;
  config::Config cfg = testing::SignedIn(svc.url(), svc.url(), dir / "credentials.json");
  svc.on("POST", "/oauth/token", Reply::Json(200, R"({"access_token":"tok-2","expires_in":3600})"));
  // Chooses the reply by token: anything but "tok-2" is refused, so the call can succeed only
  // after the refresh.
  svc.on("GET", "/v1/me", [](const RecordedRequest& r) {
    return r.header("Authorization") == "Bearer tok-2" ? Reply::Json(200, R"({"id":"me"})") : Reply::Json(401, "{}");
  });
  // The upload transport may be null because this test makes no PutStream call.
  auto c = NewGateway(cfg, NewIdentity(cfg, "dev", {}), {std::make_shared<http::Client>(), nullptr}, nullptr);
  Out out;
  ASSERT_EQ(c.Do({}, {.Path = "/v1/me", .Out = Into(out)}), nullptr);
  EXPECT_EQ(out.id, "me");
  // The refused GET, the POST to the token endpoint and the repeated GET.
  EXPECT_EQ(svc.request_count(), 3u);
  // Loads the file again to show that the refreshed token was stored and not just used for the
  // repeat.
  EXPECT_EQ(auth::Load(cfg)->AccessToken, "tok-2");

  // A refused grant ends the session and removes the credentials.
  ASSERT_EQ(auth::Save(cfg, {2, "tok-1", "r-1", 0, "", ""}), nullptr);
  svc.on("POST", "/oauth/token", Reply::Json(400, R"({"error":"invalid_grant"})"));
  // This is the same client as before: tokenFn calls auth::AccessToken for each attempt, so the
  // "tok-1" just saved takes effect without a new Client.
  EXPECT_TRUE(errs::Is(c.Do({}, {.Path = "/v1/me", .Out = Into(out)}), errs::ErrSessionExpired()));
  EXPECT_FALSE(std::filesystem::exists(cfg.CredentialsPath));
}

}  // namespace
}  // namespace velmora::service

namespace velmora::service {
namespace {

// Sends a request through the SDK client instead of Client::Do and expects the same identity
// headers on it.
TEST(NewSDK, CarriesTheClientIdentity) {
  FakeService svc;
  testsupport::TempDir dir;
  config::Config cfg;
  cfg.APIURL = svc.url("/qel/");
  cfg.CredentialsPath = dir / "credentials.json";
  cfg.WorkspaceID = "ws-9";
  ASSERT_EQ(auth::Save(cfg, {2, "tok-s", "r", 0, "", ""}), nullptr);
  svc.on("*", "/qel/*", Reply::Json(200, R"({"credits":1})"));
  auto v = NewSDK(cfg, NewIdentity(cfg, "4.5", {{"AI_AGENT", "cursor"}, {"VELMORA_USER_ID", "u-1"}}),
                  std::make_shared<http::Client>(), nullptr);
  ASSERT_TRUE(v);
  // The trailing slash is kept here, unlike in Client.BaseURL, which NewGateway trims.
  EXPECT_EQ((*v)->Raw.Server, svc.url("/qel/"));
  ASSERT_TRUE((*v)->Raw.GetBalance(http::Context()));
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto h = ownHeaders(reqs[0]);
  // Agent name and user id are both set, so the two groups of headers appear together, and the
  // configured workspace goes out under both of its header names.
  EXPECT_EQ(h, (std::map<std::string, std::string>{{"authorization", "Bearer tok-s"},
                                                   {"user-agent", "vl-cli/4.5"},
                                                   {"vl-workspace-id", "ws-9"},
                                                   {"x-qel-surface", "claude_code"},
                                                   {"x-qel-user-id", "u-1"},
                                                   {"x-qel-workspace-id", "ws-9"},
                                                   {"x-vl-mcp-client-name", "cursor"}}));

  // No credentials: the token error aborts the request before sending.
  std::filesystem::remove(cfg.CredentialsPath);
  // The client already exists when the file is removed, so this failure shows that the token is
  // looked up per request and not kept from construction.
  EXPECT_FALSE((*v)->Raw.GetBalance(http::Context()));
  // Still the one request from before, so nothing was sent without a token.
  EXPECT_EQ(svc.request_count(), 1u);
}

}  // namespace
}  // namespace velmora::service
