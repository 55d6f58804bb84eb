#pragma once
// Reading the fixture's journal of requests in command tests.
#include <string>
#include <vector>

#include "internal/cmd/testing/fixture.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd::testing {

// "METHOD /path" of every request, in order (the query left out).
inline std::vector<std::string> requestPaths(const CommandFixture& f) { return f.transport->method_paths(); }
// "METHOD /path?query" of every request, in order.
inline std::vector<std::string> requestTargets(const CommandFixture& f) { return f.transport->method_targets(); }

// The parsed bodies of the requests to path, in order; an unparsable body
// is null.
inline std::vector<json::Value> requestBodies(const CommandFixture& f, const std::string& path) {
  std::vector<json::Value> out;
  for (const auto& r : f.requests()) {
    if (r.path == path) out.push_back(json::Parse(r.body).value_or(json::Value()));
  }
  return out;
}

// JSON text that must parse, as a value to compare with.
inline json::Value parseJSON(const std::string& text) { return json::Parse(text).value_or(json::Value()); }

}  // namespace velmora::cmd::testing
