/*
 * Prints the account's workspaces from one view description that covers both the table and the
 * JSON form. The configuration is loaded first, because both forms need it to decide which
 * workspace is selected. The shared listing code then runs the load and passes on each workspace.
 */
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/workspace/workspace.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

errs::Err runWorkspaceList(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  using sdk::api::Workspace;
  const ListView<Workspace, sdk::api::WorkspaceList> view{
      .columns = {{"ID"}, {"Name"}, {"Plan"}, {"Credits"}, {"Selected"}},
      .row =
          [&](const Workspace& w, const Emit& row) {
            // The row receives views, so the id's characters stay in a named local that lives
            // until the call returns.
            const auto id = w.Id.Chars();
            const std::string credits = render::formatCredits(w.Credits);
            row({std::string_view(id.data(), id.size()), displayName(w), w.PlanType.value, credits,
                 isSelected(w, *cfg) ? render::kCheck : std::string_view()});
          },
      .item = [&](json::Writer& out, const Workspace& w) { WorkspaceJSON{&w, isSelected(w, *cfg)}.encode(out); },
  };
  return printListing(ctx, view, [&](auto& items) { return loadWorkspaces(ctx, *cfg, items); });
}

void addWorkspaceList(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "list",
      .Short = "List workspaces available to your account",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceList(ctx); },
  });
}

}  // namespace velmora::cmd
