/*
 * Turns the words and flags of `preset list` into one call to a family's own listing. The command
 * callback records in shared options which flags were typed; runPresetList then resolves the
 * family name, refuses flags that family doesn't take and hands over to its runner. The refusals
 * read that record, so it has to be filled before runPresetList is called.
 */
#include <memory>

#include "internal/cmd/preset/preset.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

// The first of names that was given fails the listing of its family.
errs::Err rejectFlags(const PresetListOptions& opts, std::initializer_list<const char*> names) {
  // The order of names decides which flag is reported: with both --category and --after given,
  // --category is named because it is listed earlier.
  for (const char* name : names) {
    if (opts.Given.count(name)) {
      return errs::New(errs::KindUserInput,
                       "--" + std::string(name) + " is supported only for animation-action presets");
    }
  }
  return nullptr;
}

}  // namespace

errs::Err runPresetList(Context& ctx, const PresetListOptions& opts) {
  auto family = presetFamily(opts.Family);
  if (!family) {
    return errs::New(errs::KindUserInput,
                     "Unknown preset type " + text::Quote(opts.Family) +
                         ". Available: brandloom-v2, mirra-v2, video-explainer, animation-action.");
  }
  // Tested ahead of the per-family lists, so `explainer --query x --type y` reports --type. Given
  // is consulted rather than Type, which makes `--type ""` a refusal too.
  if (*family != "brandloom-v2" && opts.Given.count("type")) {
    return errs::New(errs::KindUserInput, "--type is supported only for brandloom-v2 presets");
  }
  if (*family == "brandloom-v2" || *family == "mirra-v2") {
    if (auto err = rejectFlags(opts, {"group", "category", "limit", "after"})) return err;
    return *family == "brandloom-v2" ? runBrandloomV2PresetList(ctx, opts) : runMirraV2PresetList(ctx, opts);
  }
  if (*family == "video-explainer") {
    // Unlike the branch above, this one also refuses --query: the runner receives no options, so
    // the search would be dropped silently.
    if (auto err = rejectFlags(opts, {"query", "group", "category", "limit", "after"})) return err;
    return runVideoExplainerPresetList(ctx);
  }
  return runAnimationActionPresetList(ctx, opts);
}

void addPresetList(cli::Command& group, Context& ctx) {
  // The flags registered below hold addresses inside this struct, so the callback's shared copy
  // keeps it alive after this function returns.
  auto opts = std::make_shared<PresetListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list <type>",
      .Short = "List presets by type",
      .Long = "List server-managed presets. Types: brandloom-v2, mirra-v2, video-explainer, animation-action.",
      .Example = "  velmora preset list brandloom-v2 --type product_shots --json\n"
                 "  velmora preset list mirra-v2 --json\n"
                 "  velmora preset list video-explainer --json\n"
                 "  velmora preset list animation-action --query backflip\n"
                 "  velmora preset list animation-action --group Fighting --category Punching --limit 50 --json",
      .Args = cli::MaximumNArgs(1),
      .Run = [&ctx, opts](cli::Command& cmd, const std::vector<std::string>& args) -> errs::Err {
        if (args.empty()) {
          cmd.PrintHelp(ctx.out);
          return nullptr;
        }
        opts->Family = args[0];
        // The same options serve each run of this command, and insert only adds; without clearing,
        // flags of an earlier run would still count as given.
        opts->Given.clear();
        for (const char* name : {"type", "query", "group", "category", "limit", "after"}) {
          if (cmd.Changed(name)) opts->Given.insert(name);
        }
        return runPresetList(ctx, *opts);
      },
  });
  cmd.Flags().StringVar(&opts->Type, "type", "", "filter Brandloom V2 generation type");
  cmd.Flags().StringVar(&opts->Query, "query", "", "search preset name, category, or id");
  cmd.Flags().StringVar(&opts->Group, "group", "", "filter animation actions by group");
  cmd.Flags().StringVar(&opts->Category, "category", "", "filter animation actions by category");
  cmd.Flags().IntVar(&opts->Limit, "limit", 20, "maximum animation action results (1-100)");
  cmd.Flags().StringVar(&opts->After, "after", "", "animation action pagination token");
}

}  // namespace velmora::cmd
