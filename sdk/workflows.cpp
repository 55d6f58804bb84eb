/*
 * Sends the workflow calls through the client's raw layer and hands back typed results. Each
 * method first turns the caller's options into request editors, then passes a lambda holding the
 * raw call to one of the Do helpers, which gives the reply its result type. The resource keeps no
 * state but the client pointer, which it does not own, so the client must outlive it.
 */
#include "sdk/workflows.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::WorkflowListResponse> WorkflowsResource::List(const http::Context& ctx,
                                                                const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::WorkflowListResponse>([&] { return c->Raw.ListWorkflows(ctx, editors); });
}

errs::Result<api::WorkflowPresetListResponse> WorkflowsResource::ListPresets(const http::Context& ctx,
                                                                             std::string_view productKey,
                                                                             const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::WorkflowPresetListResponse>([&] { return c->Raw.ListWorkflowPresets(ctx, productKey, editors); });
}

errs::Result<api::WorkflowPresetCostResponse> WorkflowsResource::GetPresetCost(const http::Context& ctx,
                                                                               std::string_view productKey,
                                                                               std::string_view presetID,
                                                                               const json::Value& params,
                                                                               const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The lambda gets the parsed identifier, not the caller's text, so an upper-case preset ID
  // reaches the path in lower case. A malformed one ends here without a request.
  return DoByID<api::WorkflowPresetCostResponse>(presetID, [&](const api::UUID& id) {
    api::WorkflowPresetCostRequest body;
    body.Params = params;
    return c->Raw.GetWorkflowPresetCost(ctx, productKey, id, body, editors);
  });
}

errs::Result<std::vector<api::UUID>> WorkflowsResource::CreateGeneration(const http::Context& ctx,
                                                                         std::string_view productKey,
                                                                         const api::WorkflowGenerationRequest& body,
                                                                         const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // A reply with no body comes back as an empty vector, not an error, while an entry that is no
  // UUID fails the whole call.
  return DoSlice<api::UUID>(
      [&] { return c->Raw.CreateWorkflowGeneration(ctx, productKey, nullptr, body, editors); });
}

}  // namespace velmora::sdk
