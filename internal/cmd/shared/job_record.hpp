#pragma once
// The client's own record of a generation job, as the job tables show it,
// and the view of a finished job: the Buzzmeter report for a completed
// "brain_activity" job, else the one-row job table.
#include <string>
#include <string_view>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/json/json.hpp"
#include "internal/render/output.hpp"
#include "sdk/jobs.hpp"

namespace velmora::cmd {

struct Job {
  std::string ID;  // canonical lower-case UUID
  std::string Status;
  std::string DisplayName;
  std::string JobSetType;
  std::string ResultURL;   // the best result link; "" when none
  double CreatedAt = 0;    // Unix seconds with fraction; 0 when unknown
  json::RawMessage Params;  // "" when the job had none

  void encode(json::Writer& w) const;
};

// The first of a job's result, small result and thumbnail links that is set;
// nullptr when none.
const std::string* bestResultURL(const sdk::api::Job& j);

Job jobFromSDK(const sdk::api::Job& j);
// The same without Params, which the tables do not show.
Job jobSummary(const sdk::api::Job& j);

// "YYYY-MM-DD HH:MM" in the local time zone; "—" for no time (0 or less).
std::string jobDate(double seconds);

// The columns of the job table and a job's row in it: ID, Date, Model,
// Status, URL.
const std::vector<render::Column>& jobColumns();
render::Row jobRow(const Job& j);
// The job table, one row per job.
errs::Err printJobTable(Context& ctx, const std::vector<Job>& jobs);

// The Buzzmeter report of a completed "brain_activity" job, else the
// job's one-row table.
errs::Err printGenerationJob(Context& ctx, const Job& job, std::string_view apiURL);

// The web app that belongs to the API URL (VELMORA_APP_URL overrides it).
std::string buzzmeterAppBaseURL(const Context& ctx, std::string_view apiURL);
// The report page of a job in the web app; "" when no link can be built.
std::string buzzmeterReportURL(const Context& ctx, std::string_view apiURL, std::string_view jobID);

}  // namespace velmora::cmd
