/*
 * Finds a workflow in the catalogue by name and shows its parameters, rules and cost parameters as
 * text or JSON. The get command and the help of a named workflow both load a WorkflowModel and end
 * in renderWorkflow, so they print the same page. Aliases are mapped on the get path only;
 * printWorkflowHelp looks its name up as given. The cost help without a name is fixed text and
 * loads nothing.
 */
#include <ostream>

#include "internal/cmd/workflow/workflow.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/render/output.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

// What `workflow get --json` shows: the parameters without usage hints.
struct WorkflowDetail {
  // References to the caller's objects: a WorkflowDetail must not outlive them, so renderWorkflow
  // builds one just for the JSONTo call.
  const WorkflowModel& wf;
  const std::vector<schema::ResolvedParam>& params;
  const std::optional<std::vector<schema::ResolvedParam>>& costParams;
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("cost_params");
    json::Encode(w, costParams);
    w.key("display_name").string(wf.DisplayName);
    w.key("job_type").string(wf.JobType);
    w.key("params");
    json::Encode(w, params);
    w.key("rules");
    json::Encode(w, wf.Rules);
    w.key("type").string(wf.Type);
    w.endObject();
  }
};

}  // namespace

errs::Err renderWorkflow(Context& ctx, const WorkflowModel& wf) {
  // Both schemas are resolved before the first write, so a schema that fails to resolve gives an
  // error and no half-printed page.
  auto params = schema::resolveParams(wf.Params.text);
  if (!params) return params.error();
  // No value means no cost schema and becomes null in JSON; an empty list means a schema without
  // parameters, such as {}. The text output words the two differently.
  std::optional<std::vector<schema::ResolvedParam>> costParams;
  if (wf.hasCost()) {
    auto resolved = schema::resolveParams(wf.CostParams.text);
    if (!resolved) return resolved.error();
    costParams = std::move(*resolved);
  }
  if (ctx.json) return render::JSONTo(ctx.out, WorkflowDetail{wf, *params, costParams});

  printCatalogHeader(ctx, wf.DisplayName, wf.JobType, wf.Type);
  // Moves the parameters out, so the JSON branch, which reads them, has to come first.
  auto shown = attachParamUsage(std::move(*params), wf.Rules);
  attachBrandloomPresetUsage(wf.JobType, shown);
  if (auto err = renderResolvedParams(ctx, shown)) return err;
  renderContractRules(ctx, wf.Rules);
  if (!costParams) {
    ctx.out << "\nCost estimation is not available for this workflow.\n";
  } else if (costParams->empty()) {
    ctx.out << "\nCost estimation requires no parameters.\n";
  } else {
    ctx.out << "\nCost params:\n";
    return renderResolvedParams(ctx, *costParams);
  }
  return nullptr;
}

errs::Err printWorkflowHelp(Context& ctx, std::string_view subcommand, std::string_view name) {
  auto wf = loadWorkflow(ctx, name);
  if (!wf) return wf.error();
  if (subcommand == "cost" && !wf->hasCost()) {
    return errs::New(errs::KindUserInput, "Cost estimation is not available for workflow " + text::Quote(name) + ".");
  }
  return renderWorkflow(ctx, *wf);
}

errs::Err printWorkflowCostNamespaceHelp(std::ostream& out) {
  out << "Estimate workflow generation cost.\n\n"
         "Usage:\n"
         "  velmora generate cost workflow <workflow_name> [--param value]...\n\n"
         "Inspect accepted cost parameters with: velmora workflow get <workflow_name>\n\n"
         "Examples:\n"
         "  velmora generate cost workflow draw_to_video --duration 8.2 --resolution 720p\n"
         "  velmora generate cost workflow reframe --duration 7.1 --resolution 1080p\n";
  // Flushing first makes a failed buffered write show in the stream state tested next.
  out.flush();
  if (!out) return errs::New(errs::KindGeneric, "Failed to write help.");
  return nullptr;
}

struct WorkflowGetOptions {
  std::string Name;  // as typed; aliases are mapped here
};

errs::Err runWorkflowGet(Context& ctx, const WorkflowGetOptions& opts) {
  auto wf = loadWorkflow(ctx, workflowNameAlias(opts.Name));
  if (!wf) return wf.error();
  return renderWorkflow(ctx, *wf);
}

void addWorkflowGet(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "get <workflow_name>",
      .Short = "Show workflow parameters",
      .Example = "  velmora workflow get draw_to_video\n  velmora workflow get reframe --json",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runWorkflowGet(ctx, {.Name = id}); }),
  });
}

}  // namespace velmora::cmd
