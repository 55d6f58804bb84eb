#pragma once
// Style presets and the animation actions that can be applied to a character.
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_presets_and_animation_actions.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

class PresetsResource {
 public:
  explicit PresetsResource(Velmora* client) : c(client) {}

  // A null params pointer sends no query parameters (in both lists).
  errs::Result<api::PresetListResponse> List(const http::Context& ctx, const api::ListPresetsParams* params,
                                             const std::vector<Option>& opts = {}) const;
  errs::Result<api::AnimationActionListResponse> ListAnimationActions(const http::Context& ctx,
                                                                      const api::ListAnimationActionsParams* params,
                                                                      const std::vector<Option>& opts = {}) const;
  // Every animation action, page by page; the pager must not outlive the client.
  AutoPager<api::AnimationAction> ListAnimationActionsAutoPaging(const http::Context& ctx,
                                                                 const api::ListAnimationActionsParams* params,
                                                                 const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
