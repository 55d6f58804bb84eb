/*
 * Checks the lookup tables of three commands, partly at compile time and partly at run time. The
 * scope lists are written out separately, so the test ties them together.
 */
#include "internal/cmd/marketplace_cards/tables.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "internal/cmd/mirra_id/statuses.hpp"
#include "internal/cmd/product_photoshoot/modes.hpp"

namespace velmora::cmd {
namespace {

TEST(StartupTables, Contents) {
  // A name missing here stops the build instead of failing a test.
  static_assert(Contains(mirraTerminalStatuses, "showcase_completed"));
  static_assert(Contains(productPhotoshootModes, "restyle"));
  static_assert(Contains(marketplaceCardsAssetTypes, "aplus_endorsement"));

  auto full = MarketplaceCardsScopeAssetTypes("full-set");
  auto product = MarketplaceCardsScopeAssetTypes("product-images");
  auto aplus = MarketplaceCardsScopeAssetTypes("aplus");
  ASSERT_TRUE(full && product && aplus);
  // full-set is the product images, then the A+ types after main_image.
  std::vector<std::string_view> joined(product->begin(), product->end());
  // Skipping the first A+ entry avoids a second main_image: 6 product images plus 7 A+ types make
  // 13.
  joined.insert(joined.end(), aplus->begin() + 1, aplus->end());
  EXPECT_EQ(std::vector<std::string_view>(full->begin(), full->end()), joined);
  EXPECT_EQ(MarketplaceCardsScopeAssetTypes("main")->size(), 1u);
  EXPECT_FALSE(MarketplaceCardsScopeAssetTypes("").has_value());
  for (auto t : *full) EXPECT_TRUE(Contains(marketplaceCardsAssetTypes, t)) << t;
  // A set drops duplicates, so a repeated name would lower the count below 13.
  std::set<std::string_view> distinct(marketplaceCardsAssetTypes.begin(), marketplaceCardsAssetTypes.end());
  EXPECT_EQ(distinct.size(), 13u);
  std::set<std::string_view> modes(productPhotoshootModes.begin(), productPhotoshootModes.end());
  EXPECT_EQ(modes.size(), 10u);
}

}  // namespace
}  // namespace velmora::cmd
