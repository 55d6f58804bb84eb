#pragma once
// Generation jobs as the waiting commands show them: waiting through the
// SDK with a progress line, and printing a completed job's result. Used by
// `generate create --wait`, `generate wait` and the Adforge generation.
#include <string_view>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

struct JobWaitOptions {
  cli::Duration timeout{0};   // zero or less: the SDK's 10 minutes
  cli::Duration interval{0};  // zero or less: the SDK's 3 seconds
  bool progress = false;      // draw the progress line (see ProgressLine)
  std::string_view shownID;   // the id the progress line names; "" for jobID
};

// Waits with the SDK's WaitForJob. With progress on, every polled job
// rewrites "\r<id> <status> [<elapsed>]" on standard error, and the line is
// erased after the wait whatever its outcome. The SDK's error is returned
// unmapped: a job that ended otherwise is carried inside it.
errs::Result<sdk::Job> waitForJobWithProgress(Context& ctx, const sdk::Velmora& client, std::string_view jobID,
                                              const JobWaitOptions& opts);

// The result of a completed job on standard output: the first non-empty of
// result_url, min_result_url and thumbnail_url on its own line; else a
// non-empty result_json object as JSON; else the api error "Job ended with
// status %q.".
errs::Err printCompletedSDKGenerationJob(Context& ctx, const sdk::Job& job);

}  // namespace velmora::cmd
