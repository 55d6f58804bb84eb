/*
 * Loads the invocation's configuration and builds a client from it, returning both together so
 * that the caller need not load the configuration again. The two workspace variants also refuse a
 * configuration without a workspace.
 */
#include "internal/cmd/shared/clients.hpp"

namespace velmora::cmd {

errs::Result<SDKClient> loadSDKClient(const Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return errs::Fail(cfg.error());
  auto client = ctx.services->SDK(*cfg);
  if (!client) return errs::Fail(client.error());
  // cfg may be moved from only now, after SDK has used it.
  return SDKClient{std::move(*cfg), std::move(*client)};
}

errs::Result<SDKClient> loadWorkspaceSDKClient(const Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return errs::Fail(cfg.error());
  // Checked before the client is built, so a missing workspace is reported ahead of any SDK
  // failure.
  if (cfg->WorkspaceID.empty()) return errs::Fail(missingWorkspaceSelectionError());
  auto client = ctx.services->SDK(*cfg);
  if (!client) return errs::Fail(client.error());
  return SDKClient{std::move(*cfg), std::move(*client)};
}

errs::Result<GatewayClient> loadWorkspaceGateway(const Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return errs::Fail(cfg.error());
  if (cfg->WorkspaceID.empty()) return errs::Fail(missingWorkspaceSelectionError());
  // Gateway returns the client itself, not a Result, so there is no error to pass on.
  service::Client client = ctx.services->Gateway(*cfg);
  return GatewayClient{std::move(*cfg), std::move(client)};
}

errs::Err missingWorkspaceSelectionError() {
  return errs::WithHint(errs::New(errs::KindUserInput, "No workspace selected."),
                        "Run: " + errs::BinName() + " workspace set <workspace_id>");
}

}  // namespace velmora::cmd
