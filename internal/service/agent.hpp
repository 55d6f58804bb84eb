#pragma once
// Which AI agent the client runs under, from markers in the environment.
#include "internal/env/env.hpp"
#include <string>
#include <string_view>
#include <vector>

namespace velmora::service {


// Empty when no agent is recognised.
std::string detectAgentClientApp(const env::Env& env);
std::string canonicalAgentClientName(std::string_view value);
std::string truncateAgentClientName(std::string_view value);

bool hasEnvPrefix(const env::Env& env, std::string_view prefix);
bool envContains(const env::Env& env, std::string_view name, std::string_view text);
bool isPerplexityEnv(const env::Env& env);
bool isOpenClawEnv(const env::Env& env);
bool isHermesEnv(const env::Env& env);
bool isNemoClawEnv(const env::Env& env);
bool isClaudeCodeEnv(const env::Env& env);
bool isCodexEnv(const env::Env& env);
bool isCursorEnv(const env::Env& env);

}  // namespace velmora::service
