#include "internal/cmd/argrules.hpp"

#include "internal/cli/cli.hpp"

namespace velmora::cmd {

namespace {

// The command at a path of canonical names, or null; depth is how many
// words were found.
cli::Command* walk(cli::Command& root, std::string_view path, std::size_t* depth = nullptr) {
  cli::Command* cur = &root;
  std::size_t found = 0;
  while (!path.empty()) {
    auto sp = path.find(' ');
    std::string_view word = path.substr(0, sp);
    path = sp == std::string_view::npos ? std::string_view{} : path.substr(sp + 1);
    cli::Command* next = nullptr;
    for (const auto& ch : cur->Commands()) {
      if (ch->Name() == word) next = ch.get();
    }
    if (!next) {
      cur = nullptr;
      break;
    }
    cur = next;
    found++;
  }
  if (depth) *depth = found;
  return cur;
}

}  // namespace

void AttachArgRules(cli::Command& root) {
  for (const auto& rule : argRules) {
    cli::Command* c = walk(root, rule.path);
    if (!c) continue;  // that family is not registered
    c->Args = rule.count == ArgCount::Exactly ? cli::ExactArgs(rule.n) : cli::MaximumNArgs(rule.n);
  }
}

std::vector<std::string> MissingArgRulePaths(cli::Command& root) {
  std::vector<std::string> missing;
  for (const auto& rule : argRules) {
    std::size_t depth = 0;
    if (!walk(root, rule.path, &depth) && depth > 0) missing.emplace_back(rule.path);
  }
  return missing;
}

}  // namespace velmora::cmd
