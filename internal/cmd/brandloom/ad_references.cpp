/*
 * Lists, creates and fetches ad references. Each run function loads a client for the selected
 * workspace, calls the service and maps its error; the reply is then turned into a blAdReference,
 * which feeds both the tables and the JSON. Creation first settles on a single video source,
 * either an uploaded input or a job, and sends its request only after every identifier has parsed.
 * Option structs are shared between flags and closures, so they live as long as the commands.
 */
#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/ids.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

// Keys appear in the order written here. Fields passed to json::Encode may be absent and then come
// out as null, so every reference has the same set of keys.
void blAdReference::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  json::Encode(w.key("video_input_id"), VideoInputID);
  json::Encode(w.key("job_id"), JobID);
  json::Encode(w.key("source_platform"), SourcePlatform);
  w.key("status").string(Status);
  json::Encode(w.key("fail_reason"), FailReason);
  json::Encode(w.key("video_s3_url"), VideoS3URL);
  json::Encode(w.key("video_thumbnail_url"), VideoThumbnailURL);
  json::Encode(w.key("video_duration_seconds"), VideoDurationSeconds);
  json::Encode(w.key("avatar_id"), AvatarID);
  json::Encode(w.key("product_id"), ProductID);
  w.key("created_at").string(CreatedAt);
  w.key("updated_at").string(UpdatedAt);
  w.endObject();
}

// The one conversion used by list, create and get. Optional identifiers stay absent instead of
// becoming empty text, and blTime drops fractions of a second but keeps the offset:
// 12:30:05.1+02:00 becomes 12:30:05+02:00.
blAdReference blAdReferenceFromSDK(const sdk::api::MarketingAdReference& r) {
  return {
      .ID = r.Id.String(),
      .VideoInputID = sdkUUIDPtrString(r.VideoInputId),
      .JobID = sdkUUIDPtrString(r.JobId),
      .SourcePlatform = r.SourcePlatform,
      .Status = r.Status.value,
      .FailReason = r.FailReason,
      .VideoS3URL = r.VideoS3Url,
      .VideoThumbnailURL = r.VideoThumbnailUrl,
      .VideoDurationSeconds = r.VideoDurationSeconds,
      .AvatarID = sdkUUIDPtrString(r.AvatarId),
      .ProductID = sdkUUIDPtrString(r.ProductId),
      .CreatedAt = blTime(r.CreatedAt),
      .UpdatedAt = blTime(r.UpdatedAt),
  };
}

// ---------------------------------------------------------------------------

errs::Err runBLAdRefsList(Context& ctx, const BLPageOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  // The request lambda below passes the address of params, so it must stay in this scope until
  // printListing returns.
  auto params = blPageParams<sdk::api::ListMarketingAdReferencesParams>(opts);
  using sdk::api::MarketingAdReference;
  using List = sdk::api::MarketingAdReferenceList;
  const auto view = blPageView(ListView<MarketingAdReference, List>{
      .columns = {{"ID"}, {"Status"}, {"Platform"}, {"Video"}},
      .row =
          [](const MarketingAdReference& item, const Emit& row) {
            const blAdReference r = blAdReferenceFromSDK(item);
            // A missing value and an empty one both show as a dash here, while the JSON keeps null
            // and "" apart. The cells follow the order of the four columns above.
            const std::string platform = blOrDash(r.SourcePlatform), video = blOrDash(r.VideoS3URL);
            row({r.ID, r.Status, platform, video});
          },
      .item = [](json::Writer& w, const MarketingAdReference& r) { blAdReferenceFromSDK(r).encode(w); },
  });
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<List>> {
    auto page = client->client->Brandloom.ListAdReferences(ctx.http, &params, items);
    if (!page) return errs::Fail(service::MapSDKError(page.error()));
    return page;
  });
}

// VideoInput and Job exclude each other and one is required; Avatar and Product may stay empty and
// are then left out of the request.
struct BLAdRefsCreateOptions {
  std::string VideoInput;
  std::string Job;
  std::string Avatar;
  std::string Product;
};

errs::Err runBLAdRefsCreate(Context& ctx, const BLAdRefsCreateOptions& opts) {
  // The two sides are equal when both flags are missing or both are given, so one comparison
  // catches both mistakes. It stands before the client is loaded, so the user hears of it even
  // with no workspace selected.
  if (opts.VideoInput.empty() == opts.Job.empty()) {
    return errs::New(errs::KindUserInput, "Provide exactly one of --video-input, --job.");
  }
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const auto& sdkClient = *client->client;

  sdk::api::MarketingAdReferenceCreateRequest body;
  if (!opts.VideoInput.empty()) {
    // Uploads have a fixed type, so no lookup is needed; a malformed identifier ends the command
    // here.
    auto video = sdkMediaInput(opts.VideoInput, "media_input");
    if (!video) return video.error();
    body.Video = *video;
  } else {
    // The request needs the job's type, which only the service knows, so this source costs an
    // extra GET before the POST.
    auto job = sdkClient.Jobs.Get(ctx.http, opts.Job);
    if (!job) return service::MapSDKError(job.error());
    // The media type is the job type plus a suffix: "ugc_video" gives "ugc_video_job", and an
    // empty job type falls back to "video_job".
    auto video = sdkMediaInput(opts.Job, job->JobType.empty() ? "video_job" : job->JobType + "_job");
    if (!video) return video.error();
    body.Video = *video;
  }
  if (!opts.Avatar.empty()) {
    // The flag's name goes along for the message, as in "--avatar must be a UUID."; a bad value
    // returns before anything is created.
    auto id = sdkUUID(opts.Avatar, "--avatar");
    if (!id) return id.error();
    body.AvatarId = *id;
  }
  if (!opts.Product.empty()) {
    auto id = sdkUUID(opts.Product, "--product");
    if (!id) return id.error();
    body.ProductId = *id;
  }
  auto created = sdkClient.Brandloom.CreateAdReference(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());
  auto ref = blAdReferenceFromSDK(*created);
  // JSON shows the whole new reference; plain output is just its identifier, ready to be passed to
  // `get`.
  if (ctx.json) return render::JSONTo(ctx.out, ref);
  ctx.out << ref.ID << "\n";
  return nullptr;
}

errs::Err runBLAdRefsGet(Context& ctx, const std::string& id) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  // The identifier goes in as typed. A malformed one is refused inside this call without a
  // request, and the mapped error reads "invalid id: abc".
  auto got = client->client->Brandloom.GetAdReference(ctx.http, id);
  if (!got) return service::MapSDKError(got.error());
  auto r = blAdReferenceFromSDK(*got);
  if (ctx.json) return render::JSONTo(ctx.out, r);
  // Optional fields pass through blOrDash so that each row has a value; the identifier, status and
  // times are plain strings and go in directly.
  return render::TableTo(ctx.out, {{"Field"}, {"Value"}},
                         {
                             {"ID", r.ID},
                             {"Status", r.Status},
                             {"Source platform", blOrDash(r.SourcePlatform)},
                             {"Video input id", blOrDash(r.VideoInputID)},
                             {"Job id", blOrDash(r.JobID)},
                             {"Video URL", blOrDash(r.VideoS3URL)},
                             {"Thumbnail URL", blOrDash(r.VideoThumbnailURL)},
                             {"Avatar id", blOrDash(r.AvatarID)},
                             {"Product id", blOrDash(r.ProductID)},
                             {"Fail reason", blOrDash(r.FailReason)},
                             {"Created at", r.CreatedAt},
                             {"Updated at", r.UpdatedAt},
                         });
}

void addBLAdReferences(cli::Command& parent, Context& ctx) {
  auto& group = parent.AddCommand({
      .Use = "ad-references",
      .Aliases = {"ad-refs", "adrefs"},
      .Short = "Manage Brandloom ad references",
      .Example = "  velmora brandloom ad-references list\n"
                 "  velmora brandloom ad-references create --video-input <upload_id>\n"
                 "  velmora brandloom ad-references get <id>",
  });

  // Owned jointly by the closure and this scope; addBLPageFlags receives the object itself, so it
  // must not be a local that dies on return.
  auto listOpts = std::make_shared<BLPageOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List ad references",
      .Example = "  velmora brandloom ad-references list\n"
                 "  velmora brandloom ad-references list --size 50 --cursor <cursor>",
      .Run = [&ctx, listOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLAdRefsList(ctx, *listOpts);
      },
  });
  addBLPageFlags(list, *listOpts);

  auto createOpts = std::make_shared<BLAdRefsCreateOptions>();
  auto& create = group.AddCommand({
      .Use = "create",
      .Short = "Create an ad reference",
      .Example = "  velmora brandloom ad-references create --video-input <upload_id>\n"
                 "  velmora brandloom ad-references create --video-input <upload_id> --avatar <avatar_id>\n"
                 "  velmora brandloom ad-references create --job <job_id> --product <product_id>",
      .Run = [&ctx, createOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLAdRefsCreate(ctx, *createOpts);
      },
  });
  create.Flags().StringVar(&createOpts->VideoInput, "video-input", "", "uploaded video input id");
  create.Flags().StringVar(&createOpts->Job, "job", "", "completed video job id");
  create.Flags().StringVar(&createOpts->Avatar, "avatar", "", "brandloom avatar id (optional)");
  create.Flags().StringVar(&createOpts->Product, "product", "", "brandloom product id (optional)");

  // ExactArgs(1) refuses any other count before Run, which is why args[0] can be read unchecked.
  // The table in argrules.hpp has the same path and count and overwrites Args when attached, so
  // change both together.
  group.AddCommand({
      .Use = "get <id>",
      .Short = "Fetch an ad reference",
      .Example = "  velmora brandloom ad-references get 30c71a38-...",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx](cli::Command&, const std::vector<std::string>& args) { return runBLAdRefsGet(ctx, args[0]); },
  });
}

}  // namespace velmora::cmd
