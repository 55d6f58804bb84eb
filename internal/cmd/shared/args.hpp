#pragma once
// Actions of commands that take one word (an id, a name, a path).
#include <functional>
#include <string>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

// Without the word the command prints its help and succeeds; with it, run
// gets the word. Pair it with cli::MaximumNArgs(1).
cli::RunFunc helpOrRun(Context& ctx, std::function<errs::Err(const std::string& word)> run);

}  // namespace velmora::cmd
