/*
 * Waits for a job through the SDK while a progress line follows each poll, and separately prints
 * what a finished job produced, as a link, as JSON or as an error.
 */
#include "internal/cmd/shared/jobs.hpp"

#include <ostream>

#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/render/output.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

namespace {

// The SDK counts in milliseconds; a positive wait below one is not turned
// into the default.
std::chrono::milliseconds toMillis(cli::Duration d) {
  // The cast truncates toward zero: 1.5 ms becomes 1 ms, but 0.4 ms would become 0 and so select
  // the default.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d);
  if (d > cli::Duration::zero() && ms == std::chrono::milliseconds::zero()) return std::chrono::milliseconds(1);
  return ms;
}

}  // namespace

errs::Result<sdk::Job> waitForJobWithProgress(Context& ctx, const sdk::Velmora& client, std::string_view jobID,
                                              const JobWaitOptions& opts) {
  ProgressLine line(ctx, opts.progress);
  const std::string shown = text::TerminalText(opts.shownID.empty() ? jobID : opts.shownID);
  sdk::WaitForJobOptions wait{
      .Interval = toMillis(opts.interval),
      .Timeout = toMillis(opts.timeout),
      .OnPoll =
          [&](const sdk::Job& job) {
            // The callback holds line and shown by reference, so both must outlive the WaitForJob
            // call below.
            line.update(shown + " " + text::TerminalText(job.Status.value) + " [" + line.elapsed() + "]");
          },
  };
  auto job = client.WaitForJob(ctx.http, jobID, wait);
  // Runs before the result is looked at, so success and failure both leave the line erased.
  line.clear();
  return job;
}

errs::Err printCompletedSDKGenerationJob(Context& ctx, const sdk::Job& job) {
  if (const std::string* url = bestResultURL(job)) {
    ctx.out << text::TerminalText(*url) << "\n";
    return nullptr;
  }
  // The status is not checked first: a completed job with no link and an empty {} result also ends
  // in the error below.
  if (job.ResultJson.isObject() && !job.ResultJson.empty()) return render::JSONTo(ctx.out, job.ResultJson);
  return errs::New(errs::KindAPI, "Job ended with status " + text::Quote(job.Status.value) + ".");
}

}  // namespace velmora::cmd
