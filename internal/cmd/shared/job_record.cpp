/*
 * Turns an SDK job into the client's own record, and that record into a table row or a JSON
 * object. The full record is the summary plus re-encoded parameters. A missing link or time stays
 * "" or 0 in the record and becomes a dash only when a row is made.
 */
#include "internal/cmd/shared/job_record.hpp"

#include <cmath>
#include <ctime>

#include "internal/gotext/gotext.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

namespace {

// The parameters as the service's own decoder would re-encode them: numbers
// floating-point, keys sorted, HTML-sensitive characters escaped.
std::string encodeParams(const json::Value& params) {
  // A failure in a later step also gives "", so the caller cannot tell it from a job without
  // parameters.
  if (!params.isObject() || params.empty()) return "";
  auto text = json::Marshal(params);
  if (!text) return "";
  // Numbers pass through a double here, so an integer past 2^53 can lose its last digits.
  auto floats = gotext::DecodeAny(*text);
  if (!floats) return "";
  auto out = json::Marshal(*floats);
  return out ? *out : "";
}

}  // namespace

// The cells must keep the order of jobColumns. A "brain_activity" job shows a dash for its link
// even when ResultURL is set.
render::Row jobRow(const Job& j) {
  const bool buzzmeter = j.JobSetType == "brain_activity";
  return {j.ID, jobDate(j.CreatedAt), buzzmeter ? "Buzzmeter" : j.DisplayName, j.Status,
          buzzmeter || j.ResultURL.empty() ? std::string(render::kDash) : j.ResultURL};
}

const std::vector<render::Column>& jobColumns() {
  static const std::vector<render::Column> cols{{"ID"}, {"Date"}, {"Model"}, {"Status"}, {"URL"}};
  return cols;
}

void Job::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("status").string(Status);
  w.key("display_name").string(DisplayName);
  w.key("job_set_type").string(JobSetType);
  w.key("result_url").string(ResultURL);
  w.key("created_at").float64(CreatedAt);
  w.key("params");
  Params.encode(w);
  w.endObject();
}

const std::string* bestResultURL(const sdk::api::Job& j) {
  // The order is the preference; a link that is set but empty is skipped. The pointer returned
  // leads into j and must not outlive it.
  for (const auto* url : {&j.ResultUrl, &j.MinResultUrl, &j.ThumbnailUrl}) {
    if (*url && !(*url)->empty()) return &**url;
  }
  return nullptr;
}

Job jobSummary(const sdk::api::Job& j) {
  Job out{
      .ID = j.Id.String(),
      .Status = j.Status.value,
      .DisplayName = j.DisplayName,
      .JobSetType = j.JobType,
  };
  // 1700000000 s and 250000000 ns give 1700000000.25; a zero time leaves CreatedAt at 0.
  if (!j.CreatedAt.IsZero()) {
    // Whole seconds and the fraction apart, so no instant of the format's
    // range overflows on the way.
    out.CreatedAt = static_cast<double>(j.CreatedAt.Unix()) + j.CreatedAt.nanosecond / 1e9;
  }
  if (const std::string* url = bestResultURL(j)) out.ResultURL = *url;
  return out;
}

Job jobFromSDK(const sdk::api::Job& j) {
  Job out = jobSummary(j);
  out.Params.text = encodeParams(j.Params);
  return out;
}

// The negated test also catches NaN, and the upper bound stays below 2^63, so the cast to a 64-bit
// time_t cannot overflow.
std::string jobDate(double seconds) {
  // Beyond about 292 billion years a time is no time either.
  if (!(seconds > 0) || seconds >= 9.2e18) return std::string(render::kDash);
  std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Fails when the year does not fit the int in tm, which can happen well below the bound above.
  if (!localtime_r(&whole, &local)) return std::string(render::kDash);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return std::string(buf, n);
}

errs::Err printJobTable(Context& ctx, const std::vector<Job>& jobs) {
  std::vector<render::Row> rows;
  rows.reserve(jobs.size());
  for (const auto& j : jobs) rows.push_back(jobRow(j));
  return render::TableTo(ctx.out, jobColumns(), rows);
}

}  // namespace velmora::cmd
