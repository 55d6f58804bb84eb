/*
 * Keeps variables as an ordered list of name and value pairs and answers each query by a scan from
 * the front. Lookup, Get and Has all rest on find, so the first of several entries with one name
 * wins. Set and Unset clear all of them.
 */
#include "internal/env/env.hpp"

#include <algorithm>

extern char** environ;

namespace velmora::env {

Env::Env(std::initializer_list<Var> vars) {
  for (const auto& [k, v] : vars) Set(k, v);
}

Env Env::Process() {
  Env e;
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // Appended directly, not through Set, so repeated names survive; "A=b=c" splits into "A" and
    // "b=c".
    e.vars_.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return e;
}

const std::string* Env::find(std::string_view name) const {
  for (const auto& [k, v] : vars_) {
    if (k == name) return &v;
  }
  return nullptr;
}

std::optional<std::string> Env::Lookup(std::string_view name) const {
  if (const std::string* v = find(name)) return *v;
  return std::nullopt;
}

std::string Env::Get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

void Env::Set(std::string_view name, std::string value) {
  // A name that is set again moves to the end of the list.
  Unset(name);
  vars_.emplace_back(std::string(name), std::move(value));
}

void Env::Unset(std::string_view name) {
  std::erase_if(vars_, [&](const Var& v) { return v.first == name; });
}

std::vector<std::string> Env::Entries() const {
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
  return out;
}

}  // namespace velmora::env
