#pragma once
// Workflow products: their presets, what a preset costs, and starting a
// generation. Product keys are free text and go into the path as given.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "sdk/api/generated/models_workflows.hpp"
#include "sdk/api/uuid.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

class Velmora;

class WorkflowsResource {
 public:
  explicit WorkflowsResource(Velmora* client) : c(client) {}

  errs::Result<api::WorkflowListResponse> List(const http::Context& ctx, const std::vector<Option>& opts = {}) const;
  errs::Result<api::WorkflowPresetListResponse> ListPresets(const http::Context& ctx, std::string_view productKey,
                                                            const std::vector<Option>& opts = {}) const;
  // params is a JSON object sent as the body's "params" (left out when it has
  // no keys). presetID must be a UUID; otherwise nothing is sent.
  errs::Result<api::WorkflowPresetCostResponse> GetPresetCost(const http::Context& ctx, std::string_view productKey,
                                                              std::string_view presetID, const json::Value& params,
                                                              const std::vector<Option>& opts = {}) const;
  // The identifiers of the jobs the service started, in its order. Sends no
  // idempotency key of its own.
  errs::Result<std::vector<api::UUID>> CreateGeneration(const http::Context& ctx, std::string_view productKey,
                                                        const api::WorkflowGenerationRequest& body,
                                                        const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
