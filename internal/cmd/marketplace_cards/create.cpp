// marketplace-cards create: asset types, images, the enhancement request,
// the jobs (main image first) and their results.
#include <algorithm>
#include <ostream>

#include "internal/cmd/marketplace_cards/marketplace_cards.hpp"
#include "internal/cmd/marketplace_cards/tables.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/developer_api.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/shared/uploads.hpp"
#include "internal/render/output.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/terminal.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

constexpr std::string_view kMainImage = "main_image";

// Takes the views by value, so the sort leaves the caller's order alone; the strings they point
// into must outlive the call. Two names give "a, b", none gives an empty text.
std::string joinSorted(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Holds references and no copies, so the asset types, images and options must outlive the
// encoding. runMarketplaceCardsCreate() builds it inside the request call, where they do.
struct marketplaceCardsEnhanceRequest {
  const std::vector<std::string>& AssetTypes;
  const std::vector<marketplaceCardsImageRef>& Images;
  const MarketplaceCardsCreateOptions& opts;

  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("asset_types");
    json::Encode(w, AssetTypes);
    w.key("user_prompt").string(opts.Prompt);
    w.key("image_urls").beginArray();
    // The enhancement gets the images by URL, while the jobs later refer to them by ID, which is
    // why a reference carries both.
    for (const auto& img : Images) w.string(img.URL);
    w.endArray();
    // An empty option leaves its key out altogether, whereas user_prompt and image_urls above are
    // written even when empty.
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"product_url", &opts.ProductURL},
                                     {"product_context", &opts.ProductContext},
                                     {"brand_context", &opts.BrandContext},
                                     {"category", &opts.Category},
                                     {"visual_style", &opts.VisualStyle}}) {
      if (!value->empty()) w.key(key).string(*value);
    }
    w.endObject();
  }
};

// Gives one reference per value, in the order given, and stops at the first that fails. A value
// shaped like a UUID is looked up as an existing image and is not tried as a file path.
errs::Result<std::vector<marketplaceCardsImageRef>> resolveMarketplaceCardsImages(const Context& ctx,
                                                                                  const service::Client& gw,
                                                                                  const std::vector<std::string>& values) {
  std::vector<marketplaceCardsImageRef> refs;
  for (const auto& value : values) {
    if (isUUIDShaped(value)) {
      auto media = findDeveloperMediaByID(ctx, gw, value, "image");
      if (!media) return errs::Fail(media.error());
      refs.push_back({media->ID, media->URL});
      continue;
    }
    auto media = uploadDeveloperImage(
        ctx, gw, value, "--image " + text::Quote(value) + " is neither an upload UUID nor an existing file path.",
        "marketplace-cards");
    if (!media) return errs::Fail(media.error());
    refs.push_back({media->ID, media->URL});
  }
  return refs;
}

// The parameters are built before the request, so a prompt with an unusable reference fails
// without creating a job. The asset type goes along with the new id, since the results are later
// labelled by it.
errs::Result<marketplaceCardsSubmittedJob> submitMarketplaceCardsJob(const Context& ctx, const service::Client& gw,
                                                                     const marketplaceCardsEnhancedPrompt& p,
                                                                     const std::vector<marketplaceCardsImageRef>& images,
                                                                     const std::string& mainJobID) {
  auto params = buildMarketplaceCardsJobParams(p, images, mainJobID);
  if (!params) return errs::Fail(params.error());
  auto job = createDeveloperImageGeneration(ctx, gw, p.Model, *params);
  if (!job) return errs::Fail(job.error());
  return marketplaceCardsSubmittedJob{p.AssetType, job->ID};
}

// The job's result URL, or why it has none.
errs::Result<Job> waitMarketplaceCardsJob(const Context& ctx, const service::Client& gw, const std::string& id,
                                          const MarketplaceCardsCreateOptions& opts) {
  auto polled = waitDeveloperJob(ctx, gw, id, opts.Timeout, opts.Interval);
  if (!polled) return errs::Fail(polled.error());
  Job job = jobFromDeveloperAPI(*polled);
  // Completed is not enough: a job without a result URL is an error as well, so a caller that gets
  // a Job can count on its URL.
  if (job.Status != "completed" || job.ResultURL.empty()) {
    return errs::Fail(errs::New(errs::KindAPI, id + " ended with status " + text::Quote(job.Status)));
  }
  return job;
}

// Submits the main image first and the rest in the order of their prompts, and returns the ids in
// that same order. It waits for the main image just when another prompt is built on it.
errs::Result<std::vector<marketplaceCardsSubmittedJob>> submitMarketplaceCardsJobs(
    const Context& ctx, const service::Client& gw, const std::vector<marketplaceCardsEnhancedPrompt>& prompts,
    const std::vector<marketplaceCardsImageRef>& images, const MarketplaceCardsCreateOptions& opts) {
  const marketplaceCardsEnhancedPrompt* mainPrompt = nullptr;
  std::vector<const marketplaceCardsEnhancedPrompt*> rest;
  for (const auto& p : prompts) {
    // The first main_image prompt is taken as the main one; a second would go through as one of
    // the rest. The pointers lead into prompts, which outlives them.
    if (!mainPrompt && p.AssetType == kMainImage) {
      mainPrompt = &p;
    } else {
      rest.push_back(&p);
    }
  }

  std::vector<marketplaceCardsSubmittedJob> submitted;
  // A main image made here takes the place of --main-job: with both, the rest refer to the new
  // job.
  std::string mainJobID = opts.MainJob;
  if (mainPrompt) {
    // With no main job id passed on, a main prompt that asks for "main_job" is refused by
    // buildMarketplaceCardsJobParams(), as it cannot be built on itself.
    auto job = submitMarketplaceCardsJob(ctx, gw, *mainPrompt, images, "");
    if (!job) return errs::Fail(job.error());
    mainJobID = job->ID;
    submitted.push_back(std::move(*job));
  }

  bool needsMain = std::any_of(rest.begin(), rest.end(), [](const auto* p) { return p->ReferenceSource == "main_job"; });
  if (needsMain) {
    // Without a main_image prompt nothing has been submitted up to here, so this error comes
    // before the first job.
    if (mainJobID.empty()) {
      return errs::Fail(errs::New(errs::KindUserInput,
                                  "Secondary and A+ assets need a main image. Include main_image or pass --main-job "
                                  "<completed_job_id>."));
    }
    // The others are built on the main image, so it must exist first.
    if (mainPrompt) {
      // A job passed as --main-job is not waited for, its flag asking for a completed one. The
      // result is dropped here; the job is also in submitted, so waitMarketplaceCardsJobs()
      // fetches its URL again.
      if (auto done = waitMarketplaceCardsJob(ctx, gw, mainJobID, opts); !done) return errs::Fail(done.error());
    }
  }

  for (const auto* p : rest) {
    auto job = submitMarketplaceCardsJob(ctx, gw, *p, images, mainJobID);
    if (!job) return errs::Fail(job.error());
    submitted.push_back(std::move(*job));
  }
  return submitted;
}

// Waits for the jobs one after another and goes on past a failure, so one failed card does not
// hide the others. The time limit is per job: four jobs at the default of 15 minutes can take up
// to an hour.
errs::Err waitMarketplaceCardsJobs(Context& ctx, const service::Client& gw,
                                   const std::vector<marketplaceCardsSubmittedJob>& jobs,
                                   const MarketplaceCardsCreateOptions& opts) {
  std::vector<marketplaceCardsJobResult> results;
  errs::Err first;
  for (const auto& submitted : jobs) {
    auto job = waitMarketplaceCardsJob(ctx, gw, submitted.ID, opts);
    if (!job) {
      // The first failure becomes the return value once the results are printed; later ones appear
      // in the results alone.
      if (!first) first = job.error();
      results.push_back({submitted.AssetType, submitted.ID, "failed", "", job.error()->text()});
      continue;
    }
    results.push_back({submitted.AssetType, submitted.ID, job->Status, job->ResultURL, ""});
  }

  if (ctx.json) {
    if (auto err = render::JSONTo(ctx.out, results)) return err;
  } else {
    for (const auto& r : results) {
      // URLs go to the output and failures to the error stream, so the output can be piped on as a
      // plain list of links.
      if (r.Status == "completed" && !r.URL.empty()) {
        ctx.out << text::TerminalText(r.URL) << "\n";
      } else {
        ctx.err << text::TerminalText(r.AssetType) << " " << text::TerminalText(r.ID) << ": "
                << text::TerminalText(r.Error) << "\n";
      }
    }
  }
  return first;
}

}  // namespace

void marketplaceCardsEnhancedPrompt::encode(json::Writer& w) const {
  w.beginObject();
  w.key("asset_type").string(AssetType);
  w.key("prompt").string(Prompt);
  w.key("aspect_ratio").string(AspectRatio);
  w.key("resolution").string(Resolution);
  w.key("model").string(Model);
  w.key("reference_source").string(ReferenceSource);
  w.endObject();
}

// A braced list is evaluated from left to right, so each key is tried, in this order, before
// developerRecord() gets the outcomes.
errs::Err marketplaceCardsEnhancedPrompt::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v,
                         {decodeKey(c, v, "asset_type", AssetType), decodeKey(c, v, "prompt", Prompt),
                          decodeKey(c, v, "aspect_ratio", AspectRatio),
                          decodeKey(c, v, "resolution", Resolution), decodeKey(c, v, "model", Model),
                          decodeKey(c, v, "reference_source", ReferenceSource)});
}

void marketplaceCardsEnhanceResponse::encode(json::Writer& w) const {
  w.beginObject();
  w.key("prompts");
  json::Encode(w, Prompts);
  w.endObject();
}

errs::Err marketplaceCardsEnhanceResponse::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "prompts", Prompts)});
}

// waitMarketplaceCardsJobs() fills in a URL or an error, not both, and the empty one is left out
// here.
void marketplaceCardsJobResult::encode(json::Writer& w) const {
  w.beginObject();
  w.key("asset_type").string(AssetType);
  w.key("id").string(ID);
  w.key("status").string(Status);
  if (!URL.empty()) w.key("url").string(URL);
  if (!Error.empty()) w.key("error").string(Error);
  w.endObject();
}

// Blank values are skipped and the rest trimmed before they are compared, so "main_image" and "
// main_image " count as duplicates, and a list of blanks fails as if no asset had been given. The
// order of the values is kept.
errs::Result<std::vector<std::string>> validateMarketplaceCardsAssetTypes(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& raw : values) {
    std::string v = text::TrimSpace(raw);
    if (v.empty()) continue;
    if (!Contains(marketplaceCardsAssetTypes, v)) {
      return errs::Fail(errs::New(errs::KindUserInput,
                                  "Unknown asset " + text::Quote(v) + ". Valid: " +
                                      joinSorted({marketplaceCardsAssetTypes.begin(), marketplaceCardsAssetTypes.end()})));
    }
    if (std::find(out.begin(), out.end(), v) != out.end()) {
      return errs::Fail(errs::New(errs::KindUserInput, "Duplicate asset " + text::Quote(v) + "."));
    }
    out.push_back(std::move(v));
  }
  if (out.empty()) return errs::Fail(errs::New(errs::KindUserInput, "At least one --asset value is required."));
  return out;
}

errs::Result<std::vector<std::string>> resolveMarketplaceCardsAssetTypes(const MarketplaceCardsCreateOptions& opts) {
  if (!opts.Assets.empty()) {
    // Scope has a default, so its value cannot tell whether the flag was passed; ScopeGiven can,
    // and even --scope main beside --asset is refused.
    if (opts.ScopeGiven) return errs::Fail(errs::New(errs::KindUserInput, "Use either --scope or --asset, not both."));
    return validateMarketplaceCardsAssetTypes(opts.Assets);
  }
  std::string scope = opts.Scope.empty() ? "main" : opts.Scope;
  auto types = MarketplaceCardsScopeAssetTypes(scope);
  if (!types) {
    std::vector<std::string_view> names;
    for (const auto& s : marketplaceCardsScopes) names.push_back(s.name);
    return errs::Fail(
        errs::New(errs::KindUserInput, "Unknown scope " + text::Quote(scope) + ". Valid: " + joinSorted(names)));
  }
  return std::vector<std::string>(types->begin(), types->end());
}

// The reference source decides input_images. "main_job" gives one entry with the main job's id and
// leaves the product images out; "product_upload" gives an entry per image, so two images make two
// of type "media_input", and without images the key is left out. Another source is an API error,
// because the value comes from the enhancement reply and not from the user.
errs::Result<json::Value> buildMarketplaceCardsJobParams(const marketplaceCardsEnhancedPrompt& p,
                                                         const std::vector<marketplaceCardsImageRef>& images,
                                                         const std::string& mainJobID) {
  json::Value params = json::Value::object();
  params.set("prompt", p.Prompt);
  params.set("aspect_ratio", p.AspectRatio);
  if (!p.Resolution.empty()) params.set("resolution", p.Resolution);
  if (p.ReferenceSource == "main_job") {
    if (mainJobID.empty()) {
      return errs::Fail(errs::New(errs::KindUserInput, "main_job reference requested but no main job id is available."));
    }
    json::Value ref = json::Value::object();
    ref.set("id", mainJobID);
    ref.set("type", "nano_banana_2_job");
    json::Value list = json::Value::array();
    list.push_back(std::move(ref));
    params.set("input_images", std::move(list));
  } else if (p.ReferenceSource == "product_upload") {
    if (!images.empty()) {
      json::Value list = json::Value::array();
      for (const auto& img : images) {
        json::Value ref = json::Value::object();
        ref.set("id", img.ID);
        ref.set("type", "media_input");
        list.push_back(std::move(ref));
      }
      params.set("input_images", std::move(list));
    }
  } else {
    return errs::Fail(errs::New(errs::KindAPI, "Unknown reference_source " + text::Quote(p.ReferenceSource) + "."));
  }
  return params;
}

errs::Err runMarketplaceCardsCreate(Context& ctx, const MarketplaceCardsCreateOptions& opts) {
  // The asset types are settled first, so a mistyped option fails before the workspace is loaded
  // and before images are looked up or uploaded.
  auto assetTypes = resolveMarketplaceCardsAssetTypes(opts);
  if (!assetTypes) return assetTypes.error();
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();

  std::vector<marketplaceCardsImageRef> images;
  if (!opts.Images.empty()) {
    auto resolved = resolveMarketplaceCardsImages(ctx, gw->client, opts.Images);
    if (!resolved) return resolved.error();
    images = std::move(*resolved);
  }

  marketplaceCardsEnhanceResponse enhanced;
  if (auto err = gw->client.Do(ctx.http, {.Method = "POST",
                                          .Path = "/developer/v2alpha/marketplace-cards/enhance",
                                          .Body = marketplaceCardsEnhanceRequest{*assetTypes, images, opts},
                                          .Out = service::Into(enhanced)})) {
    return err;
  }
  // Printed as JSON whether or not --json is given. The images have been resolved by now, as their
  // URLs are part of the request.
  if (opts.EnhanceOnly) return render::JSONTo(ctx.out, enhanced);

  auto jobs = submitMarketplaceCardsJobs(ctx, gw->client, enhanced.Prompts.value_or(std::vector<marketplaceCardsEnhancedPrompt>{}),
                                         images, opts);
  if (!jobs) return jobs.error();
  return waitMarketplaceCardsJobs(ctx, gw->client, *jobs, opts);
}

void addMarketplaceCardsCreate(cli::Command& group, Context& ctx) {
  // The flags write through pointers into this object and Run reads it after this function has
  // returned, so the lambda's shared pointer keeps it alive. ctx is held by reference and must
  // outlive the command.
  auto opts = std::make_shared<MarketplaceCardsCreateOptions>();
  auto& cmd = group.AddCommand({
      .Use = "create",
      .Short = "Enhance marketplace card prompts and generate images",
      .Example = "  vl marketplace-cards create --scope full-set --prompt \"peach lemonade can\" --image product.png",
      .Run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) -> errs::Err {
        MarketplaceCardsCreateOptions o = *opts;
        o.ScopeGiven = self.Changed("scope");
        return runMarketplaceCardsCreate(ctx, o);
      },
  });
  auto& f = cmd.Flags();
  f.StringVar(&opts->Scope, "scope", "main", "generation scope: main, product-images, aplus, full-set");
  f.StringSliceVar(&opts->Assets, "asset", {}, "specific asset type; repeatable");
  f.StringVar(&opts->Prompt, "prompt", "", "user intent (required)");
  f.StringSliceVar(&opts->Images, "image", {}, "product reference image \xe2\x80\x94 file path or upload UUID; repeatable");
  f.StringVar(&opts->MainJob, "main-job", "", "existing completed nano_banana_2 main image job id for secondary/A+ assets");
  f.StringVar(&opts->ProductURL, "product_url", "", "source product URL");
  f.StringVar(&opts->BrandContext, "brand_context", "", "extra brand description");
  f.StringVar(&opts->ProductContext, "product_context", "", "extra product description");
  f.StringVar(&opts->Category, "category", "", "marketplace product category");
  f.StringVar(&opts->VisualStyle, "visual_style", "", "visual style constraints");
  f.DurationVar(&opts->Timeout, "timeout", std::chrono::minutes(15), "max wait per job");
  f.DurationVar(&opts->Interval, "interval", std::chrono::seconds(3), "poll interval");
  f.BoolVar(&opts->EnhanceOnly, "enhance-only", false, "return enhanced prompts without submitting generation jobs");
  // runMarketplaceCardsCreate() sends the prompt as it finds it, so this is where an omitted one
  // is caught.
  cmd.MarkFlagRequired("prompt");
}

}  // namespace velmora::cmd
