/*
 * Creates a workflow generation or prints its cost from words typed after the command. Both paths
 * parse the words in the same way, then choose between general help, help for one workflow and the
 * real run. The first goes through a registered subcommand, the second is called directly with its
 * words.
 */
#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/generate/subcommands.hpp"
#include "internal/cmd/workflow/workflow.hpp"
#include "internal/telemetry/telemetry.hpp"

namespace velmora::cmd {

errs::Err runGenerateWorkflow(Context& ctx, cli::Command& cmd, const std::vector<std::string>& words) {
  auto args = parseGenerateWords(ctx, words, "workflow_name", workflowNameAlias);
  if (!args) return args.error();
  // Checked before the help flag: help without a name prints the command's own help, and help with
  // a name prints that workflow's.
  if (args->jst.empty()) {
    cmd.PrintHelp(ctx.out);
    return nullptr;
  }
  if (args->help) return printWorkflowHelp(ctx, "create", args->jst);
  // Set only past the help branches, so help requests do not set the tag.
  telemetry::SetTag("workflow_name", args->jst);
  return runWorkflowCreate(ctx, *args);
}

errs::Err runGenerateWorkflowCost(Context& ctx, const std::vector<std::string>& words) {
  auto args = parseGenerateWords(ctx, words, "workflow_name", workflowNameAlias);
  if (!args) return args.error();
  if (args->jst.empty()) return printWorkflowCostNamespaceHelp(ctx.out);
  if (args->help) return printWorkflowHelp(ctx, "cost", args->jst);
  telemetry::SetTag("workflow_name", args->jst);
  return runWorkflowCost(ctx, *args);
}

// Parameters differ from workflow to workflow, so flag parsing is off and the raw words, help
// flags included, reach runGenerateWorkflow.
void addGenerateWorkflow(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "workflow <workflow_name> [--param value]...",
      .Short = "Create a workflow generation",
      .Long = "Create a workflow generation. Pass params as --name value. Media flags accept UUIDs or local file "
              "paths.\n"
              "Run `velmora workflow get <workflow_name>` to inspect accepted params.",
      .Example = "  velmora generate workflow draw_to_video --video ./source.mp4 --sketch ./frame.png --prompt \"make "
                 "the jacket red\" --wait\n"
                 "  velmora generate workflow reframe --video ./source.mp4 --aspect-ratio 9:16 --resolution 720p "
                 "--wait",
      .DisableFlagParsing = true,
      .Run = [&ctx](cli::Command& cmd, const std::vector<std::string>& words) {
        return runGenerateWorkflow(ctx, cmd, words);
      },
  });
}

}  // namespace velmora::cmd
