/*
 * Adapts a one-word callback to a command action; words after the first are ignored here, and ctx
 * must outlive it.
 */
#include "internal/cmd/shared/args.hpp"

namespace velmora::cmd {

cli::RunFunc helpOrRun(Context& ctx, std::function<errs::Err(const std::string& word)> run) {
  return [&ctx, run = std::move(run)](cli::Command& cmd, const std::vector<std::string>& args) -> errs::Err {
    if (args.empty()) {
      cmd.PrintHelp(ctx.out);
      return nullptr;
    }
    return run(args[0]);
  };
}

}  // namespace velmora::cmd
