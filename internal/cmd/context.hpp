#pragma once
// What every command handler is given instead of reaching for process state:
// its streams, the environment, the working directory, the clock and sleep.
// main builds the real one (ProcessContext); tests build one over in-memory
// streams (see testing.hpp) and run handlers in-process.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cmd {

struct StreamKind {
  bool terminal = false;    // isatty
  bool charDevice = false;  // a terminal or a device such as /dev/null
};

struct Context {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  StreamKind stdinKind;
  StreamKind stdoutKind;
  StreamKind stderrKind;
  // Unset variables give nullopt; set-but-empty ones an empty text.
  std::function<std::optional<std::string>(std::string_view)> lookupEnv;
  // The current directory as the user knows it; nullopt when it cannot be determined.
  std::function<std::optional<std::string>()> workingDir;
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  // Factories that load configuration and build service clients join here
  // as those layers land.

  // The variable's value, "" when unset.
  std::string Getenv(std::string_view name) const;
};

// The process-wide switches behind the global --json and --no-color flags.
// Commands that parse their own words set them too.
struct GlobalOptions {
  bool json = false;
  bool noColor = false;
};
GlobalOptions& Globals();

// The context of this process: standard streams, environment, clock.
Context ProcessContext();

}  // namespace velmora::cmd
