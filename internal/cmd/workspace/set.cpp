/*
 * Saves a workspace id as the selection and confirms it, without asking the service whether the id
 * exists. Running the command without an id shows its help instead.
 */
#include "internal/cmd/workspace/workspace.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

struct WorkspaceSetOptions {
  std::string ID;
};

errs::Err runWorkspaceSet(Context& ctx, const WorkspaceSetOptions& opts) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  if (auto err = config::SetWorkspaceID(*cfg, opts.ID)) {
    return errs::Wrap(errs::KindGeneric, "Failed to save workspace selection.", err);
  }
  // The echo repeats the id as typed, spaces included, while the configuration layer stores it
  // trimmed.
  ctx.out << "Selected workspace: " << text::TerminalText(opts.ID) << "\n";
  return nullptr;
}

void addWorkspaceSet(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "set <id>",
      .Short = "Select a workspace for future requests",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runWorkspaceSet(ctx, {.ID = id}); }),
  });
}

}  // namespace velmora::cmd
