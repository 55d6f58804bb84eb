// brandloom adforge generate: the parameter object, its cost, the job and
// its wait.
#include <ostream>

#include "internal/cmd/adforge/adforge.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/jobs.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/fileutil/fileutil.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

// Sent as the job type of both the cost estimate and the creation.
constexpr std::string_view kAdforgeJobType = "bl_image";
// "<id>[:<suffix>]": the id exactly as written and the suffix trimmed, def
// when it is empty or missing.
std::pair<std::string, std::string> splitRef(const std::string& value, std::string_view def) {
  // Only the first colon splits, so "m1:a:b" gives the id "m1" and the suffix "a:b". An id can
  // therefore not contain a colon itself.
  auto colon = value.find(':');
  if (colon == std::string::npos) return {value, std::string(def)};
  std::string suffix = text::TrimSpace(std::string_view(value).substr(colon + 1));
  return {value.substr(0, colon), suffix.empty() ? std::string(def) : suffix};
}

// Reads at most kMaxParamsFileBytes and accepts an object or null at the top level, null becoming
// an empty object. The caller can then set keys on the result without checking its type.
errs::Result<json::Value> readParamsFile(const std::string& path) {
  auto data = fileutil::ReadRegularFile(path, fileutil::kMaxParamsFileBytes);
  if (!data) return errs::Fail(fileutil::InputError("Failed to read " + path + ".", data.error()));
  auto v = json::Parse(*data);
  // A syntax error and a wrong top-level type share one error path. The test of err comes first in
  // the condition below because v holds a value only when err is null.
  errs::Err err = v ? nullptr : v.error();
  if (!err && !v->isObject() && !v->isNull()) {
    json::DecodeContext c;
    err = c.mismatch(*v, "map[string]interface {}");
  }
  if (err) return errs::Fail(errs::Wrap(errs::KindUserInput, "Invalid JSON in " + path + ".", err));
  return v->isNull() ? json::Value::object() : std::move(*v);
}

}  // namespace

// The file is loaded first, so each later set replaces the file's value under the same key and
// leaves the other keys alone. A failed check returns an error in place of the half-built object.
errs::Result<json::Value> buildAdforgeParams(const AdforgeGenerateOptions& opts) {
  json::Value params = json::Value::object();
  if (!opts.FromFile.empty()) {
    auto file = readParamsFile(opts.FromFile);
    if (!file) return file;
    params = std::move(*file);
  }
  // An empty string means the flag was not given, so a flag cannot blank out a value from the
  // file. Note that --format-id is sent under the key style_id.
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"prompt", &opts.Prompt},
                                   {"style_id", &opts.FormatID},
                                   {"brand_kit_id", &opts.BrandKitID},
                                   {"aspect_ratio", &opts.AspectRatio},
                                   {"resolution", &opts.Resolution},
                                   {"quality", &opts.Quality}}) {
    if (!value->empty()) params.set(key, *value);
  }
  // Zero is the default and means not given; a negative number is left out in the same way, and
  // the file's batch_size, if it has one, stays.
  if (opts.BatchSize > 0) params.set("batch_size", opts.BatchSize);
  if (!opts.FolderID.empty()) params.set("folder_id", opts.FolderID);

  // The limit counts the flag's entries only. A medias list from the file is passed on uncounted.
  if (opts.Media.size() > 14) {
    return errs::Fail(errs::New(errs::KindUserInput, "--media accepts at most 14 entries."));
  }
  if (!opts.Media.empty()) {
    // The list is built from nothing and then set as a whole, so the file's entries are dropped
    // and not added to. For example "m2:ref" becomes
    // {"data":{"id":"m2","type":"media_input"},"role":"ref"}.
    json::Value medias = json::Value::array();
    for (const auto& m : opts.Media) {
      auto [id, role] = splitRef(m, "image");
      json::Value data = json::Value::object();
      data.set("id", id);
      data.set("type", "media_input");
      json::Value entry = json::Value::object();
      entry.set("data", std::move(data));
      entry.set("role", role);
      medias.push_back(std::move(entry));
    }
    params.set("medias", std::move(medias));
  }

  if (opts.Avatar.size() > 1) return errs::Fail(errs::New(errs::KindUserInput, "--avatar accepts at most 1 entry."));
  if (!opts.Avatar.empty()) {
    // The size check above leaves exactly one entry here. It is still sent as a list, since
    // avatars is an array in the parameters.
    auto [id, type] = splitRef(opts.Avatar[0], "preset");
    json::Value avatar = json::Value::object();
    avatar.set("id", id);
    avatar.set("type", type);
    json::Value list = json::Value::array();
    list.push_back(std::move(avatar));
    params.set("avatars", std::move(list));
  }

  if (opts.Product.size() > 1) return errs::Fail(errs::New(errs::KindUserInput, "--product accepts at most 1 entry."));
  if (!opts.Product.empty()) {
    json::Value list = json::Value::array();
    list.push_back(opts.Product[0]);
    params.set("product_ids", std::move(list));
  }
  return params;
}

// Goes from local checks to remote calls: the merged parameters are checked first, then the
// workspace client is loaded, and only then is a cost asked for or a job created. Bad input thus
// gets its own message even when no workspace is selected.
errs::Err runAdforgeGenerate(Context& ctx, const AdforgeGenerateOptions& opts) {
  auto params = buildAdforgeParams(opts);
  if (!params) return params.error();
  // The check is on the merged object, so the file or the flag may supply the prompt. It asks for
  // a string and not for text: an empty prompt in the file passes, while the number 5 is refused.
  if (const json::Value* p = params->find("prompt"); !p || !p->isString()) {
    return errs::New(errs::KindUserInput, "Flag --prompt is required (or provide it via --from-file).");
  }
  if (const json::Value* s = params->find("style_id"); !s || !s->isString()) {
    return errs::New(errs::KindUserInput, "Flag --format-id is required.");
  }
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const sdk::Velmora& sdk = *client->client;

  sdk::GenerationInput input{.JobType = std::string(kAdforgeJobType), .Params = sdk::ParamMap{}};
  // The values move over as JSON values, not as converted numbers, which lets a 20-digit seed keep
  // its digits.
  for (const auto& m : params->members()) input.Params->insert_or_assign(m.key, m.value);

  // This branch has to stay ahead of the creation and return in all cases, as a preview must not
  // start a job. It also makes --cost-only win over --wait.
  if (opts.CostOnly) {
    auto est = sdk.Jobs.EstimateCost(ctx.http, input);
    if (!est) return service::MapSDKError(est.error());
    if (ctx.json) return render::JSONTo(ctx.out, *est);
    ctx.out << render::formatCredits(est->Credits) << " credits\n";
    return nullptr;
  }

  auto created = sdk.Images.Create(ctx.http, input);
  if (!created) return service::MapSDKError(created.error());
  const std::string id = created->Id.String();
  // Without --wait the command ends as soon as the job has an id; its outcome is not looked at.
  if (!opts.Wait) {
    if (ctx.json) return render::JSONTo(ctx.out, std::vector<std::string>{id});
    ctx.out << id << "\n";
    return nullptr;
  }

  // Polls at an interval of three seconds. Progress is shown only in text mode with a terminal on
  // standard error, so redirected output stays free of it.
  auto job = waitForJobWithProgress(ctx, sdk, id,
                                    {.timeout = opts.Timeout,
                                     .interval = std::chrono::seconds(3),
                                     .progress = !ctx.json && isStderrTerminal(ctx)});
  if (!job) return service::MapSDKError(job.error());
  // This comes before the status check, so under --json a job that ended badly is still printed as
  // a record and the command succeeds; scripts have to read the status field.
  if (ctx.json) return render::JSONTo(ctx.out, *job);
  if (job->Status.value != "completed") {
    return errs::New(errs::KindAPI, "Job ended with status " + text::Quote(job->Status.value) + ".");
  }
  return printCompletedSDKGenerationJob(ctx, *job);
}

void addAdforgeGenerate(cli::Command& group, Context& ctx) {
  // Shared with Run because the flags below keep pointers into it that are used after this
  // function returns.
  auto opts = std::make_shared<AdforgeGenerateOptions>();
  auto& cmd = group.AddCommand({
      .Use = "generate",
      .Short = "Generate a AFGZ ad image",
      .Example = "  velmora brandloom adforge generate --prompt \"hero shot\" --format-id <uuid>\n"
                 "  velmora brandloom adforge generate --prompt \"...\" --format-id <uuid> --brand-kit-id <uuid> --wait",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) -> errs::Err {
        return runAdforgeGenerate(ctx, *opts);
      },
  });
  auto& f = cmd.Flags();
  f.StringVar(&opts->Prompt, "prompt", "", "image brief (required, or via --from-file)");
  f.StringVar(&opts->FormatID, "format-id", "", "ad format id (required)");
  f.StringVar(&opts->BrandKitID, "brand-kit-id", "", "brand kit id to apply");
  f.StringVar(&opts->AspectRatio, "aspect-ratio", "", "aspect ratio (default 1:1)");
  f.StringVar(&opts->Resolution, "resolution", "", "resolution: 1k, 2k, 4k (default 1k)");
  f.StringVar(&opts->Quality, "quality", "", "quality: low, medium, high (default low)");
  // The default is 0 and not 1 so that an unset flag can be told apart; batch_size is then left
  // out of the parameters.
  f.IntVar(&opts->BatchSize, "batch-size", 0, "batch size 1..20 (default 1)");
  // The help string is split before 14 because a hex escape takes in all the hex digits that
  // follow, and \xa414 would be read as one character.
  f.StringArrayVar(&opts->Media, "media", {},
                   "reference media: <media_input_id>[:<role>] (default role: image; repeatable, \xe2\x89\xa4" "14)");
  f.StringArrayVar(&opts->Avatar, "avatar", {}, "avatar: <avatar_id>[:<type>] (default type: preset; max 1)");
  f.StringArrayVar(&opts->Product, "product", {}, "product id (max 1)");
  f.StringVar(&opts->FolderID, "folder-id", "", "folder placement");
  f.StringVar(&opts->FromFile, "from-file", "", "JSON file with the params shape (flags merge over file values)");
  f.BoolVar(&opts->CostOnly, "cost-only", false, "preview cost without creating a job");
  f.BoolVar(&opts->Wait, "wait", false, "block until the job finishes");
  // The five minutes repeat the initial value in AdforgeGenerateOptions, so change both together.
  // The timeout matters only with --wait.
  f.DurationVar(&opts->Timeout, "timeout", std::chrono::minutes(5), "wait timeout");
}

}  // namespace velmora::cmd
