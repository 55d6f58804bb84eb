#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/workspace/workspace.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

errs::Err runWorkspaceList(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  using sdk::api::Workspace;
  auto table = listingTable<Workspace>(ctx, {{"ID"}, {"Name"}, {"Plan"}, {"Credits"}, {"Selected"}},
                                       [&](const Workspace& w, auto&& row) {
                                         const auto id = w.Id.Chars();
                                         const std::string credits = render::formatCredits(w.Credits);
                                         row({std::string_view(id.data(), id.size()), displayName(w),
                                              w.PlanType.value, credits,
                                              isSelected(w, *cfg) ? render::kCheck : std::string_view()});
                                       });
  auto asJSON = listingJSON<Workspace>(ctx, [&](json::Writer& w, const Workspace& ws) {
    WorkspaceJSON{&ws, isSelected(ws, *cfg)}.encode(w);
  });
  auto list = loadWorkspaces(ctx, *cfg);
  if (!list) return list.error();
  if (ctx.json) return asJSON.print(ctx, *list);
  return table.print(ctx, *list);
}

void addWorkspaceList(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "list",
      .Short = "List workspaces available to your account",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceList(ctx); },
  });
}

}  // namespace velmora::cmd
