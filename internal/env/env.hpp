#pragma once
// The environment of one invocation as a value: the process's own, or one a
// test builds. Everything that reads variables takes one of these, so no code
// below main reads the process environment itself.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::env {

class Env {
 public:
  using Var = std::pair<std::string, std::string>;

  Env() = default;
  Env(std::initializer_list<Var> vars);
  // A copy of the process environment as it is now, in its own order.
  static Env Process();

  // The first entry of that name (as getenv finds it); nullopt when unset.
  std::optional<std::string> Lookup(std::string_view name) const;
  // The value, "" when unset.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const { return find(name) != nullptr; }

  // Replaces every entry of that name, or appends one.
  void Set(std::string_view name, std::string value);
  void Unset(std::string_view name);

  const std::vector<Var>& Vars() const { return vars_; }
  // "NAME=value" entries, for a child process.
  std::vector<std::string> Entries() const;

 private:
  const std::string* find(std::string_view name) const;
  std::vector<Var> vars_;
};

}  // namespace velmora::env
