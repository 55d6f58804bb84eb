/*
 * Sends the realtime chain and custom-style requests, one generated operation per method. A method
 * wraps its operation in a closure, and Do, DoByID or DoVoidByID runs it and turns the reply into
 * a result or an error. No state is kept here beyond the client pointer, which must stay valid for
 * as long as these methods are called.
 */
#include "sdk/realtime.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::RealtimeChainEditResponse> RealtimeResource::EditChain(const http::Context& ctx,
                                                                         const api::RealtimeChainEditRequest& body,
                                                                         const std::vector<Option>& opts) const {
  // The closure may capture by reference because Send runs it before Do returns, while the
  // arguments are still alive.
  return Do<api::RealtimeChainEditResponse>([&] { return c->Raw.EditRealtimeChain(ctx, body, c->Editors(opts)); });
}

errs::Result<api::RealtimeChainCostEstimate> RealtimeResource::EstimateChainCost(
    const http::Context& ctx, const api::RealtimeChainCostRequest& body, const std::vector<Option>& opts) const {
  return Do<api::RealtimeChainCostEstimate>(
      [&] { return c->Raw.EstimateRealtimeChainCost(ctx, body, c->Editors(opts)); });
}

errs::Result<api::RealtimeChainFinalizeResponse> RealtimeResource::FinalizeChain(
    const http::Context& ctx, const api::RealtimeChainFinalizeRequest& body, const std::vector<Option>& opts) const {
  return Do<api::RealtimeChainFinalizeResponse>(
      [&] { return c->Raw.FinalizeRealtimeChain(ctx, body, c->Editors(opts)); });
}

errs::Result<api::RealtimeCustomStyleList> RealtimeResource::ListCustomStyles(
    const http::Context& ctx, const api::ListRealtimeCustomStylesParams* params,
    const std::vector<Option>& opts) const {
  return Do<api::RealtimeCustomStyleList>(
      [&] { return c->Raw.ListRealtimeCustomStyles(ctx, params, c->Editors(opts)); });
}

errs::Result<api::RealtimeCustomStyle> RealtimeResource::CreateCustomStyle(
    const http::Context& ctx, const api::RealtimeCustomStyleCreateRequest& body,
    const std::vector<Option>& opts) const {
  return Do<api::RealtimeCustomStyle>([&] { return c->Raw.CreateRealtimeCustomStyle(ctx, body, c->Editors(opts)); });
}

errs::Result<api::RealtimeCustomStyle> RealtimeResource::UpdateCustomStyle(
    const http::Context& ctx, std::string_view styleID, const api::RealtimeCustomStyleUpdateRequest& body,
    const std::vector<Option>& opts) const {
  // DoByID parses styleID first and passes on the parsed UUID, so the path is built from that and
  // not from the caller's text. For a bad id the closure does not run, and the options are not
  // turned into editors either.
  return DoByID<api::RealtimeCustomStyle>(
      styleID, [&](const api::UUID& id) { return c->Raw.UpdateRealtimeCustomStyle(ctx, id, body, c->Editors(opts)); });
}

errs::Err RealtimeResource::DeleteCustomStyle(const http::Context& ctx, std::string_view styleID,
                                              const std::vector<Option>& opts) const {
  // With no result type to decode into, success is simply a null Err.
  return DoVoidByID(styleID,
                    [&](const api::UUID& id) { return c->Raw.DeleteRealtimeCustomStyle(ctx, id, c->Editors(opts)); });
}

}  // namespace velmora::sdk
