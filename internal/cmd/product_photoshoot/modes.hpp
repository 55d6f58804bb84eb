/*
 * Holds the values --mode accepts. The create command checks against this array and lists it, in
 * this order, when a mode is unknown.
 */
#pragma once
// The photoshoot modes the service offers.
#include <array>
#include <string_view>

namespace velmora::cmd {

inline constexpr std::array<std::string_view, 10> productPhotoshootModes{
    "product_shot",         "lifestyle_scene",    "closeup_product_with_person",
    "moodboard_pin",        "hero_banner",        "social_carousel",
    "ad_creative_pack",     "virtual_model_tryout", "conceptual_product",
    "restyle",
};

}  // namespace velmora::cmd
