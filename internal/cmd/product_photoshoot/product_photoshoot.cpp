/*
 * Registers the product-photoshoot group under the root and leaves adding its create subcommand to
 * a deferred callback. The callback keeps a reference to ctx, which must outlive the command tree.
 */
#include "internal/cmd/product_photoshoot/product_photoshoot.hpp"

namespace velmora::cmd {

void addProductPhotoshoot(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "product-photoshoot",
      .Short = "Brand-quality image generation via mode-specific prompt enhancement",
      .Long = "Submit a high-level intent and a mode; backend assembles a structured prompt and generates images.",
      .Example = "  velmora product-photoshoot create --mode lifestyle_scene --prompt \"bottle for IG\" --image "
                 "bottle.jpg --count 3",
  }).Defer([&ctx](cli::Command& group) {
    addProductPhotoshootCreate(group, ctx);
  });
}

}  // namespace velmora::cmd
