#pragma once
// The gateway client: JSON over HTTP to the developer endpoints the SDK does
// not cover, with the client's identity headers, the bearer token and one
// refresh-and-repeat on HTTP 401; plus uploads to presigned URLs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/api/agent.hpp"
#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/json/json.hpp"

namespace velmora::api {

using HeaderMap = std::map<std::string, std::string>;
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

struct RequestOptions {
  std::string workspace;  // replaces the client's workspace when non-empty
  HeaderMap headers;      // entries with an empty value are not sent
};

class Client {
 public:
  std::string BaseURL;
  std::string UserAgent;
  std::string AgentClientApp;
  std::string WorkspaceID;
  std::optional<HeaderMap> ExtraHeaders;
  std::shared_ptr<http::RoundTripper> HTTPClient;
  // Presigned uploads: follows no redirect.
  std::shared_ptr<http::RoundTripper> UploadHTTPClient;
  TokenFunc tokenFn;
  RefreshFunc refreshFn;

  errs::Err Get(const std::string& path, const http::Values& query, const Sink& out);
  errs::Err GetWithOptions(const std::string& path, const http::Values& query, const Sink& out,
                           const RequestOptions& opts);
  errs::Err Post(const std::string& path, const JSONBody& body, const Sink& out);
  errs::Err PostWithOptions(const std::string& path, const JSONBody& body, const Sink& out,
                            const RequestOptions& opts);
  // size < 0: length unknown, sent chunked. No token or identity headers.
  errs::Err PutStream(const std::string& url, std::shared_ptr<http::BodyReader> reader, int64_t size,
                      const std::string& contentType);

  errs::Err jsonWithOptions(const std::string& method, const std::string& path, const JSONBody& body,
                            const Sink& out, const RequestOptions& opts);
  errs::Err doJSONWithOptions(const std::string& method, const std::string& url,
                              const std::optional<std::string>& body, const std::string& contentType,
                              const Sink& out, const RequestOptions& opts);
  errs::Err attempt(const std::string& method, const std::string& url, const std::optional<std::string>& body,
                    bool allowRepeat, const std::string& contentType, const Sink& out, const RequestOptions& opts);
};

Client NewGateway(const config::Config& cfg, std::string_view version);
Client NewGateway(const config::Config& cfg, std::string_view version, const Environ& env);

std::optional<HeaderMap> connectorHeaders(const config::Config& cfg, const Environ& env);
std::string envOrTrimmed(const Environ& env, std::string_view name, std::string_view fallback);
std::string gatewayBaseURL(std::string_view apiURL);
std::string sdkBaseURL(const config::Config& cfg);

// The addresses behind gatewayBaseURL, fixed at build time.
std::string_view PublicSiteURL();
std::string_view DevSiteHost();
std::string DefaultGatewayBaseURL();
std::string DevGatewayBaseURL();

}  // namespace velmora::api
