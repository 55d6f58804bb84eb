/*
 * Clears the stored workspace selection and confirms it.
 */
#include "internal/cmd/workspace/workspace.hpp"

namespace velmora::cmd {

errs::Err runWorkspaceUnset(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  // ClearWorkspaceID reads the file before writing it, so a file that cannot be decoded gives an
  // error and keeps its content.
  if (auto err = config::ClearWorkspaceID(*cfg)) {
    return errs::Wrap(errs::KindGeneric, "Failed to clear workspace selection.", err);
  }
  ctx.out << "Workspace unset.\n";
  return nullptr;
}

void addWorkspaceUnset(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "unset",
      .Short = "Clear the selected workspace",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceUnset(ctx); },
  });
}

}  // namespace velmora::cmd
