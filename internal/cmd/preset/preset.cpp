/*
 * Maps the spellings a user may type to four family names and registers the `preset` command with
 * its two subcommands. The listing and resolve code compare only against the mapped names, so a
 * new spelling needs just a table row.
 */
#include "internal/cmd/preset/preset.hpp"

#include <utility>

namespace velmora::cmd {

std::optional<std::string> presetFamily(std::string_view typed) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"brandloom-v2", "brandloom-v2"},
      {"brandloom_v2", "brandloom-v2"},
      {"mirra-v2", "mirra-v2"},
      {"mirra_v2", "mirra-v2"},
      {"mirra-2.0", "mirra-v2"},
      {"video-explainer", "video-explainer"},
      {"video_explainer", "video-explainer"},
      {"explainer-video", "video-explainer"},
      {"explainer", "video-explainer"},
      {"animation-action", "animation-action"},
      {"animation_action", "animation-action"},
      {"animation-actions", "animation-action"},
      {"animation_actions", "animation-action"},
      {"3d-animation", "animation-action"},
  };
  // Compares byte for byte: "mirra-2.0" gives "mirra-v2", while "Explainer" matches no row and
  // ends as nullopt.
  for (const auto& [name, family] : kNames) {
    if (name == typed) return std::string(family);
  }
  return std::nullopt;
}

void addPreset(cli::Command& root, Context& ctx) {
  // The callback passed to Defer captures ctx by reference, so ctx must outlive the command tree.
  root.AddCommand({
      .Use = "preset",
      .Aliases = {"presets"},
      .Short = "Browse and resolve generation presets",
      .Example = "  velmora preset list brandloom-v2 --type product_shots\n"
                 "  velmora preset list mirra-v2 --query exposure\n"
                 "  velmora preset list video-explainer\n"
                 "  velmora preset resolve video-explainer <preset_id>\n"
                 "  velmora preset list animation-action --query walk",
  }).Defer([&ctx](cli::Command& group) {
    addPresetList(group, ctx);
    addPresetResolve(group, ctx);
  });
}

}  // namespace velmora::cmd
