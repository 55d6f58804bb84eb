#pragma once
// Read-only lookup tables of the command families. They are constant data,
// ready before main runs and never built at start-up, so no command can see
// them half-made.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::cmd {

struct MIMEEntry {
  std::string_view ext;  // lower-case, with its leading dot
  std::string_view mime;
};

// Documents that `upload create` sends as files, by extension.
inline constexpr std::array<MIMEEntry, 14> documentMIMETypes{{
    {".csv", "text/csv"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".json", "application/json"},
    {".md", "text/markdown"},
    {".pdf", "application/pdf"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".txt", "text/plain"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "application/xml"},
    {".yaml", "text/plain"},
    {".yml", "text/plain"},
    {".zip", "application/zip"},
}};

// The MIME type of a lower-cased extension (".pdf"), if it is a document.
constexpr std::optional<std::string_view> DocumentMIMEType(std::string_view lowerExt) {
  for (const auto& e : documentMIMETypes) {
    if (e.ext == lowerExt) return e.mime;
  }
  return std::nullopt;
}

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

inline constexpr std::array<std::string_view, 10> productPhotoshootModes{
    "product_shot",         "lifestyle_scene",    "closeup_product_with_person",
    "moodboard_pin",        "hero_banner",        "social_carousel",
    "ad_creative_pack",     "virtual_model_tryout", "conceptual_product",
    "restyle",
};

// Job statuses that end a wait on a developer-API job.
inline constexpr std::array<std::string_view, 5> developerTerminalStatuses{"completed", "failed", "nsfw", "canceled",
                                                                           "ip_detected"};
// Training statuses that end a wait on an identity reference.
inline constexpr std::array<std::string_view, 3> mirraTerminalStatuses{"completed", "showcase_completed", "failed"};

template <std::size_t N>
constexpr bool Contains(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

constexpr std::optional<std::span<const std::string_view>> MarketplaceCardsScopeAssetTypes(std::string_view scope) {
  for (const auto& s : marketplaceCardsScopes) {
    if (s.name == scope) return s.assetTypes;
  }
  return std::nullopt;
}

}  // namespace velmora::cmd
