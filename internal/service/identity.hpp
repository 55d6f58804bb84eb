#pragma once
// Who is calling the service: the user agent, the detected AI agent, the
// selected workspace and the connector headers. Built once per invocation
// and sent the same way by the SDK client and the gateway client.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/env/env.hpp"
#include "internal/http/http.hpp"

namespace velmora::service {

using HeaderMap = std::map<std::string, std::string>;

struct Identity {
  std::string UserAgent;       // "vl-cli/<version>"
  std::string AgentClientApp;  // "" when no agent is recognised
  std::string WorkspaceID;     // "" when none is selected
  // Connector mode (VELMORA_USER_ID set): the user, surface and workspace.
  std::optional<HeaderMap> ExtraHeaders;

  // User-Agent, the agent, the workspace (when not empty) and the connector
  // headers with a value, in that order.
  std::vector<http::Header> Headers(std::string_view workspace) const;
};

Identity NewIdentity(const config::Config& cfg, std::string_view version, const env::Env& env);

std::optional<HeaderMap> connectorHeaders(const config::Config& cfg, const env::Env& env);
std::string envOrTrimmed(const env::Env& env, std::string_view name, std::string_view fallback);

}  // namespace velmora::service
