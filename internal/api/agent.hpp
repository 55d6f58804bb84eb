#pragma once
// Which AI agent the client runs under, from markers in the environment.
// Everything takes the environment as "NAME=value" entries so tests can
// supply their own; ProcessEnviron() is the real one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::api {

using Environ = std::vector<std::string>;

Environ ProcessEnviron();
// The value of the first entry named name; nullopt when absent.
std::optional<std::string> lookupEnv(const Environ& env, std::string_view name);
std::string getEnv(const Environ& env, std::string_view name);

// Empty when no agent is recognised.
std::string detectAgentClientApp(const Environ& env);
std::string detectAgentClientApp();
std::string canonicalAgentClientName(std::string_view value);
std::string truncateAgentClientName(std::string_view value);

bool hasEnvPrefix(const Environ& env, std::string_view prefix);
bool envContains(const Environ& env, std::string_view name, std::string_view text);
bool isPerplexityEnv(const Environ& env);
bool isOpenClawEnv(const Environ& env);
bool isHermesEnv(const Environ& env);
bool isNemoClawEnv(const Environ& env);
bool isClaudeCodeEnv(const Environ& env);
bool isCodexEnv(const Environ& env);
bool isCursorEnv(const Environ& env);

}  // namespace velmora::api
