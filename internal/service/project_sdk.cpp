/*
 * Runs SDK calls over a transport that keeps the last raw reply. A call clears the capture, lets
 * the SDK send through RoundTrip, then takes the captured body and hands it to the sink. callMu
 * spans the whole call, so the single capture slot serves one call at a time, while captureMu_
 * guards only each access to it.
 */
#include "internal/service/project_sdk.hpp"

#include <string_view>

#include "internal/auth/credentials.hpp"
#include "internal/service/errors.hpp"
#include "internal/service/sdk.hpp"

namespace velmora::service {

namespace {

constexpr std::string_view kBearer = "Bearer ";

}  // namespace

errs::Result<http::Response> projectTransport::RoundTrip(const http::Request& req, const http::Context& ctx) {
  auto resp = base_->RoundTrip(req, ctx);
  if (!resp) return resp;

  // Only a request that carried our token is repeated: a refresh for any
  // other would spend a grant and hand the token to whoever answered 401.
  auto auth = req.headers.Find("Authorization");
  if (resp->status == 401 && auth && auth->starts_with(kBearer) && !req.stream && refresh_) {
    auto token = refresh_(auth->substr(kBearer.size()));
    if (!token) return errs::Fail(token.error());
    http::Request again = req;
    again.headers.Set("Authorization", std::string(kBearer) + *token);
    resp = base_->RoundTrip(again, ctx);
    if (!resp) return resp;
  }

  std::lock_guard lock(captureMu_);
  // The body is copied, since resp still goes to the SDK for its own decoding.
  capture_ = {resp->body, resp->body_error, resp->status};
  return resp;
}

projectTransport::Capture projectTransport::TakeCapture() {
  std::lock_guard lock(captureMu_);
  return std::move(capture_);
}

void projectTransport::ResetCapture() {
  std::lock_guard lock(captureMu_);
  capture_ = {};
}

errs::Err ProjectSDK::call(const std::function<errs::Err(sdk::Velmora&)>& fn, const Sink& out) const {
  std::lock_guard lock(transport_->callMu);
  // A call whose fn failed returns before TakeCapture, so its reply would otherwise still be here
  // for the next one.
  transport_->ResetCapture();
  if (auto e = fn(*Client)) return MapSDKError(e);
  auto got = transport_->TakeCapture();
  // The SDK can succeed on a whole JSON value although the body broke off after it, so success of
  // fn does not make this check needless.
  if (got.readErr) {
    auto e = errs::Wrap(errs::KindAPI, "Could not read the complete project API response.", got.readErr);
    e->HTTPStatus = got.status;
    return e;
  }
  if (out) {
    if (auto e = out(got.body)) return errs::Wrap(errs::KindAPI, "Could not decode project API response.", e);
  }
  return nullptr;
}

errs::Result<std::shared_ptr<ProjectSDK>> NewProjectSDK(const config::Config& cfg, const Identity& caller,
                                                        std::shared_ptr<http::RoundTripper> transport,
                                                        std::shared_ptr<http::RoundTripper> tokenTransport) {
  // The refresher holds its own copy of cfg, so it still works after the caller's config is gone.
  auto capturing = std::make_shared<projectTransport>(
      std::move(transport), [cfg, tokenTransport](const std::string& stale) -> errs::Result<std::string> {
        auto creds = auth::Refresh(cfg, stale, tokenTransport.get());
        if (!creds) return errs::Fail(creds.error());
        return creds->AccessToken;
      });
  auto client = NewSDK(cfg, caller, capturing, std::move(tokenTransport));
  if (!client) return errs::Fail(client.error());
  return std::make_shared<ProjectSDK>(std::move(*client), std::move(capturing));
}

}  // namespace velmora::service
