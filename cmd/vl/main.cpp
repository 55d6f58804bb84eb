#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/cli/cli.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/root.hpp"
#include "internal/service/services.hpp"
#include "internal/errs/errs.hpp"
#ifdef VELMORA_HOLD_BEFORE_RENAME
#include <unistd.h>

#include "internal/fileutil/fileutil.hpp"
#endif
#include "internal/telemetry/telemetry.hpp"
#include "internal/update/update.hpp"

namespace {

using namespace velmora;

constexpr std::chrono::milliseconds kFlushTimeout{2000};

// Pending crash reports go out when main returns normally; an explicit exit
// on a command error skips this (that path flushes by itself).
struct FlushOnReturn {
  ~FlushOnReturn() { telemetry::Flush(kFlushTimeout); }
};

#ifdef VELMORA_FAULT_TRIGGER
// Test builds only: a hidden command that fails with an unhandled fault, so
// the crash path can be run end to end. Its words go into the fault's text.
void addFaultTrigger(cli::Command& root) {
  root.AddCommand({
      .Use = "fault-trigger",
      .Hidden = true,
      .Run = [](cli::Command&, const std::vector<std::string>& words) -> errs::Err {
        std::string text = "fault triggered:";
        for (const auto& w : words) text += " " + w;
        throw std::runtime_error(text);
      },
  });
}
#endif

#ifdef VELMORA_HOLD_BEFORE_RENAME
// Test builds only: with VELMORA_E2E_HOLD_BEFORE_RENAME set, a file
// replacement names its temporary file on standard error and then waits
// for a signal instead of renaming it, so a test can end the process at the
// moment the new contents exist only in that copy.
errs::Err holdBeforeRename(const std::string& temp) {
  const std::string line = "holding " + temp + "\n";
  (void)!::write(2, line.data(), line.size());
  for (;;) ::pause();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  errs::SetProgramName(argc > 0 ? argv[0] : nullptr);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  cmd::Context ctx = cmd::ProcessContext();
#ifdef VELMORA_HOLD_BEFORE_RENAME
  if (ctx.env.Has("VELMORA_E2E_HOLD_BEFORE_RENAME")) fileutil::SetBeforeRenameHookForTesting(holdBeforeRename);
#endif
  auto root = cmd::NewRootCommand(ctx);
  cmd::RegisterCommands(*root, ctx);
#ifdef VELMORA_FAULT_TRIGGER
  addFaultTrigger(*root);
#endif

  const std::string commandName = cmd::TelemetryCommandName(*root, args);
  telemetry::Init(ctx.env, buildsettings::SentryDSN(), buildsettings::Version(), buildsettings::Commit(),
                  buildsettings::Date());
  FlushOnReturn flushOnReturn;
  try {
    telemetry::SetCommandName(commandName);
    cmd::SetBuildInfo(buildsettings::Version(), buildsettings::Commit(), buildsettings::Date());
    ctx.services = std::make_shared<const service::Services>(ctx.env, cmd::Version());

    errs::Err err = cli::Execute(*root, args, std::cout, std::cerr).err;
    std::cout.flush();

    if (err) {
      const int code = errs::ExitCode(err);
      telemetry::CaptureError(err);
      errs::Print(err);
      telemetry::Flush(kFlushTimeout);
      std::cout.flush();
      std::cerr.flush();
      std::exit(code);
    }

    // The configuration serves only the update check, which never runs for a
    // development build or under --json; skip loading it then.
    const std::string_view buildVersion = buildsettings::Version();
    if (!buildVersion.empty() && !ctx.json) {
      if (auto cfg = ctx.services->LoadConfig()) {
        update::MaybePrompt(ctx.env, cfg->APIURL, buildVersion, ctx.json);
      }
    }
  } catch (...) {
    telemetry::RecoverPanic();
    throw;
  }
  std::cout.flush();
  return 0;
}
