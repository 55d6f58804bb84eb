// product-photoshoot create: mode and count, images, the enhancement
// request, every job submitted, then each awaited and printed.
#include <ostream>

#include "internal/cmd/marketplace_cards/tables.hpp"
#include "internal/cmd/product_photoshoot/modes.hpp"
#include "internal/cmd/product_photoshoot/product_photoshoot.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/developer_api.hpp"
#include "internal/cmd/shared/uploads.hpp"
#include "internal/render/output.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

namespace {

// Holds references rather than copies, so the image list and the options must outlive the request
// that encodes them.
struct productPhotoshootEnhanceRequest {
  const std::vector<productPhotoshootImageRef>& Images;
  const ProductPhotoshootCreateOptions& opts;

  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("mode").string(opts.Mode);
    w.key("user_prompt").string(opts.Prompt);
    // Written even without images, as an empty array. The brand, product and aspect ratio members
    // are left out instead when their text is empty.
    w.key("image_urls").beginArray();
    for (const auto& img : Images) w.string(img.URL);
    w.endArray();
    if (!opts.BrandContext.empty()) w.key("brand_context").string(opts.BrandContext);
    if (!opts.ProductContext.empty()) w.key("product_context").string(opts.ProductContext);
    w.key("count").int64(opts.Count);
    if (!opts.AspectRatio.empty()) w.key("aspect_ratio").string(opts.AspectRatio);
    w.endObject();
  }
};

// The printed result: keys in this order, lists never null.
struct productPhotoshootResult {
  // Failed holds "id: reason" texts. JobIDs lists every submitted job, the failed ones included,
  // so its length is that of Failed and URLs together.
  std::vector<std::string> Failed, JobIDs, URLs;
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("failed");
    json::Encode(w, Failed);
    w.key("job_ids");
    json::Encode(w, JobIDs);
    w.key("urls");
    json::Encode(w, URLs);
    w.endObject();
  }
};

// A job with any result URL (whatever its status), else an earlier upload.
// The job lookup's failure only sends the id on to the upload lookup.
errs::Result<productPhotoshootImageRef> fetchProductPhotoshootByID(const Context& ctx, const service::Client& gw,
                                                                   const std::string& id) {
  if (auto job = getDeveloperJob(ctx, gw, id)) {
    // A job that is found but has no URL falls through as well. The error the user then sees is
    // the one from the upload lookup.
    if (std::string url = job->bestURL(); !url.empty()) return productPhotoshootImageRef{job->ID, url, "image_job"};
  }
  auto media = findDeveloperMediaByID(ctx, gw, id, "image");
  if (!media) return errs::Fail(media.error());
  return productPhotoshootImageRef{media->ID, media->URL, "media_input"};
}

// Gives one ref per value in the order of the flags, duplicates included. The first failure ends
// the loop, though files named before it may have been uploaded by then.
errs::Result<std::vector<productPhotoshootImageRef>> resolveProductPhotoshootImages(
    const Context& ctx, const service::Client& gw, const std::vector<std::string>& values) {
  std::vector<productPhotoshootImageRef> refs;
  for (const auto& value : values) {
    // The shape alone decides. A UUID-shaped value is looked up and is not tried as a file here,
    // even if a file of that name exists.
    if (isUUIDShaped(value)) {
      auto ref = fetchProductPhotoshootByID(ctx, gw, value);
      if (!ref) return errs::Fail(ref.error());
      refs.push_back(std::move(*ref));
      continue;
    }
    auto media = uploadDeveloperImage(ctx, gw, value,
                                      "--image " + text::Quote(value) + " is neither a UUID nor an existing file path.",
                                      "product-photoshoot");
    if (!media) return errs::Fail(media.error());
    refs.push_back({media->ID, media->URL, "media_input"});
  }
  return refs;
}

// Images go into a job by id and type. Their URLs serve only the enhancement request, so both
// halves of a ref are needed.
json::Value productPhotoshootJobParams(const productPhotoshootEnhancedPrompt& p,
                                       const std::vector<productPhotoshootImageRef>& images) {
  json::Value params = json::Value::object();
  params.set("prompt", p.Prompt);
  params.set("aspect_ratio", p.AspectRatio);
  // Resolution and medias are omitted rather than sent empty.
  if (!p.Resolution.empty()) params.set("resolution", p.Resolution);
  if (!images.empty()) {
    json::Value medias = json::Value::array();
    for (const auto& img : images) {
      json::Value data = json::Value::object();
      data.set("id", img.ID);
      data.set("type", img.Type);
      json::Value entry = json::Value::object();
      entry.set("role", "image");
      entry.set("data", std::move(data));
      medias.push_back(std::move(entry));
    }
    params.set("medias", std::move(medias));
  }
  return params;
}

// Creates one job per prompt, in prompt order, using the model the enhancement reply chose for
// that prompt. Each job gets the same images. The first failure ends the run before any job is
// awaited.
errs::Result<std::vector<std::string>> submitProductPhotoshootJobs(
    const Context& ctx, const service::Client& gw, const std::vector<productPhotoshootEnhancedPrompt>& prompts,
    const std::vector<productPhotoshootImageRef>& images) {
  std::vector<std::string> ids;
  for (const auto& p : prompts) {
    auto job = createDeveloperImageGeneration(ctx, gw, p.Model, productPhotoshootJobParams(p, images));
    if (!job) return errs::Fail(job.error());
    ids.push_back(job->ID);
  }
  return ids;
}

// Turns one finished job into its URL or an error. Only a completed job that has a URL succeeds,
// which is stricter than the --image lookup, where a URL is enough whatever the status.
errs::Result<std::string> pollProductPhotoshootJob(const Context& ctx, const service::Client& gw,
                                                   const std::string& id, const ProductPhotoshootCreateOptions& opts) {
  auto job = waitDeveloperJob(ctx, gw, id, opts.Timeout, opts.Interval);
  if (!job) return errs::Fail(job.error());
  // Tested before the URL because a job that ended badly may still carry one. A failed job with a
  // partial image must come out as an error.
  if (job->Status != "completed") {
    return errs::Fail(errs::New(errs::KindAPI, "job ended with status " + text::Quote(job->Status)));
  }
  std::string url = job->bestURL();
  if (url.empty()) {
    return errs::Fail(
        errs::New(errs::KindAPI, "job ended with status " + text::Quote(job->Status) + " without a result URL"));
  }
  return url;
}

// Waits in submission order, and the timeout applies to each job by itself: three jobs at 10
// minutes each can take about 30 minutes in the worst case. A failed job is noted and the loop
// goes on, so the results of later jobs are still collected.
errs::Err waitProductPhotoshootJobs(Context& ctx, const service::Client& gw, std::vector<std::string> ids,
                                    const ProductPhotoshootCreateOptions& opts) {
  productPhotoshootResult result;
  for (const auto& id : ids) {
    auto url = pollProductPhotoshootJob(ctx, gw, id, opts);
    if (url) {
      result.URLs.push_back(std::move(*url));
    } else {
      result.Failed.push_back(id + ": " + url.error()->text());
    }
  }
  // Moved only after the loop, which reads its elements by reference.
  result.JobIDs = std::move(ids);

  // The record carries the failures; scripts read them from there.
  if (ctx.json) return render::JSONTo(ctx.out, result);
  // URLs go to the output and failures to the error stream, so a pipe receives nothing but URLs.
  for (const auto& url : result.URLs) ctx.out << text::TerminalText(url) << "\n";
  for (const auto& failure : result.Failed) ctx.err << "FAILED " << text::TerminalText(failure) << "\n";
  // Reached only in plain mode. With two jobs and one failure the command ends in "1 job(s)
  // failed", while the JSON branch above returns the result of printing alone.
  if (!result.Failed.empty()) {
    return errs::New(errs::KindAPI, std::to_string(result.Failed.size()) + " job(s) failed");
  }
  return nullptr;
}

// Built from the same array that the mode check searches, so the message names exactly the
// accepted modes.
std::string modeList() {
  std::string out;
  for (auto m : productPhotoshootModes) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

}  // namespace

// Used for the --enhance-only output. The calls fix the order of the printed keys, and an empty
// resolution is dropped.
void productPhotoshootEnhancedPrompt::encode(json::Writer& w) const {
  w.beginObject();
  w.key("prompt").string(Prompt);
  w.key("aspect_ratio").string(AspectRatio);
  w.key("model").string(Model);
  if (!Resolution.empty()) w.key("resolution").string(Resolution);
  w.endObject();
}

// The braces make the decodeKey calls run from left to right, and all four run before
// developerRecord gets their results, so a bad key does not keep the later ones from being read.
errs::Err productPhotoshootEnhancedPrompt::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v,
                         {decodeKey(c, v, "prompt", Prompt), decodeKey(c, v, "aspect_ratio", AspectRatio),
                          decodeKey(c, v, "model", Model), decodeKey(c, v, "resolution", Resolution)});
}

// The prompts key is written whether or not the reply held a list.
void productPhotoshootEnhanceResponse::encode(json::Writer& w) const {
  w.beginObject();
  w.key("mode").string(Mode);
  w.key("prompts");
  json::Encode(w, Prompts);
  w.endObject();
}

errs::Err productPhotoshootEnhanceResponse::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "mode", Mode), decodeKey(c, v, "prompts", Prompts)});
}

// The order of steps matters. Mode and count are checked first, so a mistake there costs no
// configuration read and no request. Images are resolved next because the enhancement request
// carries their URLs, and the enhancement precedes the jobs because it supplies their prompts and
// models.
errs::Err runProductPhotoshootCreate(Context& ctx, const ProductPhotoshootCreateOptions& opts) {
  if (!Contains(productPhotoshootModes, opts.Mode)) {
    return errs::New(errs::KindUserInput, "Unknown mode " + text::Quote(opts.Mode) + ". Valid: " + modeList());
  }
  if (opts.Count < 1 || opts.Count > 10) return errs::New(errs::KindUserInput, "--count must be between 1 and 10");
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();

  std::vector<productPhotoshootImageRef> images;
  if (!opts.Images.empty()) {
    auto resolved = resolveProductPhotoshootImages(ctx, gw->client, opts.Images);
    if (!resolved) return resolved.error();
    images = std::move(*resolved);
  }

  productPhotoshootEnhanceResponse enhanced;
  if (auto err = gw->client.Do(ctx.http, {.Method = "POST",
                                          .Path = "/developer/v2alpha/product-photoshoot/enhance",
                                          .Body = productPhotoshootEnhanceRequest{images, opts},
                                          .Out = service::Into(enhanced)})) {
    return err;
  }
  // Leaves before any generation job is created. The reply is printed as JSON here even without
  // --json, but images have been resolved or uploaded by this point.
  if (opts.EnhanceOnly) return render::JSONTo(ctx.out, enhanced);

  // The number of jobs follows the prompts in the reply, not opts.Count. A reply without prompts
  // counts as an empty list: nothing is submitted or awaited, and the command succeeds.
  auto ids = submitProductPhotoshootJobs(ctx, gw->client, enhanced.Prompts.value_or(std::vector<productPhotoshootEnhancedPrompt>{}),
                                         images);
  if (!ids) return ids.error();
  return waitProductPhotoshootJobs(ctx, gw->client, std::move(*ids), opts);
}

void addProductPhotoshootCreate(cli::Command& group, Context& ctx) {
  // Shared because the flags write through pointers into this object and Run reads it after this
  // function has returned. The copy captured by Run keeps it alive; ctx is captured by reference
  // and must outlive the command.
  auto opts = std::make_shared<ProductPhotoshootCreateOptions>();
  auto& cmd = group.AddCommand({
      .Use = "create",
      .Short = "Enhance prompt and generate brand images",
      .Example = "  velmora product-photoshoot create --mode product_shot --prompt \"hero shot of fragrance\" --image "
                 "fragrance.jpg",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) -> errs::Err {
        return runProductPhotoshootCreate(ctx, *opts);
      },
  });
  auto& f = cmd.Flags();
  f.StringVar(&opts->Mode, "mode", "", "product photoshoot mode (required)");
  f.StringVar(&opts->Prompt, "prompt", "", "user intent (required)");
  f.StringSliceVar(&opts->Images, "image", {}, "reference image \xe2\x80\x94 file path or upload UUID; repeatable");
  // The flag itself takes numbers such as 0 or -1; the range is enforced in
  // runProductPhotoshootCreate.
  f.IntVar(&opts->Count, "count", 1, "number of variants (1-10)");
  f.StringVar(&opts->AspectRatio, "aspect_ratio", "", "override default aspect ratio for the mode");
  f.StringVar(&opts->BrandContext, "brand_context", "", "extra brand description");
  f.StringVar(&opts->ProductContext, "product_context", "", "extra product description");
  f.DurationVar(&opts->Timeout, "timeout", std::chrono::minutes(10), "max wait per job");
  f.DurationVar(&opts->Interval, "interval", std::chrono::seconds(3), "poll interval");
  f.BoolVar(&opts->EnhanceOnly, "enhance-only", false, "return enhanced prompts without submitting generation jobs");
  // A flag left out is refused before Run is called, so the checks there deal only with the values
  // given.
  cmd.MarkFlagRequired("mode");
  cmd.MarkFlagRequired("prompt");
}

}  // namespace velmora::cmd
