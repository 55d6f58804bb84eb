/*
 * Loads the catalogue records labelled chain and keeps those of the media types in kWorkflowTypes;
 * on top of that sits the workflow command group. loadWorkflowRows yields just the rows for the
 * listing, while loadWorkflows also carries schemas and rules and is what loadWorkflow searches.
 * Both fail as a whole when a kept record has no job type. Names are matched exactly, so callers
 * map aliases with workflowNameAlias before the lookup.
 */
#include "internal/cmd/workflow/workflow.hpp"

#include <algorithm>
#include <array>

#include "internal/cmd/shared/clients.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

constexpr std::array<std::string_view, 7> kWorkflowTypes{"3d", "n3d", "audio", "image", "video", "model3d", "model_3d"};

}  // namespace

// The text is the raw JSON, so a null schema arrives as the word null. {} counts as a cost schema,
// one that needs no parameters.
bool WorkflowModel::hasCost() const { return !CostParams.text.empty() && CostParams.text != "null"; }

std::string workflowNameAlias(std::string_view name) {
  // Case matters: Draw-To-Edit falls through unchanged and then fails the lookup.
  if (name == "draw-to-edit" || name == "draw_to_edit" || name == "draw-to-video") return "draw_to_video";
  if (name == "voice-change") return "voice_change";
  return std::string(name);
}

bool isWorkflowType(std::string_view type) {
  return std::find(kWorkflowTypes.begin(), kWorkflowTypes.end(), type) != kWorkflowTypes.end();
}

namespace {

errs::Err workflowMissingJobType() { return errs::New(errs::KindAPI, "Workflow response is missing job_type."); }

}  // namespace

errs::Result<std::vector<CatalogRow>> loadWorkflowRows(const Context& ctx) {
  auto client = loadSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  auto rows = listCatalogRows(ctx.http, *client->client, {"chain"}, "",
                              [](const JobTypeCatalogItem& item) { return isWorkflowType(item.Type); });
  if (!rows) return rows;
  for (const auto& row : *rows) {
    if (row.JobType.empty()) return errs::Fail(workflowMissingJobType());
  }
  return rows;
}

errs::Result<std::vector<WorkflowModel>> loadWorkflows(const Context& ctx) {
  auto items = listJobTypes(ctx, {"chain"}, "");
  if (!items) return errs::Fail(items.error());
  std::vector<WorkflowModel> out;
  for (auto& item : *items) {
    // Tested before the job type, so a record of another type without one is skipped and does not
    // fail the load.
    if (!isWorkflowType(item.Type)) continue;
    // Taken before the fields of item are moved out below.
    std::string jobType = item.normalizedJobType();
    if (jobType.empty()) return errs::Fail(workflowMissingJobType());
    out.push_back({
        .JobType = std::move(jobType),
        .DisplayName = std::move(item.DisplayName),
        .Type = std::move(item.Type),
        .Params = std::move(item.JSONSchema),
        .CostParams = std::move(item.CostSchema),
        .Rules = std::move(item.Rules),
    });
  }
  return out;
}

errs::Result<WorkflowModel> loadWorkflow(const Context& ctx, std::string_view name) {
  auto all = loadWorkflows(ctx);
  if (!all) return errs::Fail(all.error());
  // The first record with the name wins; it is moved out of the local list, which is dropped on
  // return.
  for (auto& wf : *all) {
    if (wf.JobType == name) return std::move(wf);
  }
  auto err = errs::New(errs::KindUserInput, "Unknown workflow " + text::Quote(name) + ".");
  err->Hint = "Run: " + errs::BinName() + " workflow list";
  return errs::Fail(err);
}

errs::Err runWorkflowRoot(Context& ctx, cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) {
    cmd.PrintHelp(ctx.out);
    return nullptr;
  }
  // Reached when the first word is no subcommand, as in workflow foo.
  return errs::New(errs::KindUserInput, "Unknown workflow command " + text::Quote(args[0]) + ". Available: list, get.");
}

void addWorkflow(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "workflow",
      .Short = "List workflows and inspect params",
      .Long = "List Velmora workflows and inspect each workflow's media type, accepted parameters, and cost "
              "parameters.",
      .Example = "  velmora workflow list\n  velmora workflow get draw_to_video\n"
                 "  velmora workflow get reframe --json",
      .Run = [&ctx](cli::Command& cmd, const std::vector<std::string>& args) {
        return runWorkflowRoot(ctx, cmd, args);
      },
  }).Defer([&ctx](cli::Command& group) {
    addWorkflowList(group, ctx);
    addWorkflowGet(group, ctx);
  });
}

}  // namespace velmora::cmd
