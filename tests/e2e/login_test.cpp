// auth login end to end: the test plays the browser (it reads the
// authorization URL from the private page the stub opener was given and
// calls the callback) and the fake service plays the token endpoint,
// checking the PKCE verifier against the challenge of the authorization URL.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal/auth/testclient.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tc = velmora::auth::testing;

// Turns each %XX into one byte. The bound i + 2 < size accepts an escape that ends the string
// ("%41" gives "A") and copies a cut-off one such as "%4" unchanged. The two characters after a
// complete escape must be hex, since std::stoi throws when it finds no digit. Form data needs
// plusIsSpace; a file path must not set it, or a real '+' in a directory name would be lost.
std::string percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at '&' first and decodes afterwards, so an escaped '&' or '=' stays inside its value.
// "a=1&b" gives a="1" and b="": a name without '=' gets an empty value. When a name is repeated,
// the last value wins.
std::map<std::string, std::string> parseForm(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    std::string_view pair = q.substr(0, q.find('&'));
    // The last pair is as long as what is left, so the rest becomes empty and the loop ends;
    // otherwise the pair and its '&' are dropped.
    q = pair.size() == q.size() ? std::string_view{} : q.substr(pair.size() + 1);
    size_t eq = pair.find('=');
    out[percentDecode(pair.substr(0, eq), true)] =
        eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1), true);
  }
  return out;
}

std::string htmlUnescape(std::string s) {
  // "&amp;" has to come last: "&amp;lt;" stands for the text "&lt;", and replacing the ampersand
  // first would turn it into "<".
  for (auto [from, to] : {std::pair{"&#34;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    // Each replacement is one character long, so the search goes on at i + 1 and never looks at
    // its own output again.
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + 1)) s.replace(i, strlen(from), to);
  }
  return s;
}

// Computes the PKCE S256 challenge: the SHA-256 digest in base64url without padding. It is worked
// out here independently of the program, so that the token handler can compare the two.
std::string s256(const std::string& verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0, nbits = 0;
  for (unsigned char c : d) {
    // Old bits are shifted out at the top of the unsigned value, which does no harm: only the low
    // nbits count, and those are never more than 12.
    bits = bits << 8 | c;
    nbits += 8;
    while (nbits >= 6) {
      out += a[bits >> (nbits - 6) & 63];
      nbits -= 6;
    }
  }
  // 32 bytes are 256 bits: 42 full groups of six and 4 bits over. Those are padded with two zero
  // bits into a 43rd character.
  if (nbits) out += a[bits << (6 - nbits) & 63];
  return out;
}

// Permission bits only, or -1 when the path cannot be examined, so that a missing file equals no
// expected mode.
int modeOf(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Holds 127.0.0.1:port as another program would; port 0 picks a free one.
struct PortHolder {
  // -1 means the port is not held; callers test this to learn whether it was taken.
  int fd = -1;
  int port = 0;
  explicit PortHolder(int want) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only so that connections of an earlier run in TIME_WAIT do not count.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(want));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Listening matters as much as binding: on Linux, sockets that both set SO_REUSEADDR can share
    // a bound port as long as none of them listens.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // With port 0 the kernel makes the choice, so the number is known only after getsockname.
    port = ntohs(a.sin_port);
  }
  ~PortHolder() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The temporary holder is gone before the caller gets the number. The port was free a moment ago
// but is not reserved.
int freePort() { return PortHolder(0).port; }

// What the browser got: the page it was asked to open and the
// authorization request inside it.
struct SignIn {
  // First line of the opener's log, still percent-encoded; pagePath is the decoded path.
  std::string fileURL;
  std::string pagePath;
  std::string authorizeURL;
  // The decoded query of authorizeURL.
  std::map<std::string, std::string> params;
  std::vector<std::string> openerStreams;  // where the opener's fds 0-2 pointed
  int callbackPort = 0;
  std::string callbackPath;
};

// A test calls start(), which runs the program on another thread, then browse(), which waits for
// the stub opener and stores the authorization parameters, then callback(), which answers as the
// redirected browser would. The token handler compares the program's exchange with the stored
// parameters, so browse() has to succeed before a valid code is sent.
class LoginE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = BaseEnv(home.path());
    fs::create_directories(home / "bin");
    // The system opener, replaced: it records its argument and streams.
    WriteFile(home / "bin/xdg-open",
              "#!/bin/sh\n"
              "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2)\n"
              "printf '%s\\n' \"$@\" \"$a\" \"$b\" \"$c\" > \"" +
                  openerLog() + ".tmp\" && mv \"" + openerLog() + ".tmp\" \"" + openerLog() + "\"\n",
              0755);
    // The stub's directory goes first, so that it is found before any real xdg-open.
    env["PATH"] = home / "bin" + ":" + env["PATH"];
    // The address already has a query; FullLogin checks that prompt=login survives beside the
    // parameters the program adds.
    env["VELMORA_OAUTH_AUTHORIZATION_URL"] = idp.url("/oauth/authorize?prompt=login");
    env["VELMORA_OAUTH_TOKEN_URL"] = idp.url("/oauth/token");
    env["VELMORA_OAUTH_CLIENT_ID"] = "velmora-cli";
    env["VELMORA_CREDENTIALS_PATH"] = credsPath();
    idp.on("POST", "/oauth/token", [this](const RecordedRequest& r) {
      auto form = parseForm(r.body);
      std::lock_guard lock(mu);
      // Looking up a missing field with [] yields an empty string, which fails the comparison.
      // client_secret is tested with contains because it must be absent, not merely empty. Until
      // browse() has stored a challenge, no verifier can match, since s256 never returns an empty
      // string.
      const bool ok = form["grant_type"] == "authorization_code" && form["client_id"] == "velmora-cli" &&
                      form["code"] == "the-code" && form["redirect_uri"] == authorizeParams["redirect_uri"] &&
                      !form.contains("client_secret") && s256(form["code_verifier"]) == authorizeParams["code_challenge"];
      verified = ok;
      if (!ok) return Reply::Json(400, R"({"error":"invalid_request","error_description":"PKCE check failed"})");
      return Reply::Json(200, R"({"access_token":"e2e-access","refresh_token":"e2e-refresh","expires_in":3600})");
    });
  }

  std::string openerLog() const { return home / "opened.txt"; }
  std::string credsPath() const { return home / "state/credentials.json"; }

  // The options are copied into the task because the local ones are gone once start() returns. A
  // future from std::async waits in its destructor, so a test that stops early at an ASSERT still
  // waits for the program to end.
  std::future<RunResult> start(std::vector<std::string> args) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    return std::async(std::launch::async, [o] { return RunProgram(BuiltProgram("velmora"), o); });
  }

  // Waits for the opener, then reads the page as a browser would.
  std::optional<SignIn> browse() {
    auto until = std::chrono::steady_clock::now() + 15s;
    // Existence is enough of a signal: the stub writes a .tmp file and renames it, so the log
    // appears complete.
    while (!fs::exists(openerLog())) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    SignIn s;
    std::istringstream log(ReadFile(openerLog()));
    std::getline(log, s.fileURL);
    // The stub prints its arguments one per line and then the targets of descriptors 0 to 2. With
    // a single argument exactly three lines remain here; an additional argument would show up as a
    // fourth.
    for (std::string line; std::getline(log, line);) s.openerStreams.push_back(line);
    if (!s.fileURL.starts_with("file://")) return std::nullopt;
    s.pagePath = percentDecode(s.fileURL.substr(7), false);
    const std::string html = ReadFile(s.pagePath);
    size_t a = html.find("<a href=\"");
    if (a == std::string::npos) return std::nullopt;
    a += 9;
    // The URL sits in an HTML attribute, so its escaped ampersands must be restored before the
    // query is split.
    s.authorizeURL = htmlUnescape(html.substr(a, html.find('"', a) - a));
    s.params = parseForm(s.authorizeURL.substr(s.authorizeURL.find('?') + 1));
    const std::string redirect = s.params["redirect_uri"];  // http://localhost:PORT/path
    size_t colon = redirect.rfind(':');
    size_t slash = redirect.find('/', colon);
    s.callbackPort = std::stoi(redirect.substr(colon + 1, slash - colon - 1));
    s.callbackPath = redirect.substr(slash);
    // Stored before returning, so the handler has the parameters by the time a test can send the
    // code.
    std::lock_guard lock(mu);
    authorizeParams = s.params;
    return s;
  }

  // The query is sent as given, so that tests can repeat, mix or falsify parameters.
  tc::RawReply callback(const SignIn& s, const std::string& query, const std::string& method = "GET",
                        const std::string& host = "127.0.0.1") {
    return tc::Request(host, s.callbackPort, tc::Get(s.callbackPath + "?" + query, method));
  }
  static std::string stateOf(const SignIn& s) { return "state=" + s.params.at("state"); }

  TempDir home;
  std::map<std::string, std::string> env;
  FakeService idp;
  // Guards authorizeParams and verified, which the token handler and the test body share.
  std::mutex mu;
  std::map<std::string, std::string> authorizeParams;
  bool verified = false;
};

TEST_F(LoginE2E, FullLogin) {
  // A port chosen beforehand makes the expected redirect URI known exactly.
  const int port = freePort();
  auto running = start({"auth", "login", "--port", std::to_string(port)});
  auto s = browse();
  ASSERT_TRUE(s.has_value());

  // The private page and the authorization request it forwards to.
  const std::string dir = fs::path(s->pagePath).parent_path();
  EXPECT_EQ(fs::path(dir).parent_path(), fs::path(home.path()));
  EXPECT_TRUE(fs::path(dir).filename().string().starts_with("velmora-auth-"));
  EXPECT_EQ(fs::path(s->pagePath).filename(), "sign-in.html");
  EXPECT_EQ(modeOf(dir), 0700);
  EXPECT_EQ(modeOf(s->pagePath), 0600);
  EXPECT_TRUE(s->authorizeURL.starts_with(idp.url("/oauth/authorize?"))) << s->authorizeURL;
  EXPECT_EQ(s->params["prompt"], "login");
  EXPECT_EQ(s->params["response_type"], "code");
  EXPECT_EQ(s->params["client_id"], "velmora-cli");
  EXPECT_EQ(s->params["redirect_uri"], "http://localhost:" + std::to_string(port) + "/callback");
  EXPECT_EQ(s->params["code_challenge_method"], "S256");
  // 43 characters are a 32-byte digest in unpadded base64url, as s256 produces.
  EXPECT_EQ(s->params["code_challenge"].size(), 43u);
  EXPECT_EQ(s->params["state"].size(), 43u);
  EXPECT_EQ(s->params["scope"], "email profile offline_access user:org:read");
  // The opener does not hold the output: `velmora auth login | cat` ends.
  EXPECT_EQ(s->openerStreams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));

  auto page = callback(*s, "code=the-code&" + stateOf(*s));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_NE(page.body.find("Device authorized"), std::string::npos);

  // Waits for the program to exit; the checks on files and requests below depend on that.
  auto r = running.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Opening browser for authentication...\n"
                   "If browser does not open, open this file in your browser: " +
                       s->fileURL + "\nWaiting for approval...\nSuccessfully authenticated.\n");
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(verified);
  }
  EXPECT_EQ(idp.request_count(), 1u);
  const std::string creds = ReadFile(credsPath());
  EXPECT_NE(creds.find("\"auth_version\": 2"), std::string::npos) << creds;
  EXPECT_NE(creds.find("\"access_token\": \"e2e-access\""), std::string::npos) << creds;
  EXPECT_EQ(modeOf(credsPath()), 0600);
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(LoginE2E, BadCallbacksDoNotEndTheWait) {
  const int port = freePort();
  auto running = start({"auth", "login", "--port", std::to_string(port)});
  auto s = browse();
  ASSERT_TRUE(s.has_value());
  const std::string st = stateOf(*s);
  const std::string invalid = "Invalid sign-in response. Continue signing in in the original browser tab.\n";

  struct Case {
    std::string method, query;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "code=the-code&state=wrong", 400, invalid},
      {"GET", "code=the-code&" + st + "&" + st, 400, invalid},
      {"GET", "code=the-code&error=access_denied&" + st, 400, invalid},
      {"POST", "code=the-code&" + st, 405, "Only GET is supported.\n"},
      {"HEAD", "code=the-code&" + st, 405, ""},
  };
  // None of these may use up the sign-in: the valid callback further down must still be accepted
  // by the same process.
  for (const auto& c : cases) {
    auto reply = callback(*s, c.query, c.method);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.query;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.query;
    if (c.status == 405) {
      EXPECT_EQ(reply.header("Allow"), "GET");
    }
  }
  // The right code and state on another path do not count as a callback.
  auto other = tc::Request("127.0.0.1", s->callbackPort, tc::Get("/other?code=the-code&" + st));
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body, "404 page not found\n");
  // localhost is served on the IPv6 loopback too, where there is one.
  if (int fd = tc::Connect("::1", s->callbackPort); fd >= 0) {
    ::close(fd);
    EXPECT_EQ(callback(*s, "code=x&state=wrong", "GET", "::1").status, 400);
  }

  // A second valid response that is still arriving when the first one is
  // admitted gets the answer for repeats.
  int late = tc::Connect("127.0.0.1", s->callbackPort);
  ASSERT_GE(late, 0);
  const std::string lateReq = tc::Get(s->callbackPath + "?code=the-code&" + st);
  // Holding back the last two bytes leaves the closing blank line unfinished, so the server has a
  // connection but no complete request.
  ASSERT_TRUE(tc::SendAll(late, lateReq.substr(0, lateReq.size() - 2)));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(callback(*s, "code=the-code&" + st).status, 200);
  ASSERT_TRUE(tc::SendAll(late, "\r\n"));
  auto repeat = tc::ReadReply(late);
  EXPECT_EQ(repeat.status, 409);
  EXPECT_EQ(repeat.body, "This sign-in response has already been received.\n");

  auto r = running.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("Successfully authenticated.\n")) << r.out;
  // Two valid responses arrived, but the code was exchanged once.
  EXPECT_EQ(idp.request_count(), 1u);
}

TEST_F(LoginE2E, ProviderErrorSignsOut) {
  WriteFile(credsPath(), R"({"auth_version":2,"access_token":"before"})");
  const int port = freePort();
  auto running = start({"auth", "login", "--port", std::to_string(port)});
  auto s = browse();
  ASSERT_TRUE(s.has_value());
  // The state is valid, so this is a genuine refusal by the provider and, unlike the bad
  // callbacks, ends the wait. The '+' must come out as a space in the error message.
  auto page = callback(*s, "error=access_denied&error_description=User+denied&" + stateOf(*s));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Authorization failed"), std::string::npos);

  auto r = running.get();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "Error: Authorization failed: User denied\n");
  EXPECT_FALSE(fs::exists(credsPath()));
  // Without a code there is nothing to exchange.
  EXPECT_EQ(idp.request_count(), 0u);
  EXPECT_FALSE(fs::exists(fs::path(s->pagePath).parent_path()));
}

// Ended by a signal while it waits for the browser, the login leaves no
// sign-in page behind (it holds the state and the PKCE challenge), and the
// exit status still names the signal.
TEST_F(LoginE2E, SignalWhileWaitingRemovesTheSignInPage) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    RunOptions o;
    o.env = env;
    o.args = {"auth", "login", "--port", std::to_string(freePort())};
    // Standard output goes to the terminal so that the script can wait for the prompt and send the
    // signal at that point.
    o.tty_stdout = true;
    o.tty_script = {{"Waiting for approval...", "", sig}};
    o.timeout = 20s;
    auto r = RunProgram(BuiltProgram("velmora"), o);
    EXPECT_FALSE(r.timed_out) << r.tty;
    EXPECT_EQ(r.signal, sig) << r.tty;

    // The page was there: it was named before the wait began.
    const std::string named = "open this file in your browser: file://";
    const size_t at = r.tty.find(named);
    ASSERT_NE(at, std::string::npos) << r.tty;
    const size_t end = r.tty.find_first_of("\r\n", at);
    const fs::path page = percentDecode(r.tty.substr(at + named.size(), end - at - named.size()), false);
    EXPECT_EQ(page.filename(), "sign-in.html");
    EXPECT_FALSE(fs::exists(page));
    EXPECT_FALSE(fs::exists(page.parent_path()));
    for (const auto& e : fs::directory_iterator(home.path())) {
      EXPECT_FALSE(e.path().filename().string().starts_with("velmora-auth-")) << e.path();
    }
  }
  EXPECT_EQ(idp.request_count(), 0u);
}

TEST_F(LoginE2E, PortErrors) {
  WriteFile(credsPath(), R"({"auth_version":2,"access_token":"before"})");
  RunOptions o;
  o.env = env;
  o.args = {"auth", "login", "--port", "0"};
  auto zero = RunProgram(BuiltProgram("velmora"), o);
  EXPECT_EQ(zero.exit_code, 4);
  EXPECT_EQ(zero.out, "");
  EXPECT_EQ(zero.err, "Error: Port must be between 1 and 65535.\n");
  EXPECT_FALSE(fs::exists(credsPath()));  // signed out all the same

  // Stays in scope, and so keeps listening, while the program tries the same port. A port given
  // explicitly is an error when taken; only the default falls back.
  PortHolder busy(0);
  ASSERT_GE(busy.fd, 0);
  o.args = {"auth", "login", "--port", std::to_string(busy.port)};
  auto taken = RunProgram(BuiltProgram("velmora"), o);
  EXPECT_EQ(taken.exit_code, 2);
  EXPECT_EQ(taken.out, "");
  EXPECT_EQ(taken.err,
            "Error: Failed to start local auth callback at http://localhost:" + std::to_string(busy.port) +
                "/callback.\n");
  // Covers both runs: neither error got as far as opening a browser.
  EXPECT_FALSE(fs::exists(openerLog()));
}

TEST_F(LoginE2E, BusyDefaultPortFallsBackToTheNext) {
  PortHolder held(8765);
  if (held.fd < 0) GTEST_SKIP() << "port 8765 is in use on this machine";
  // This probe is released at the end of the condition, leaving 8766 free for the program, while
  // held keeps 8765 until the test ends.
  if (PortHolder(8766).fd < 0) GTEST_SKIP() << "port 8766 is in use on this machine";
  auto running = start({"auth", "login"});
  auto s = browse();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->params["redirect_uri"], "http://localhost:8766/callback");
  EXPECT_EQ(callback(*s, "code=the-code&" + stateOf(*s)).status, 200);

  auto r = running.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Local callback port is busy; using http://localhost:8766/callback\n"
                                "Opening browser for authentication...\n"))
      << r.out;
  // The exchange carried the same redirect URI (the token endpoint checks it).
  ASSERT_EQ(idp.request_count(), 1u);
  EXPECT_EQ(parseForm(idp.requests()[0].body)["redirect_uri"], "http://localhost:8766/callback");
  std::lock_guard lock(mu);
  EXPECT_TRUE(verified);
}

}  // namespace
}  // namespace velmora::testsupport
