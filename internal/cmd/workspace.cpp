/*
 * Lists the account's workspaces and keeps the chosen one in the configuration, through the
 * workspace command group. loadWorkspacesWithConfig fetches the list with an unscoped client and
 * marks the selected entry; the list and status commands build on it. set and unset work on the
 * configuration and do not load the list. RegisterWorkspace ties the commands to their functions.
 */
#include <optional>
#include <string>
#include <vector>

#include "internal/api/errors.hpp"
#include "internal/api/sdk.hpp"
#include "internal/cli/cli.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/workspace.hpp"
#include "internal/config/config.hpp"
#include "internal/render/output.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

// An absent and an empty name both read Private; encode keeps them apart as null and an empty
// string.
std::string workspace::displayName() const {
  if (!Name || Name->empty()) return "Private";
  return *Name;
}

void workspace::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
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

errs::Result<std::vector<workspace>> loadWorkspacesWithConfig(const config::Config& cfg) {
  // The listing must not be scoped to a workspace, not even the selected one.
  config::Config unscoped = cfg;
  // Cleared in the copy only, because cfg.WorkspaceID is still needed below to mark the selected
  // entry.
  unscoped.WorkspaceID.clear();
  auto client = api::NewSDK(unscoped, Version());
  if (!client) return errs::Fail(client.error());
  auto list = (*client)->Account.ListWorkspaces(http::Context{});
  if (!list) return errs::Fail(api::MapSDKError(list.error()));

  std::vector<workspace> out;
  // A reply without a list counts as no workspaces, not as an error.
  if (!list->Items) return out;
  out.reserve(list->Items->size());
  for (const auto& item : *list->Items) {
    workspace w;
    w.ID = item.Id.String();
    w.Name = item.Name;
    w.PlanType = item.PlanType.value;
    w.Credits = static_cast<double>(item.Credits);
    // A saved id overrules the service: with one, only the workspace whose id is the same text is
    // marked, whatever its own flag says. Without one the service's flag stands.
    w.IsSelected = cfg.WorkspaceID.empty() ? item.IsSelected : w.ID == cfg.WorkspaceID;
    w.UserRole = item.UserRole.value;
    out.push_back(std::move(w));
  }
  return out;
}

errs::Result<std::vector<workspace>> loadWorkspaces() {
  auto cfg = config::Load();
  if (!cfg) return errs::Fail(cfg.error());
  return loadWorkspacesWithConfig(*cfg);
}

namespace {

errs::Err runWorkspaceList(Context& ctx) {
  auto list = loadWorkspaces();
  if (!list) return list.error();
  if (Globals().json) return render::JSONTo(ctx.out, *list);
  std::vector<render::Row> rows;
  rows.reserve(list->size());
  for (const auto& w : *list) {
    rows.push_back({w.ID, w.displayName(), w.PlanType, render::formatCredits(w.Credits), render::Bool(w.IsSelected)});
  }
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Plan"}, {"Credits"}, {"Selected"}}, rows);
}

errs::Err runWorkspaceSet(Context& ctx, cli::Command& cmd, const std::vector<std::string>& args) {
  // Without an id this prints the help and succeeds; the configuration is neither read nor
  // changed.
  if (args.empty()) {
    cmd.PrintHelp(ctx.out);
    return nullptr;
  }
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  if (auto err = config::SetWorkspaceID(*cfg, args[0])) {
    return errs::Wrap(errs::KindGeneric, "Failed to save workspace selection.", err);
  }
  // Printed after the save, so the line is a confirmation.
  ctx.out << "Selected workspace: " << text::TerminalText(args[0]) << "\n";
  return nullptr;
}

errs::Err runWorkspaceUnset(Context& ctx) {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  if (auto err = config::ClearWorkspaceID(*cfg)) {
    return errs::Wrap(errs::KindGeneric, "Failed to clear workspace selection.", err);
  }
  ctx.out << "Workspace unset.\n";
  return nullptr;
}

errs::Err runWorkspaceStatus(Context& ctx) {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  // Tested on the saved id before the listing, so that with none selected no request is made and
  // the service's own flag plays no part.
  if (cfg->WorkspaceID.empty()) {
    ctx.out << "No workspace selected.\n";
    return nullptr;
  }
  auto list = loadWorkspaces();
  if (!list) return list.error();
  for (const auto& w : *list) {
    // The first marked entry is shown and ends the command; the JSON form is that one record, not
    // an array.
    if (!w.IsSelected) continue;
    if (Globals().json) return render::JSONTo(ctx.out, w);
    ctx.out << text::TerminalText(w.displayName()) << " " << render::kDash << " "
            << text::TerminalText(w.PlanType) << " plan, " << render::formatCredits(w.Credits) << " credits\n";
    return nullptr;
  }
  // Reached when a workspace id is saved but the listing has no entry with it.
  ctx.out << "No workspace selected.\n";
  return nullptr;
}

}  // namespace

// The callbacks keep ctx by reference, so it has to live as long as root can run commands.
void RegisterWorkspace(cli::Command& root, Context& ctx) {
  auto& group = root.AddCommand({
      .Use = "workspace",
      .Aliases = {"ws"},
      .Short = "Select billing workspace",
      .Long = "List available workspaces, select the active workspace, or return jobs to your private account "
              "context.",
      .Example = "  velmora workspace list\n  velmora workspace set <workspace_id>\n  velmora workspace status\n"
                 "  velmora workspace unset",
  });
  group.AddCommand({
      .Use = "list",
      .Short = "List workspaces available to your account",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceList(ctx); },
  });
  group.AddCommand({
      .Use = "set <id>",
      .Short = "Select a workspace for future requests",
      .Run = [&ctx](cli::Command& cmd, const std::vector<std::string>& args) {
        return runWorkspaceSet(ctx, cmd, args);
      },
  });
  group.AddCommand({
      .Use = "unset",
      .Short = "Clear the selected workspace",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceUnset(ctx); },
  });
  group.AddCommand({
      .Use = "status",
      .Short = "Show the currently selected workspace",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkspaceStatus(ctx); },
  });
}

}  // namespace velmora::cmd
