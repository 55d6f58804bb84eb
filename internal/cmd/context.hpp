#pragma once
// What every command handler is given instead of reaching for process state:
// its streams and what they are, the environment, the working directory,
// the clock and sleep, the global switches, the invocation's cancellation
// context and the services factory. main builds the real one
// (ProcessContext); tests build one over in-memory streams and an in-memory
// transport (internal/cmd/testing) and run commands in process.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "internal/service/services.hpp"

namespace velmora::cmd {

class TerminalInput;

struct StreamKind {
  bool terminal = false;    // isatty
  bool charDevice = false;  // a terminal or a device such as /dev/null
  bool directory = false;   // its reads fail, which a stream shows as an empty input
};

struct Context {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  StreamKind stdinKind;
  StreamKind stdoutKind;
  StreamKind stderrKind;
  // Columns of the terminal on standard error, asked anew each time (it may
  // be resized meanwhile); 0 when it does not say.
  std::function<int()> stderrColumns;
  env::Env env;
  // The current directory as the user knows it; nullopt when it cannot be determined.
  std::function<std::optional<std::string>()> workingDir;
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  // The global --json and --no-color switches; commands that parse their own
  // words set them too.
  bool json = false;
  bool noColor = false;
  // How much of a listing's output is held while its reply is read; past
  // it, the reply's text is kept instead and the items after are read
  // again as they are printed (shared/listing.hpp).
  std::size_t listingHeld = std::size_t{32} << 20;
  // Ends every exchange and wait of the invocation when cancelled.
  http::Context http;
  // Standard input when it is a terminal, for questions asked there; null
  // otherwise.
  std::shared_ptr<TerminalInput> terminal;
  // Configuration and service clients of the invocation.
  std::shared_ptr<const service::Services> services;

  // The variable's value, "" when unset.
  std::string Getenv(std::string_view name) const { return env.Get(name); }
};

// The command's standard input read to its end, up to maxBytes bytes (see
// fileutil::ReadBounded); a directory is refused before anything is read.
errs::Result<std::string> ReadStandardInput(const Context& ctx, int64_t maxBytes);

// The context of this process: standard streams, environment and clock.
// main adds the services once the client's version is known.
Context ProcessContext();

}  // namespace velmora::cmd
