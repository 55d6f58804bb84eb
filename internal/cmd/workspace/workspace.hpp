#pragma once
// `workspace` (alias `ws`): the billing workspaces of the account, and the
// selection kept in the user configuration file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/config/config.hpp"
#include "internal/json/json.hpp"
#include "sdk/api/generated/models_account.hpp"
#include "sdk/listing.hpp"

namespace velmora::cmd {

// The SDK client for listing the account's workspaces: never scoped to a
// workspace, not even the selected one.
errs::Result<std::shared_ptr<sdk::Velmora>> unscopedSDK(const Context& ctx, const config::Config& cfg);

// The account's workspaces as the service lists them, never scoped to a
// workspace, each handed to items as the reply is read.
errs::Result<sdk::ListReply<sdk::api::WorkspaceList>> loadWorkspaces(const Context& ctx, const config::Config& cfg,
                                                                     sdk::ItemSink<sdk::api::Workspace>& items);

// Whether a listed workspace is the selected one: the service's flag when
// nothing is selected, else whether its id is exactly the selected one.
bool isSelected(const sdk::api::Workspace& w, const config::Config& cfg);

// "Private" for a workspace without a name.
std::string_view displayName(const sdk::api::Workspace& w);

// A workspace in the commands' JSON form: id, name (null when absent),
// plan_type, credits, is_selected, user_role.
struct WorkspaceJSON {
  const sdk::api::Workspace* w;
  bool selected;
  void encode(json::Writer& out) const;
};

// The selected workspace as `workspace status` shows it: its record with
// --json, else "<name> — <plan> plan, <credits> credits".
errs::Err printSelectedWorkspace(Context& ctx, const sdk::api::Workspace& w);

void addWorkspace(cli::Command& root, Context& ctx);
void addWorkspaceList(cli::Command& group, Context& ctx);
void addWorkspaceSet(cli::Command& group, Context& ctx);
void addWorkspaceUnset(cli::Command& group, Context& ctx);
void addWorkspaceStatus(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
