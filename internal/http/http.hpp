#pragma once
// HTTP exchanges: a request in, a buffered response out, behind a
// replaceable round-trip interface. Client is the libcurl-backed one; libcurl
// is loaded on the first exchange, so programs that send nothing never load it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "internal/text/ascii.hpp"

namespace velmora::http {

struct Header {
  std::string name;
  std::string value;
};

// Header fields in the order given; names compare without regard to case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> init) : list_(init) {}

  void Add(std::string name, std::string value);
  // Replaces every field of that name (keeping the first one's position).
  void Set(std::string_view name, std::string value);
  void Del(std::string_view name);
  bool Has(std::string_view name) const;
  // First value of that name; "" when absent.
  std::string Get(std::string_view name) const;
  std::optional<std::string> Find(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;

  const std::vector<Header>& list() const { return list_; }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<Header> list_;
};

using text::EqualFold;

// A request body that is read as it is sent (uploads of files).
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to n bytes; 0 at the end.
  virtual errs::Result<size_t> Read(char* buf, size_t n) = 0;
};

// A streamed body held in memory.
class StringBodyReader : public BodyReader {
 public:
  explicit StringBodyReader(std::string data) : data_(std::move(data)) {}
  errs::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Sees the body of a successful reply while it arrives, so that a caller
// can read it as it comes (on a thread of its own) instead of after it. It
// is told where the body lies (its bytes stay there while at most room
// arrive), of each growth, and then that no more will come; all three on
// the thread that sends the request.
class BodyFollower {
 public:
  virtual ~BodyFollower() = default;
  // Bodies shorter than this are not followed: a body announced this long
  // from its start, another once it has grown this long.
  virtual std::size_t minimum() const = 0;
  virtual void start(const char* data, std::size_t room) = 0;
  // size bytes have arrived.
  virtual void grew(std::size_t size) = 0;
  // complete: the whole body arrived; otherwise it broke off, or would
  // outgrow its room and move.
  virtual void stop(bool complete) = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent exactly as given (an empty value is sent empty); nothing is added
  // but Host, Content-Length / Transfer-Encoding and Accept-Encoding: gzip.
  Headers headers;
  // In-memory body. POST, PUT and PATCH always send one (Content-Length: 0
  // when empty); other methods only when it is not empty.
  std::string body;
  // A streamed body instead of `body`; it cannot be sent twice, so a 307/308
  // answer to it is returned as the response.
  std::shared_ptr<BodyReader> stream;
  int64_t content_length = -1;  // of the stream; -1: unknown (chunked)
  // Who sees a successful reply's body while it arrives, if anyone.
  BodyFollower* follower = nullptr;
};

struct Response {
  int status = 0;
  std::string status_text;  // "404 Not Found"
  Headers headers;
  std::string body;
  std::string url;  // the URL that answered, after redirects
  // Set when the body broke off after the status line arrived; body then
  // holds the bytes read until then.
  errs::Err body_error;
};

class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual errs::Result<Response> RoundTrip(const Request& req, const Context& ctx) = 0;
};

// Why an exchange failed without a response.
enum class FailureKind {
  Canceled,          // the context was cancelled
  Timeout,           // the client's or the context's time ran out
  Connect,           // refused, unreachable, reset before a reply
  Resolve,           // the host name did not resolve
  TLS,               // handshake or certificate verification
  TooManyRedirects,
  RedirectRefused,   // https to http, or a Location that cannot be followed
  UnsupportedScheme, // anything but http and https
  InvalidRequest,    // bad method, URL or header: nothing was sent
  ResponseTooLarge,
  BodyLength,        // the stream did not have content_length bytes
  Unavailable,       // libcurl could not be loaded
  Other,
};

// A failed exchange. Its text reads `Post "http://host/path": <detail>`;
// the URL in it never carries userinfo or query.
class TransportError : public errs::ErrorBase {
 public:
  TransportError(FailureKind kind, std::string method, std::string url, std::string detail, errs::Err cause = nullptr);
  std::string text() const override;
  errs::Err unwrap() const override { return cause; }
  bool Timeout() const { return kind == FailureKind::Timeout; }

  FailureKind kind;
  std::string op;   // "Get", "Post", ...
  std::string url;  // shown form
  std::string detail;
  errs::Err cause;  // ErrCanceled()/ErrDeadlineExceeded() for those kinds
};

// The decoded size of a reply a client accepts unless told otherwise: far
// above any reply of the service's API, far below what would exhaust memory
// (a small compressed reply can inflate without end).
inline constexpr int64_t kMaxResponseBytes = int64_t{64} << 20;

struct ClientOptions {
  // Whole exchange: connecting, redirects and reading the body. 0: none.
  std::chrono::milliseconds timeout{0};
  bool follow_redirects = true;
  int max_redirects = 10;
  // Cap on the (decoded) response body; 0: none. A larger reply fails with
  // FailureKind::ResponseTooLarge before more than this is held.
  int64_t max_response_bytes = kMaxResponseBytes;
  // Where proxy settings are read (http_proxy, HTTPS_PROXY, no_proxy, ...);
  // unset: the process environment when the client is made.
  std::optional<env::Env> env;
};

// libcurl-backed client. Connections and the trust store are kept between
// exchanges of one Client; it may be used from several threads at once.
class Client : public RoundTripper {
 public:
  explicit Client(ClientOptions opts = {});
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  errs::Result<Response> RoundTrip(const Request& req, const Context& ctx) override;
  const ClientOptions& options() const { return opts_; }

  struct Impl;

 private:
  ClientOptions opts_;
  std::unique_ptr<Impl> impl_;
};

// The detail of a ResponseTooLarge failure: "response body larger than 64 MiB".
std::string TooLargeDetail(int64_t maxBytes);

// Checks done before anything is sent; exposed for transports that do not go
// through Client. Null when the request is acceptable.
errs::Err ValidateRequest(const Request& req);
bool ValidHeaderName(std::string_view name);
bool ValidHeaderValue(std::string_view value);

struct URL;
// Why a redirect from one URL to another is not followed (only http and
// https, never from https to http); nullopt when it may be.
struct RedirectRefusal {
  FailureKind kind;
  std::string detail;
};
std::optional<RedirectRefusal> CheckRedirect(const URL& from, const URL& to);

// The proxy to use for a URL under the given environment, "" for none.
// Loopback hosts never go through a proxy.
std::string ProxyFor(const std::string& scheme, const std::string& host, const std::string& port,
                     const env::Env& env);

// Standard reason phrase of a status code ("Not Found"), "" when unknown.
std::string_view StatusText(int code);

}  // namespace velmora::http
