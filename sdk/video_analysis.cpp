/*
 * Implements the video analysis calls as thin layers over the client's raw calls. Each request
 * turns the caller's options into editors through the client, and Do or DoByID turns the raw
 * outcome into a typed result. Paging has no request code of its own: it goes back through List
 * for each page.
 */
#include "sdk/video_analysis.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::VideoAnalysisList> VideoAnalysisResource::List(const http::Context& ctx,
                                                                 const api::ListVideoAnalysesParams* params,
                                                                 const std::vector<Option>& opts) const {
  return Do<api::VideoAnalysisList>([&] { return c->Raw.ListVideoAnalyses(ctx, params, c->Editors(opts)); });
}

AutoPager<api::VideoAnalysis> VideoAnalysisResource::ListAutoPaging(const http::Context& ctx,
                                                                    const api::ListVideoAnalysesParams* params,
                                                                    const std::vector<Option>& opts) const {
  using P = api::ListVideoAnalysesParams;
  // Pages are fetched after this function has returned, so opts is captured by copy; a reference
  // could dangle, notably to the default argument. The captured this means the resource must stay
  // in place while the pager is in use.
  return ItemsCursorPager<P, api::VideoAnalysisList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return List(x, p, opts); });
}

errs::Result<api::VideoAnalysis> VideoAnalysisResource::Create(const http::Context& ctx,
                                                               const api::CreateVideoAnalysisRequest& body,
                                                               const std::vector<Option>& opts) const {
  return Do<api::VideoAnalysis>([&] { return c->Raw.CreateVideoAnalysis(ctx, body, c->Editors(opts)); });
}

errs::Result<api::VideoAnalysis> VideoAnalysisResource::Get(const http::Context& ctx, std::string_view videoAnalysisID,
                                                            const std::vector<Option>& opts) const {
  // The lambda receives the parsed UUID, so the raw call never sees the caller's unparsed string.
  return DoByID<api::VideoAnalysis>(
      videoAnalysisID, [&](const api::UUID& id) { return c->Raw.GetVideoAnalysis(ctx, id, c->Editors(opts)); });
}

}  // namespace velmora::sdk
