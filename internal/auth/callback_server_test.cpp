/*
 * Exercises the callback listener, request rules, result page and HTTP server, with real loopback
 * sockets wherever ports or timing matter. Port tests create contention with a Holder, which keeps
 * its socket until its scope ends, so scopes and listener resets decide which ports are free at
 * each step. Request rules are checked directly on a handler, which admits one response in its
 * lifetime. Server tests build listener, handler and server in that order, because the server
 * takes the other two by reference, and then talk to it over TCP. Results arrive on the server's
 * thread, so tests collect them under a mutex or in an atomic.
 */
#include "internal/auth/callback_server.hpp"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/auth/testclient.hpp"

namespace velmora::auth {
namespace {

using namespace std::chrono_literals;
namespace tc = testing;

// A socket that holds a loopback port the way another program would.
struct Holder {
  // Stays -1 when bind or listen fails, with port left at 0; tests check fd before relying on the
  // port being held.
  int fd = -1;
  int port = 0;
  // A wantPort of 0 lets the kernel choose a free port. opt is one SOL_SOCKET option to switch on
  // before bind, and 0 sets none.
  Holder(const std::string& addr, int wantPort, int opt = 0) {
    const bool v6 = addr == "::1";
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (opt) ::setsockopt(fd, SOL_SOCKET, opt, &one, sizeof one);
    if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(wantPort));
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(wantPort));
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    // Listening matters as well as binding: the holder should look like another running server,
    // not just a reserved address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    // getsockname has replaced ss with the address really bound, so a request for port 0 ends up
    // with the number the kernel chose, converted from network byte order.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Holder() {
    if (fd >= 0) ::close(fd);
  }
};

// The port is read before h is destroyed, and h then gives it up. Nothing reserves the number
// afterwards, and only the IPv4 loopback was probed.
int freePort() {
  Holder h("127.0.0.1", 0);
  return h.port;
}

// The temporary Holder lives until the end of the full expression, so the probe leaves no socket
// behind.
bool haveIPv6Loopback() { return Holder("::1", 0).fd >= 0; }

TEST(Listen, BusyPortIsInUseWhateverTheHolderAllowed) {
  // Neither address reuse nor port sharing of the other socket lets a
  // second listener onto its port.
  for (int opt : {0, SO_REUSEADDR, SO_REUSEPORT}) {
    // The option is set on the holder alone. A value of 0 gives the plain case, the other two the
    // cases where the kernel might be more willing to share.
    Holder held("127.0.0.1", 0, opt);
    ASSERT_GE(held.fd, 0);
    for (std::string host : {"127.0.0.1", "localhost"}) {
      // For localhost the whole call has to fail even if the same port is free on ::1, since one
      // address of the name is already taken.
      auto l = Listen(host, held.port);
      ASSERT_FALSE(l.has_value()) << host << " opt " << opt;
      EXPECT_TRUE(isAddrInUse(l.error())) << l.error()->text();
      EXPECT_NE(l.error()->text().find("address already in use"), std::string::npos) << l.error()->text();
    }
  }
}

TEST(Listen, TwoLoginsNeverShareAPort) {
  auto first = Listen("localhost", 0 + freePort());
  ASSERT_TRUE(first.has_value()) << first.error()->text();
  // Asks for the port the first listener reports, so both logins compete for the same number.
  auto second = Listen("localhost", (*first)->Port());
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(isAddrInUse(second.error()));
  (*first)->Close();
  // Once closed, the port is free again at once.
  auto third = Listen("localhost", (*first)->Port());
  // Port() is read after Close(), so the test counts on a closed listener still reporting its
  // number.
  EXPECT_TRUE(third.has_value());
}

TEST(Listen, LocalhostCoversBothLoopbacks) {
  // Without ::1 the name localhost cannot give two sockets, and the count below would not hold.
  if (!haveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  const int port = freePort();
  {
    // Someone on the IPv6 loopback would get the browser's callback.
    Holder v6("::1", port);
    ASSERT_GE(v6.fd, 0);
    auto l = Listen("localhost", port);
    // The IPv4 half of the port is free here. Accepting that half alone would leave the browser's
    // choice of address to decide who gets the callback.
    ASSERT_FALSE(l.has_value());
    EXPECT_TRUE(isAddrInUse(l.error()));
  }
  // The Holder on ::1 went away with the inner scope, so both addresses are free now.
  auto l = Listen("localhost", port);
  ASSERT_TRUE(l.has_value()) << l.error()->text();
  EXPECT_EQ((*l)->fds().size(), 2u);
  for (std::string host : {"127.0.0.1", "::1"}) {
    // No server runs in this test. The kernel completes the connection from the listen backlog,
    // which is enough to show that each address is covered.
    int fd = tc::Connect(host, port);
    EXPECT_GE(fd, 0) << host;
    if (fd >= 0) ::close(fd);
  }
  // 127.0.0.1 as written means the IPv4 loopback alone.
  (*l)->Close();
  auto v4 = Listen("127.0.0.1", port);
  ASSERT_TRUE(v4.has_value());
  EXPECT_EQ((*v4)->fds().size(), 1u);
}

TEST(Listen, OnlyLoopback) {
  auto l = Listen("0.0.0.0", freePort());
  ASSERT_FALSE(l.has_value());
  EXPECT_NE(l.error()->text().find("not a loopback address"), std::string::npos);
}

TEST(ListenForOAuthCallback, PortChoice) {
  // Both ports stay held until the test ends. free1 is picked while they are held, so it differs
  // from both.
  Holder busyA("127.0.0.1", 0), busyB("127.0.0.1", 0);
  const int free1 = freePort();
  auto uri = [](int port) { return "http://localhost:" + std::to_string(port) + "/callback"; };

  // The configured port when it is free.
  auto direct = listenForOAuthCallback(uri(free1), true, std::vector<int>{busyA.port});
  ASSERT_TRUE(direct.has_value()) << direct.error()->text();
  EXPECT_EQ(direct->redirectURI, uri(free1));
  // The table passed in held only a busy port, so success can only have come from the configured
  // one.
  EXPECT_FALSE(direct->fallbackUsed);
  // Gives free1 back, because the fallback case below has to be able to take it.
  direct->listener.reset();

  // Busy: the first free table port, skipping the configured one.
  const std::vector<int> table{busyA.port, busyB.port, free1};
  // Traced through: the configured busyA.port fails, the table's first entry is that same port,
  // busyB.port is held, and free1 is the first that can be listened on.
  auto fell = listenForOAuthCallback(uri(busyA.port), true, table);
  ASSERT_TRUE(fell.has_value()) << fell.error()->text();
  // The URI has to carry the new port, since it is the address the browser will be sent back to.
  EXPECT_EQ(fell->redirectURI, uri(free1));
  EXPECT_TRUE(fell->fallbackUsed);
  EXPECT_EQ(fell->listener->Port(), free1);
  // With free1 free again, the next case can fail only because fallback is off, not because the
  // table has run out.
  fell->listener.reset();

  // No fallback for a port the user chose.
  auto chosen = listenForOAuthCallback(uri(busyA.port), false, table);
  ASSERT_FALSE(chosen.has_value());
  // Without fallback the caller still gets an error it can recognise as a busy port.
  EXPECT_TRUE(isAddrInUse(chosen.error()));

  // A configured port outside the table, with the whole table busy.
  Holder other("127.0.0.1", 0);
  // The configured port is not in this table, so every entry is a real second choice and each one
  // is held.
  auto none = listenForOAuthCallback(uri(other.port), true, std::vector<int>{busyA.port, busyB.port});
  ASSERT_FALSE(none.has_value());
  // The range in the message is simply the first and last table entries, here two kernel-chosen
  // ports that need not be adjacent or ascending.
  EXPECT_EQ(none.error()->text(), "All OAuth callback ports (" + std::to_string(busyA.port) + "-" +
                                      std::to_string(busyB.port) +
                                      ") are in use. Free one of them or pass --port with a port registered for "
                                      "the OAuth client.");
  EXPECT_EQ(errs::As<errs::Error>(none.error())->kind, errs::KindAuth);
}

TEST(ListenForOAuthCallback, RejectsURIsThatCannotWork) {
  // Fallback is allowed for all of these, yet it must not rescue a malformed URI. Port 0 would
  // make bind pick any port, and 70000 does not fit in 16 bits: cut down it would become 4464, so
  // the range has to be checked on the full number.
  struct Case {
    std::string uri, want;
  } cases[] = {
      {"http://localhost:0/callback", "the redirect URI's port must be between 1 and 65535"},
      {"http://localhost:70000/callback", "the redirect URI's port must be between 1 and 65535"},
      {"http://example.com:8765/callback", "OAuth redirect URI must use 127.0.0.1 or localhost."},
      {"http://localhost/callback", "OAuth redirect URI must include a port."},
  };
  for (const auto& c : cases) {
    auto r = listenForOAuthCallback(c.uri, true);
    ASSERT_FALSE(r.has_value()) << c.uri;
    EXPECT_NE(r.error()->text().find(c.want), std::string::npos) << c.uri << ": " << r.error()->text();
  }
}

// ---------------------------------------------------------------------------

constexpr const char* kState = "expected-state_0123456789abcdefghijklmnopqrstu";
// Each 400 in the table below carries this same text, so the reply does not tell the sender which
// check failed.
const std::string kInvalid = "Invalid sign-in response. Continue signing in in the original browser tab.\n";

TEST(CallbackHandler, Replies) {
  const std::string s = std::string("state=") + kState;
  // Some rows turn on decoding: %62 is b, so /call%62ack matches the path, while a trailing slash
  // does not. A + decodes to a space, which makes code=+ blank and trims +User+denied+ to "User
  // denied". A bad escape such as %zz spoils the whole query even in an unrelated parameter, and a
  // semicolon does not separate parameters. An empty error_description falls back to the error
  // value.
  struct Case {
    std::string method, target;
    int status;
    std::string body;  // "" when the body is the HTML page
    std::string err;   // the admitted result's err
  } cases[] = {
      {"GET", "/other?code=c&" + s, 404, "404 page not found\n"},
      {"GET", "/callback/?code=c&" + s, 404, "404 page not found\n"},
      {"POST", "/callback?code=c&" + s, 405, "Only GET is supported.\n"},
      {"HEAD", "/callback?code=c&" + s, 405, "Only GET is supported.\n"},
      {"GET", "/callback?code=c&state=wrong", 400, kInvalid},
      {"GET", "/callback?code=c", 400, kInvalid},
      {"GET", "/callback?code=c&" + s + "&" + s, 400, kInvalid},
      {"GET", "/callback?code=c&" + s + "&x=%zz", 400, kInvalid},
      {"GET", "/callback?code=c;" + s, 400, kInvalid},
      {"GET", "/callback?code=c&error=denied&" + s, 400, kInvalid},
      {"GET", "/callback?code=+&" + s, 400, kInvalid},
      {"GET", "/callback?code=a&code=b&" + s, 400, kInvalid},
      {"GET", "/callback?code=a&error_description=x&" + s, 400, kInvalid},
      {"GET", "/callback?error=a&error=b&" + s, 400, kInvalid},
      {"GET", "/callback?error=denied&error_description=a&error_description=b&" + s, 400, kInvalid},
      {"GET", "/callback?" + s, 400, kInvalid},
      {"GET", "/callback?code=abc&" + s, 200, ""},
      {"GET", "/call%62ack?code=abc&" + s, 200, ""},
      {"GET", "http://localhost:8765/callback?code=abc&" + s, 200, ""},
      {"GET", "/callback?error=access_denied&error_description=+User+denied+&" + s, 200, "", "User denied"},
      {"GET", "/callback?error=access_denied&error_description=&" + s, 200, "", "access_denied"},
  };
  for (const auto& c : cases) {
    // A fresh handler for each row, since an earlier 200 would turn later valid rows into 409.
    CallbackHandler h("/callback", kState);
    std::optional<CallbackResult> got;
    CallbackReply r = h.Serve(c.method, c.target, got);
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(r.status, c.status);
    // Returns a marker for an absent header, so that missing and empty values are told apart.
    // Names are compared exactly, case included.
    auto header = [&](const std::string& name) -> std::string {
      for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
      }
      return "<none>";
    };
    const bool onCallbackPath = c.status != 404;
    // Refused requests on the callback path need these two headers as well: their URL may carry a
    // code or state, which should stay out of caches and the Referer header.
    EXPECT_EQ(header("Cache-Control"), onCallbackPath ? "no-store" : "<none>");
    EXPECT_EQ(header("Referrer-Policy"), onCallbackPath ? "no-referrer" : "<none>");
    EXPECT_EQ(header("Allow"), c.status == 405 ? "GET" : "<none>");
    if (c.status == 200) {
      EXPECT_EQ(header("Content-Type"), "text/html; charset=utf-8");
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->state, kState);
      EXPECT_EQ(got->err, c.err);
      // An error response must not hand over a code, so exactly one of code and err is filled.
      EXPECT_EQ(got->code, c.err.empty() ? "abc" : "");
      EXPECT_NE(r.body.find(c.err.empty() ? "Device authorized" : "Authorization failed"), std::string::npos);
    } else {
      EXPECT_EQ(header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(r.body, c.body);
      // The optional stays empty on every refusal, so a bad request cannot end the waiting login.
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(CallbackHandler, OnlyTheFirstValidResponseIsAdmitted) {
  CallbackHandler h("/cb", kState);
  std::optional<CallbackResult> got;
  const std::string ok = std::string("/cb?code=first&state=") + kState;
  // A wrong state must not use up the single admission, or a stray request could block the real
  // response that follows.
  EXPECT_EQ(h.Serve("GET", "/cb?state=bad&code=x", got).status, 400);
  EXPECT_EQ(h.Serve("GET", ok, got).status, 200);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->code, "first");

  // A separate optional, because got already holds the first result and could not show whether a
  // second one was admitted.
  std::optional<CallbackResult> again;
  // The second target reports an error with the right state: once a code has been accepted, a
  // later failure cannot overturn it.
  for (std::string t : {ok, std::string("/cb?error=e&state=") + kState}) {
    auto r = h.Serve("GET", t, again);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, "This sign-in response has already been received.\n");
    EXPECT_FALSE(again.has_value());
  }
}

TEST(CallbackPage, TwoStatesNoScriptNothingFromOutside) {
  const std::string ok = callbackPageHTML({.code = "c", .state = "s", .err = ""});
  // Markup in err shows whether provider text leaks into the page; the error page uses a fixed
  // sentence instead.
  const std::string bad = callbackPageHTML({.code = "", .state = "s", .err = "<img src=x onerror=alert(1)>"});
  EXPECT_NE(ok.find("<title>Device authorized - Velmora CLI</title>"), std::string::npos);
  EXPECT_NE(ok.find("You can close this tab and return to the Velmora CLI."), std::string::npos);
  EXPECT_NE(ok.find("class=\"icon success\""), std::string::npos);
  EXPECT_NE(bad.find("<title>Authorization failed - Velmora CLI</title>"), std::string::npos);
  EXPECT_NE(bad.find("class=\"icon error\""), std::string::npos);
  EXPECT_NE(bad.find("The identity provider returned an error. Return to the CLI and try signing in again."),
            std::string::npos);
  for (const auto& page : {ok, bad}) {
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("onerror"), std::string::npos);  // the provider's text never reaches the page
    // With no absolute URL in either page, this also rules out links and images pointing to other
    // hosts.
    EXPECT_EQ(page.find("http://"), std::string::npos);
    EXPECT_EQ(page.find("https://"), std::string::npos);
    EXPECT_NE(page.find("aria-label=\"Velmora\">vl<"), std::string::npos);
    EXPECT_NE(page.find("role=\"status\" aria-live=\"polite\""), std::string::npos);
  }
  // Quotes become numeric entities. The ampersand is escaped once only: the & of a fresh &lt; must
  // not turn into &amp;lt;.
  EXPECT_EQ(htmlEscape(R"(<a href="x">'&')"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;");
  // Blank values are skipped and the winner is trimmed: the first is only spaces, the second gives
  // "code", and "x" is never chosen.
  EXPECT_EQ(firstNonEmpty({"  ", "\t code \n", "x"}), "code");
  EXPECT_EQ(firstNonEmpty({"", " "}), "");
}

// ---------------------------------------------------------------------------
// The server over real sockets.

struct ServedListener {
  // Null when listening failed. gtest's ASSERT macros cannot be used in a constructor, so each
  // test checks this pointer itself.
  std::unique_ptr<Listener> listener;
  int port = 0;
  ServedListener() {
    auto l = Listen("127.0.0.1", freePort());
    if (l) {
      listener = std::move(*l);
      port = listener->Port();
    }
  }
};

TEST(CallbackServer, AnswersOverTheWireAndAdmitsOnce) {
  ServedListener sl;
  ASSERT_TRUE(sl.listener);
  CallbackHandler handler("/callback", kState);
  std::mutex mu;
  std::vector<CallbackResult> delivered;
  CallbackServer server(*sl.listener, handler, [&](CallbackResult r) {
    std::lock_guard lock(mu);
    delivered.push_back(std::move(r));
  });
  ASSERT_EQ(server.Start(), nullptr);
  const std::string ok = std::string("/callback?code=the-code&state=") + kState;

  // Uses the valid query on purpose: the later GET still gets 200, which shows that a refused HEAD
  // does not consume the admission.
  auto head = tc::Request("127.0.0.1", sl.port, tc::Get(ok, "HEAD"));
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.header("Allow"), "GET");
  // The length of "Only GET is supported." plus its newline, 22 + 1. HEAD announces the size a
  // body would have had.
  EXPECT_EQ(head.header("Content-Length"), "23");
  EXPECT_EQ(head.body, "");  // no body for HEAD
  // A POST with a body it never reads still gets its reply.
  auto post = tc::Request("127.0.0.1", sl.port,
                          "POST /callback HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
                              std::string(100000, 'a'));
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "Only GET is supported.\n");
  EXPECT_EQ(tc::Request("127.0.0.1", sl.port, "nonsense\r\n\r\n").status, 400);
  // This head never reaches its blank line, so the server has to answer on size alone rather than
  // wait for the end.
  EXPECT_EQ(tc::Request("127.0.0.1", sl.port, "GET /callback HTTP/1.1\r\n" + std::string(70000, 'h')).status, 431);

  auto first = tc::Request("127.0.0.1", sl.port, tc::Get(ok));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Connection"), "close");
  EXPECT_EQ(first.header("Content-Length"), std::to_string(first.body.size()));
  EXPECT_NE(first.body.find("Device authorized"), std::string::npos);
  auto second = tc::Request("127.0.0.1", sl.port, tc::Get(ok));
  EXPECT_EQ(second.status, 409);
  server.Shutdown(kShutdownGrace);
  // Declared after server, so the lock is released before the server's destructor runs.
  std::lock_guard lock(mu);
  // Six requests were made, two of them valid, and only the first valid one may reach the
  // callback.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].code, "the-code");
}

// Sends one byte of data every 50 ms until the server closes the
// connection; how long that took, or nullopt when it stayed open for 3 s or
// answered something.
std::optional<std::chrono::milliseconds> closedAfter(int fd, std::string_view trickle) {
  const auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  while (std::chrono::steady_clock::now() - start < 3s) {
    // sent advances whether or not the byte went out. MSG_NOSIGNAL keeps a send to an already
    // closed connection from killing the test with SIGPIPE.
    if (sent < trickle.size()) (void)!::send(fd, trickle.data() + sent++, 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    // The poll timeout also sets the pace: with nothing to read it waits the full 50 ms before the
    // next byte is sent.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[64];
    // Both 0 (orderly close) and -1 (such as a reset) count as closed; only actual data counts as
    // an answer.
    if (::recv(fd, buf, sizeof buf, 0) > 0) return std::nullopt;  // a reply
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  return std::nullopt;
}

TEST(CallbackServer, RequestHeadMustArriveWithinTheReadHeaderTimeout) {
  ServedListener sl;
  ASSERT_TRUE(sl.listener);
  CallbackHandler handler("/callback", kState);
  std::atomic<int> delivered{0};
  CallbackServer server(*sl.listener, handler, [&](CallbackResult) { ++delivered; }, 400ms);
  ASSERT_EQ(server.Start(), nullptr);
  const std::string ok = tc::Get(std::string("/callback?code=c&state=") + kState);

  // Bytes that keep arriving do not extend the time: the whole head counts.
  for (std::string_view trickle : {std::string_view(ok).substr(0, ok.size() - 2), std::string_view()}) {
    int fd = tc::Connect("127.0.0.1", sl.port);
    ASSERT_GE(fd, 0);
    // The first run omits the final blank line, so its head can never complete; the second sends
    // nothing. At 50 ms a byte about 8 bytes go out before the 400 ms limit. If each byte
    // restarted the clock, the connection would outlast the 3 s watch, since the request is longer
    // than the 60 or so bytes that fit in it.
    auto took = closedAfter(fd, trickle);
    ::close(fd);
    ASSERT_TRUE(took.has_value()) << (trickle.empty() ? "idle" : "trickling") << " connection stayed open";
    // Slightly under 400 ms, because the server counts from acceptance while closedAfter starts
    // its clock a little later.
    EXPECT_GE(*took, 350ms);
    EXPECT_LT(*took, 1500ms);
  }
  EXPECT_EQ(delivered.load(), 0);
  // The server itself goes on answering.
  EXPECT_EQ(tc::Request("127.0.0.1", sl.port, ok).status, 200);
  server.Shutdown(kShutdownGrace);
  EXPECT_EQ(delivered.load(), 1);
}

// A local process holding many idle connections cannot lock the browser out:
// each newcomer replaces the connection that has waited longest.
TEST(CallbackServer, IdleConnectionsDoNotStarveTheBrowser) {
  ServedListener sl;
  ASSERT_TRUE(sl.listener);
  CallbackHandler handler("/callback", kState);
  std::atomic<int> delivered{0};
  // Keeps the default 5 s head timeout, so in a quick run the closed connection seen at the end
  // made room for a newcomer rather than expiring.
  CallbackServer server(*sl.listener, handler, [&](CallbackResult) { ++delivered; });
  ASSERT_EQ(server.Start(), nullptr);

  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    int fd = tc::Connect("127.0.0.1", sl.port);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // Wrong answers and the right one all get their replies.
  EXPECT_EQ(tc::Request("127.0.0.1", sl.port, tc::Get("/callback?code=x&state=nope")).status, 400);
  EXPECT_EQ(tc::Request("127.0.0.1", sl.port, tc::Get(std::string("/callback?code=c&state=") + kState)).status, 200);
  // Read before Shutdown, so the result must already have been delivered by the time the client
  // has its reply.
  EXPECT_EQ(delivered.load(), 1);
  // The oldest idle connection made room and was closed without a reply.
  EXPECT_EQ(tc::ReadReply(idle.front(), 2s).status, 0);
  // The front descriptor was handed to ReadReply, so it is left out of the closing loop.
  idle.erase(idle.begin());
  for (int fd : idle) ::close(fd);
  server.Shutdown(kShutdownGrace);
}

TEST(WaitForCallback, Outcomes) {
  struct Case {
    std::string query;
    std::string code, err;
  } cases[] = {
      {std::string("code=c0de&state=") + kState, "c0de", ""},
      {std::string("error=access_denied&error_description=User%20denied&state=") + kState, "",
       "Authorization failed: User denied"},
  };
  for (const auto& c : cases) {
    ServedListener sl;
    ASSERT_TRUE(sl.listener);
    // The wait blocks, so it runs on its own thread while the test plays the browser. Requests
    // sent before the server is up are held in the backlog of the open listener. The future is
    // declared after sl, and its destructor waits for the task, so the captured references stay
    // valid even if an assertion returns early.
    auto waiting = std::async(std::launch::async, [&] {
      return waitForCallback(*sl.listener, "/callback", kState, 10s);
    });
    // Bad answers first: the wait goes on.
    EXPECT_EQ(tc::Request("127.0.0.1", sl.port, tc::Get("/callback?code=x&state=nope")).status, 400);
    // Still waiting 50 ms after the bad answer was replied to, so a refusal does not finish the
    // login.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    auto page = tc::Request("127.0.0.1", sl.port, tc::Get("/callback?" + c.query));
    EXPECT_EQ(page.status, 200);
    auto r = waiting.get();
    if (c.err.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error()->text();
      EXPECT_EQ(*r, c.code);
    } else {
      ASSERT_FALSE(r.has_value());
      // The decoded description is preferred over the error code: User%20denied shows up here,
      // access_denied does not.
      EXPECT_EQ(r.error()->text(), c.err);
      EXPECT_EQ(errs::ExitCode(r.error()), 2);
    }
  }
}

TEST(WaitForCallback, TimesOut) {
  ServedListener sl;
  ASSERT_TRUE(sl.listener);
  auto start = std::chrono::steady_clock::now();
  auto r = waitForCallback(*sl.listener, "/callback", kState, 200ms);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error()->text(), "Authorization timed out.");
  EXPECT_EQ(errs::As<errs::Error>(r.error())->kind, errs::KindAuth);
  EXPECT_GE(took, 200ms);
  // Leaves room for 200 ms of waiting plus the whole 1 s shutdown grace.
  EXPECT_LT(took, 2s);
}

TEST(WaitForCallback, ShutdownClosesIdleAndFinishesStartedRequests) {
  ServedListener sl;
  ASSERT_TRUE(sl.listener);
  auto waiting = std::async(std::launch::async, [&] { return waitForCallback(*sl.listener, "/callback", kState, 10s); });
  const std::string ok = std::string("/callback?code=c&state=") + kState;
  int idle = tc::Connect("127.0.0.1", sl.port);
  ASSERT_GE(idle, 0);
  // A second valid response whose head is still arriving when the first is admitted.
  int late = tc::Connect("127.0.0.1", sl.port);
  ASSERT_GE(late, 0);
  const std::string lateReq = tc::Get(ok);
  // Holds back the last two bytes, so the request has started but its head is incomplete.
  ASSERT_TRUE(tc::SendAll(late, lateReq.substr(0, lateReq.size() - 2)));
  // Gives the server time to accept both connections and read the partial head, so that shutdown
  // finds one idle and one started.
  std::this_thread::sleep_for(100ms);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tc::Request("127.0.0.1", sl.port, tc::Get(ok)).status, 200);
  // The admitted request has already set off the shutdown, so this completes the late head within
  // the grace period.
  ASSERT_TRUE(tc::SendAll(late, "\r\n"));
  auto lateReply = tc::ReadReply(late);
  // A started request gets a proper answer, not a dropped connection, though its response comes
  // second and is not admitted.
  EXPECT_EQ(lateReply.status, 409);
  ASSERT_TRUE(waiting.get().has_value());
  // Below 1.5 s means the end came within about the 1 s grace, without waiting out the idle
  // connection's 5 s head timeout or the 10 s login timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  // The idle connection was closed without a reply.
  EXPECT_EQ(tc::ReadReply(idle, 2s).status, 0);
}

}  // namespace
}  // namespace velmora::auth
