#pragma once
// The loopback side of the browser login: listening sockets for the
// redirect URI's port (with the fallback over the registered ports), and the
// small HTTP server that receives the one authorization response.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/errs/errs.hpp"

namespace velmora::auth {

// The ports registered for the OAuth client, tried in order when the
// configured one is busy.
inline constexpr std::array<int, 10> kCallbackPorts{8765, 8766, 8767, 8768, 8769, 8770, 8771, 8772, 8773, 8774};
inline constexpr std::chrono::seconds kReadHeaderTimeout{5};
inline constexpr std::chrono::seconds kShutdownGrace{1};

// A failed listen: "listen tcp localhost:8765: bind: address already in use".
class ListenError : public errs::ErrorBase {
 public:
  ListenError(std::string address, std::string op, int code, std::string detail = {})
      : Address(std::move(address)), Op(std::move(op)), Code(code), Detail(std::move(detail)) {}
  std::string text() const override;
  bool AddrInUse() const;

  std::string Address;  // host:port as asked for
  std::string Op;       // "bind", "listen", "socket", "lookup", ...
  int Code = 0;         // errno; 0 when Detail says why
  std::string Detail;
};
bool isAddrInUse(const errs::Err& err);

// Listening sockets on one loopback port: one per address the host name
// stands for (127.0.0.1 and ::1 for localhost, so a browser that tries
// either reaches this login and nobody else's server). Closed on destruction.
class Listener {
 public:
  Listener() = default;
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void Close();
  const std::vector<int>& fds() const { return fds_; }
  int Port() const { return port_; }

 private:
  friend errs::Result<std::unique_ptr<Listener>> Listen(const std::string& host, int port);
  std::vector<int> fds_;
  int port_ = 0;
};

// Listens on every address of host (which must all be loopback) at port.
// A port held by anyone else, on any of those addresses, is "in use".
errs::Result<std::unique_ptr<Listener>> Listen(const std::string& host, int port);

struct CallbackListen {
  std::unique_ptr<Listener> listener;
  std::string redirectURI;  // the URI actually listened on
  bool fallbackUsed = false;
};
// Listens on the redirect URI's host and port; when that port is in use and
// fallback is allowed, on the first free one of ports.
errs::Result<CallbackListen> listenForOAuthCallback(const std::string& redirectURI, bool fallbackAllowed,
                                                    std::span<const int> ports = kCallbackPorts);

// What the callback hands to the waiting login.
struct CallbackResult {
  std::string code;
  std::string state;
  std::string err;  // empty when the identity provider reported no error
};

struct CallbackReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The request rules of the callback server, apart from the sockets. Safe to
// call from several threads: only the first accepted response is admitted.
class CallbackHandler {
 public:
  CallbackHandler(std::string path, std::string expectedState)
      : path_(std::move(path)), state_(std::move(expectedState)) {}
  // target as on the request line; admitted receives the result of the one
  // accepted response.
  CallbackReply Serve(std::string_view method, std::string_view target, std::optional<CallbackResult>& admitted);

 private:
  CallbackReply serveCallback(std::string_view method, std::string_view rawQuery,
                              std::optional<CallbackResult>& admitted);
  std::string path_;
  std::string state_;
  std::atomic<bool> received_{false};
};

// The HTTP server on a listener: one background thread, every connection
// closed after its reply, the request head read within kReadHeaderTimeout.
class CallbackServer {
 public:
  // deliver receives the one admitted result, on the server's thread. A
  // connection whose request head is not complete within readHeaderTimeout
  // of its acceptance is closed, however slowly it keeps sending.
  CallbackServer(Listener& listener, CallbackHandler& handler, std::function<void(CallbackResult)> deliver,
                 std::chrono::nanoseconds readHeaderTimeout = kReadHeaderTimeout);
  ~CallbackServer();  // shuts down
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  errs::Err Start();
  // Stops accepting, closes idle connections, gives replies in progress up to
  // grace, then closes the rest. The listener stays open for its owner.
  void Shutdown(std::chrono::nanoseconds grace);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

std::string callbackPageHTML(const CallbackResult& result);
std::string firstNonEmpty(std::initializer_list<std::string_view> values);
std::string htmlEscape(std::string_view s);

// Serves the listener until a response is admitted or timeout passes, then
// shuts the server down (replies in progress get kShutdownGrace). Returns
// the authorization code.
errs::Result<std::string> waitForCallback(Listener& listener, const std::string& callbackPath,
                                          const std::string& expectedState, std::chrono::nanoseconds timeout);

}  // namespace velmora::auth
