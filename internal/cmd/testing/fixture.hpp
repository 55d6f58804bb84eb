#pragma once
// Runs commands in process through the real command tree, as a separate
// process of the program would, but over in-memory streams and the in-memory
// transport: a temporary home with a configuration and credentials file, a
// fixed environment and a clock that only moves when a command sleeps.
//
//   CommandFixture f;
//   f.transport->on("GET", "/developer/v2alpha/account/workspaces", Reply::Json(200, body));
//   auto r = f.execute({"workspace", "list"});
//   EXPECT_EQ(r.code, 0);
//   EXPECT_EQ(r.out, "...");
//   EXPECT_EQ(f.unmet(), "");
//
// Tests of helpers below the commands use f.ctx directly (its streams are
// f.out, f.err and f.in; its services are rebuilt from ctx.env by every
// execute() and withContext()).
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/terminal.hpp"
#include "internal/json/json.hpp"
#include "tests/support/memory_transport.hpp"
#include "tests/support/process.hpp"

namespace velmora::cmd::testing {

using testsupport::MemoryTransport;
using testsupport::RecordedRequest;
using testsupport::Reply;

// The JSON value of text, for comparing bodies and outputs as values (key
// order aside). Text that does not parse gives a string naming it, so the
// comparison fails and shows the text.
json::Value JSONOf(std::string_view text);

// Hands out what was typed, then end of input (or readError); counts the
// reads and follows raw mode.
class ScriptedTerminal : public TerminalInput {
 public:
  explicit ScriptedTerminal(std::string typed) : typed_(std::move(typed)) {}
  errs::Result<std::string> ReadLine(std::size_t limit) override;
  errs::Result<std::unique_ptr<RawMode>> MakeRaw() override;
  errs::Result<std::size_t> Read(char* buf, std::size_t n) override;

  int reads = 0;
  bool raw = false;         // in raw mode now
  int rawEntered = 0;       // times raw mode was entered
  int readsNotRaw = 0;      // Read calls made outside raw mode
  errs::Err rawError;       // MakeRaw fails with it
  errs::Err readError;      // Read fails with it once the typed bytes are used up

 private:
  std::string typed_;
  std::size_t pos_ = 0;
};

class CommandFixture {
 public:
  // The API URL the configuration resolves to; routes are paths below it.
  static constexpr const char* kAPIURL = "https://api.velmora.test";
  static constexpr const char* kToken = "tok-test";

  CommandFixture();
  CommandFixture(const CommandFixture&) = delete;
  CommandFixture& operator=(const CommandFixture&) = delete;

  struct Result {
    int code = 0;     // the exit code main would use
    std::string out;  // standard output
    std::string err;  // standard error, ending with the printed error line(s)
    errs::Err error;  // the command's error, null on success
  };
  // One invocation: fresh streams (stdin holds stdinText) and switches.
  Result execute(std::vector<std::string> args, std::string stdinText = "");
  // The same around fn instead of the command tree.
  Result withContext(const std::function<errs::Err(Context&)>& fn, std::string stdinText = "");

  // Standard input becomes a terminal on which typed is typed; the returned
  // terminal tells how often it was read.
  std::shared_ptr<ScriptedTerminal> typeOnTerminal(std::string typed);

  // Credentials holding token, valid for an hour; or none at all.
  void signIn(const std::string& token = kToken);
  void signOut();
  // The workspace kept in the user configuration file ("" removes it).
  void selectWorkspace(const std::string& id);
  // The media upload path scripted on the transport: slots numbered from 1
  // ("...0101", "...0102", ...), their PUTs and confirmations.
  void scriptMediaUploads();

  std::string configPath() const { return home / "config.json"; }
  std::string credentialsPath() const { return home / "credentials.json"; }

  // "" when every scripted route was requested and every request routed;
  // else one line per problem.
  std::string unmet() const;
  std::vector<RecordedRequest> requests() const { return transport->requests(); }

  testsupport::TempDir home;
  std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  std::optional<std::string> cwd = "/tmp";
  std::chrono::system_clock::time_point clock;
  std::vector<std::chrono::nanoseconds> sleeps;  // asked for, in order; none is taken
  int columns = 80;                              // of the terminal on standard error
  std::string version = "1.2.3";
  Context ctx;
};

}  // namespace velmora::cmd::testing
