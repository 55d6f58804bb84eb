#pragma once
// The SDK client as the command-line client builds it: its user agent, the
// detected agent, the selected workspace, the connector headers, the stored
// token and the gateway base URL.
#include <memory>
#include <string_view>

#include "internal/api/agent.hpp"
#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "sdk/client.hpp"

namespace velmora::api {

// With a new HTTP client limited to 60 seconds per exchange.
errs::Result<std::shared_ptr<sdk::Velmora>> NewSDK(const config::Config& cfg, std::string_view version);
errs::Result<std::shared_ptr<sdk::Velmora>> newSDK(const config::Config& cfg, std::string_view version,
                                                   std::shared_ptr<http::RoundTripper> httpClient,
                                                   const Environ& env);

}  // namespace velmora::api
