/*
 * Builds the top of the command tree and names invocations for telemetry. The root is created with
 * its flags bound to the context, and the command families are attached through a deferred
 * callback that runs when children are first needed. The telemetry walk follows the arguments down
 * this tree without parsing flags or running an action.
 */
#include "internal/cmd/root.hpp"

#include "internal/cmd/account/account.hpp"
#include "internal/cmd/adforge/adforge.hpp"
#include "internal/cmd/auth/auth.hpp"
#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/compact_help.hpp"
#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/marketplace_cards/marketplace_cards.hpp"
#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/model/model.hpp"
#include "internal/cmd/preset/preset.hpp"
#include "internal/cmd/product_photoshoot/product_photoshoot.hpp"
#include "internal/cmd/project/project.hpp"
#include "internal/cmd/upload/upload.hpp"
#include "internal/cmd/version/version.hpp"
#include "internal/cmd/voices/voices.hpp"
#include "internal/cmd/website/website.hpp"
#include "internal/cmd/workflow/workflow.hpp"
#include "internal/cmd/workspace/workspace.hpp"

namespace velmora::cmd {

std::unique_ptr<cli::Command> NewRootCommand(Context& ctx) {
  auto root = std::make_unique<cli::Command>(cli::CommandSpec{
      .Use = "velmora",
      .Aliases = {"velmo", "vl"},
      .Short = "Command-line client for the Velmora AI API",
      .Long = "Run Velmora image, video, and Brandloom workflows from the terminal.",
      .Example = "  velmora auth login\n"
                 "  velmora model list --video\n"
                 "  velmora workflow list\n"
                 "  velmora generate create <model> --prompt \"cinematic product photo\" --image <upload_id>",
      .Run = [&ctx](cli::Command& self, const std::vector<std::string>&) -> errs::Err {
        // `--version` and `-v` set the first flag, `--v` the second, so both must be checked.
        if (self.Flags().Lookup("version")->BoolValue() || self.Flags().Lookup("v")->BoolValue()) {
          PrintVersion(ctx.out);
        } else {
          printCompactHelp(ctx);
        }
        return nullptr;
      },
  });
  // Persistent flags are also accepted after a subcommand, as in `velmora version --json`. They
  // write straight into ctx, where commands read them.
  root->PersistentFlags().BoolVar(&ctx.json, "json", false, "print raw JSON responses");
  root->PersistentFlags().BoolVar(&ctx.noColor, "no-color", false, "disable color output");
  root->Flags().BoolP("version", 'v', false, "print build info");
  // A separate long flag named "v" lets `--v` work beside the shorthand `-v`; it is hidden to keep
  // help to one entry.
  root->Flags().Bool("v", false, "print build info");
  root->Flags().MarkHidden("v");
  return root;
}

void RegisterCommands(cli::Command& root, Context& ctx) {
  // The callback keeps a reference to ctx and may run long after this function returns, so ctx
  // must live as long as root.
  root.DeferCommands([&ctx](cli::Command& top) {
    // In the order help lists them.
    addAuth(top, ctx);
    addBrandloom(top, ctx);
    addVersion(top, ctx);
    addWorkspace(top, ctx);
    addGenerate(top, ctx);
    addProject(top, ctx);
    addAccount(top, ctx);
    addModel(top, ctx);
    addWorkflow(top, ctx);
    addPreset(top, ctx);
    addWebsite(top, ctx);
    addMarketplaceCards(top, ctx);
    addProductPhotoshoot(top, ctx);
    // Under brandloom, so after it.
    addAdforge(top, ctx);
    addUpload(top, ctx);
    addVoices(top, ctx);
    addMirraID(top, ctx);
  });
}

std::string TelemetryCommandName(const cli::Command& root, const std::vector<std::string>& args) {
  const cli::Command* cur = &root;
  std::string path;
  for (const auto& word : args) {
    if (word == "--") break;
    // Nothing here knows which flags take a value, so the value is read as a word: `--type x
    // preset` stops at "x" and gives an empty path. A lone "-" is skipped as well.
    if (word.starts_with("-")) continue;
    const cli::Command* child = cur->Child(word);
    // The framework's own help and completion are not attached yet when the
    // path is taken; should they be, they still name no command of ours.
    if (!child || child->IsFrameworkCommand()) break;
    if (!path.empty()) path += ' ';
    // Adds the canonical name, not the typed word, so "ws set abc" gives "workspace set". User
    // arguments stay out of the result, since only names of matched commands are added.
    path += child->Name();
    cur = child;
  }
  return path;
}

}  // namespace velmora::cmd
