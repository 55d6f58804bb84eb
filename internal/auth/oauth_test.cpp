/*
 * Exercises the OAuth code in layers: a single token request, the conversion of its reply to
 * credentials, the checks on settings, and then a whole refresh against a credentials file on
 * disk. Canned replies come from an in-memory transport that also records requests, so a test can
 * assert what was sent, or that nothing was, as well as the result. The redirect test instead runs
 * a real HTTP client against a local service. Refresh tests share a fixture that gives each test
 * its own directory, settings and transport. Error texts are compared whole, so rewording a
 * message means editing the tables here.
 */
#include "internal/auth/oauth.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "internal/fileutil/fileutil.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/memory_transport.hpp"
#include "tests/support/process.hpp"

namespace velmora::auth {
namespace {

using testsupport::MemoryTransport;
using testsupport::Reply;

// The path must stay equal to the one tokenEndpoint registers, because replies are matched by
// method and path.
constexpr const char* kTokenURL = "https://idp.example.invalid/oauth/token";

// A token endpoint that answers every request with one reply.
std::shared_ptr<MemoryTransport> tokenEndpoint(Reply reply) {
  // The caller keeps the shared pointer while postTokenForm works with the raw one from get(), and
  // reads the recorded requests from it afterwards.
  auto t = std::make_shared<MemoryTransport>();
  t->on("POST", "/oauth/token", std::move(reply));
  return t;
}

// The smallest form that still shows up in the recorded body, where it must encode to exactly
// grant_type=refresh_token.
http::Values refreshForm() {
  http::Values v;
  v.Set("grant_type", "refresh_token");
  return v;
}

// The rows fix the order in which a reply is judged. An invalid_grant error wins even over status
// 200 with an access token, but the match is case-sensitive, so INVALID_GRANT is reported as an
// ordinary failure. For other failures error_description is preferred to error, and a detail
// object is printed with sorted keys and escaped angle brackets. When detail is null and error is
// empty, the message falls back to the body itself, trimmed of surrounding white space.
TEST(PostTokenForm, Outcomes) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // error text, or "" for success
  } cases[] = {
      {200, R"({"access_token":"new","expires_in":"3600"})", ""},
      {401, "", "Session expired."},
      {400, R"({"error":"invalid_grant"})", "Session expired."},
      {200, R"({"error":"invalid_grant","access_token":"x"})", "Session expired."},
      {400, R"({"error":"INVALID_GRANT"})", "Token request failed (HTTP 400): INVALID_GRANT"},
      {500, "  upstream broke \n", "Token request failed (HTTP 500): upstream broke"},
      {500, R"({"detail":{"b":1,"a":"<x>"}})", R"(Token request failed (HTTP 500): {"a":"\u003cx\u003e","b":1})"},
      {500, R"({"detail":"text"})", R"(Token request failed (HTTP 500): "text")"},
      {500, R"({"error":"server_error","error_description":"Try later"})", "Token request failed (HTTP 500): Try later"},
      {503, R"({"detail":null,"error":""})", R"(Token request failed (HTTP 503): {"detail":null,"error":""})"},
      {200, R"({"token_type":"Bearer"})", "Token response did not include access_token."},
      {200, "not json", "Token response did not include access_token."},
  };
  for (const auto& c : cases) {
    auto t = tokenEndpoint(Reply::Json(c.status, c.body));
    auto r = postTokenForm(kTokenURL, refreshForm(), t.get());
    // An empty want marks success, so a row that expects a failure must give its full text.
    if (c.want.empty()) {
      ASSERT_TRUE(r) << c.body << ": " << r.error()->text();
      EXPECT_EQ(r->AccessToken, "new");
      EXPECT_EQ(r->ExpiresIn, 0);  // a string lifetime leaves only that field empty
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error()->text(), c.want);
    }
    // These checks run for failed rows too: exactly one recorded request means that even a 500 or
    // 503 is not retried, which matters for a form that may carry a single-use code.
    auto seen = t->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "grant_type=refresh_token");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

TEST(PostTokenForm, TransportFailureAndUnsafeURLs) {
  MemoryTransport t;
  // The failure text is wrapped with the method and the quoted URL, so the user sees which
  // endpoint could not be reached. It gives exit code 3, as a malformed token reply does.
  t.fail("POST", "/t", http::FailureKind::Connect, "dial tcp: connection refused");
  auto r = postTokenForm("https://idp.example.invalid/t", refreshForm(), &t);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->text(),
            R"(Cannot reach token endpoint: Post "https://idp.example.invalid/t": dial tcp: connection refused)");
  EXPECT_EQ(errs::ExitCode(r.error()), 3);

  // Plain http to a remote host, another scheme and an unparsable URL all get the same message.
  // The request count of 0 shows that the refusal comes before the transport is used, so the form
  // never leaves the process.
  for (const char* url : {"http://idp.example.invalid/t", "ftp://idp.example.invalid/t", "::bad"}) {
    MemoryTransport quiet;
    auto bad = postTokenForm(url, refreshForm(), &quiet);
    ASSERT_FALSE(bad) << url;
    EXPECT_EQ(bad.error()->text(), "Failed to build token request.");
    EXPECT_EQ(quiet.request_count(), 0u) << url;
  }
  // Plain http is accepted when the host is loopback, which lets a local identity provider be used
  // without TLS.
  MemoryTransport loop;
  loop.on("POST", "/t", Reply::Json(200, R"({"access_token":"a"})"));
  EXPECT_TRUE(postTokenForm("http://127.0.0.1:9/t", refreshForm(), &loop));
}

// Tokens end up on the terminal (auth token) and in headers: only the OAuth
// token syntax's visible ASCII is accepted, and nothing else is saved.
TEST(PostTokenForm, TokensMustBeVisibleASCII) {
  // The first row is the accepted one and covers punctuation beyond letters and digits. The others
  // each put a control byte, a space, a DEL or a non-ASCII byte in one token. One literal is split
  // before "abc" because a hex escape takes in every hex digit that follows it. The last row has a
  // valid access token, which shows that a bad refresh token alone rejects the whole reply.
  struct Case {
    std::string access, refresh;
    std::string err;  // "" for accepted
  } cases[] = {
      {"aB9-._~+/=!#$%&'()*,:;<>?@[]^`{|}", "r-1", ""},
      {"tok\x1b]0;owned\x07", "", "Token response has an invalid access_token: only visible ASCII characters are allowed."},
      {"\x1b[2Jtok", "", "Token response has an invalid access_token: only visible ASCII characters are allowed."},
      {"tok\xe2\x80\xae" "abc", "", "Token response has an invalid access_token: only visible ASCII characters are allowed."},
      {"t\xc3\xb6k", "", "Token response has an invalid access_token: only visible ASCII characters are allowed."},
      {"two words", "", "Token response has an invalid access_token: only visible ASCII characters are allowed."},
      {"tok\x7f", "", "Token response has an invalid access_token: only visible ASCII characters are allowed."},
      {"tok", "r\nX-Injected: 1", "Token response has an invalid refresh_token: only visible ASCII characters are allowed."},
  };
  for (const auto& c : cases) {
    // The writer escapes control bytes, so the body stays valid JSON and the token check is what
    // rejects it. Pasting the raw bytes into a string could fail in the parser instead, with the
    // message about a missing access_token.
    json::Writer w(json::Body());
    w.beginObject();
    w.key("access_token").string(c.access);
    // An absent refresh token is left out rather than sent as an empty string, as a server would
    // do when it does not issue a new one.
    if (!c.refresh.empty()) w.key("refresh_token").string(c.refresh);
    w.endObject();
    auto t = tokenEndpoint(Reply::Json(200, w.take()));
    auto r = postTokenForm(kTokenURL, refreshForm(), t.get());
    if (c.err.empty()) {
      ASSERT_TRUE(r) << r.error()->text();
      EXPECT_EQ(r->AccessToken, c.access);
    } else {
      ASSERT_FALSE(r) << c.access;
      EXPECT_EQ(r.error()->text(), c.err);
      EXPECT_EQ(errs::ExitCode(r.error()), 3);
    }
  }
}

// The form carries a refresh token or a code: a redirect, wherever to, is
// refused and not followed. A proxy on loopback catches anything that would
// have left for the redirect's address, so nothing reaches it either way.
TEST(PostTokenForm, RedirectsAreNotFollowed) {
  testsupport::FakeService idp;
  // Here shown is the target as the error prints it. The query is dropped, so ?refresh=1 in the
  // first row does not reach the message, while a relative target is printed as received. An empty
  // location leaves out the "(to ...)" part.
  struct Case {
    int status;
    std::string location, shown;
  } cases[] = {
      {307, "http://192.0.2.1/steal?refresh=1", "http://192.0.2.1/steal"},
      {308, "http://192.0.2.1/steal", "http://192.0.2.1/steal"},
      {301, "https://192.0.2.1/token", "https://192.0.2.1/token"},
      {302, "/elsewhere", "/elsewhere"},
      {303, "", ""},
  };
  for (const auto& c : cases) {
    testsupport::RawRecorder proxy;
    // Starting from TokenClientOptions puts the redirect policy that token requests use under
    // test; only the proxy environment is replaced.
    http::ClientOptions o = TokenClientOptions();
    o.env = env::Env{{"http_proxy", proxy.url()}, {"https_proxy", proxy.url()}};
    http::Client client(o);
    // The service is shared by all rows, so its journal is emptied to let the count of 1 below
    // refer to this row alone.
    idp.clear_journal();
    idp.on("POST", "/oauth/token", Reply::Redirect(c.status, c.location));
    auto r = postTokenForm(idp.url("/oauth/token"), refreshForm(), &client);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error()->text(), "Token request failed (HTTP " + std::to_string(c.status) +
                                     "): token requests are not redirected" +
                                     (c.shown.empty() ? "" : " (to " + c.shown + ")") + ".");
    EXPECT_EQ(errs::ExitCode(r.error()), 3);
    EXPECT_EQ(idp.request_count(), 1u);
    // The recorder is given 200 ms to receive something; an empty head means no connection brought
    // a request, so the redirect was not tried.
    EXPECT_EQ(proxy.head(std::chrono::milliseconds(200)), "") << c.status;
  }
}

// The empty TokenResponse supplies no error or description, so the text has to come from the raw
// body. Its 10000 characters must shrink to under 2100 to keep the error readable.
TEST(OAuthErrorDetail, ShortensLongBodies) {
  std::string body(10000, 'x');
  std::string d = oauthErrorDetail(body, TokenResponse{});
  EXPECT_LT(d.size(), 2100u);
}

TEST(CredentialsFromToken, Rules) {
  using namespace std::chrono;
  // A fixed clock makes the expiry exact: 1000 + 3600 gives 4600.
  const auto now = system_clock::time_point(seconds(1000));
  TokenResponse r;
  r.AccessToken = "a";
  r.ExpiresIn = 3600;
  r.TokenType = "Bearer";
  auto c = credentialsFromToken("old-refresh", r, now);
  EXPECT_EQ(c.AuthVersion, 2);
  EXPECT_EQ(c.RefreshToken, "old-refresh");
  EXPECT_EQ(c.ExpiresAt, 4600);
  EXPECT_EQ(c.TokenType, "Bearer");
  // A refresh token in the reply replaces the old one; above, where the reply had none, the old
  // one was kept. A negative lifetime gives an ExpiresAt of 0 rather than a time in the past.
  r.RefreshToken = "new-refresh";
  r.ExpiresIn = -5;
  c = credentialsFromToken("old-refresh", r, now);
  EXPECT_EQ(c.RefreshToken, "new-refresh");
  EXPECT_EQ(c.ExpiresAt, 0);
  // Adding 1000 to the largest int64 would overflow, so the sum must stop at the maximum instead
  // of wrapping to a negative time.
  r.ExpiresIn = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(credentialsFromToken("", r, now).ExpiresAt, std::numeric_limits<int64_t>::max());
}

TEST(ParseLoopbackRedirectURI, Table) {
  // A null err means the URI is accepted. The scheme is matched without case but the host is not,
  // so HTTP passes and LOCALHOST is refused, as is the IPv6 loopback address. The port must be
  // written out, since the callback server has to know where to listen. Rejections give exit code
  // 2, unlike the 3 of a failed token request.
  struct Case {
    const char* uri;
    const char* err;
  } cases[] = {
      {"http://localhost:8765/callback", nullptr},
      {"http://127.0.0.1:1/x", nullptr},
      {"HTTP://localhost:8765/cb", nullptr},
      {"https://localhost:8765/callback", "OAuth redirect URI must be an http loopback URL."},
      {"http:///callback", "OAuth redirect URI must be an http loopback URL."},
      {"http://LOCALHOST:8765/cb", "OAuth redirect URI must use 127.0.0.1 or localhost."},
      {"http://[::1]:8765/cb", "OAuth redirect URI must use 127.0.0.1 or localhost."},
      {"http://localhost/callback", "OAuth redirect URI must include a port."},
      {"http://localhost:8765", "OAuth redirect URI must include a path."},
  };
  for (auto c : cases) {
    auto r = parseLoopbackRedirectURI(c.uri);
    if (!c.err) {
      EXPECT_TRUE(r) << c.uri;
    } else {
      ASSERT_FALSE(r) << c.uri;
      EXPECT_EQ(r.error()->text(), c.err) << c.uri;
      EXPECT_EQ(errs::ExitCode(r.error()), 2);
    }
  }
}

TEST(LoadOAuthConfig, MissingSettingsAndFields) {
  config::Config cfg;
  // The padded client ID counts as present, so it is not in the list of missing settings. The
  // others are named together in one error, which saves the user from finding them one at a time.
  cfg.OAuthClientID = "  id ";
  auto r = LoadOAuthConfig(cfg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->text(),
            "OAuth config missing: VELMORA_OAUTH_AUTHORIZATION_URL, VELMORA_OAUTH_TOKEN_URL, "
            "VELMORA_OAUTH_REDIRECT_URI");
  cfg.OAuthAuthorizationURL = "https://a/authorize";
  cfg.OAuthTokenURL = " https://a/token ";
  cfg.OAuthRedirectURI = "http://localhost:8765/callback";
  // Scopes are split at runs of spaces and tabs, so the doubled space does not produce an empty
  // entry.
  cfg.OAuthScopes = "  email\tprofile  offline_access ";
  cfg.OAuthAudience = " aud ";
  r = LoadOAuthConfig(cfg);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->TokenURL, "https://a/token");
  EXPECT_EQ(r->ClientID, "id");
  EXPECT_EQ(r->Scopes, (std::vector<std::string>{"email", "profile", "offline_access"}));
  EXPECT_EQ(r->ExtraParams.at("audience"), "aud");
}

// No token reply is registered by default: a test that expects a request calls answer first. The
// directory is declared before the other members and is therefore destroyed last.
class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.CredentialsPath = dir / "credentials.json";
    cfg.OAuthAuthorizationURL = "https://idp.example.invalid/oauth/authorize";
    cfg.OAuthTokenURL = "https://idp.example.invalid/oauth/token";
    cfg.OAuthClientID = "client";
    cfg.OAuthRedirectURI = "http://localhost:8765/callback";
  }
  // WriteFileAtomic returns an error that is empty on success, hence ASSERT_FALSE.
  void store(const std::string& json) { ASSERT_FALSE(fileutil::WriteFileAtomic(cfg.CredentialsPath, json, "t.")); }
  void answer(Reply reply) { transport.on("POST", "/oauth/token", std::move(reply)); }
  testsupport::TempDir dir;
  config::Config cfg;
  MemoryTransport transport;
};

// The second argument is the token the caller found to be stale. When the file already holds a
// different one, another caller has refreshed in the meantime, and that token is returned without
// spending the refresh token again.
TEST_F(RefreshTest, UsesATokenAlreadyReplaced) {
  store(R"({"auth_version":2,"access_token":"newer","refresh_token":"r"})");
  auto r = Refresh(cfg, "stale", &transport);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->AccessToken, "newer");
  EXPECT_EQ(transport.request_count(), 0u);
}

TEST_F(RefreshTest, GrantSavesNewCredentials) {
  store(R"({"auth_version":2,"access_token":"old","refresh_token":"r1","scope":"kept?"})");
  answer(Reply::Json(200, R"({"access_token":"fresh","expires_in":3600})"));
  auto r = Refresh(cfg, "", &transport);  // an empty stale token always refreshes
  ASSERT_TRUE(r) << r.error()->text();
  ASSERT_EQ(transport.request_count(), 1u);
  EXPECT_EQ(transport.requests()[0].body, "client_id=client&grant_type=refresh_token&refresh_token=r1");
  // Loading from disk proves that the new credentials were saved and not just returned. The reply
  // has no refresh token, so r1 survives, but the stored scope is not carried over.
  auto saved = Load(cfg);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->AccessToken, "fresh");
  EXPECT_EQ(saved->RefreshToken, "r1");
  EXPECT_EQ(saved->Scope, "");
  EXPECT_GT(saved->ExpiresAt, 0);
}

// Only failures that end the session delete the file: no refresh token to use, or invalid_grant
// from the server. A 500 may pass, so the credentials stay for a later attempt. The lock file
// remains in each case.
TEST_F(RefreshTest, FailuresAndTheFileAfterwards) {
  struct Case {
    std::string stored;
    int status;
    std::string body;
    std::string want;
    bool deleted;
  } cases[] = {
      {R"({"auth_version":2,"access_token":"old"})", 200, "", "Session expired.", true},
      {R"({"auth_version":2,"access_token":"old","refresh_token":"r"})", 400, R"({"error":"invalid_grant"})",
       "Session expired.", true},
      {R"({"auth_version":2,"access_token":"old","refresh_token":"r"})", 500, "oops",
       "Token request failed (HTTP 500): oops", false},
  };
  for (const auto& c : cases) {
    store(c.stored);
    answer(Reply::Json(c.status, c.body));
    auto r = Refresh(cfg, "old", &transport);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error()->text(), c.want);
    EXPECT_EQ(std::filesystem::exists(cfg.CredentialsPath), !c.deleted) << c.want;
    EXPECT_TRUE(std::filesystem::exists(cfg.CredentialsPath + ".lock"));
  }

  store(R"({"auth_version":2,"access_token":"old","refresh_token":"r"})");
  // Without a port the redirect URI is invalid, and this is found before any request goes out. A
  // settings mistake must not cost the user the stored sign-in.
  cfg.OAuthRedirectURI = "http://localhost/callback";
  transport.clear_journal();
  auto r = Refresh(cfg, "old", &transport);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->text(), "OAuth redirect URI must include a port.");
  EXPECT_EQ(transport.request_count(), 0u);
  EXPECT_TRUE(std::filesystem::exists(cfg.CredentialsPath));
}

// A sign-out while another caller refreshes waits for that refresh, so the
// refreshed tokens are not written after it.
TEST_F(RefreshTest, DeleteWaitsForARefreshInProgress) {
  store(R"({"auth_version":2,"access_token":"old","refresh_token":"r"})");
  answer(Reply::Json(200, R"({"access_token":"fresh","refresh_token":"r2","expires_in":3600})"));
  // Holding the reply keeps the refresh in the middle of its request, which makes the overlap
  // certain rather than a matter of timing.
  transport.hold(true);
  auto refreshing = std::async(std::launch::async, [&] { return Refresh(cfg, "old", &transport); });
  // The sign-out must not start before the request has arrived; otherwise it could take the lock
  // first and the test would check the opposite order.
  ASSERT_TRUE(transport.wait_for_requests(1));
  auto loggingOut = std::async(std::launch::async, [&] { return Delete(cfg); });
  // While the refresh waits for its reply the sign-out waits for the lock
  // (given time to finish, it does not).
  EXPECT_EQ(loggingOut.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The reply has to be released before get(), or both threads would wait for ever.
  transport.hold(false);
  auto refreshed = refreshing.get();
  ASSERT_TRUE(refreshed) << refreshed.error()->text();
  EXPECT_EQ(loggingOut.get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(cfg.CredentialsPath));

  // A refresh that comes after the sign-out finds nothing to refresh.
  auto after = Refresh(cfg, "fresh", &transport);
  // The count is still 1 after this call, so the missing file was noticed without contacting the
  // server.
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), errs::ErrNotAuthenticated());
  EXPECT_EQ(transport.request_count(), 1u);
}

}  // namespace
}  // namespace velmora::auth
