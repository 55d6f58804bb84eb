#pragma once
// The SDK client as the command-line client builds it: its identity
// headers, the stored token and the gateway base URL.
#include <memory>

#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/service/identity.hpp"
#include "sdk/client.hpp"

namespace velmora::service {

// Requests go through transport; token refreshes through tokenTransport
// (null: a client with the token time-out).
errs::Result<std::shared_ptr<sdk::Velmora>> NewSDK(const config::Config& cfg, const Identity& caller,
                                                   std::shared_ptr<http::RoundTripper> transport,
                                                   std::shared_ptr<http::RoundTripper> tokenTransport);

}  // namespace velmora::service
