#include "internal/cmd/workspace/workspace.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

errs::Err runWorkspaceList(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  auto list = loadWorkspaces(ctx, *cfg);
  if (!list) return list.error();
  if (ctx.json) {
    std::vector<WorkspaceJSON> shown;
    shown.reserve(list->size());
    for (const auto& w : *list) shown.push_back({&w});
    return render::JSONTo(ctx.out, shown);
  }
  std::vector<render::Row> rows;
  rows.reserve(list->size());
  for (const auto& w : *list) {
    rows.push_back({w.Id.String(), displayName(w), w.PlanType.value, render::formatCredits(w.Credits),
                    render::Bool(w.IsSelected)});
  }
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Plan"}, {"Credits"}, {"Selected"}}, rows);
}

void addWorkspaceList(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "list",
      .Short = "List workspaces available to your account",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceList(ctx); },
  });
}

}  // namespace velmora::cmd
