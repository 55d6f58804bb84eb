#pragma once
// What a command builds for its one invocation, from the invocation's
// environment: the configuration, the SDK client, the gateway client and the
// transport of the token exchange. Every HTTP client comes from one factory,
// which tests replace with an in-memory transport.
#include <functional>
#include <memory>
#include <string>

#include "internal/config/config.hpp"
#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/service/gateway.hpp"
#include "internal/service/identity.hpp"
#include "internal/service/project_sdk.hpp"
#include "sdk/client.hpp"

namespace velmora::service {

// Makes the transport of a client with the given settings.
using TransportFactory = std::function<std::shared_ptr<http::RoundTripper>(const http::ClientOptions&)>;

// Exchanges with the service are bounded to this.
inline constexpr std::chrono::seconds kServiceTimeout{60};

class Services {
 public:
  // transports null: libcurl clients reading proxy settings from env.
  Services(env::Env env, std::string version, TransportFactory transports = nullptr);

  const env::Env& Env() const { return env_; }
  const std::string& Version() const { return version_; }

  errs::Result<config::Config> LoadConfig() const;
  Identity CallerFor(const config::Config& cfg) const;
  errs::Result<std::shared_ptr<sdk::Velmora>> SDK(const config::Config& cfg) const;
  Client Gateway(const config::Config& cfg) const;
  // The SDK client of the project commands, naming workspace ("" for none)
  // in its requests; the first form names cfg's.
  errs::Result<std::shared_ptr<service::ProjectSDK>> ProjectSDK(const config::Config& cfg) const;
  errs::Result<std::shared_ptr<service::ProjectSDK>> ProjectSDK(const config::Config& cfg,
                                                                std::string workspace) const;
  // The token endpoint's transport (refresh and login).
  std::shared_ptr<http::RoundTripper> TokenTransport() const;
  std::shared_ptr<http::RoundTripper> Transport(http::ClientOptions opts) const;

 private:
  env::Env env_;
  std::string version_;
  TransportFactory transports_;
};

}  // namespace velmora::service
