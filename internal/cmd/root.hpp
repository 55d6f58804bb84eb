#pragma once
#include <memory>
#include <string>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

// The root command `velmora` with its global and root flags and its action
// (build information or the compact help). It writes through ctx, which must
// outlive it.
std::unique_ptr<cli::Command> NewRootCommand(Context& ctx);

// Attaches every command family under root, built when root's subcommands
// are first looked at (`velmora --version` builds none of them).
void RegisterCommands(cli::Command& root, Context& ctx);

// The command path of an invocation for crash reports ("workspace set"),
// found before anything runs: flags are skipped without taking a value, and
// the walk ends at "--" or at the first word that is no child.
std::string TelemetryCommandName(const cli::Command& root, const std::vector<std::string>& args);

}  // namespace velmora::cmd
