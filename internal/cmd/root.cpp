#include "internal/cmd/root.hpp"

#include "internal/cmd/argrules.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/compact_help.hpp"
#include "internal/cmd/families.hpp"

namespace velmora::cmd {

#define VELMORA_DECLARE_FAMILY(name) void Register##name(cli::Command& root, Context& ctx);
VELMORA_COMMAND_FAMILIES(VELMORA_DECLARE_FAMILY)
#undef VELMORA_DECLARE_FAMILY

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
        if (self.Flags().Lookup("version")->BoolValue() || self.Flags().Lookup("v")->BoolValue()) {
          PrintVersion(ctx.out);
        } else {
          printCompactHelp(ctx);
        }
        return nullptr;
      },
  });
  root->PersistentFlags().BoolVar(&Globals().json, "json", false, "print raw JSON responses");
  root->PersistentFlags().BoolVar(&Globals().noColor, "no-color", false, "disable color output");
  root->Flags().BoolP("version", 'v', false, "print build info");
  root->Flags().Bool("v", false, "print build info");
  root->Flags().MarkHidden("v");
  return root;
}

void RegisterCommands(cli::Command& root, Context& ctx) {
#define VELMORA_REGISTER_FAMILY(name) Register##name(root, ctx);
  VELMORA_COMMAND_FAMILIES(VELMORA_REGISTER_FAMILY)
#undef VELMORA_REGISTER_FAMILY
  AttachArgRules(root);
}

cli::Command* findCommandChild(const cli::Command& parent, std::string_view word) {
  for (const auto& ch : parent.Commands()) {
    if (ch->HasNameOrAlias(word)) return ch.get();
  }
  return nullptr;
}

std::string TelemetryCommandName(const cli::Command& root, const std::vector<std::string>& args) {
  const cli::Command* cur = &root;
  std::string path;
  for (const auto& word : args) {
    if (word == "--") break;
    if (word.starts_with("-")) continue;
    const cli::Command* child = findCommandChild(*cur, word);
    // The framework's own help and completion are not attached yet when the
    // path is taken; should they be, they still name no command of ours.
    if (!child || child->IsFrameworkCommand()) break;
    if (!path.empty()) path += ' ';
    path += child->Name();
    cur = child;
  }
  return path;
}

}  // namespace velmora::cmd
