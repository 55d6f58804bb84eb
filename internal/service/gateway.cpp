/*
 * Sends JSON calls to the gateway and streams uploads to presigned addresses. NewGateway resolves
 * the base address and gives the Client its transports and two closures over the credentials. Do
 * takes the encoded body, has build check the address and set the headers, then hands over to
 * attempt, which adds the token, sends, and may refresh and repeat once. PutStream stays apart
 * from that path, with its own transport and no token. A null error means success.
 */
#include "internal/service/gateway.hpp"

#include "internal/auth/credentials.hpp"
#include "internal/buildsettings/buildsettings.hpp"
#include "internal/service/errors.hpp"
#include "sdk/client.hpp"
#include "sdk/media.hpp"

namespace velmora::service {

namespace {

constexpr size_t kDecodeBodyShown = 500;

std::string trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// A bearer token goes over https, or over http only to this machine.
errs::Err checkTokenTransport(const http::URL& u) {
  if (http::MayCarryToken(u)) return nullptr;
  return errs::Plain("the access token is sent only over https (or http to a loopback host), not to " +
                     http::WithoutQuery(u));
}

}  // namespace

std::string_view PublicSiteURL() { return buildsettings::PublicSiteURL(); }
std::string_view DevSiteHost() { return buildsettings::DevSiteHost(); }
std::string DefaultGatewayBaseURL() { return sdk::DefaultBaseURL(); }
std::string DevGatewayBaseURL() { return std::string(buildsettings::DevGatewayOrigin()) + "/qel"; }

// The public site counts only on an exact match after trimming, so the site plus "/x" is returned
// as given. The dev host is matched anywhere in the address, and whatever path came with it is
// dropped.
std::string gatewayBaseURL(std::string_view apiURL) {
  std::string u = trimTrailingSlashes(apiURL);
  if (u.empty() || u == PublicSiteURL()) return DefaultGatewayBaseURL();
  if (u.find(DevSiteHost()) != std::string::npos) return DevGatewayBaseURL();
  return u;
}

std::string sdkBaseURL(const config::Config& cfg) { return gatewayBaseURL(cfg.APIURL); }

Client NewGateway(const config::Config& cfg, const Identity& caller, Transports transports,
                  std::shared_ptr<http::RoundTripper> tokenTransport) {
  Client c;
  // Trimmed again because the default and dev addresses come back untrimmed; Call.Path brings its
  // own "/", so one left here would be doubled.
  c.BaseURL = trimTrailingSlashes(gatewayBaseURL(cfg.APIURL));
  c.Caller = caller;
  c.HTTPClient = std::move(transports.api);
  c.UploadHTTPClient = std::move(transports.upload);
  c.tokenFn = [cfg, tokenTransport]() { return auth::AccessToken(cfg, tokenTransport.get()); };
  c.refreshFn = [cfg, tokenTransport](const std::string& stale) -> errs::Err {
    auto r = auth::Refresh(cfg, stale, tokenTransport.get());
    // Only the outcome is passed on; attempt gets the new token by calling tokenFn again.
    return r ? nullptr : r.error();
  };
  return c;
}

errs::Result<http::Request> Client::build(const Call& call, const std::optional<std::string>& body) const {
  std::string url = BaseURL + call.Path;
  if (!call.Query.empty()) url += "?" + call.Query.Encode();
  auto parsed = http::Parse(url);
  if (!parsed) return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to build request.", parsed.error()));
  // Comes before attempt asks for a token, so a refused address costs neither a token lookup nor a
  // request.
  if (auto e = checkTokenTransport(*parsed)) {
    return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to build request.", e));
  }
  http::Request req;
  req.method = call.Method;
  req.url = std::move(url);
  if (body) req.body = *body;

  const std::string& workspace = !call.Workspace.empty() ? call.Workspace : Caller.WorkspaceID;
  for (auto& h : Caller.Headers(workspace)) req.headers.Set(h.name, std::move(h.value));
  for (const auto& [k, v] : call.Headers) {
    if (!v.empty()) req.headers.Set(k, v);
  }
  // Must follow the other headers: those from the identity may name the configured workspace, and
  // a call's own workspace has to replace it. Without a user id header nothing is added.
  if (!req.headers.Get("X-Qel-User-Id").empty() && !workspace.empty()) {
    req.headers.Set("X-Qel-Workspace-Id", workspace);
  }
  if (call.Method != "GET") req.headers.Set("Content-Type", "application/json");
  return req;
}

errs::Err Client::Do(const http::Context& ctx, const Call& call) const {
  std::optional<std::string> bytes;
  // The encoding ran when the JSONBody was constructed; its failure surfaces only here.
  if (const auto& enc = call.Body.encoded()) {
    if (!*enc) return errs::Wrap(errs::KindGeneric, "Failed to encode request body.", enc->error());
    bytes = **enc;
  }
  auto req = build(call, bytes);
  if (!req) return req.error();
  return attempt(ctx, call, std::move(*req), true);
}

// Do passes allowRepeat as true and the nested call passes false, so a second 401 goes to
// MapHTTPError instead of starting another refresh.
errs::Err Client::attempt(const http::Context& ctx, const Call& call, http::Request req, bool allowRepeat) const {
  std::string token;
  if (tokenFn) {
    auto t = tokenFn();
    if (!t) return t.error();
    token = *t;
    req.headers.Set("Authorization", "Bearer " + token);
  }

  auto resp = HTTPClient->RoundTrip(req, ctx);
  if (!resp) return MapTransportError(req.url, resp.error());
  // A body cut short is used as far as it came.
  const std::string& data = resp->body;
  const int status = resp->status;

  if (status == 401 && allowRepeat && refreshFn) {
    errs::Err rerr = refreshFn(token);
    if (!rerr) return attempt(ctx, call, std::move(req), false);
    // Any other refresh failure is dropped, and the 401 itself then decides the error.
    if (errs::Is(rerr, errs::ErrSessionExpired())) return rerr;
  }
  if (status >= 400) return MapHTTPError(status, data);
  // An empty reply counts as success and leaves the caller's output untouched.
  if (call.Out && !data.empty()) {
    if (auto e = call.Out(data)) {
      std::string shown = data.size() > kDecodeBodyShown ? data.substr(0, kDecodeBodyShown) + "..." : data;
      return errs::Wrap(errs::KindAPI, "Failed to decode response. Body: " + shown, e);
    }
  }
  return nullptr;
}

errs::Err Client::PutStream(const http::Context& ctx, const Upload& upload) const {
  // Presigned addresses carry a write credential in their query.
  const std::string shown = http::WithoutQuery(upload.URL);
  // The addresses the SDK's own uploads refuse, refused alike: userinfo in
  // one would go out as an Authorization header.
  if (auto bad = sdk::CheckUploadURL(upload.URL)) return errs::Wrap(errs::KindGeneric, "Failed to build request.", bad);
  http::Request req;
  req.method = "PUT";
  req.url = upload.URL;
  req.stream = upload.Body;
  req.content_length = upload.Size < 0 ? -1 : upload.Size;
  req.headers.Set("User-Agent", Caller.UserAgent);
  if (!upload.ContentType.empty()) req.headers.Set("Content-Type", upload.ContentType);

  auto resp = UploadHTTPClient->RoundTrip(req, ctx);
  if (!resp) return MapTransportError(shown, resp.error());
  // Anything but 2xx (a redirect included) means the bytes were not stored.
  if (resp->status >= 200 && resp->status < 300) return nullptr;
  // A 3xx ends here as a failure, whereas attempt fails only from 400 up.
  return MapHTTPError(resp->status, resp->body);
}

}  // namespace velmora::service
