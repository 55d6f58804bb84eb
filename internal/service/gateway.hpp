#pragma once
// The gateway client: JSON over HTTP to the developer endpoints the SDK does
// not cover, with the client's identity headers, the bearer token and one
// refresh-and-repeat on HTTP 401; plus uploads to presigned URLs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/json/json.hpp"
#include "internal/service/identity.hpp"

namespace velmora::service {

using TokenFunc = std::function<errs::Result<std::string>()>;
// Gets a new token after the service refused staleToken.
using RefreshFunc = std::function<errs::Err(const std::string& staleToken)>;
// Decodes a reply body into the caller's output; null: no output.
using Sink = std::function<errs::Err(std::string_view body)>;

// A Sink filling out from a JSON reply (keys out does not declare are ignored).
template <class T>
Sink Into(T& out) {
  return [&out](std::string_view body) -> errs::Err {
    auto v = json::Parse(body);
    if (!v) return v.error();
    json::DecodeContext c(json::Mode::Lenient);
    return json::Decode(c, *v, out);
  };
}

// A request body: none, or a value encoded as JSON (the encoding may fail).
class JSONBody {
 public:
  JSONBody() = default;
  JSONBody(std::nullptr_t) {}
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, JSONBody> && !std::is_same_v<std::decay_t<T>, std::nullptr_t>)
  JSONBody(const T& v) : encoded_(json::Marshal(v)) {}

  const std::optional<errs::Result<std::string>>& encoded() const { return encoded_; }

 private:
  std::optional<errs::Result<std::string>> encoded_;
};

// One JSON call. Every method but GET is sent as JSON (with its
// Content-Type, even without a body).
struct Call {
  std::string Method = "GET";
  std::string Path;  // below the base URL, with its leading "/"
  http::Values Query;
  JSONBody Body;
  Sink Out;               // decodes a reply below 400; null: the reply is not read
  std::string Workspace;  // replaces the client's workspace when non-empty
  HeaderMap Headers;      // entries with an empty value are not sent
};

// The bytes for a presigned URL.
struct Upload {
  std::string URL;
  std::shared_ptr<http::BodyReader> Body;
  int64_t Size = -1;  // < 0: unknown, sent chunked
  std::string ContentType;
};

class Client {
 public:
  std::string BaseURL;
  Identity Caller;
  std::shared_ptr<http::RoundTripper> HTTPClient;
  // Presigned uploads: follows no redirect.
  std::shared_ptr<http::RoundTripper> UploadHTTPClient;
  TokenFunc tokenFn;
  RefreshFunc refreshFn;

  errs::Err Do(const http::Context& ctx, const Call& call) const;
  // No token, agent, workspace or connector header; anything but a 2xx reply
  // (a redirect included) is a failure.
  errs::Err PutStream(const http::Context& ctx, const Upload& upload) const;

 private:
  errs::Result<http::Request> build(const Call& call, const std::optional<std::string>& body) const;
  errs::Err attempt(const http::Context& ctx, const Call& call, http::Request req, bool allowRepeat) const;
};

// Where a gateway client sends its requests.
struct Transports {
  std::shared_ptr<http::RoundTripper> api;     // 60-second exchanges
  std::shared_ptr<http::RoundTripper> upload;  // follows no redirect
};

Client NewGateway(const config::Config& cfg, const Identity& caller, Transports transports,
                  std::shared_ptr<http::RoundTripper> tokenTransport);

std::string gatewayBaseURL(std::string_view apiURL);
std::string sdkBaseURL(const config::Config& cfg);

// The addresses behind gatewayBaseURL, fixed at build time.
std::string_view PublicSiteURL();
std::string_view DevSiteHost();
std::string DefaultGatewayBaseURL();
std::string DevGatewayBaseURL();

}  // namespace velmora::service
