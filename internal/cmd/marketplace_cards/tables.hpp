/*
 * Holds compile-time tables of asset type names and resolves a scope name to its ordered list. A
 * scope entry refers to one of the arrays in tables_detail through a span, so a lookup copies no
 * names and its result stays valid for the whole program.
 */
#pragma once
// The asset types of marketplace cards and the scopes that group them.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::cmd {

// The size must equal the number of names: a larger one would add empty entries, and Contains
// would then accept "". The order differs from the scopes, which put lifestyle before detail_shot.
inline constexpr std::array<std::string_view, 13> marketplaceCardsAssetTypes{
    "main_image",        "infographic",       "multi_angle",    "detail_shot",       "lifestyle",
    "whats_in_box",      "aplus_hero_banner", "aplus_pain_points", "aplus_features", "aplus_ingredients",
    "aplus_efficacy",    "aplus_how_to_use",  "aplus_endorsement",
};

struct MarketplaceCardsScope {
  std::string_view name;
  std::span<const std::string_view> assetTypes;  // in order
};

namespace tables_detail {
inline constexpr std::array<std::string_view, 1> scopeMain{"main_image"};
inline constexpr std::array<std::string_view, 6> scopeProductImages{
    "main_image", "infographic", "multi_angle", "lifestyle", "detail_shot", "whats_in_box"};
inline constexpr std::array<std::string_view, 8> scopeAplus{
    "main_image",        "aplus_hero_banner", "aplus_pain_points", "aplus_features",
    "aplus_ingredients", "aplus_efficacy",    "aplus_how_to_use",  "aplus_endorsement"};
inline constexpr std::array<std::string_view, 13> scopeFullSet{
    "main_image",        "infographic",       "multi_angle",    "lifestyle",         "detail_shot",
    "whats_in_box",      "aplus_hero_banner", "aplus_pain_points", "aplus_features", "aplus_ingredients",
    "aplus_efficacy",    "aplus_how_to_use",  "aplus_endorsement"};
}  // namespace tables_detail

inline constexpr std::array<MarketplaceCardsScope, 4> marketplaceCardsScopes{{
    {"main", tables_detail::scopeMain},
    {"product-images", tables_detail::scopeProductImages},
    {"aplus", tables_detail::scopeAplus},
    {"full-set", tables_detail::scopeFullSet},
}};

// Matches whole names, case included.
template <std::size_t N>
constexpr bool Contains(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// An unknown or empty scope gives nullopt; the caller has to supply the default.
constexpr std::optional<std::span<const std::string_view>> MarketplaceCardsScopeAssetTypes(std::string_view scope) {
  for (const auto& s : marketplaceCardsScopes) {
    if (s.name == scope) return s.assetTypes;
  }
  return std::nullopt;
}

}  // namespace velmora::cmd
