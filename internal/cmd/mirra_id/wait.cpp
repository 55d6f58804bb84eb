/*
 * Polls one reference until its training reaches a final status, the time limit passes or a
 * request fails. Each round fetches the record, checks for a final status, redraws the progress
 * line, checks the deadline and sleeps, in that order, so a training that finishes on the last
 * poll counts as finished and not as a timeout. Each way out clears the progress line first, which
 * keeps results and errors off a half-written line.
 */
#include <algorithm>

#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/mirra_id/statuses.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/terminal.hpp"
#include "internal/timeutil/timeutil.hpp"

namespace velmora::cmd {

using namespace std::chrono_literals;

struct MirraWaitOptions {
  std::string ID;
  cli::Duration Timeout = 30min;
  cli::Duration Interval = 10s;
  bool Quiet = false;
};

namespace {

bool isTerminalTraining(std::string_view status) {
  return std::find(mirraTerminalStatuses.begin(), mirraTerminalStatuses.end(), status) != mirraTerminalStatuses.end();
}

// What a finished training prints or fails with.
errs::Err finishMirraWait(Context& ctx, const mirraRef& ref) {
  // The record carries the status: under --json a failed training is printed
  // like any other, and the command succeeds.
  if (ctx.json) return render::JSONTo(ctx.out, ref);
  // Both other final statuses, completed and showcase_completed, count as success and are printed
  // below.
  if (ref.Status == "failed") {
    std::string msg = "Training failed: " + ref.ID;
    if (ref.FailReason && !ref.FailReason->empty()) msg += ": " + *ref.FailReason;
    return errs::New(errs::KindAPI, msg + ".");
  }
  ctx.out << ref.ID << " " << render::kDash << " " << text::TerminalText(ref.Status) << "\n";
  return nullptr;
}

}  // namespace

errs::Err runMirraWait(Context& ctx, const MirraWaitOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  // The limit can be as large as a duration gets, where a plain sum could overflow into the past
  // and end the wait at once.
  const auto deadline = timeutil::Add(ctx.now(), opts.Timeout);
  ProgressLine line(ctx, !opts.Quiet && !ctx.json && isStderrTerminal(ctx));
  // At least one poll, whatever the time limit.
  for (;;) {
    auto detail = sdk->client->Mirras.Get(ctx.http, opts.ID);
    if (!detail) {
      line.clear();
      return service::MapSDKError(detail.error());
    }
    mirraRef ref = mirraRefFromDetail(*detail);
    if (isTerminalTraining(ref.Status)) {
      line.clear();
      return finishMirraWait(ctx, ref);
    }
    line.update(text::TerminalText(ref.Status) + " [" + line.elapsed() + "]");
    // The sleep is not shortened to fit the limit: with 10s and 25s the polls fall at 0, 10, 20
    // and 30s, and the last one ends the wait.
    if (ctx.now() >= deadline) {
      line.clear();
      return errs::New(errs::KindAPI, "Timeout after " + cli::FormatDuration(opts.Timeout) + "; last status " +
                                          text::Quote(ref.Status) + ".");
    }
    // A zero interval polls again at once.
    if (opts.Interval > cli::Duration::zero()) ctx.sleep(opts.Interval);
  }
}

void addMirraWait(cli::Command& group, Context& ctx) {
  auto opts = std::make_shared<MirraWaitOptions>();
  auto& cmd = group.AddCommand({
      .Use = "wait <id>",
      .Short = "Poll Mirra training until it finishes",
      .Example = "  velmora mirra-id wait <mirra_id>\n  velmora mirra-id wait <mirra_id> --timeout 45m --interval 15s",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx,
                       [&ctx, opts](const std::string& id) {
                         // The ID goes into a copy, so the shared options hold nothing but flag
                         // values.
                         MirraWaitOptions o = *opts;
                         o.ID = id;
                         return runMirraWait(ctx, o);
                       }),
  });
  cmd.Flags().DurationVar(&opts->Timeout, "timeout", 30min, "max wait duration");
  cmd.Flags().DurationVar(&opts->Interval, "interval", 10s, "poll interval");
  cmd.Flags().BoolVarP(&opts->Quiet, "quiet", 'q', false, "no progress output");
}

}  // namespace velmora::cmd
