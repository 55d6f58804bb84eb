/*
 * Works out which agent application is running the process from its environment variables. A name
 * in AI_AGENT comes first: it is mapped through a table of aliases, or cut to 20 bytes if no alias
 * fits. Without one, an ordered list of tests looks at marker variables and the bundle identifier,
 * and the first match wins; no match gives an empty string. The lookups work on a list of
 * NAME=value entries passed in, so they run equally on the real environment and on a made-up one.
 */
#include "internal/api/agent.hpp"

#include <unistd.h>

#include <array>
#include <utility>

#include "internal/config/config.hpp"
#include "internal/text/ascii.hpp"

extern char** environ;

namespace velmora::api {

namespace {

struct AliasRow {
  std::string_view name;
  std::vector<std::string_view> aliases;
};

// Rows are tried in order and an alias may match anywhere in the name, so claude_code must stand
// before claude: otherwise "Claude Code 2" would already match "claude". Aliases must be lower
// case.
const std::vector<AliasRow>& aliasTable() {
  static const std::vector<AliasRow> rows = {
      {"claude_code", {"claude code", "claude-code", "claude_code"}},
      {"claude", {"claude"}},
      {"codex", {"codex"}},
      {"cursor", {"cursor"}},
      {"perplexity", {"perplexity"}},
      {"openclaw", {"openclaw"}},
      {"hermes", {"hermes"}},
      {"nemoclaw", {"nemoclaw", "nemo"}},
  };
  return rows;
}

bool bundleContains(const Environ& env, std::string_view text) { return envContains(env, "__CFBundleIdentifier", text); }

}  // namespace

Environ ProcessEnviron() {
  Environ env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// The first entry with the name wins. A variable set to nothing gives an empty string here and
// nullopt means unset; getEnv makes the two the same.
std::optional<std::string> lookupEnv(const Environ& env, std::string_view name) {
  for (const auto& entry : env) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(entry).substr(0, eq) == name) return entry.substr(eq + 1);
  }
  return std::nullopt;
}

std::string getEnv(const Environ& env, std::string_view name) { return lookupEnv(env, name).value_or(""); }

std::string truncateAgentClientName(std::string_view value) {
  return std::string(value.substr(0, std::min<size_t>(value.size(), 20)));
}

std::string canonicalAgentClientName(std::string_view value) {
  const std::string trimmed = text::TrimSpace(value);
  if (trimmed.empty()) return "";
  const std::string low = text::AsciiLower(trimmed);
  for (const auto& row : aliasTable()) {
    for (auto alias : row.aliases) {
      if (low.find(alias) != std::string::npos) return std::string(row.name);
    }
  }
  return truncateAgentClientName(trimmed);
}

bool hasEnvPrefix(const Environ& env, std::string_view prefix) {
  for (const auto& entry : env) {
    auto eq = entry.find('=');
    // A variable with an empty value does not count: "HERMES_MCP_X=" is passed over.
    if (eq == std::string::npos || eq + 1 == entry.size()) continue;
    if (std::string_view(entry).substr(0, eq).starts_with(prefix)) return true;
  }
  return false;
}

// Only the value is lowered, so text must be given in lower case. An unset variable is searched as
// an empty string.
bool envContains(const Environ& env, std::string_view name, std::string_view text) {
  return text::AsciiLower(getEnv(env, name)).find(text) != std::string::npos;
}

bool isPerplexityEnv(const Environ& env) {
  return hasEnvPrefix(env, "PERPLEXITY_MCP_") || bundleContains(env, "perplexity");
}
bool isOpenClawEnv(const Environ& env) { return hasEnvPrefix(env, "OPENCLAW_MCP_") || bundleContains(env, "openclaw"); }
bool isHermesEnv(const Environ& env) { return hasEnvPrefix(env, "HERMES_MCP_") || bundleContains(env, "hermes"); }
bool isNemoClawEnv(const Environ& env) {
  return hasEnvPrefix(env, "NEMOCLAW_MCP_") || hasEnvPrefix(env, "NEMO_CLAW_MCP_") ||
         bundleContains(env, "nemoclaw") || bundleContains(env, "nemo-claw");
}
bool isClaudeCodeEnv(const Environ& env) {
  return getEnv(env, "CLAUDECODE") == "1" || !getEnv(env, "CLAUDE_CODE_ENTRYPOINT").empty() ||
         !getEnv(env, "CLAUDE_AGENT_SDK_VERSION").empty() || bundleContains(env, "com.anthropic.claudefordesktop");
}
bool isCodexEnv(const Environ& env) {
  return getEnv(env, "CODEX_SHELL") == "1" || !getEnv(env, "CODEX_THREAD_ID").empty() ||
         bundleContains(env, "com.openai.codex");
}
bool isCursorEnv(const Environ& env) { return envContains(env, "TERM_PROGRAM", "cursor") || bundleContains(env, "cursor"); }

std::string detectAgentClientApp(const Environ& env) {
  // An AI_AGENT of blanks alone is trimmed to nothing and leaves the decision to the tests.
  if (auto name = canonicalAgentClientName(getEnv(env, "AI_AGENT")); !name.empty()) return name;
  static const std::array<std::pair<bool (*)(const Environ&), std::string_view>, 7> tests = {{
      {isPerplexityEnv, "perplexity"},
      {isOpenClawEnv, "openclaw"},
      {isHermesEnv, "hermes"},
      {isNemoClawEnv, "nemoclaw"},
      {isClaudeCodeEnv, "claude_code"},
      {isCodexEnv, "codex"},
      {isCursorEnv, "cursor"},
  }};
  // Order decides when several tests hold: with CLAUDECODE=1 and TERM_PROGRAM=cursor the answer is
  // claude_code, because the Cursor test comes last.
  for (const auto& [test, name] : tests) {
    if (test(env)) return std::string(name);
  }
  return "";
}

std::string detectAgentClientApp() { return detectAgentClientApp(ProcessEnviron()); }

}  // namespace velmora::api
