#pragma once
// Video analyses.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_video_analysis.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

class VideoAnalysisResource {
 public:
  explicit VideoAnalysisResource(Velmora* client) : c(client) {}

  // A null params pointer sends no query parameters.
  errs::Result<api::VideoAnalysisList> List(const http::Context& ctx, const api::ListVideoAnalysesParams* params,
                                            const std::vector<Option>& opts = {}) const;
  // Every analysis of every page through List; the client must outlive the pager.
  AutoPager<api::VideoAnalysis> ListAutoPaging(const http::Context& ctx, const api::ListVideoAnalysesParams* params,
                                               const std::vector<Option>& opts = {}) const;
  errs::Result<api::VideoAnalysis> Create(const http::Context& ctx, const api::CreateVideoAnalysisRequest& body,
                                          const std::vector<Option>& opts = {}) const;
  // videoAnalysisID must be a UUID; otherwise nothing is sent.
  errs::Result<api::VideoAnalysis> Get(const http::Context& ctx, std::string_view videoAnalysisID,
                                       const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
