#pragma once
// `workflow`: the multi-step pipelines of the catalogue (label "chain"),
// and what `generate workflow` and `generate cost workflow` do with one.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/genargs/genargs.hpp"

namespace velmora::cmd {

struct WorkflowModel {
  std::string JobType;
  std::string DisplayName;
  std::string Type;             // media type
  json::RawMessage Params;      // the parameter schema
  json::RawMessage CostParams;  // the schema of what the cost depends on
  ContractRules Rules;

  // A cost schema that is neither empty nor null.
  bool hasCost() const;
};

// draw-to-edit, draw_to_edit and draw-to-video name draw_to_video,
// voice-change names voice_change; other names are unchanged.
std::string workflowNameAlias(std::string_view name);

// Whether a record of the media type is a workflow this client runs.
bool isWorkflowType(std::string_view type);

// The workflows of the media types this client runs, in the service's order;
// no workspace is required.
errs::Result<std::vector<WorkflowModel>> loadWorkflows(const Context& ctx);

// The rows `workflow list` shows of the same workflows, in the service's
// order.
errs::Result<std::vector<CatalogRow>> loadWorkflowRows(const Context& ctx);
// The user-input error "Unknown workflow %q." when the catalogue lacks it.
errs::Result<WorkflowModel> loadWorkflow(const Context& ctx, std::string_view name);

// Parameters, constraints and the cost section, or the JSON record.
errs::Err renderWorkflow(Context& ctx, const WorkflowModel& wf);
// The help of a workflow name; subcommand "cost" needs a cost schema.
errs::Err printWorkflowHelp(Context& ctx, std::string_view subcommand, std::string_view name);
// The help of `generate cost workflow` without a name.
errs::Err printWorkflowCostNamespaceHelp(std::ostream& out);

// Creates the workflow's generation, or estimates its cost.
errs::Err runCatalogWorkflow(Context& ctx, genargs::ParsedArgs& args, const WorkflowModel& wf, bool cost);
// The steps behind `generate workflow <name>` and `generate cost workflow <name>`.
errs::Err runWorkflowCreate(Context& ctx, genargs::ParsedArgs& args);
errs::Err runWorkflowCost(Context& ctx, genargs::ParsedArgs& args);

void addWorkflow(cli::Command& root, Context& ctx);
void addWorkflowList(cli::Command& group, Context& ctx);
void addWorkflowGet(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
