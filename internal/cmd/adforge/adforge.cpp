#include "internal/cmd/adforge/adforge.hpp"

namespace velmora::cmd {

void addAdforgeGenerate(cli::Command& group, Context& ctx);

void addAdforge(cli::Command& root, Context& ctx) {
  // The brandloom family is registered before this one; deferring keeps
  // adforge after brandloom's own subcommands.
  root.Child("brandloom")->Defer([&ctx](cli::Command& brandloom) {
    brandloom.AddCommand({
        .Use = "adforge",
        .Aliases = {"afgz", "ads"},
        .Short = "Adforge \xe2\x80\x94 branded image generation",
        .Example = "  velmora brandloom adforge generate --prompt \"hero shot\" --format-id <uuid> --brand-kit-id <uuid>",
    }).Defer([&ctx](cli::Command& group) { addAdforgeGenerate(group, ctx); });
  });
}

}  // namespace velmora::cmd
