#pragma once
// `preset` (alias `presets`): the service's ready-made parameter choices of
// four families, and the resolution of a video-explainer preset into the
// media input that carries its style.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {

// "brandloom-v2", "mirra-v2", "video-explainer" or "animation-action" for a
// name the user may type (exact case); none for anything else.
std::optional<std::string> presetFamily(std::string_view typed);

struct PresetListOptions {
  std::string Family;  // as typed
  std::string Type;
  std::string Query;
  std::string Group;
  std::string Category;
  std::int64_t Limit = 20;
  std::string After;
  std::set<std::string> Given;  // the flags set on the command line, whatever their value
};

errs::Err runPresetList(Context& ctx, const PresetListOptions& opts);
errs::Err runBrandloomV2PresetList(Context& ctx, const PresetListOptions& opts);
errs::Err runMirraV2PresetList(Context& ctx, const PresetListOptions& opts);
errs::Err runVideoExplainerPresetList(Context& ctx);
errs::Err runAnimationActionPresetList(Context& ctx, const PresetListOptions& opts);

// ---------------------------------------------------------------------------
// Animation actions: the whole catalogue, filtered and paged here.

struct AnimationAction {
  std::int64_t ID = 0;
  std::string Name;
  std::string Group;
  std::string Category;
  std::string PreviewURL;

  errs::Err decode(json::DecodeContext& c, const json::Value& v);
  void encode(json::Writer& w) const;
};

// One page of the listing: with --json its items (null when there are
// none), the counts and the values to filter by.
struct AnimationActionList {
  std::vector<AnimationAction> Items;
  std::int64_t TotalMatched = 0;
  bool HasMore = false;
  std::string NextPageToken;  // left out when empty
  std::vector<std::string> Groups;
  std::vector<std::string> Categories;
};

struct AnimationActionQuery {
  std::string Query, Group, Category;
  std::int64_t Limit = 20;
  std::int64_t Offset = 0;
};

// The offset of --after: blank is 0, else a decimal integer of 0 or more.
errs::Result<std::int64_t> parseAnimationActionsOffset(std::string_view after);
AnimationActionList buildAnimationActionList(const std::vector<AnimationAction>& all, const AnimationActionQuery& q);

// Lower-cased words of letters and digits, joined by one space.
std::string normalizeAnimationActionText(std::string_view s);

void addPreset(cli::Command& root, Context& ctx);
void addPresetList(cli::Command& group, Context& ctx);
void addPresetResolve(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
