/*
 * Registers the wait command and runs it: a job is polled until it ends or the time limit passes,
 * then printed. The flags and the callback share one options object, which runGenWait reads.
 * Results go to standard output, and progress is shown only when standard error is a terminal.
 */
#include <memory>

#include "internal/cmd/generate/subcommands.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/jobs.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

// The two durations repeat the flag defaults in addGenerateWait; change both together.
struct GenWaitOptions {
  std::string ID;  // as typed; the progress line shows it so
  cli::Duration Timeout = std::chrono::minutes(10);
  cli::Duration Interval = std::chrono::seconds(3);
  bool Quiet = false;
};

errs::Err runGenWait(Context& ctx, const GenWaitOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const bool progress = !opts.Quiet && !ctx.json && isStderrTerminal(ctx);
  auto job = waitForJobWithProgress(ctx, *client->client, opts.ID,
                                    {.timeout = opts.Timeout, .interval = opts.Interval, .progress = progress});
  if (!job) return service::MapSDKError(job.error());
  // JSON output comes before the status check, so a job that ended without completing is printed
  // here and the caller reads the outcome from its status. The error below applies to text output
  // only.
  if (ctx.json) return render::JSONTo(ctx.out, *job);
  if (job->Status.value == "completed") return printCompletedSDKGenerationJob(ctx, *job);
  return errs::New(errs::KindAPI, "Job ended with status " + text::Quote(job->Status.value) + ".");
}

void addGenerateWait(cli::Command& group, Context& ctx) {
  // Shared ownership is needed because the flags hold raw pointers into the options after this
  // function returns; the callback's copy keeps them alive. ctx is captured by reference and must
  // outlive the command.
  auto opts = std::make_shared<GenWaitOptions>();
  auto& cmd = group.AddCommand({
      .Use = "wait <id>",
      .Short = "Poll a job until it finishes",
      .Example = "  velmora generate wait <job_id>\n  velmora generate wait <job_id> --timeout 20m --interval 5s\n"
                 "  velmora generate wait <job_id> --quiet",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx,
                       [&ctx, opts](const std::string& id) {
                         opts->ID = id;
                         return runGenWait(ctx, *opts);
                       }),
  });
  cmd.Flags().DurationVar(&opts->Timeout, "timeout", std::chrono::minutes(10), "max wait duration");
  cmd.Flags().DurationVar(&opts->Interval, "interval", std::chrono::seconds(3), "poll interval");
  cmd.Flags().BoolVarP(&opts->Quiet, "quiet", 'q', false, "no progress output");
}

}  // namespace velmora::cmd
