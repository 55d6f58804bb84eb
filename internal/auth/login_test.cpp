/*
 * Exercises the browser login from its helpers up to whole runs of OAuthFlow. The run tests build
 * on FlowFixture, which wires a flow to a temporary directory, an in-memory transport and a
 * loopback port picked at run time. OpenBrowser plays the browser: it gets the file URL of the
 * private page, reads the authorization link out of that page and sends the callback from a second
 * thread, carrying the state found in the link. Run meanwhile waits for that callback, posts the
 * code through the transport and saves the credentials, so the tests check the printed lines, the
 * recorded requests and what is left on disk.
 */
#include "internal/auth/login.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "internal/auth/pkce.hpp"
#include "internal/auth/testclient.hpp"
#include "internal/http/url.hpp"
#include "tests/support/memory_transport.hpp"
#include "tests/support/process.hpp"

namespace velmora::auth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tc = testing;

using testsupport::ReadFile;
using testsupport::Reply;
using testsupport::TempDir;

// Undoes the page's escaping so that a link can be compared with the URL it was made from. The
// ampersand entity comes last: "&amp;lt;" must end as "&lt;", and decoding the ampersand first
// would turn it into "<".
std::string htmlUnescape(std::string s) {
  for (auto [from, to] : {std::pair{"&#34;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    // Every replacement is one character long, so resuming at i + 1 goes on just behind it and
    // never reads a decoded character again as the start of an entity.
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + 1)) s.replace(i, strlen(from), to);
  }
  return s;
}

// The authorization URL as a browser finds it in the page's link.
std::string linkOf(const std::string& html) {
  size_t a = html.find("<a href=\"");
  if (a == std::string::npos) return "";
  // Nine is the length of the searched text, which leaves a at the first character of the URL. The
  // next double quote ends it, because quotes inside the URL are escaped in the page.
  a += 9;
  return htmlUnescape(html.substr(a, html.find('"', a) - a));
}

// Gives the permission bits, or -1 when the path cannot be examined; no mode equals -1, so a
// missing file fails the comparison.
int modeOf(const std::string& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

// Covers the encoding, the digest and the random values. The inputs of the table run through the
// lengths that leave one, two or no bytes over, none of which may yield padding. The last one pins
// the URL alphabet: the bits of fb ff split into 62, 63 and 60, written "-", "_" and "8".
TEST(PKCE, EncodingDigestAndRandomValues) {
  struct {
    std::string in, out;
  } b64[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : b64) EXPECT_EQ(Base64URL(c.in), c.out);

  // The S256 example of the PKCE specification.
  auto d = sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Base64URL(*d), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  auto a = newPKCEPair();
  auto b = newPKCEPair();
  ASSERT_TRUE(a && b);
  // Unpadded base64 carries 6 bits a character, so 32 bytes, or 256 bits, take 43 characters; the
  // state below has the same length for the same reason.
  EXPECT_EQ(a->verifier.size(), 43u);
  EXPECT_EQ(a->challenge.size(), 43u);
  EXPECT_EQ(a->verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // The challenge is the digest of the verifier's text, not of the bytes it encodes. The token
  // endpoint sees only that text, so hashing anything else would make the exchange fail.
  EXPECT_EQ(a->challenge, Base64URL(*sha256(a->verifier)));
  EXPECT_NE(a->verifier, b->verifier);
  auto state = randomURLToken(32);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->size(), 43u);
  EXPECT_NE(*state, a->verifier);

  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  // An equal prefix is not enough: a difference in length alone has to count as unequal.
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
}

// The field want serves both outcomes: with kind 0 it is the rewritten URI, otherwise the exact
// error text. The successful rows show that only the port changes, while host, path and query
// stay; ports 0 and 65536 lie just outside the accepted range, 65535 is its last value.
TEST(WithRedirectPort, Table) {
  struct Case {
    std::string uri;
    int64_t port;
    std::string want;  // the URI, or the error text
    int kind = 0;      // 0: success
  } cases[] = {
      {"http://localhost:8765/callback", 9000, "http://localhost:9000/callback"},
      {"http://127.0.0.1:1/cb?x=1", 65535, "http://127.0.0.1:65535/cb?x=1"},
      {"http://localhost:8765/callback", 0, "Port must be between 1 and 65535.", errs::KindUserInput},
      {"http://localhost:8765/callback", 65536, "Port must be between 1 and 65535.", errs::KindUserInput},
      {"http://localhost:8765/callback", 1ll << 32, "Port must be between 1 and 65535.", errs::KindUserInput},
      // The range comes first, before the URI is looked at.
      {"ftp://x", -1, "Port must be between 1 and 65535.", errs::KindUserInput},
      {"https://localhost:8765/callback", 9000, "OAuth redirect URI must be an http loopback URL.", errs::KindAuth},
  };
  for (const auto& c : cases) {
    auto r = withRedirectPort(c.uri, c.port);
    if (c.kind == 0) {
      ASSERT_TRUE(r.has_value()) << c.uri;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.has_value()) << c.uri << " " << c.port;
      EXPECT_EQ(r.error()->text(), c.want);
      EXPECT_EQ(errs::As<errs::Error>(r.error())->kind, c.kind);
    }
  }
  // The path comes back percent-decoded, so "%20" is a space, and a redirect URI that does not
  // parse falls back to "/callback".
  EXPECT_EQ(callbackPath({.RedirectURI = "http://localhost:8765/auth/done"}), "/auth/done");
  EXPECT_EQ(callbackPath({.RedirectURI = "http://localhost:8765/a%20b"}), "/a b");
  EXPECT_EQ(callbackPath({.RedirectURI = "not a url"}), "/callback");
}

// The endpoint's own query survives (prompt=login), but the flow's values win over it:
// client_id=old becomes "cli id". Parameters come out sorted by name, and an extra parameter with
// an empty value is dropped.
TEST(BuildAuthorizeURL, KeepsTheQuerySortsAndEncodes) {
  OAuthConfig oc{.AuthorizationURL = "https://id.example.invalid/authorize?prompt=login&client_id=old",
                 .ClientID = "cli id",
                 .Scopes = {"email", "offline_access"},
                 .ExtraParams = {{"audience", "https://api.example.invalid"}, {"empty", ""}}};
  auto u = buildAuthorizeURL("http://localhost:8766/callback", "verifier", "CHAL", "STATE", oc);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u,
            "https://id.example.invalid/authorize?audience=https%3A%2F%2Fapi.example.invalid&client_id=cli+id"
            "&code_challenge=CHAL&code_challenge_method=S256&prompt=login"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A8766%2Fcallback&response_type=code"
            "&scope=email+offline_access&state=STATE");

  oc.Scopes.clear();
  oc.ExtraParams.clear();
  auto noScope = buildAuthorizeURL("http://localhost:1/c", "v", "C", "S", oc);
  ASSERT_TRUE(noScope.has_value());
  EXPECT_EQ(noScope->find("scope="), std::string::npos);
  EXPECT_EQ(noScope->find("audience="), std::string::npos);

  // The verifier itself never appears in the URL, yet an empty one is refused here, before a
  // browser could be sent off on a login whose exchange cannot succeed.
  auto noVerifier = buildAuthorizeURL("http://localhost:1/c", "", "C", "S", oc);
  ASSERT_FALSE(noVerifier.has_value());
  EXPECT_EQ(noVerifier.error()->text(), "Missing PKCE verifier.");
  oc.AuthorizationURL = "https://bad host/%zz";
  auto bad = buildAuthorizeURL("http://localhost:1/c", "v", "C", "S", oc);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error()->text(), "Invalid authorization URL.");
  EXPECT_EQ(errs::As<errs::Error>(bad.error())->kind, errs::KindAPI);
}

TEST(BrowserAuthPage, PrivateForwardingPageRemovedAfterwards) {
  TempDir tmp;
  const std::string parent = tmp / "with space";
  fs::create_directory(parent);
  const std::string target = "https://id.example.invalid/authorize?a=1&b=%22x%22&c='<y>'";
  // Declared outside the block so that the path outlives the page: the block's end destroys the
  // page, and the directory must be gone after it.
  std::string dir;
  {
    auto page = browserAuthPage(target, parent);
    ASSERT_TRUE(page.has_value()) << page.error()->text();
    dir = page->Dir();
    EXPECT_EQ(fs::path(dir).parent_path(), parent);
    EXPECT_TRUE(fs::path(dir).filename().string().starts_with("velmora-auth-"));
    const std::string file = dir + "/sign-in.html";
    EXPECT_EQ(modeOf(dir), 0700);
    EXPECT_EQ(modeOf(file), 0600);
    auto fileURL = http::Parse(page->FileURL());
    ASSERT_TRUE(fileURL.has_value());
    EXPECT_TRUE(page->FileURL().starts_with("file:///")) << page->FileURL();
    // The space is percent-encoded in the URL but plain again in the parsed path, which must name
    // the very file on disk.
    EXPECT_NE(page->FileURL().find("/with%20space/"), std::string::npos) << page->FileURL();
    EXPECT_EQ(fileURL->Path, file);

    const std::string html = ReadFile(file);
    EXPECT_EQ(linkOf(html), target);
    const std::string escaped = htmlEscape(target);
    EXPECT_NE(html.find("http-equiv=\"refresh\" content=\"0;url=" + escaped + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
    EXPECT_NE(html.find("rel=\"noreferrer\">Continue to Velmora sign-in</a>"), std::string::npos);
    EXPECT_NE(html.find("<title>Velmora sign-in</title>"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The target's quotes and angle brackets must not reach the markup unescaped, where they could
    // end the attribute they stand in.
    EXPECT_EQ(html.find("'<y>'"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir));

  // A parent that is not a directory: nothing is left behind.
  const std::string notDir = tmp / "file";
  testsupport::WriteFile(notDir, "x");
  auto fail = browserAuthPage(target, notDir);
  ASSERT_FALSE(fail.has_value());
  // The two entries are the test's own, "with space" and "file"; a third would be a leftover of
  // the failed page.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}

constexpr const char* kTokens =
    R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"token_type":"Bearer"})";

// Everything one run touches, kept under one temporary directory. The flow writes to out and its
// opener refers to the fixture, so a fixture must stay where it was built and outlive the run.
struct FlowFixture {
  TempDir tmp;
  std::ostringstream out;
  std::shared_ptr<testsupport::MemoryTransport> transport = std::make_shared<testsupport::MemoryTransport>();
  std::vector<std::string> opened;
  OAuthFlow flow;
  int port = 0;

  // Listening on port 0 lets the system choose a free port, and getsockname tells which one. The
  // listener is local to the constructor, because the flow has to bind the same port later. If
  // listening fails, port stays 0.
  FlowFixture() {
    // A port nobody holds for the callback.
    auto l = Listen("127.0.0.1", 0);
    port = 0;
    if (l) {
      sockaddr_in a{};
      socklen_t len = sizeof a;
      ::getsockname((*l)->fds()[0], reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    }
    config::Config cfg;
    cfg.CredentialsPath = tmp / "creds/credentials.json";
    cfg.OAuthAuthorizationURL = "https://id.example.invalid/authorize";
    cfg.OAuthTokenURL = "https://id.example.invalid/token";
    cfg.OAuthClientID = "client-1";
    cfg.OAuthScopes = "email";
    cfg.OAuthRedirectURI = "http://localhost:8765/callback";
    // Choosing the port replaces 8765 in the redirect URI and turns the fallback off, so the tests
    // know exactly where the callback is served.
    flow = WithPort(NewOAuthFlow(cfg, out), port);
    flow.HTTPClient = transport;
    flow.PageParentDir = tmp.path();
    // Records the URL and reports a failure, which must not stop the login: the user can still
    // open the page by hand. Tests that need a callback replace this opener.
    flow.OpenBrowser = [this](const std::string& url) -> errs::Err {
      opened.push_back(url);
      return errs::Plain("no browser here");  // ignored
    };
  }
};

TEST(OAuthFlowRun, ExchangesTheCodeWithTheVerifierAndSaves) {
  FlowFixture f;
  f.transport->on("POST", "/token", Reply::Json(200, kTokens));
  ASSERT_NE(f.port, 0);
  // Declared before the opener that fills it, so that the reply can still be collected once Run
  // has returned.
  std::future<tc::RawReply> browser;
  f.flow.OpenBrowser = [&](const std::string& url) -> errs::Err {
    f.opened.push_back(url);
    auto u = http::Parse(url);
    std::string authorize = linkOf(ReadFile(u->Path));
    // The launch policy matters: without it the call could be deferred until get(), which comes
    // only after Run, and Run would wait in vain for its callback. The link is copied because it
    // belongs to the opener, which returns before the request need have finished.
    browser = std::async(std::launch::async, [authorize, &f] {
      auto q = http::Query(*http::Parse(authorize));
      auto cb = http::Parse(q.Get("redirect_uri"));
      return tc::Request("127.0.0.1", f.port,
                         tc::Get(cb->Path + "?code=the-code&state=" + http::QueryEscape(q.Get("state"))));
    });
    return nullptr;
  };
  ASSERT_EQ(f.flow.Run(), nullptr);
  EXPECT_EQ(browser.get().status, 200);
  ASSERT_EQ(f.opened.size(), 1u);
  EXPECT_EQ(f.out.str(), "Opening browser for authentication...\n"
                         "If browser does not open, open this file in your browser: " +
                             f.opened[0] + "\nWaiting for approval...\nSuccessfully authenticated.\n");

  auto seen = f.transport->requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& req = seen[0];
  EXPECT_EQ(req.url, "https://id.example.invalid/token");
  auto form = http::ParseQuery(req.body).values;
  EXPECT_EQ(form.Get("grant_type"), "authorization_code");
  EXPECT_EQ(form.Get("client_id"), "client-1");
  EXPECT_EQ(form.Get("code"), "the-code");
  // The exchange must repeat the redirect URI with the chosen port, not the configured 8765, since
  // the provider compares it with the one in the authorization request.
  EXPECT_EQ(form.Get("redirect_uri"), "http://localhost:" + std::to_string(f.port) + "/callback");
  EXPECT_EQ(form.Get("code_verifier").size(), 43u);
  EXPECT_FALSE(form.Has("scope"));
  EXPECT_FALSE(form.Has("client_secret"));

  auto creds = Load(f.flow.Config);
  ASSERT_TRUE(creds.has_value());
  EXPECT_EQ(creds->AccessToken, "at-1");
  EXPECT_EQ(creds->RefreshToken, "rt-1");
  EXPECT_EQ(modeOf(f.flow.Config.CredentialsPath), 0600);
  // Only the credentials directory is left in the parent of the page.
  for (const auto& e : fs::directory_iterator(f.tmp.path())) EXPECT_EQ(e.path().filename(), "creds");
}

// The code exchange goes through the token client: no redirect is followed
// and the reply is capped.
TEST(OAuthFlowRun, ExchangeClientIsTheTokenClient) {
  std::ostringstream out;
  auto flow = NewOAuthFlow(config::Config{}, out);
  // The flow holds its client as a RoundTripper; the cast back to the concrete type is what makes
  // its options readable.
  auto* client = dynamic_cast<http::Client*>(flow.HTTPClient.get());
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(client->options().follow_redirects);
  EXPECT_EQ(client->options().max_response_bytes, kMaxTokenReplyBytes);
  EXPECT_EQ(client->options().timeout, kTokenTimeout);
}

// The fixture's opener never sends a callback, so the run ends by the shortened wait. Page
// directory, credentials and token request must all be absent afterwards.
TEST(OAuthFlowRun, TimeOutLeavesNothingBehind) {
  FlowFixture f;
  f.flow.CallbackWait = 200ms;
  auto err = f.flow.Run();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "Authorization timed out.");
  EXPECT_EQ(errs::ExitCode(err), 2);
  ASSERT_EQ(f.opened.size(), 1u);
  EXPECT_TRUE(fs::is_empty(f.tmp.path()));
  EXPECT_EQ(f.transport->request_count(), 0u);
  // The port is free again.
  auto again = Listen("localhost", f.port);
  EXPECT_TRUE(again.has_value());
}

TEST(OAuthFlowRun, FailuresBeforeTheBrowser) {
  FlowFixture f;
  // A lone space counts as missing, because the settings are trimmed before they are checked.
  f.flow.Config.OAuthClientID = " ";
  auto missing = f.flow.Run();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->text(), "OAuth config missing: VELMORA_OAUTH_CLIENT_ID");
  f.flow.Config.OAuthClientID = "client-1";

  // Keeps the port occupied for as long as held lives. As the port was chosen, the flow has to
  // fail instead of moving to another, and the cause must still be recognizable through the
  // wrapped error.
  auto held = Listen("localhost", f.port);
  ASSERT_TRUE(held.has_value());
  auto busy = f.flow.Run();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->text(), "Failed to start local auth callback at http://localhost:" + std::to_string(f.port) +
                              "/callback.");
  EXPECT_TRUE(isAddrInUse(busy));
  EXPECT_EQ(errs::ExitCode(busy), 2);

  // Zero is a chosen port here, not an absent one, so it is refused as user input (exit code 4)
  // before the port still held could matter.
  f.flow = WithPort(std::move(f.flow), 0);
  auto zero = f.flow.Run();
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->text(), "Port must be between 1 and 65535.");
  EXPECT_EQ(errs::ExitCode(zero), 4);
  EXPECT_TRUE(f.opened.empty());
  EXPECT_EQ(f.out.str(), "");
}

// Each row ends a run after the browser was opened. A provider error stops it before the exchange,
// so no token request is made; the two rows with a code make one request each and fail on its
// reply.
TEST(OAuthFlowRun, ProviderErrorAndExchangeFailure) {
  struct Case {
    std::string query;  // after state; "" for a code
    int tokenStatus;
    std::string tokenBody, want;
  } cases[] = {
      {"error=access_denied&error_description=User+denied", 200, "", "Authorization failed: User denied"},
      {"", 400, R"({"error":"invalid_grant"})", "Session expired."},
      {"", 500, "upstream down", "Token request failed (HTTP 500): upstream down"},
  };
  for (const auto& c : cases) {
    FlowFixture f;
    f.transport->on("POST", "/token", Reply::Json(c.tokenStatus, c.tokenBody));
    std::future<tc::RawReply> browser;
    f.flow.OpenBrowser = [&](const std::string& url) -> errs::Err {
      std::string authorize = linkOf(ReadFile(http::Parse(url)->Path));
      const std::string state = http::Query(*http::Parse(authorize)).Get("state");
      const std::string q = c.query.empty() ? "code=abc" : c.query;
      // The state and the query are copied, as they are gone when the opener returns; the fixture
      // outlives the thread and is taken by reference.
      browser = std::async(std::launch::async, [=, &f] {
        return tc::Request("127.0.0.1", f.port, tc::Get("/callback?" + q + "&state=" + state));
      });
      return nullptr;
    };
    auto err = f.flow.Run();
    ASSERT_NE(err, nullptr) << c.want;
    EXPECT_EQ(err->text(), c.want);
    // In these cases the browser gets a 200 although the login fails; the failure shows in the
    // error of Run.
    EXPECT_EQ(browser.get().status, 200);
    EXPECT_FALSE(fs::exists(f.flow.Config.CredentialsPath));
    EXPECT_EQ(f.transport->request_count(), c.query.empty() ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmora::auth
