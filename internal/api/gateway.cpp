/*
 * Builds the gateway Client from the configuration and environment, and sends its requests. The
 * Get and Post calls narrow down to attempt, which sets the headers, asks tokenFn for a token,
 * sends, and then either hands the body to the caller's Sink or turns the status into an error. A
 * 401 leads through refreshFn to one more attempt with a newly read token. PutStream stands apart:
 * it uses its own HTTP client, adds no token and is not repeated.
 */
#include "internal/api/gateway.hpp"

#include <chrono>

#include "internal/api/errors.hpp"
#include "internal/auth/credentials.hpp"
#include "internal/buildsettings/buildsettings.hpp"
#include "internal/telemetry/telemetry.hpp"
#include "internal/text/ascii.hpp"

namespace velmora::api {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = std::chrono::seconds(60);
// Body bytes quoted in a decode error: a 600-byte body shows its first 500 bytes and "...", a
// 500-byte one is shown whole.
constexpr size_t kDecodeBodyShown = 500;

// Removes every trailing slash, not just one. A value made only of slashes becomes empty, which
// gatewayBaseURL treats as not configured.
std::string trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::shared_ptr<http::RoundTripper> newHTTPClient(bool followRedirects) {
  http::ClientOptions o;
  o.timeout = kTimeout;
  o.follow_redirects = followRedirects;
  return std::make_shared<http::Client>(o);
}

// A bearer token goes over https, or over http only to this machine.
errs::Err checkTokenTransport(const http::URL& u) {
  if (u.Scheme == "https") return nullptr;
  if (u.Scheme == "http" && http::IsLoopbackHost(u.Hostname())) return nullptr;
  // The address is quoted without its query, so query values stay out of the error text.
  return errs::Plain("the access token is sent only over https (or http to a loopback host), not to " +
                     http::WithoutQuery(u));
}

}  // namespace

std::string_view PublicSiteURL() { return buildsettings::PublicSiteURL(); }
std::string_view DevSiteHost() { return buildsettings::DevSiteHost(); }
std::string DefaultGatewayBaseURL() { return std::string(buildsettings::GatewayOrigin()) + "/qel"; }
std::string DevGatewayBaseURL() { return std::string(buildsettings::DevGatewayOrigin()) + "/qel"; }

// The configured address may name the site rather than the gateway, so the site addresses are
// mapped to their gateways. Any other non-empty value is taken to be a gateway and returned with
// its trailing slashes removed.
std::string gatewayBaseURL(std::string_view apiURL) {
  std::string u = trimTrailingSlashes(apiURL);
  if (u.empty() || u == PublicSiteURL()) return DefaultGatewayBaseURL();
  if (u.find(DevSiteHost()) != std::string::npos) return DevGatewayBaseURL();
  return u;
}

std::string sdkBaseURL(const config::Config& cfg) { return gatewayBaseURL(cfg.APIURL); }

// A value of only white space counts as unset. The fallback is returned as given, without
// trimming.
std::string envOrTrimmed(const Environ& env, std::string_view name, std::string_view fallback) {
  std::string v = text::TrimSpace(getEnv(env, name));
  return v.empty() ? std::string(fallback) : v;
}

// The user id decides whether there are connector headers at all: without it the surface and
// workspace are left out too. Both the gateway client and the SDK client take their connector
// headers from here.
std::optional<HeaderMap> connectorHeaders(const config::Config& cfg, const Environ& env) {
  const std::string user = text::TrimSpace(getEnv(env, "VELMORA_USER_ID"));
  if (user.empty()) return std::nullopt;
  HeaderMap h;
  h["X-Qel-User-Id"] = user;
  h["X-Qel-Surface"] = envOrTrimmed(env, "VELMORA_SURFACE", "claude_code");
  if (!cfg.WorkspaceID.empty()) h["X-Qel-Workspace-Id"] = cfg.WorkspaceID;
  return h;
}

Client NewGateway(const config::Config& cfg, std::string_view version) {
  return NewGateway(cfg, version, ProcessEnviron());
}

Client NewGateway(const config::Config& cfg, std::string_view version, const Environ& env) {
  Client c;
  c.BaseURL = trimTrailingSlashes(gatewayBaseURL(cfg.APIURL));
  c.UserAgent = "vl-cli/" + std::string(version);
  c.AgentClientApp = detectAgentClientApp(env);
  c.WorkspaceID = cfg.WorkspaceID;
  c.ExtraHeaders = connectorHeaders(cfg, env);
  c.HTTPClient = newHTTPClient(true);
  c.UploadHTTPClient = newHTTPClient(false);
  // Both closures hold their own copy of cfg, so they stay valid after the caller's config is gone
  // and do not see later changes to it.
  c.tokenFn = [cfg]() { return auth::AccessToken(cfg); };
  // The refreshed value is dropped because the repeated attempt asks tokenFn again; only success
  // or failure matters here.
  c.refreshFn = [cfg](const std::string& stale) -> errs::Err {
    auto r = auth::Refresh(cfg, stale);
    return r ? nullptr : r.error();
  };
  return c;
}

errs::Err Client::Get(const std::string& path, const http::Values& query, const Sink& out) {
  return GetWithOptions(path, query, out, {});
}

errs::Err Client::GetWithOptions(const std::string& path, const http::Values& query, const Sink& out,
                                 const RequestOptions& opts) {
  // Plain concatenation: path has to bring its own leading slash, and must not hold a "?" when
  // query is non-empty.
  std::string url = BaseURL + path;
  if (!query.empty()) url += "?" + query.Encode();
  return doJSONWithOptions("GET", url, std::nullopt, "", out, opts);
}

errs::Err Client::Post(const std::string& path, const JSONBody& body, const Sink& out) {
  return PostWithOptions(path, body, out, {});
}

errs::Err Client::PostWithOptions(const std::string& path, const JSONBody& body, const Sink& out,
                                  const RequestOptions& opts) {
  return jsonWithOptions("POST", path, body, out, opts);
}

errs::Err Client::jsonWithOptions(const std::string& method, const std::string& path, const JSONBody& body,
                                  const Sink& out, const RequestOptions& opts) {
  std::optional<std::string> bytes;
  if (const auto& enc = body.encoded()) {
    // The JSON was encoded when the JSONBody was constructed; a failure then is reported here,
    // before anything is sent.
    if (!*enc) return errs::Wrap(errs::KindGeneric, "Failed to encode request body.", enc->error());
    bytes = **enc;
  }
  return doJSONWithOptions(method, BaseURL + path, bytes, "application/json", out, opts);
}

errs::Err Client::doJSONWithOptions(const std::string& method, const std::string& url,
                                    const std::optional<std::string>& body, const std::string& contentType,
                                    const Sink& out, const RequestOptions& opts) {
  return attempt(method, url, body, true, contentType, out, opts);
}

// One exchange, with the request built from scratch. The repeat after a refresh runs this again
// with allowRepeat false, so a second 401 ends in mapError and there are at most two exchanges.
errs::Err Client::attempt(const std::string& method, const std::string& url, const std::optional<std::string>& body,
                          bool allowRepeat, const std::string& contentType, const Sink& out,
                          const RequestOptions& opts) {
  const auto start = Clock::now();
  telemetry::AddHTTPBreadcrumb(method, url);

  auto parsed = http::Parse(url);
  if (!parsed) return errs::Wrap(errs::KindGeneric, "Failed to build request.", parsed.error());
  // Checked before tokenFn is called, so a refused address costs neither a token lookup nor a
  // connection.
  if (auto e = checkTokenTransport(*parsed)) return errs::Wrap(errs::KindGeneric, "Failed to build request.", e);
  http::Request req;
  req.method = method;
  req.url = url;
  if (body) req.body = *body;

  req.headers.Set("User-Agent", UserAgent);
  if (!AgentClientApp.empty()) req.headers.Set("x-vl-mcp-client-name", AgentClientApp);
  const std::string workspace = !opts.workspace.empty() ? opts.workspace : WorkspaceID;
  if (!workspace.empty()) req.headers.Set("vl-workspace-id", workspace);
  if (ExtraHeaders) {
    for (const auto& [k, v] : *ExtraHeaders) {
      if (!v.empty()) req.headers.Set(k, v);
    }
  }
  for (const auto& [k, v] : opts.headers) {
    if (!v.empty()) req.headers.Set(k, v);
  }
  // ExtraHeaders took its workspace from the configuration. When opts.workspace names another one,
  // this brings the connector header into line with vl-workspace-id.
  if (!req.headers.Get("X-Qel-User-Id").empty() && !workspace.empty()) {
    req.headers.Set("X-Qel-Workspace-Id", workspace);
  }
  if (!contentType.empty()) req.headers.Set("Content-Type", contentType);

  std::string token;
  if (tokenFn) {
    auto t = tokenFn();
    if (!t) return t.error();
    token = *t;
    req.headers.Set("Authorization", "Bearer " + token);
  }

  auto resp = HTTPClient->RoundTrip(req, http::Context::Background());
  // Status 0 in the telemetry record stands for an exchange that got no reply.
  if (!resp) {
    telemetry::SetLastHTTP(method, url, 0, Clock::now() - start);
    return errs::Wrap(errs::KindAPI, "Cannot reach " + url + ".", resp.error());
  }
  // A body cut short is used as far as it came.
  const std::string& data = resp->body;
  const int status = resp->status;
  telemetry::SetLastHTTP(method, url, status, Clock::now() - start);

  if (status == 401 && allowRepeat && refreshFn) {
    // The token just refused is passed along so the refresh knows which one is stale. An expired
    // session is returned as such; after any other refresh failure the original 401 is reported
    // below.
    errs::Err rerr = refreshFn(token);
    if (!rerr) return attempt(method, url, body, false, contentType, out, opts);
    if (errs::Is(rerr, errs::ErrSessionExpired())) return rerr;
  }
  if (status < 400) {
    // An empty body, or a null out, counts as success and leaves the caller's output untouched.
    if (out && !data.empty()) {
      if (auto e = out(data)) {
        std::string shown = data.size() > kDecodeBodyShown ? data.substr(0, kDecodeBodyShown) + "..." : data;
        return errs::Wrap(errs::KindAPI, "Failed to decode response. Body: " + shown, e);
      }
    }
    return nullptr;
  }
  return mapError(status, data);
}

// The reader is moved into the request, so the stream can be sent only once and a failed upload
// needs a new reader from the caller.
errs::Err Client::PutStream(const std::string& url, std::shared_ptr<http::BodyReader> reader, int64_t size,
                            const std::string& contentType) {
  const auto start = Clock::now();
  // Presigned addresses carry a write credential in their query.
  const std::string shown = http::WithoutQuery(url);
  telemetry::AddHTTPBreadcrumb("PUT", shown);

  auto parsed = http::Parse(url);
  // The parser's own error is left out; the message names the address without its query.
  if (!parsed) return errs::Wrap(errs::KindGeneric, "Failed to build request.", errs::Plain("invalid URL " + shown));
  http::Request req;
  req.method = "PUT";
  req.url = url;
  req.stream = std::move(reader);
  req.content_length = size < 0 ? -1 : size;
  req.headers.Set("User-Agent", UserAgent);
  if (!contentType.empty()) req.headers.Set("Content-Type", contentType);

  // Covers a Client that was filled in by hand instead of by NewGateway.
  if (!UploadHTTPClient) UploadHTTPClient = newHTTPClient(false);
  auto resp = UploadHTTPClient->RoundTrip(req, http::Context::Background());
  if (!resp) {
    telemetry::SetLastHTTP("PUT", shown, 0, Clock::now() - start);
    return errs::Wrap(errs::KindAPI, "Cannot reach " + shown + ".", resp.error());
  }
  telemetry::SetLastHTTP("PUT", shown, resp->status, Clock::now() - start);
  // Anything but 2xx (a redirect included) means the bytes were not stored.
  if (resp->status >= 200 && resp->status < 300) return nullptr;
  return mapError(resp->status, resp->body);
}

}  // namespace velmora::api
