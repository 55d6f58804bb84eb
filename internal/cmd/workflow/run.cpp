// Creating a workflow generation or estimating its cost: the same parameter
// pipeline as a model's, over the workflow's schema (or its cost schema).
#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/workflow/workflow.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

errs::Err runCatalogWorkflow(Context& ctx, genargs::ParsedArgs& args, const WorkflowModel& wf, bool cost) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  Model model{.JobType = wf.JobType, .DisplayName = wf.DisplayName, .Type = wf.Type};
  // An estimate gets the cost schema and no rules: a rule such as has(params.video) would refuse
  // an estimate that is given only a duration.
  if (cost) {
    model.JSONSchema = wf.CostParams;
  } else {
    model.JSONSchema = wf.Params;
    model.Rules = wf.Rules;
    // Works on args.params, so it has to run before the input is built from them.
    if (auto err = ensurePromptParam(ctx, args.params)) return err;
  }
  auto setup = buildModelGenerationInput(ctx, *client->client, model, args.params, args.media);
  if (!setup) return setup.error();

  // Returns on both outcomes, so an estimate never reaches the job creation below.
  if (cost) {
    auto estimate = client->client->Jobs.EstimateCost(ctx.http, setup->input);
    if (!estimate) return service::MapSDKError(estimate.error());
    return printCostEstimate(ctx, std::nullopt, estimate->Credits);
  }
  auto job = createGenerationJob(ctx, *client->client, wf.Type, setup->input);
  if (!job) return mapSDKErrorIfNeeded(job.error());
  // A reply without "id" decodes to the nil UUID.
  if (job->Id.IsNil()) return errs::New(errs::KindAPI, "Velmora API did not return a job id.");
  return outputSDKGeneratedIDsOrWait(ctx, *client->client, {job->Id.String()}, args);
}

errs::Err runWorkflowCreate(Context& ctx, genargs::ParsedArgs& args) {
  // args.jst must already be free of aliases: loadWorkflow compares names exactly, and the sketch
  // branch looks for draw_to_video only.
  auto wf = loadWorkflow(ctx, args.jst);
  if (!wf) return wf.error();
  // The sketch of draw_to_video is a reference image, not a parameter.
  if (const json::Value* sketch = args.jst == "draw_to_video" ? args.params.find("sketch") : nullptr) {
    // A value of 7 is refused too, as it does not arrive as a string.
    if (!sketch->isString() || text::TrimSpaceView(sketch->str()).empty()) {
      return errs::New(errs::KindUserInput, "--sketch must be a local image path or UUID.");
    }
    args.media.push_back({.kind = "image", .role = "image_references", .id = sketch->str()});
    // sketch points into args.params, so its text is used before the erase. Without the erase it
    // would be passed on as a parameter as well as a reference.
    args.params.erase("sketch");
  }
  return runCatalogWorkflow(ctx, args, *wf, false);
}

errs::Err runWorkflowCost(Context& ctx, genargs::ParsedArgs& args) {
  auto wf = loadWorkflow(ctx, args.jst);
  if (!wf) return wf.error();
  // Checked before runCatalogWorkflow loads the workspace client, so this refusal needs no
  // workspace.
  if (!wf->hasCost()) {
    return errs::New(errs::KindUserInput,
                     "Cost estimation is not available for workflow " + text::Quote(args.jst) + ".");
  }
  return runCatalogWorkflow(ctx, args, *wf, true);
}

}  // namespace velmora::cmd
