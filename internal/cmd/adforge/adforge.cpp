#include "internal/cmd/adforge/adforge.hpp"

namespace velmora::cmd {

void addAdforgeGenerate(cli::Command& group, Context& ctx);

void addAdforge(cli::Command& root, Context& ctx) {
  // The brandloom family registers the group when it is built in; until
  // then Adforge brings a bare one of its own.
  cli::Command* brandloom = root.Child("brandloom");
  if (!brandloom) {
    brandloom = &root.AddCommand({
        .Use = "brandloom",
        .Aliases = {"marketing", "bl"},
        .Short = "Brandloom assets",
    });
  }
  auto& group = brandloom->AddCommand({
      .Use = "adforge",
      .Aliases = {"afgz", "ads"},
      .Short = "Adforge \xe2\x80\x94 branded image generation",
      .Example = "  velmora brandloom adforge generate --prompt \"hero shot\" --format-id <uuid> --brand-kit-id <uuid>",
  });
  addAdforgeGenerate(group, ctx);
}

}  // namespace velmora::cmd
