/*
 * Adds a `version` command that writes the build info to the context's output and succeeds without
 * loading configuration or a client.
 */
#include "internal/cli/cli.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

void RegisterVersion(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "version",
      .Short = "Print build info",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) -> errs::Err {
        PrintVersion(ctx.out);
        return nullptr;
      },
  });
}

}  // namespace velmora::cmd
