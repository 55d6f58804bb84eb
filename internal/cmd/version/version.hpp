#pragma once
// `version`: the build line.
#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

void addVersion(cli::Command& root, Context& ctx);

}  // namespace velmora::cmd
