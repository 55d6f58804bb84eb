/*
 * Registers the generate command group and holds the steps its subcommands share. Words go through
 * parseGenerateWords, which copies output switches into the context, and runModelWords then
 * chooses between an error, help and the given run function. ensurePromptParam is separate and
 * fills a missing prompt from standard input. The context carries the output settings between
 * these steps.
 */
#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/generate/subcommands.hpp"

#include "internal/fileutil/fileutil.hpp"
#include "internal/telemetry/telemetry.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

errs::Result<genargs::ParsedArgs> parseGenerateWords(Context& ctx, const std::vector<std::string>& words,
                                                     std::string_view positionalName, const genargs::AliasFunc& alias) {
  genargs::OutputSwitches switches;
  auto parsed = genargs::parseParameterizedArgs(words, positionalName, alias, switches);
  // Or-ing keeps a switch that is already on: with ctx.json true and no --json among the words, it
  // stays true.
  ctx.json = ctx.json || switches.json;
  ctx.noColor = ctx.noColor || switches.noColor;
  return parsed;
}

errs::Err runModelWords(Context& ctx, cli::Command& cmd, const std::vector<std::string>& words,
                        errs::Err (*run)(Context&, genargs::ParsedArgs&)) {
  auto args = parseGenerateWords(ctx, words, "job_type", genargs::jstAlias);
  if (!args) return args.error();
  // Errors have returned by now, so a bad flag next to --help reports the error instead of the
  // help.
  if (args->help || args->jst.empty()) {
    cmd.PrintHelp(ctx.out);
    return nullptr;
  }
  telemetry::SetTag("job_type", args->jst);
  return run(ctx, *args);
}

bool stdinPiped(const Context& ctx) { return !ctx.stdinKind.charDevice; }

errs::Err ensurePromptParam(Context& ctx, json::Value& params) {
  // Both checks come before the read, so input that isn't needed stays unread for a later reader.
  if (params.contains("prompt") || !stdinPiped(ctx)) return nullptr;
  auto input = ReadStandardInput(ctx, fileutil::kMaxPromptInputBytes);
  if (!input) return fileutil::InputError("Failed to read prompt from stdin.", input.error());
  std::string prompt = text::TrimSpace(*input);
  // Input such as " \n" trims to nothing and leaves params without the key.
  if (!prompt.empty()) params.set("prompt", json::Value(std::move(prompt)));
  return nullptr;
}

void addGenerate(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "generate",
      .Aliases = {"gen"},
      .Short = "Create, cost, list, wait jobs",
      .Long = "Create jobs, estimate cost, inspect results, and list recent image, video, or text generations.",
      .Example = "  velmora generate create nano_banana_2 --prompt \"studio product photo\"\n"
                 "  velmora generate workflow reframe --video ./source.mp4 --aspect-ratio 9:16\n"
                 "  velmora generate cost nano_banana_2 --prompt \"studio product photo\"\n"
                 "  velmora generate wait <job_id>",
  }).Defer([&ctx](cli::Command& group) {
    addGenerateCreate(group, ctx);
    addGenerateCost(group, ctx);
    addGenerateWorkflow(group, ctx);
    addGenerateGet(group, ctx);
    addGenerateWait(group, ctx);
    addGenerateList(group, ctx);
  });
}

}  // namespace velmora::cmd
