/*
 * Builds the SDK client from a list of options, with the same identity headers and base URL rules
 * as the gateway client. NewSDK supplies the real HTTP client and environment; newSDK takes both
 * as arguments, so they can be replaced.
 */
#include "internal/api/sdk.hpp"

#include <chrono>

#include "internal/api/gateway.hpp"
#include "internal/auth/credentials.hpp"

namespace velmora::api {

errs::Result<std::shared_ptr<sdk::Velmora>> NewSDK(const config::Config& cfg, std::string_view version) {
  http::ClientOptions o;
  o.timeout = std::chrono::seconds(60);
  return newSDK(cfg, version, std::make_shared<http::Client>(o), ProcessEnviron());
}

errs::Result<std::shared_ptr<sdk::Velmora>> newSDK(const config::Config& cfg, std::string_view version,
                                                   std::shared_ptr<http::RoundTripper> httpClient,
                                                   const Environ& env) {
  std::vector<sdk::Option> opts;
  opts.push_back(sdk::WithHTTPClient(std::move(httpClient)));
  opts.push_back(sdk::WithHeader("User-Agent", "vl-cli/" + std::string(version)));
  // No token is read while the client is being built. The function keeps its own copy of cfg
  // because it outlives this call.
  opts.push_back(sdk::WithAPIKeyFunc([cfg](const http::Context&) { return auth::AccessToken(cfg); }));
  if (auto agent = detectAgentClientApp(env); !agent.empty()) {
    opts.push_back(sdk::WithHeader("x-vl-mcp-client-name", agent));
  }
  if (!cfg.WorkspaceID.empty()) opts.push_back(sdk::WithHeader("vl-workspace-id", cfg.WorkspaceID));
  // Present only when the environment names a connector user.
  if (auto h = connectorHeaders(cfg, env)) {
    for (const auto& [k, v] : *h) opts.push_back(sdk::WithHeader(k, v));
  }
  opts.push_back(sdk::WithBaseURL(sdkBaseURL(cfg)));
  return sdk::New(opts);
}

}  // namespace velmora::api
