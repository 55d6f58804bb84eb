/*
 * Sends the preset and animation action list requests through the client's raw API, with Do
 * turning the outcome into a typed result or an error. The auto-paging form builds no request
 * itself: its pager calls back into ListAnimationActions for a page.
 */
#include "sdk/presets.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::PresetListResponse> PresetsResource::List(const http::Context& ctx,
                                                            const api::ListPresetsParams* params,
                                                            const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::PresetListResponse>([&] { return c->Raw.ListPresets(ctx, params, editors); });
}

errs::Result<api::AnimationActionListResponse> PresetsResource::ListAnimationActions(
    const http::Context& ctx, const api::ListAnimationActionsParams* params, const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::AnimationActionListResponse>([&] { return c->Raw.ListAnimationActions(ctx, params, editors); });
}

AutoPager<api::AnimationAction> PresetsResource::ListAnimationActionsAutoPaging(
    const http::Context& ctx, const api::ListAnimationActionsParams* params, const std::vector<Option>& opts) const {
  using P = api::ListAnimationActionsParams;
  // opts is captured by value because the pager outlives this call; this is a bare pointer, so the
  // resource must live as long as the pager.
  return ItemsCursorPager<P, api::AnimationActionListResponse>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListAnimationActions(x, p, opts); });
}

}  // namespace velmora::sdk
