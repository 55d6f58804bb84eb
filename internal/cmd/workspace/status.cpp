/*
 * Shows the selected workspace by searching the account's listing for the stored id, so the name,
 * plan and credits come from the service.
 */
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/workspace/workspace.hpp"
#include "internal/render/output.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

errs::Err printSelectedWorkspace(Context& ctx, const sdk::api::Workspace& w) {
  if (ctx.json) return render::JSONTo(ctx.out, WorkspaceJSON{&w, true});
  ctx.out << text::TerminalText(displayName(w)) << " " << render::kDash << " " << text::TerminalText(w.PlanType.value)
          << " plan, " << render::formatCredits(w.Credits) << " credits\n";
  return nullptr;
}

errs::Err runWorkspaceStatus(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  // With an empty id, isSelected would fall back to the service's flag and report a workspace that
  // was never chosen here. Returning early also avoids a request.
  if (cfg->WorkspaceID.empty()) {
    ctx.out << "No workspace selected.\n";
    return nullptr;
  }
  FirstItem<sdk::api::Workspace> selected([&](const sdk::api::Workspace& w) { return isSelected(w, *cfg); });
  auto list = loadWorkspaces(ctx, *cfg, selected);
  if (!list) return list.error();
  if (selected.found()) return printSelectedWorkspace(ctx, *selected.found());
  // A stored id that matches no listed workspace ends here with success, not with an error.
  ctx.out << "No workspace selected.\n";
  return nullptr;
}

void addWorkspaceStatus(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "status",
      .Short = "Show the currently selected workspace",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceStatus(ctx); },
  });
}

}  // namespace velmora::cmd
