#pragma once
// `workspace` (alias `ws`): the billing workspaces of the account, and the
// selection kept in the user configuration file.
#include <optional>
#include <string>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/config/config.hpp"
#include "internal/json/json.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::cmd {

// A workspace as the commands show it.
struct Workspace {
  // Held as the service's UUID: a long listing then keeps no text per id.
  sdk::api::UUID ID;
  std::optional<std::string> Name;
  std::string PlanType;
  double Credits = 0;
  bool IsSelected = false;
  std::string UserRole;

  // "Private" for a workspace without a name.
  std::string displayName() const;
  void encode(json::Writer& w) const;
};

// The account's workspaces, never scoped to a workspace. IsSelected is the
// service's flag when nothing is selected, else whether the id is exactly
// the selected one.
errs::Result<std::vector<Workspace>> loadWorkspaces(const Context& ctx, const config::Config& cfg);

void addWorkspace(cli::Command& root, Context& ctx);
void addWorkspaceList(cli::Command& group, Context& ctx);
void addWorkspaceSet(cli::Command& group, Context& ctx);
void addWorkspaceUnset(cli::Command& group, Context& ctx);
void addWorkspaceStatus(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
