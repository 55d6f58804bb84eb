/*
 * Registers `version`, whose closure keeps a reference to the context, so the context must live as
 * long as the command tree.
 */
#include "internal/cmd/version/version.hpp"

#include "internal/cmd/buildinfo.hpp"

namespace velmora::cmd {

void addVersion(cli::Command& root, Context& ctx) {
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
