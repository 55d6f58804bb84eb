/*
 * Builds the clients of one invocation from a stored environment, version and optional transport
 * factory. Transport is the single point where HTTP transports are made; the SDK, project and
 * gateway builders all go through it and pair the result with a separate token transport. Nothing
 * is cached, so each call builds anew.
 */
#include "internal/service/services.hpp"

#include "internal/auth/oauth.hpp"
#include "internal/service/breadcrumbs.hpp"
#include "internal/service/sdk.hpp"

namespace velmora::service {

Services::Services(env::Env env, std::string version, TransportFactory transports)
    : env_(std::move(env)), version_(std::move(version)), transports_(std::move(transports)) {}

std::shared_ptr<http::RoundTripper> Services::Transport(http::ClientOptions opts) const {
  // A given factory sees opts as the caller set them; env_ is filled in only for the real client.
  if (transports_) return transports_(opts);
  opts.env = env_;
  return std::make_shared<http::Client>(std::move(opts));
}

errs::Result<config::Config> Services::LoadConfig() const { return config::Load(env_); }

Identity Services::CallerFor(const config::Config& cfg) const { return NewIdentity(cfg, version_, env_); }

std::shared_ptr<http::RoundTripper> Services::TokenTransport() const { return Transport(auth::TokenClientOptions()); }

errs::Result<std::shared_ptr<sdk::Velmora>> Services::SDK(const config::Config& cfg) const {
  http::ClientOptions o;
  o.timeout = kServiceTimeout;
  return NewSDK(cfg, CallerFor(cfg), Transport(o), TokenTransport());
}

errs::Result<std::shared_ptr<service::ProjectSDK>> Services::ProjectSDK(const config::Config& cfg) const {
  return ProjectSDK(cfg, cfg.WorkspaceID);
}

errs::Result<std::shared_ptr<service::ProjectSDK>> Services::ProjectSDK(const config::Config& cfg,
                                                                        std::string workspace) const {
  // The workspace is changed in a copy, and the identity is built from that same copy, so both
  // name the same workspace while the caller's cfg stays as it was.
  config::Config copy = cfg;
  copy.WorkspaceID = std::move(workspace);
  http::ClientOptions o;
  o.timeout = kServiceTimeout;
  return NewProjectSDK(copy, CallerFor(copy), Transport(o), TokenTransport());
}

Client Services::Gateway(const config::Config& cfg) const {
  http::ClientOptions api;
  api.timeout = kServiceTimeout;
  // Copied after the time-out is set, so uploads share it, while turning redirects off leaves the
  // api options alone.
  http::ClientOptions upload = api;
  upload.follow_redirects = false;
  // Only the gateway's exchanges are recorded for crash reports.
  Transports t{std::make_shared<BreadcrumbTransport>(Transport(api)),
               std::make_shared<BreadcrumbTransport>(Transport(upload))};
  return NewGateway(cfg, CallerFor(cfg), std::move(t), TokenTransport());
}

}  // namespace velmora::service
