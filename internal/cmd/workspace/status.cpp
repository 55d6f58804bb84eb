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
  if (cfg->WorkspaceID.empty()) {
    ctx.out << "No workspace selected.\n";
    return nullptr;
  }
  auto list = loadWorkspaces(ctx, *cfg);
  if (!list) return list.error();
  errs::Err printed;
  auto found = anyListingItem<sdk::api::Workspace>(*list, [&](const sdk::api::Workspace& w) {
    if (!isSelected(w, *cfg)) return false;
    printed = printSelectedWorkspace(ctx, w);
    return true;
  });
  if (!found) return found.error();
  if (*found) return printed;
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
