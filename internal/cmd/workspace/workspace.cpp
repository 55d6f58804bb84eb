/*
 * Holds what the workspace subcommands share: the unscoped listing request, the test for the
 * selected workspace, and the name and JSON forms. A listing copies the configuration without its
 * workspace id, builds a client from the copy and streams the items into the caller's sink.
 */
#include "internal/cmd/workspace/workspace.hpp"

#include "internal/service/errors.hpp"

namespace velmora::cmd {

std::string_view displayName(const sdk::api::Workspace& w) {
  if (!w.Name || w.Name->empty()) return "Private";
  return *w.Name;
}

bool isSelected(const sdk::api::Workspace& w, const config::Config& cfg) {
  if (cfg.WorkspaceID.empty()) return w.IsSelected;
  const auto id = w.Id.Chars();
  return std::string_view(id.data(), id.size()) == cfg.WorkspaceID;
}

void WorkspaceJSON::encode(json::Writer& out) const {
  out.beginObject();
  out.key("id");
  w->Id.encode(out);
  out.key("name");
  // Only an absent name becomes null. An empty one stays an empty string here, although
  // displayName shows both as "Private".
  if (w->Name) {
    out.string(*w->Name);
  } else {
    out.null();
  }
  out.key("plan_type").string(w->PlanType.value);
  // Widening keeps the 32-bit value, so 12.3 from the service is written as 12.300000190734863.
  out.key("credits").float64(static_cast<double>(w->Credits));
  out.key("is_selected").boolean(selected);
  out.key("user_role").string(w->UserRole.value);
  out.endObject();
}

errs::Result<std::shared_ptr<sdk::Velmora>> unscopedSDK(const Context& ctx, const config::Config& cfg) {
  // The id is cleared on a copy, because callers still need the original selection for isSelected.
  config::Config unscoped = cfg;
  unscoped.WorkspaceID.clear();
  return ctx.services->SDK(unscoped);
}

errs::Result<sdk::ListReply<sdk::api::WorkspaceList>> loadWorkspaces(const Context& ctx, const config::Config& cfg,
                                                                     sdk::ItemSink<sdk::api::Workspace>& items) {
  auto client = unscopedSDK(ctx, cfg);
  if (!client) return errs::Fail(client.error());
  auto list = (*client)->Account.ListWorkspaces(ctx.http, items);
  if (!list) return errs::Fail(service::MapSDKError(list.error()));
  return list;
}

void addWorkspace(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "workspace",
      .Aliases = {"ws"},
      .Short = "Select billing workspace",
      .Long = "List available workspaces, select the active workspace, or return jobs to your private account "
              "context.",
      .Example = "  velmora workspace list\n  velmora workspace set <workspace_id>\n  velmora workspace status\n"
                 "  velmora workspace unset",
  }).Defer([&ctx](cli::Command& group) {
    addWorkspaceList(group, ctx);
    addWorkspaceSet(group, ctx);
    addWorkspaceUnset(group, ctx);
    addWorkspaceStatus(group, ctx);
  });
}

}  // namespace velmora::cmd
