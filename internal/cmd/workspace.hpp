#pragma once
// The billing workspaces of the signed-in account as the `workspace`
// commands show them.
#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {

struct workspace {
  std::string ID;                   // canonical lower-case UUID
  std::optional<std::string> Name;  // null in JSON when the service gives none
  std::string PlanType;
  double Credits = 0;  // the service's 32-bit value, widened unchanged
  bool IsSelected = false;
  std::string UserRole;

  // "Private" for a missing or empty name.
  std::string displayName() const;
  void encode(json::Writer& w) const;
};

// Load, then loadWorkspacesWithConfig.
errs::Result<std::vector<workspace>> loadWorkspaces();
// With a selection, only its exact text marks a workspace as selected;
// without one, the service's own flags do.
errs::Result<std::vector<workspace>> loadWorkspacesWithConfig(const config::Config& cfg);

}  // namespace velmora::cmd
