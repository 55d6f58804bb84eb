#include "internal/cmd/workspace/workspace.hpp"

#include "internal/mem/huge_pages.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

std::string Workspace::displayName() const {
  if (!Name || Name->empty()) return "Private";
  return *Name;
}

void Workspace::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id");
  ID.encode(w);
  w.key("name");
  if (Name) {
    w.string(*Name);
  } else {
    w.null();
  }
  w.key("plan_type").string(PlanType);
  w.key("credits").float64(Credits);
  w.key("is_selected").boolean(IsSelected);
  w.key("user_role").string(UserRole);
  w.endObject();
}

errs::Result<std::vector<Workspace>> loadWorkspaces(const Context& ctx, const config::Config& cfg) {
  // The listing must not be scoped to a workspace, not even the selected one.
  config::Config unscoped = cfg;
  unscoped.WorkspaceID.clear();
  auto client = ctx.services->SDK(unscoped);
  if (!client) return errs::Fail(client.error());
  auto list = (*client)->Account.ListWorkspaces(ctx.http);
  if (!list) return errs::Fail(service::MapSDKError(list.error()));

  std::vector<Workspace> out;
  if (!list->Items) return out;
  out.reserve(list->Items->size());
  mem::AdviseHugePages(out.data(), out.capacity() * sizeof(Workspace));
  // The texts are moved, not copied: a long listing is not held twice.
  for (auto& item : *list->Items) {
    Workspace w;
    w.ID = item.Id;
    w.Name = std::move(item.Name);
    w.PlanType = std::move(item.PlanType.value);
    w.Credits = static_cast<double>(item.Credits);
    const auto id = w.ID.Chars();
    w.IsSelected = cfg.WorkspaceID.empty() ? item.IsSelected : std::string_view(id.data(), id.size()) == cfg.WorkspaceID;
    w.UserRole = std::move(item.UserRole.value);
    out.push_back(std::move(w));
  }
  return out;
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
