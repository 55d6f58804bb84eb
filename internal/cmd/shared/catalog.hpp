#pragma once
// The job-type catalogue: the service's record of every model, app and
// workflow (job type, media type, parameter schema, cross-field rules), read
// through the REST client the SDK client carries. Shared by `generate`,
// `model` and `workflow`.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "internal/schema/schema.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

// The client's view of one model.
struct Model {
  std::string JobType;
  std::string DisplayName;
  std::string Type;  // media type: "image", "video", "audio", "text", "3d", ...
  json::RawMessage Params;      // the older parameter schema
  json::RawMessage JSONSchema;  // the parameter schema
  std::optional<std::vector<schema::ContractRule>> Rules;  // absent when the record carried none

  // JSONSchema, unless it is empty or exactly "null"; then Params.
  const std::string& schema() const;
};

// One record of the catalogue as the service sends it.
struct JobTypeCatalogItem {
  std::string JobType;        // "job_type"
  std::string LegacyJobType;  // "job_set_type": the older name
  std::string DisplayName;
  std::string Type;
  std::string Label;  // "model", "app", "chain", ...
  json::RawMessage Params;
  json::RawMessage JSONSchema;
  json::RawMessage CostSchema;
  std::optional<std::vector<schema::ContractRule>> Rules;

  // JobType, else LegacyJobType.
  std::string normalizedJobType() const;
  // The api error "Model response is missing job_type." when both are empty.
  errs::Result<Model> model() const;

  errs::Err decode(json::DecodeContext& c, json::View v);
  errs::Err read(json::Reader& r, const json::FieldHook* hook = nullptr);
};

// What model() and normalizedJobType read, from a record's text in place: a
// text member (apart from letter case) or "" (the record was checked, so a
// member is a text, null or absent).
std::string_view catalogText(json::View record, std::string_view key);
std::string_view catalogJobType(json::View record);
// The api error of a model without a job type.
errs::Err modelMissingJobType();

// A catalogue reply: 401 is the shared session error, a status below 400
// decodes a non-empty body into the destination (unknown keys ignored), any
// other status maps like a gateway reply.
errs::Err decodeJobTypeResponse(const http::Response& resp,
                                const std::function<errs::Err(json::DecodeContext&, json::View)>& decode);
template <class T>
errs::Err decodeJobTypeResponse(const http::Response& resp, T& dest) {
  return decodeJobTypeResponse(resp,
                               [&dest](json::DecodeContext& c, json::View v) { return json::Decode(c, v, dest); });
}
// Its parts: the error of a reply's status (or broken body), and the error
// a body that does not decode gives.
errs::Err checkJobTypeResponse(const http::Response& resp);
errs::Err jobTypeDecodeError(errs::Err err);

// One job type; 404 is the user-input error "No model with job_type %q.".
errs::Result<JobTypeCatalogItem> getJobTypeWithClient(const http::Context& ctx, const sdk::Velmora& client,
                                                      std::string_view jobType);
errs::Result<Model> loadModelWithClient(const http::Context& ctx, const sdk::Velmora& client,
                                        std::string_view jobType);

}  // namespace velmora::cmd
