/*
 * Implements the job calls and the job type catalogue on top of the client's raw API. Single
 * requests turn the options into editors and pass a callback to a shared helper, which decodes the
 * reply. The auto-paging variants build on the plain List methods: they give ListPager one
 * function to fetch a page, one to take its items and one to move the cursor on.
 */
#include "sdk/jobs.hpp"

#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

std::map<std::string, std::string> Job::JobRef(std::string kind) const { return SourceRef(Id, std::move(kind)); }

errs::Result<api::CostEstimate> JobsResource::EstimateCost(const http::Context& ctx, GenerationInput in,
                                                           const std::vector<Option>& opts) const {
  // An empty folder id is left out of the body. The input was taken by value, so the caller's own
  // copy keeps its folder and can still be passed to Create.
  in.FolderID.clear();
  auto editors = c->Editors(opts);
  return detail::GenerationCall<api::CostEstimate>(in, [&](std::string body) {
    return c->Raw.EstimateJobCostWithBody(ctx, in.JobType, "application/json", api::Body(std::move(body)), editors);
  });
}

errs::Result<Job> JobsResource::Get(const http::Context& ctx, std::string_view jobID,
                                    const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The callback receives the parsed UUID, not the caller's text, so differently written forms of
  // one id lead to the same path.
  return DoByID<Job>(jobID, [&](const api::UUID& id) { return c->Raw.GetJob(ctx, id, editors); });
}

errs::Result<api::JobsResponse> JobsResource::List(const http::Context& ctx, const api::ListJobsParams* params,
                                                   const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::JobsResponse>([&] { return c->Raw.ListJobs(ctx, params, editors); });
}

errs::Result<ListReply<api::JobsResponse>> JobsResource::List(const http::Context& ctx, ItemSink<api::Job>& items,
                                                              const api::ListJobsParams* params,
                                                              const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The request uses the editors handed in as e; the list built above reaches it only by way of
  // DoList.
  return DoList<api::JobsResponse>([&](const api::Editors& e) { return c->Raw.ListJobs(ctx, params, e); }, editors,
                                   "items", items);
}

AutoPager<Job> JobsResource::ListAutoPaging(const http::Context& ctx, const api::ListJobsParams* params,
                                            const std::vector<Option>& opts) const {
  using P = api::ListJobsParams;
  using R = api::JobsResponse;
  // The fetch function runs after this method has returned, so it copies opts instead of referring
  // to them. It also keeps the pointer to this resource, which must therefore stay in place while
  // the pager is used. Each page goes through List and so gets freshly built editors.
  return ListPager<Job, P, R>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return List(x, p, opts); },
      [](const R& r) {
        std::vector<Job> jobs;
        // A reply without items counts as an empty page. Each record is wrapped in Job, which adds
        // JobRef to the plain API type.
        for (const auto& j : r.Items.value_or(std::vector<api::Job>{})) jobs.emplace_back(j);
        return jobs;
      },
      [](P& p, const R& r) {
        // Prepares the next request and reports whether there is one. If a reply carries cursor C,
        // the following page is asked for with Cursor = C; a reply without a cursor ends the
        // listing.
        p.Cursor = r.Cursor;
        return r.Cursor.has_value();
      });
}

errs::Result<api::ModelListResponse> JobTypesResource::List(const http::Context& ctx,
                                                            const api::ListJobSetTypesParams* params,
                                                            const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::ModelListResponse>([&] { return c->Raw.ListJobSetTypes(ctx, params, editors); });
}

errs::Result<api::Model> JobTypesResource::Get(const http::Context& ctx, std::string_view jobType,
                                               const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The job type is free text, so this uses Do and not DoByID, which would demand a UUID.
  return Do<api::Model>([&] { return c->Raw.GetJobSetType(ctx, jobType, editors); });
}

AutoPager<api::Model> JobTypesResource::ListAutoPaging(const http::Context& ctx,
                                                       const api::ListJobSetTypesParams* params,
                                                       const std::vector<Option>& opts) const {
  using P = api::ListJobSetTypesParams;
  using R = api::ModelListResponse;
  // Works like the job pager above, with opts copied for the same reason, but the items are
  // returned as they are, without a wrapper type.
  return ListPager<api::Model, P, R>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return List(x, p, opts); },
      [](const R& r) { return r.Items.value_or(std::vector<api::Model>{}); },
      [](P& p, const R& r) {
        // The names differ here: the reply's NextCursor becomes the request's Cursor. Its absence
        // marks the last page.
        p.Cursor = r.NextCursor;
        return r.NextCursor.has_value();
      });
}

}  // namespace velmora::sdk
