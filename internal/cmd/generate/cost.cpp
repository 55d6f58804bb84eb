/*
 * Prices a generation without creating a job. It shares loadWorkspaceSDKClient and
 * buildGenerationInput with generate create, then asks for an estimate where create would submit,
 * and each failed step returns its error before the next begins. Local media may already have been
 * uploaded when the estimate is requested, so a failure there does not undo the uploads.
 */
#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/generate/subcommands.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

errs::Err runGenerateCost(Context& ctx, genargs::ParsedArgs& args) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto setup = buildGenerationInput(ctx, *client->client, args.jst, args.params, args.media);
  if (!setup) return setup.error();
  auto cost = client->client->Jobs.EstimateCost(ctx.http, setup->input);
  if (!cost) return service::MapSDKError(cost.error());
  return printCostEstimate(ctx, std::nullopt, cost->Credits);
}

void addGenerateCost(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "cost <job_type>|workflow <workflow_name> [--param value]...",
      .Short = "Estimate generation cost",
      .Long = "Estimate credits without creating a job.\n"
              "For models, params and media flags match generate create. Local file paths are auto-uploaded.\n"
              "Run `velmora model get <job_type>` or `velmora workflow get <workflow_name>` to inspect accepted "
              "params.",
      .Example = "  velmora generate cost nano_banana_2 --prompt \"cinematic product photo\"\n"
                 "  velmora generate cost <video_model> --prompt \"slow push-in shot\" --image ./first.png\n"
                 "  velmora generate cost workflow reframe --duration 7.1 --resolution 1080p",
      .DisableFlagParsing = true,
      .Run = [&ctx](cli::Command& cmd, const std::vector<std::string>& words) {
        // Only the first word selects the workflow form, and it is dropped before the rest is
        // passed on: "workflow reframe --duration 7.1" arrives as "reframe --duration 7.1". With
        // flag parsing disabled, these words still include the flags.
        if (!words.empty() && words[0] == "workflow") {
          return runGenerateWorkflowCost(ctx, {words.begin() + 1, words.end()});
        }
        return runModelWords(ctx, cmd, words, runGenerateCost);
      },
  });
}

}  // namespace velmora::cmd
