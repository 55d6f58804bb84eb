/*
 * Fetches one page of generation jobs and prints it as a table or, with --json, as the bare list
 * of items. Registration binds the flags to a shared options object, which the run step turns into
 * query parameters once a workspace client has loaded. The view and the fetch callback are then
 * handed to the shared listing printer, which puts the two together.
 */
#include <memory>

#include "internal/cmd/generate/subcommands.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct GenListOptions {
  // The flag registration states the default of 20 again; change both together.
  std::int64_t Size = 20;
  bool Image = false;
  bool Video = false;
  bool Text = false;
  bool Audio = false;
};

namespace {

// With no type flag set, Type stays unset and the query has no type. If several were set the last
// test would win, but the command's flag group rules that out.
sdk::api::ListJobsParams genListParams(const GenListOptions& opts) {
  sdk::api::ListJobsParams params;
  params.Size = opts.Size;
  if (opts.Image) params.Type = sdk::api::ListJobsParamsType::Image;
  if (opts.Video) params.Type = sdk::api::ListJobsParamsType::Video;
  if (opts.Text) params.Type = sdk::api::ListJobsParamsType::Text;
  if (opts.Audio) params.Type = sdk::api::ListJobsParamsType::Audio;
  return params;
}

}  // namespace

errs::Err runGenList(Context& ctx, const GenListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const auto params = genListParams(opts);
  using sdk::api::Job;
  const ListView<Job, sdk::api::JobsResponse> view{
      .columns = jobColumns(),
      .row =
          [](const Job& j, const Emit& row) {
            const auto cells = jobRow(jobSummary(j));
            row({cells[0], cells[1], cells[2], cells[3], cells[4]});
          },
      .item = [](json::Writer& out, const Job& j) { j.encode(out); },
      // --json: the item list alone (null when the reply held none), without the cursor.
      .none = NoItems::Null,
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<sdk::api::JobsResponse>> {
    // The callback borrows params and the client from the enclosing function, so it must not be
    // kept beyond this call.
    auto resp = client->client->Jobs.List(ctx.http, items, &params);
    if (!resp) return errs::Fail(service::MapSDKError(resp.error()));
    return resp;
  });
}

void addGenerateList(cli::Command& group, Context& ctx) {
  // The flags write through raw pointers into this object after the function has returned; the
  // copy held by Run keeps it alive.
  auto opts = std::make_shared<GenListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list",
      .Short = "List recent generation jobs",
      .Example = "  velmora generate list\n  velmora generate list --video --size 50\n  velmora generate list --text\n"
                 "  velmora generate list --json",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runGenList(ctx, *opts); },
  });
  cmd.Flags().IntVar(&opts->Size, "size", 20, "page size");
  cmd.Flags().BoolVar(&opts->Image, "image", false, "image jobs only");
  cmd.Flags().BoolVar(&opts->Video, "video", false, "video jobs only");
  cmd.Flags().BoolVar(&opts->Text, "text", false, "text jobs only");
  cmd.Flags().BoolVar(&opts->Audio, "audio", false, "audio jobs only");
  cmd.MarkFlagsMutuallyExclusive({"image", "video", "text", "audio"});
}

}  // namespace velmora::cmd
