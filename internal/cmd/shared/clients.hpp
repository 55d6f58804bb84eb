#pragma once
// How commands get the configuration and the SDK client of their invocation.
#include <memory>

#include "internal/cmd/context.hpp"
#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/service/gateway.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

struct SDKClient {
  config::Config cfg;
  std::shared_ptr<sdk::Velmora> client;
};

// The configuration, then the SDK client for it; either failure unchanged.
errs::Result<SDKClient> loadSDKClient(const Context& ctx);
// The same, failing with missingWorkspaceSelectionError when no workspace is
// selected.
errs::Result<SDKClient> loadWorkspaceSDKClient(const Context& ctx);

struct GatewayClient {
  config::Config cfg;
  service::Client client;
};

// The configuration and, when a workspace is selected, the gateway client
// for it; missingWorkspaceSelectionError otherwise.
errs::Result<GatewayClient> loadWorkspaceGateway(const Context& ctx);

// Kind 4 "No workspace selected." with the `workspace set` hint.
errs::Err missingWorkspaceSelectionError();

}  // namespace velmora::cmd
