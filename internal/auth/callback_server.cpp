/*
 * Receives the OAuth redirect on a loopback port. listenForOAuthCallback picks the port and opens
 * the sockets; waitForCallback then runs a CallbackServer on them until a result arrives or time
 * runs out. The server's single thread reads a request head, CallbackHandler judges it and makes
 * the reply, and an admitted result goes through a ResultSlot to the waiting caller. The handler
 * admits one response in its lifetime. The sockets belong to the Listener and stay open when the
 * server stops.
 */
#include "internal/auth/callback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>

#include "internal/auth/oauth.hpp"
#include "internal/auth/pkce.hpp"
#include "internal/config/config.hpp"
#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::auth {

using Clock = std::chrono::steady_clock;

namespace {

// Limit on a head that has not reached its blank line yet; past it the client gets a 431.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Limit on connections held at once. accept() makes room by evicting one that is still waiting for
// its head.
constexpr size_t kMaxConnections = 64;
// How long a closed reply waits for the client to finish sending, so that
// unread request bytes do not turn the close into a reset that eats the reply.
constexpr std::chrono::milliseconds kLinger{500};
// Time to get a reply out, counted from when it is queued, so a client that stops reading cannot
// hold its place.
constexpr std::chrono::seconds kWriteTimeout{10};

// Lets strerror text continue a sentence: "Address already in use" becomes "address already in
// use". Only an ASCII capital is changed.
std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool loopbackAddress(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    // True for ::1 alone; an IPv4 loopback address mapped into IPv6 does not pass.
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

std::string addressText(const sockaddr* sa, int port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(port);
  }
  // Every family but AF_INET is read as IPv6, so callers must pass one of the two. The brackets
  // keep the address's colons apart from the port.
  inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return "[" + std::string(buf) + "]:" + std::to_string(port);
}

// The decimal port of a redirect URI; only 1..65535 can be listened on and
// sent to the browser alike.
std::optional<int> portNumber(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that is not a digit, so the end check is what refuses
  // "80x". "70000" parses but falls outside the range, and empty text fails with an error code.
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string withPort(const http::URL& u, int port) {
  http::URL copy = u;
  copy.Host = u.Hostname() + ":" + std::to_string(port);
  return copy.String();
}

}  // namespace

std::string ListenError::text() const {
  // A non-zero Code is an errno value and supplies the reason; with Code 0 the reason is Detail,
  // as for lookup failures.
  std::string why = Code != 0 ? lowerFirst(std::strerror(Code)) : Detail;
  return "listen tcp " + Address + ": " + Op + ": " + why;
}

bool ListenError::AddrInUse() const { return Code == EADDRINUSE; }

// False for an error that holds no ListenError, so such a failure is not mistaken for a busy port.
bool isAddrInUse(const errs::Err& err) {
  auto le = errs::As<ListenError>(err);
  return le && le->AddrInUse();
}

void Listener::Close() {
  for (int fd : fds_) ::close(fd);
  // Clearing the list makes a second Close harmless; otherwise it could close descriptor numbers
  // that have been reused since.
  fds_.clear();
}

// Opens one listening socket for each distinct loopback address of host, all on the same port.
// Apart from IPv6 addresses this machine cannot offer, one address that fails makes the whole call
// fail.
errs::Result<std::unique_ptr<Listener>> Listen(const std::string& host, int port) {
  const std::string asked = host + ":" + std::to_string(port);
  std::vector<std::pair<sockaddr_storage, socklen_t>> addrs;
  auto add = [&](const sockaddr* sa, socklen_t len) {
    // Zeroed first so that the bytes past len are equal and memcmp compares only real address
    // data. A repeated address has to go, since binding it twice would make the port look busy.
    sockaddr_storage ss{};
    std::memcpy(&ss, sa, len);
    bool dup = std::any_of(addrs.begin(), addrs.end(),
                           [&](const auto& a) { return a.second == len && std::memcmp(&a.first, &ss, len) == 0; });
    if (!dup) addrs.emplace_back(ss, len);
  };
  if (host == "localhost") {
    // Browsers take localhost for both loopbacks whatever the resolver says,
    // so both are held, or the port counts as busy.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    add(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    v6.sin6_addr = in6addr_loopback;
    add(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
      return errs::Fail(std::make_shared<ListenError>(asked, "lookup", 0, gai_strerror(rc)));
    }
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
      if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
      if (!loopbackAddress(ai->ai_addr)) {
        freeaddrinfo(res);
        return errs::Fail(std::make_shared<ListenError>(asked, "listen", 0, "not a loopback address"));
      }
      add(ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen));
    }
    freeaddrinfo(res);
  }
  if (addrs.empty()) return errs::Fail(std::make_shared<ListenError>(asked, "lookup", 0, "no address"));

  auto listener = std::make_unique<Listener>();
  listener->port_ = port;
  // The last IPv6 failure that was passed over. It is returned only if no socket could be opened
  // at all.
  errs::Err skipped;
  for (const auto& [ss, len] : addrs) {
    const auto* sa = reinterpret_cast<const sockaddr*>(&ss);
    const std::string where = addressText(sa, port);
    const bool v6 = sa->sa_family == AF_INET6;
    // Non-blocking, because the server accepts until nothing is left. Close-on-exec keeps a
    // program started during the login from inheriting the socket and holding the port.
    int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      // A machine without IPv6 still has the IPv4 loopback.
      if (v6 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        skipped = std::make_shared<ListenError>(where, "socket", errno);
        continue;
      }
      return errs::Fail(std::make_shared<ListenError>(where, "socket", errno));
    }
    // On Linux this only lets the port be reused while earlier connections
    // sit in TIME_WAIT; a port another socket listens on stays refused.
    // SO_REUSEPORT, which would let two logins share a port, is never set.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps this socket to IPv6; for localhost the IPv4 loopback has its own socket.
    if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd, sa, len) != 0) {
      // Saved at once, because close() may overwrite errno.
      int e = errno;
      ::close(fd);
      // The IPv6 family exists but the address is not configured. A busy IPv6 port is not passed
      // over: it fails the call, so the caller can try another port.
      if (v6 && e == EADDRNOTAVAIL) {
        skipped = std::make_shared<ListenError>(where, "bind", e);
        continue;
      }
      return errs::Fail(std::make_shared<ListenError>(where, "bind", e));
    }
    // Two sockets may both bind before either listens; the second listen fails.
    if (::listen(fd, 128) != 0) {
      int e = errno;
      ::close(fd);
      return errs::Fail(std::make_shared<ListenError>(where, "listen", e));
    }
    listener->fds_.push_back(fd);
  }
  // addrs was not empty, so having no sockets means every address was passed over and skipped is
  // set.
  if (listener->fds_.empty()) return errs::Fail(skipped);
  return listener;
}

// Tries the port in redirectURI first and then, if allowed, the others in order. The result
// carries the URI with the port really listened on, which is the one the browser has to be sent
// to, and true as its last value when that is a fallback port.
errs::Result<CallbackListen> listenForOAuthCallback(const std::string& redirectURI, bool fallbackAllowed,
                                                    std::span<const int> ports) {
  auto u = parseLoopbackRedirectURI(redirectURI);
  if (!u) return errs::Fail(u.error());
  const std::string host = u->Hostname();
  const std::string portText = u->Port();
  auto port = portNumber(portText);
  if (!port) {
    // Port 0 would listen on a port the browser is never sent to.
    return errs::Fail(
        std::make_shared<ListenError>(u->Host, "listen", 0, "the redirect URI's port must be between 1 and 65535"));
  }
  auto first = Listen(host, *port);
  if (first) return CallbackListen{std::move(*first), u->String(), false};
  // Only a busy port is worth another try. A failed lookup or a refused host is returned as it is,
  // since another port would not cure it.
  if (!fallbackAllowed || !isAddrInUse(first.error())) return errs::Fail(first.error());

  for (int p : ports) {
    // This port has just been found busy.
    if (std::to_string(p) == portText) continue;
    auto l = Listen(host, p);
    if (l) return CallbackListen{std::move(*l), withPort(*u, p), true};
    if (!isAddrInUse(l.error())) return errs::Fail(l.error());
  }
  // The message names the first and last entries as a range, so ports should be in ascending
  // order: 9001, 9002, 9005 reads as "9001-9005".
  const int lo = ports.empty() ? 0 : ports.front();
  const int hi = ports.empty() ? 0 : ports.back();
  return errs::Fail(errs::New(errs::KindAuth, "All OAuth callback ports (" + std::to_string(lo) + "-" +
                                                  std::to_string(hi) +
                                                  ") are in use. Free one of them or pass --port with a port "
                                                  "registered for the OAuth client."));
}

// ---------------------------------------------------------------------------
// Request rules.

namespace {

bool blank(std::string_view s) { return text::TrimSpace(s).empty(); }

CallbackReply plainError(int status, std::string_view text) {
  CallbackReply r;
  r.status = status;
  // nosniff holds the browser to plain text, so it does not try to read the reply as HTML.
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = std::string(text) + "\n";
  return r;
}

// A missing key gives a shared empty list, so callers can count values without a null check. The
// reference is good only while v lives.
const std::vector<std::string>& valuesOf(const http::Values& v, const std::string& key) {
  static const std::vector<std::string> none;
  auto it = v.map().find(key);
  return it == v.map().end() ? none : it->second;
}

}  // namespace

// The chosen value comes back trimmed; the result is empty when all of them are blank.
std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    std::string t = text::TrimSpace(v);
    if (!t.empty()) return t;
  }
  return "";
}

// Goes through the input once, so nothing is escaped twice within a call, but text already escaped
// is escaped again: "&lt;" becomes "&amp;lt;". Quotes are covered too, which makes the result fit
// for attribute values.
std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

// Splits the target into path and query, and passes the query on only if the path is the callback
// path. admitted is filled for the one accepted response and left alone otherwise.
CallbackReply CallbackHandler::Serve(std::string_view method, std::string_view target,
                                     std::optional<CallbackResult>& admitted) {
  // With no "?" the position is npos, and substr then takes the whole target as the path.
  const size_t qmark = target.find('?');
  std::string rawPath(target.substr(0, qmark));
  std::string rawQuery = qmark == std::string_view::npos ? "" : std::string(target.substr(qmark + 1));
  if (!rawPath.starts_with("/")) {
    // An absolute-form target ("http://host/path?query").
    auto u = http::Parse(target);
    if (!u || !u->IsAbs()) return plainError(400, "400 Bad Request");
    rawPath = u->EscapedPath();
    rawQuery = u->RawQuery;
    if (rawPath.empty()) rawPath = "/";
  }
  // Decoded after the split, so an encoded "?" (%3F) stays part of the path. "/call%62ack" matches
  // "/callback". The query stays encoded because ParseQuery decodes it.
  auto path = http::PathUnescape(rawPath);
  if (!path) return plainError(400, "400 Bad Request");
  if (*path != path_) return plainError(404, "404 page not found");
  CallbackReply r = serveCallback(method, rawQuery, admitted);
  // Added to every reply on the callback path, refusals included, because its address can hold the
  // code: no-store keeps the reply out of caches, and no-referrer keeps the address out of later
  // requests.
  r.headers.insert(r.headers.begin(), {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}});
  return r;
}

// The checks run from method to state to the shape of the parameters, and the one-time flag comes
// last. A request that fails an earlier check therefore does not use up the single admission.
CallbackReply CallbackHandler::serveCallback(std::string_view method, std::string_view rawQuery,
                                             std::optional<CallbackResult>& admitted) {
  // HEAD is refused as well, so a probe of the address cannot consume the response.
  if (method != "GET") {
    CallbackReply r = plainError(405, "Only GET is supported.");
    r.headers.insert(r.headers.begin(), {"Allow", "GET"});
    return r;
  }
  static constexpr std::string_view kInvalid =
      "Invalid sign-in response. Continue signing in in the original browser tab.";
  auto parsed = http::ParseQuery(rawQuery);
  const auto& states = valuesOf(parsed.values, "state");
  // The count is tested before front(), which needs a non-empty list. A repeated state is refused
  // rather than one of them being chosen.
  if (parsed.err || states.size() != 1 || !constantTimeEqual(states.front(), state_)) {
    return plainError(400, kInvalid);
  }
  const auto& codes = valuesOf(parsed.values, "code");
  const auto& errors = valuesOf(parsed.values, "error");
  const auto& descriptions = valuesOf(parsed.values, "error_description");
  // Exactly one non-blank code and no sign of an error. A query with both code and error fits
  // neither form and gets a 400, as does a repeated code.
  const bool success = codes.size() == 1 && !blank(codes.front()) && errors.empty() && descriptions.empty();
  const bool providerError =
      errors.size() == 1 && !blank(errors.front()) && codes.empty() && descriptions.size() <= 1;
  if (!success && !providerError) return plainError(400, kInvalid);

  CallbackResult result;
  result.code = codes.empty() ? "" : codes.front();
  result.state = states.front();
  // The description is preferred as the more telling text. For a provider error the error value is
  // known not to be blank, so err ends up non-empty even when the description is blank; for a
  // success it is empty. The page and waitForCallback tell the two apart by that.
  result.err = firstNonEmpty({descriptions.empty() ? "" : descriptions.front(), errors.empty() ? "" : errors.front()});

  // exchange() sets the flag and returns its old value in one step, so exactly one valid response
  // gets past this line; later ones get a 409.
  if (received_.exchange(true)) return plainError(409, "This sign-in response has already been received.");
  CallbackReply r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  // Rendered before result is moved from below.
  r.body = callbackPageHTML(result);
  admitted = std::move(result);
  return r;
}

// Shows fixed texts only: the provider's message in result.err picks the failure page but is not
// printed on it. It reaches the user through the error from waitForCallback.
std::string callbackPageHTML(const CallbackResult& result) {
  const bool failed = !result.err.empty();
  const std::string title = htmlEscape(failed ? "Authorization failed" : "Device authorized");
  const std::string message =
      htmlEscape(failed ? "The identity provider returned an error. Return to the CLI and try signing in again."
                        : "You can close this tab and return to the Velmora CLI.");
  const std::string status = htmlEscape(failed ? "error" : "success");
  // Styles and icons are inline because the server answers nothing but the callback path. The
  // status word doubles as a CSS class, so "success" and "error" must match the .icon rules.
  std::string page = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<meta name="referrer" content="no-referrer">
<title>)" + title + R"( - Velmora CLI</title>
<style>
*{box-sizing:border-box}
html,body{height:100%;margin:0}
body{display:flex;align-items:center;justify-content:center;padding:24px;background-color:#111415;
background-image:radial-gradient(circle at 50% 38%,rgba(120,140,160,.14),rgba(17,20,21,0) 58%),
radial-gradient(rgba(255,255,255,.07) 1px,transparent 1px);background-size:100% 100%,18px 18px;
color:#f2f4f5;font:16px/1.5 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Helvetica,Arial,sans-serif;
-webkit-font-smoothing:antialiased}
.badge{position:fixed;top:20px;left:20px;width:32px;height:32px;border-radius:6px;background:#fff;color:#111415;
display:flex;align-items:center;justify-content:center;font-weight:700;font-size:14px;letter-spacing:-.02em}
.card{width:100%;max-width:472px;padding:48px 40px 44px;border-radius:8px;text-align:center;
background:linear-gradient(180deg,#282c30 0%,#202326 100%);border:1px solid rgba(255,255,255,.08);
box-shadow:0 24px 64px rgba(0,0,0,.55),0 2px 8px rgba(0,0,0,.35)}
.icon{position:relative;width:62px;height:62px;margin:0 auto 24px;border-radius:50%}
.icon.success{background:rgba(68,192,96,.16)}
.icon.error{background:rgba(255,97,89,.16)}
.icon.success::after{content:"";position:absolute;left:50%;top:46%;width:12px;height:24px;
border:solid #44c060;border-width:0 4px 4px 0;border-radius:1px;transform:translate(-50%,-50%) rotate(45deg)}
.icon.error::before,.icon.error::after{content:"";position:absolute;left:50%;top:50%;width:28px;height:4px;
border-radius:2px;background:#ff6159}
.icon.error::before{transform:translate(-50%,-50%) rotate(45deg)}
.icon.error::after{transform:translate(-50%,-50%) rotate(-45deg)}
h1{margin:0 0 10px;font-size:24px;line-height:1.3;font-weight:600}
p{margin:0;color:#9aa3aa;font-size:15px}
@media (max-width:520px){body{padding:16px}.card{padding:36px 22px 32px}
.icon{width:56px;height:56px;margin-bottom:20px}}
</style>
</head>
<body>
<div class="badge" role="img" aria-label="Velmora">vl</div>
<main class="card" role="status" aria-live="polite">
<div class="icon )" + status + R"(" aria-hidden="true"></div>
<h1>)" + title + R"(</h1>
<p>)" + message + R"(</p>
</main>
</body>
</html>
)";
  return page;
}

// ---------------------------------------------------------------------------
// The server: one thread polling the listener and its connections. Replies
// are small and every connection is closed after one, so nothing blocks.

namespace {

// Day and month names come from tables because HTTP dates are in English whatever the locale.
// tm_year counts from 1900.
std::string httpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string renderReply(const CallbackReply& r, bool withBody) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(http::StatusText(r.status)) + "\r\n";
  for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
  // Gives the full body size even when the body is left out, as is proper for a reply to HEAD.
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Date: " + httpDate() + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (withBody) out += r.body;
  return out;
}

bool tokenChar(char c) {
  // The cast matters: passing a negative char to isalnum is undefined.
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

struct RequestLine {
  std::string method;
  std::string target;
};

// The request line of a complete head; nullopt when malformed.
std::optional<RequestLine> parseRequestLine(std::string_view head) {
  // A line may end in a bare LF or in CR LF. For "GET /cb?x=1 HTTP/1.1" the spaces are at 3 and
  // 11, so the target is the 7 characters from position 4.
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces are accepted; a third would leave it unclear where the target ends.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), tokenChar)) return std::nullopt;
  // Takes "HTTP/1." and one digit. Checking the size first makes version[7] valid.
  if (target.empty() || version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' ||
      version[7] > '9') {
    return std::nullopt;
  }
  for (char c : target) {
    // Refuses control characters and blanks; bytes above 0x7f pass and are left to the handler.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return RequestLine{std::string(method), std::string(target)};
}

// End of the head (after its blank line), or npos while incomplete.
size_t headEnd(std::string_view in) {
  // Looks for a line end followed by an empty line, with or without CR. In "G\r\n\r\n" the first
  // LF is at 2, CR and LF follow, and the result is 5, just past the end. A CR whose LF has not
  // come yet counts as incomplete.
  for (size_t i = in.find('\n'); i != std::string_view::npos; i = in.find('\n', i + 1)) {
    if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
    if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

}  // namespace

// The connections are local to loop(), so only the server thread touches them and they need no
// lock. Other threads reach it through stopping_, grace_ and the wake_ event. The listener and
// handler are held by reference and must outlive this object.
class CallbackServer::Impl {
 public:
  Impl(Listener& listener, CallbackHandler& handler, std::function<void(CallbackResult)> deliver,
       std::chrono::nanoseconds readHeaderTimeout)
      : listener_(listener),
        handler_(handler),
        deliver_(std::move(deliver)),
        readHeaderTimeout_(std::chrono::duration_cast<Clock::duration>(readHeaderTimeout)) {}
  // The thread has to be joined before the members go; destroying a std::thread that is still
  // joinable ends the process.
  ~Impl() { Shutdown(kShutdownGrace); }

  errs::Err Start() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return errs::Plain(std::string("eventfd: ") + std::strerror(errno));
    // accept() runs until the queue is empty, so a blocking socket would stall the thread and
    // every connection with it.
    for (int fd : listener_.fds()) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error& e) {
      ::close(wake_);
      wake_ = -1;
      return errs::Plain(std::string("cannot start the callback server: ") + e.what());
    }
    return nullptr;
  }

  // Stops accepting, lets replies in progress finish within grace, then
  // closes every connection. The listener itself stays open for its owner.
  void Shutdown(std::chrono::nanoseconds grace) {
    // Nothing to do if the server was not started or has already stopped, which lets the
    // destructor follow an explicit Shutdown.
    if (!thread_.joinable()) return;
    // Written before the flag is stored, so a loop that sees stopping_ also sees this grace
    // period.
    grace_ = std::chrono::duration_cast<Clock::duration>(grace);
    stopping_.store(true);
    // The write ends a poll that could otherwise sleep for up to a minute before noticing the
    // flag.
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    // wake_ is closed only after the join, since the thread polls it until the end.
    thread_.join();
    ::close(wake_);
    wake_ = -1;
  }

 private:
  // Phases follow one another and do not go back: the head is read, the reply is sent, then
  // further input is read and dropped until the client closes or the linger time is over.
  enum class Phase { Reading, Writing, Draining };
  struct Conn {
    int fd = -1;
    Phase phase = Phase::Reading;
    std::string in;
    std::string out;
    // Bytes of out already sent, so that a partial write resumes at the right place.
    size_t sent = 0;
    Clock::time_point deadline;  // header deadline, then linger deadline
  };

  void respond(Conn& c, const CallbackReply& reply, bool withBody) {
    c.out = renderReply(reply, withBody);
    c.sent = 0;
    c.phase = Phase::Writing;
    c.deadline = Clock::now() + kWriteTimeout;
  }

  void handleHead(Conn& c, size_t end) {
    auto line = parseRequestLine(std::string_view(c.in).substr(0, end));
    if (!line) {
      respond(c, plainError(400, "400 Bad Request"), true);
      return;
    }
    std::optional<CallbackResult> admitted;
    CallbackReply reply = handler_.Serve(line->method, line->target, admitted);
    respond(c, reply, line->method != "HEAD");
    // Delivered after the reply is queued. The result wakes the caller, which shuts the server
    // down; a connection already writing gets the grace period, so the browser still receives its
    // page.
    if (admitted) deliver_(std::move(*admitted));
  }

  // Reads what is there; false when the connection is finished.
  bool readable(Conn& c) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        if (c.phase != Phase::Reading) continue;  // request bytes after the head are not used
        c.in.append(buf, static_cast<size_t>(n));
        // Tested before the size limit, so a head that is complete counts even if this read went
        // past the limit. Without an end, in can reach 65536 + 4096 = 69632 bytes before the 431.
        if (size_t end = headEnd(c.in); end != std::string::npos) {
          handleHead(c, end);
          return writable(c);
        }
        if (c.in.size() > kMaxHeaderBytes) {
          respond(c, plainError(431, "431 Request Header Fields Too Large"), true);
          return writable(c);
        }
        continue;
      }
      if (n == 0) return c.phase == Phase::Writing;  // the client closed its side
      if (errno == EINTR) continue;
      // Nothing more to read for now, so the connection stays; any other error ends it.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  bool writable(Conn& c) {
    while (c.phase == Phase::Writing && c.sent < c.out.size()) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the whole process.
      ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The socket buffer is full. The connection stays in Writing and the loop calls again once
      // poll reports room.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
    // The whole reply is out. Shutting down the sending side tells the client so, while its
    // remaining input can still be read.
    if (c.phase == Phase::Writing) {
      ::shutdown(c.fd, SHUT_WR);
      c.phase = Phase::Draining;
      c.deadline = Clock::now() + kLinger;
    }
    return true;
  }

  // Makes room by closing the connection that has waited longest for its
  // request head; false when every connection is already being answered.
  static bool evictOldestWaiting(std::list<Conn>& conns) {
    // New connections are appended, so the first one still reading is also the oldest.
    auto it = std::find_if(conns.begin(), conns.end(), [](const Conn& c) { return c.phase == Phase::Reading; });
    if (it == conns.end()) return false;
    ::close(it->fd);
    conns.erase(it);
    return true;
  }

  void accept(int lfd, std::list<Conn>& conns) {
    for (;;) {
      int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // EAGAIN, or a connection that went away before it was taken
      }
      // Connections that send nothing must not lock out the browser: the
      // newcomer takes the place of the one that has waited longest.
      if (conns.size() >= kMaxConnections && !evictOldestWaiting(conns)) {
        ::close(fd);
        continue;
      }
      // The deadline is set once and not moved by arriving bytes, so a client sending its head a
      // byte at a time is still cut off.
      conns.push_back(Conn{.fd = fd, .deadline = Clock::now() + readHeaderTimeout_});
      // A request that came with the connection is answered at once, before
      // later arrivals could push it out.
      if (!readable(conns.back())) {
        ::close(conns.back().fd);
        conns.pop_back();
      }
    }
  }

  // Each round notices a stop request, drops expired connections, polls, serves the ready
  // connections and then accepts new ones. It ends when a stop has been asked for and either no
  // connection is left or the grace period is over.
  void loop() {
    std::list<Conn> conns;
    bool draining = false;
    Clock::time_point stopAt{};
    std::vector<pollfd> pfds;
    std::vector<Conn*> order;
    for (;;) {
      const auto now = Clock::now();
      if (!draining && stopping_.load()) {
        draining = true;
        stopAt = now + grace_;
        // Idle connections are closed at once; the rest get the grace
        // period. A request that has already arrived is not idle.
        conns.remove_if([&](Conn& c) {
          // One last read picks up a head that is already in the socket buffer; that connection
          // moves on to its reply and is kept.
          if (c.phase == Phase::Reading && !readable(c)) {
            ::close(c.fd);
            return true;
          }
          // A head that has begun to arrive is kept and may finish within the grace period.
          if (c.phase == Phase::Reading && c.in.empty()) {
            ::close(c.fd);
            return true;
          }
          return false;
        });
      }
      conns.remove_if([&](Conn& c) {
        // The end of the grace period overrides a connection's own later deadline.
        if (now < c.deadline && !(draining && now >= stopAt)) return false;
        ::close(c.fd);
        return true;
      });
      if (draining && conns.empty()) break;
      if (draining && now >= stopAt) break;

      pfds.clear();
      order.clear();
      // The order in pfds is fixed: the wake event, the listeners, then the connections. With two
      // listeners and three connections these are entries 0, 1 to 2 and 3 to 5, so pfds[4] belongs
      // to order[1].
      pfds.push_back({wake_, POLLIN, 0});
      const size_t firstListener = pfds.size();
      // While stopping, listeners are not polled, so no new connection is taken.
      if (!draining) {
        for (int fd : listener_.fds()) pfds.push_back({fd, POLLIN, 0});
      }
      const size_t firstConn = pfds.size();
      Clock::time_point next = draining ? stopAt : now + std::chrono::hours(1);
      for (Conn& c : conns) {
        short ev = c.phase == Phase::Writing ? POLLOUT : POLLIN;
        pfds.push_back({c.fd, ev, 0});
        order.push_back(&c);
        next = std::min(next, c.deadline);
      }
      // The cast drops fractions of a millisecond, so 0.4 ms would become 0 and the loop would
      // spin until the deadline; adding 1 makes it wake just after. The clamp keeps a deadline
      // already past from going negative, which poll takes as waiting without limit.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      int rc = ::poll(pfds.data(), pfds.size(), static_cast<int>(std::clamp<int64_t>(wait, 0, 60000)));
      if (rc < 0 && errno != EINTR) break;
      // On a timeout the work is at the top of the loop, where expired connections are dropped. An
      // interrupted poll is simply started again.
      if (rc <= 0) continue;
      if (pfds[0].revents) {
        // Reading resets the event's counter; left set, it would make every later poll return at
        // once.
        uint64_t v;
        (void)!::read(wake_, &v, sizeof v);
      }
      // Finished connections are gathered first and removed after the pass, because order points
      // into conns.
      std::vector<Conn*> done;
      for (size_t i = firstConn; i < pfds.size(); ++i) {
        if (!pfds[i].revents) continue;
        Conn& c = *order[i - firstConn];
        bool keep = c.phase == Phase::Writing ? writable(c) : readable(c);
        // Once the reply is out, a hang-up or error means no more input needs waiting for.
        if (c.phase == Phase::Draining && (pfds[i].revents & (POLLHUP | POLLERR))) keep = false;
        if (!keep) done.push_back(&c);
      }
      conns.remove_if([&](Conn& c) {
        if (std::find(done.begin(), done.end(), &c) == done.end()) return false;
        ::close(c.fd);
        return true;
      });
      // Comes last because accept() may evict a connection, and the pointers in order would then
      // no longer be valid. By now they are not used again in this round.
      for (size_t i = firstListener; i < firstConn; ++i) {
        if (pfds[i].revents & POLLIN) accept(pfds[i].fd, conns);
      }
    }
    // Closes what the grace period or a failed poll left open. The listening sockets are not
    // touched.
    for (Conn& c : conns) ::close(c.fd);
  }

  Listener& listener_;
  CallbackHandler& handler_;
  std::function<void(CallbackResult)> deliver_;
  Clock::duration readHeaderTimeout_;
  int wake_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  Clock::duration grace_{kShutdownGrace};
};

CallbackServer::CallbackServer(Listener& listener, CallbackHandler& handler,
                               std::function<void(CallbackResult)> deliver, std::chrono::nanoseconds readHeaderTimeout)
    : impl_(std::make_unique<Impl>(listener, handler, std::move(deliver), readHeaderTimeout)) {}
// Defined here, where Impl is complete, as unique_ptr needs for deletion. Destroying Impl also
// stops the thread.
CallbackServer::~CallbackServer() = default;
errs::Err CallbackServer::Start() { return impl_->Start(); }
void CallbackServer::Shutdown(std::chrono::nanoseconds grace) { impl_->Shutdown(grace); }

namespace {

// One slot: only the one admitted response ever puts a result here.
class ResultSlot {
 public:
  // Runs on the server thread while the caller sits in WaitFor. A later result is ignored, so the
  // first one stands.
  void Put(CallbackResult r) {
    std::lock_guard lock(mu_);
    if (result_) return;
    result_ = std::move(r);
    cv_.notify_all();
  }
  std::optional<CallbackResult> WaitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    // The condition is checked before waiting and after each wake-up, so neither a result that
    // came early nor a false wake-up is mishandled. On a timeout result_ is still empty and
    // nullopt is returned.
    cv_.wait_for(lock, timeout, [&] { return result_.has_value(); });
    return result_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<CallbackResult> result_;
};

}  // namespace

// Serves the callback path until one response is admitted or timeout passes, and returns the
// authorization code. The handler has already matched the state, so the caller gets only the code.
errs::Result<std::string> waitForCallback(Listener& listener, const std::string& callbackPath,
                                          const std::string& expectedState, std::chrono::nanoseconds timeout) {
  CallbackHandler handler(callbackPath, expectedState);
  ResultSlot slot;
  // Declared after handler and slot, so it is destroyed first and its thread is gone before the
  // objects it refers to.
  CallbackServer server(listener, handler, [&slot](CallbackResult r) { slot.Put(std::move(r)); });
  if (auto err = server.Start()) {
    return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to serve local auth callback.", err));
  }
  std::optional<CallbackResult> result = slot.WaitFor(timeout);
  // Runs on success and on timeout alike. After a success it gives the browser time to receive its
  // page before the caller goes on and perhaps exits.
  server.Shutdown(kShutdownGrace);
  if (!result) return errs::Fail(errs::New(errs::KindAuth, "Authorization timed out."));
  if (!result->err.empty()) return errs::Fail(errs::New(errs::KindAuth, "Authorization failed: " + result->err));
  return result->code;
}

}  // namespace velmora::auth
