/*
 * Registers the marketplace-cards command group with its aliases and help text, and leaves adding
 * the create subcommand to a deferred callback.
 */
#include "internal/cmd/marketplace_cards/marketplace_cards.hpp"

namespace velmora::cmd {

// The deferred callback holds ctx by reference, so ctx must outlive it.
void addMarketplaceCards(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "marketplace-cards",
      .Aliases = {"marketplace-card", "cards"},
      .Short = "Marketplace product cards via backend prompt enhancement",
      .Long = "Create marketplace main images, secondary product images, and A+ style modules. Backend keeps "
              "marketplace references and prompt templates private, then returns nano_banana_2 prompts for job "
              "creation.",
      .Example = "  vl marketplace-cards create --scope product-images --prompt \"sparkling lemonade can\" --image can.png",
  }).Defer([&ctx](cli::Command& group) {
    addMarketplaceCardsCreate(group, ctx);
  });
}

}  // namespace velmora::cmd
