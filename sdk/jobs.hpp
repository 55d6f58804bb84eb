#pragma once
// Jobs (the runs behind generations), their cost estimates and the catalogue
// of job types.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_job_types_and_jobs.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/generation.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

struct Job : api::Job {
  Job() = default;
  explicit Job(api::Job j) : api::Job(std::move(j)) {}
  // {"id": the job's id, "type": kind}.
  std::map<std::string, std::string> JobRef(std::string kind) const;
};

class JobsResource {
 public:
  explicit JobsResource(Velmora* client) : c(client) {}

  // POST /developer/v2alpha/jobs/<job type>/cost with the generation body
  // less its folder.
  errs::Result<api::CostEstimate> EstimateCost(const http::Context& ctx, GenerationInput in,
                                               const std::vector<Option>& opts = {}) const;
  // jobID must be a UUID; otherwise nothing is sent.
  errs::Result<Job> Get(const http::Context& ctx, std::string_view jobID, const std::vector<Option>& opts = {}) const;
  // A null params pointer sends no query parameters.
  errs::Result<api::JobsResponse> List(const http::Context& ctx, const api::ListJobsParams* params,
                                       const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::JobsResponse>> List(const http::Context& ctx, ItemSink<api::Job>& items,
                                                  const api::ListJobsParams* params,
                                                  const std::vector<Option>& opts = {}) const;
  // Every job of the listing, page by page; sends nothing until Next. The
  // pager must not outlive the client.
  AutoPager<Job> ListAutoPaging(const http::Context& ctx, const api::ListJobsParams* params,
                                const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

class JobTypesResource {
 public:
  explicit JobTypesResource(Velmora* client) : c(client) {}

  // A null params pointer sends no query parameters.
  errs::Result<api::ModelListResponse> List(const http::Context& ctx, const api::ListJobSetTypesParams* params,
                                            const std::vector<Option>& opts = {}) const;
  // The job type goes into the path as given (escaped, not checked).
  errs::Result<api::Model> Get(const http::Context& ctx, std::string_view jobType,
                               const std::vector<Option>& opts = {}) const;
  // Follows "next_cursor"; the pager must not outlive the client.
  AutoPager<api::Model> ListAutoPaging(const http::Context& ctx, const api::ListJobSetTypesParams* params,
                                       const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
