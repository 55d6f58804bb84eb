#pragma once
// Realtime generation: editing, costing and finalising a chain, and the
// custom styles.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_realtime_editing.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

class Velmora;

// The chain's identifier travels inside the bodies and is not examined here.
class RealtimeResource {
 public:
  explicit RealtimeResource(Velmora* client) : c(client) {}

  errs::Result<api::RealtimeChainEditResponse> EditChain(const http::Context& ctx,
                                                         const api::RealtimeChainEditRequest& body,
                                                         const std::vector<Option>& opts = {}) const;
  errs::Result<api::RealtimeChainCostEstimate> EstimateChainCost(const http::Context& ctx,
                                                                 const api::RealtimeChainCostRequest& body,
                                                                 const std::vector<Option>& opts = {}) const;
  errs::Result<api::RealtimeChainFinalizeResponse> FinalizeChain(const http::Context& ctx,
                                                                 const api::RealtimeChainFinalizeRequest& body,
                                                                 const std::vector<Option>& opts = {}) const;
  // A null params pointer sends no query parameters; the number cursor
  // "next_cursor" of the reply is handed back as it came.
  errs::Result<api::RealtimeCustomStyleList> ListCustomStyles(const http::Context& ctx,
                                                              const api::ListRealtimeCustomStylesParams* params,
                                                              const std::vector<Option>& opts = {}) const;
  errs::Result<api::RealtimeCustomStyle> CreateCustomStyle(const http::Context& ctx,
                                                           const api::RealtimeCustomStyleCreateRequest& body,
                                                           const std::vector<Option>& opts = {}) const;
  // styleID must be a UUID; otherwise nothing is sent.
  errs::Result<api::RealtimeCustomStyle> UpdateCustomStyle(const http::Context& ctx, std::string_view styleID,
                                                           const api::RealtimeCustomStyleUpdateRequest& body,
                                                           const std::vector<Option>& opts = {}) const;
  // Any 2xx reply is success; its body is not decoded.
  errs::Err DeleteCustomStyle(const http::Context& ctx, std::string_view styleID,
                              const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
