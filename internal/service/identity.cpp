/*
 * Turns config and environment into the request headers that name the caller: NewIdentity gathers
 * the values once, and Headers flattens them into a list for the workspace it is given.
 */
#include "internal/service/identity.hpp"

#include "internal/service/agent.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::service {

std::string envOrTrimmed(const env::Env& env, std::string_view name, std::string_view fallback) {
  std::string v = text::TrimSpace(env.Get(name));
  return v.empty() ? std::string(fallback) : v;
}

std::optional<HeaderMap> connectorHeaders(const config::Config& cfg, const env::Env& env) {
  // A user id of only blanks trims to empty and counts as unset, so no connector headers are
  // built.
  const std::string user = text::TrimSpace(env.Get("VELMORA_USER_ID"));
  if (user.empty()) return std::nullopt;
  HeaderMap h;
  h["X-Qel-User-Id"] = user;
  h["X-Qel-Surface"] = envOrTrimmed(env, "VELMORA_SURFACE", "claude_code");
  if (!cfg.WorkspaceID.empty()) h["X-Qel-Workspace-Id"] = cfg.WorkspaceID;
  return h;
}

Identity NewIdentity(const config::Config& cfg, std::string_view version, const env::Env& env) {
  return Identity{
      .UserAgent = "vl-cli/" + std::string(version),
      .AgentClientApp = detectAgentClientApp(env),
      .WorkspaceID = cfg.WorkspaceID,
      .ExtraHeaders = connectorHeaders(cfg, env),
  };
}

std::vector<http::Header> Identity::Headers(std::string_view workspace) const {
  std::vector<http::Header> out;
  out.push_back({"User-Agent", UserAgent});
  if (!AgentClientApp.empty()) out.push_back({"x-vl-mcp-client-name", AgentClientApp});
  // The argument decides this header; the WorkspaceID field is not read here, and
  // X-Qel-Workspace-Id keeps the value from cfg.
  if (!workspace.empty()) out.push_back({"vl-workspace-id", std::string(workspace)});
  if (ExtraHeaders) {
    for (const auto& [k, v] : *ExtraHeaders) {
      if (!v.empty()) out.push_back({k, v});
    }
  }
  return out;
}

}  // namespace velmora::service
