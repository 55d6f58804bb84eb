#pragma once
// A command context over in-memory streams, for in-process command tests.
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/cmd/context.hpp"

namespace velmora::cmd {

// Constructing one also resets the global --json/--no-color switches, so
// each test starts from the defaults.
struct FakeContext {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  std::map<std::string, std::string, std::less<>> env;
  std::optional<std::string> cwd = "/tmp";
  std::chrono::system_clock::time_point clock{};
  std::vector<std::chrono::nanoseconds> sleeps;  // every pause asked for, in order; none is taken
  Context ctx;

  FakeContext()
      : ctx{
            .out = out,
            .err = err,
            .in = in,
            .lookupEnv = [this](std::string_view name) -> std::optional<std::string> {
              auto it = env.find(name);
              if (it == env.end()) return std::nullopt;
              return it->second;
            },
            .workingDir = [this] { return cwd; },
            .now = [this] { return clock; },
            .sleep = [this](std::chrono::nanoseconds d) {
              sleeps.push_back(d);
              clock += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
            },
        } {
    Globals() = GlobalOptions{};
  }
  FakeContext(const FakeContext&) = delete;
  FakeContext& operator=(const FakeContext&) = delete;
};

}  // namespace velmora::cmd
