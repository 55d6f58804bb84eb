/*
 * Names the agent a process runs under from the environment it is handed. An AI_AGENT value that
 * is not blank comes first: it is matched against an alias table, and a name outside the table is
 * kept, cut to length. Otherwise a fixed list of tests looks at marker variables and at
 * __CFBundleIdentifier, and the first test that passes gives the name. Order matters in both
 * tables, since one name or environment can match several rows.
 */
#include "internal/service/agent.hpp"

#include <array>
#include <utility>

#include "internal/text/unicode.hpp"

namespace velmora::service {

namespace {

struct AliasRow {
  std::string_view name;
  std::vector<std::string_view> aliases;
};

// The first matching row wins, so claude_code must stand before claude, whose alias is also part
// of "claude-code". Aliases are in lower case because the name is lowered before the search.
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

bool bundleContains(const env::Env& env, std::string_view text) { return envContains(env, "__CFBundleIdentifier", text); }

}  // namespace

std::string truncateAgentClientName(std::string_view value) {
  return std::string(value.substr(0, std::min<size_t>(value.size(), 20)));
}

// An alias may sit anywhere in the name: "Claude-Code/2" gives claude_code, while an unknown
// "MyAgent" keeps its case.
std::string canonicalAgentClientName(std::string_view value) {
  const std::string trimmed = text::TrimSpace(value);
  if (trimmed.empty()) return "";
  const std::string low = text::ToLower(trimmed);
  for (const auto& row : aliasTable()) {
    for (auto alias : row.aliases) {
      if (low.find(alias) != std::string::npos) return std::string(row.name);
    }
  }
  return truncateAgentClientName(trimmed);
}

bool hasEnvPrefix(const env::Env& env, std::string_view prefix) {
  for (const auto& [name, value] : env.Vars()) {
    // A variable set to nothing does not count as a marker.
    if (!value.empty() && name.starts_with(prefix)) return true;
  }
  return false;
}

// Only the value is lowered, so text must already be in lower case.
bool envContains(const env::Env& env, std::string_view name, std::string_view text) {
  return text::ToLower(env.Get(name)).find(text) != std::string::npos;
}

bool isPerplexityEnv(const env::Env& env) {
  return hasEnvPrefix(env, "PERPLEXITY_MCP_") || bundleContains(env, "perplexity");
}
bool isOpenClawEnv(const env::Env& env) { return hasEnvPrefix(env, "OPENCLAW_MCP_") || bundleContains(env, "openclaw"); }
bool isHermesEnv(const env::Env& env) { return hasEnvPrefix(env, "HERMES_MCP_") || bundleContains(env, "hermes"); }
bool isNemoClawEnv(const env::Env& env) {
  return hasEnvPrefix(env, "NEMOCLAW_MCP_") || hasEnvPrefix(env, "NEMO_CLAW_MCP_") ||
         bundleContains(env, "nemoclaw") || bundleContains(env, "nemo-claw");
}
bool isClaudeCodeEnv(const env::Env& env) {
  return env.Get("CLAUDECODE") == "1" || !env.Get("CLAUDE_CODE_ENTRYPOINT").empty() ||
         !env.Get("CLAUDE_AGENT_SDK_VERSION").empty() || bundleContains(env, "com.anthropic.claudefordesktop");
}
bool isCodexEnv(const env::Env& env) {
  return env.Get("CODEX_SHELL") == "1" || !env.Get("CODEX_THREAD_ID").empty() ||
         bundleContains(env, "com.openai.codex");
}
bool isCursorEnv(const env::Env& env) { return envContains(env, "TERM_PROGRAM", "cursor") || bundleContains(env, "cursor"); }

std::string detectAgentClientApp(const env::Env& env) {
  if (auto name = canonicalAgentClientName(env.Get("AI_AGENT")); !name.empty()) return name;
  // With CLAUDECODE=1 and TERM_PROGRAM=cursor two tests would pass; the earlier row decides,
  // giving claude_code.
  static const std::array<std::pair<bool (*)(const env::Env&), std::string_view>, 7> tests = {{
      {isPerplexityEnv, "perplexity"},
      {isOpenClawEnv, "openclaw"},
      {isHermesEnv, "hermes"},
      {isNemoClawEnv, "nemoclaw"},
      {isClaudeCodeEnv, "claude_code"},
      {isCodexEnv, "codex"},
      {isCursorEnv, "cursor"},
  }};
  for (const auto& [test, name] : tests) {
    if (test(env)) return std::string(name);
  }
  return "";
}

}  // namespace velmora::service
