/*
 * Shows a single generation job, looked up by its id. The command passes the id to runGenGet,
 * which needs a workspace client before it can ask for the job, then prints in the form the
 * context selects.
 */
#include "internal/cmd/generate/subcommands.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct GenGetOptions {
  std::string ID;
};

errs::Err runGenGet(Context& ctx, const GenGetOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto job = client->client->Jobs.Get(ctx.http, opts.ID);
  if (!job) return service::MapSDKError(job.error());
  // JSON output prints the SDK's job directly; only the text form goes through jobFromSDK and
  // needs the configured API URL.
  if (ctx.json) return render::JSONTo(ctx.out, *job);
  return printGenerationJob(ctx, jobFromSDK(*job), client->cfg.APIURL);
}

void addGenerateGet(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "get <id>",
      .Short = "Show one generation job",
      .Example = "  velmora generate get <job_id>\n  velmora generate get <job_id> --json",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runGenGet(ctx, {.ID = id}); }),
  });
}

}  // namespace velmora::cmd
