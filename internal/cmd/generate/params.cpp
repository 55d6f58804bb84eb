// Free-form parameters and media flags into the exact parameter object a
// model expects: validated against its schema and rules before anything is
// uploaded, then with the uploaded ids.
#include <cmath>
#include <map>

#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/shared/media.hpp"
#include "internal/cmd/shared/uploads.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"
#include "sdk/errors.hpp"

namespace velmora::cmd {

namespace {

// The first name in the map holding a NaN or an infinity, at any depth.
const std::string* nonFiniteParam(const json::Value& params) {
  // Held in a std::function because the lambda calls itself for nested arrays and objects. A
  // number that has no float form counts as non-finite too.
  std::function<bool(const json::Value&)> bad = [&](const json::Value& v) {
    if (v.isNumber()) {
      auto d = gotext::AsFloat(v);
      return !d || !std::isfinite(*d);
    }
    for (const auto& item : v.items()) {
      if (bad(item)) return true;
    }
    for (const auto& m : v.members()) {
      if (bad(m.value)) return true;
    }
    return false;
  };
  for (const auto& m : params.members()) {
    // The pointer refers to a key inside params, so it is valid only while params lives unchanged.
    // A bad number nested deep is reported under its top-level name.
    if (bad(m.value)) return &m.key;
  }
  return nullptr;
}

// Copies the top-level members; if a name occurs twice, the later value wins.
sdk::ParamMap toParamMap(const json::Value& params) {
  sdk::ParamMap out;
  for (const auto& m : params.members()) out.insert_or_assign(m.key, m.value);
  return out;
}

}  // namespace

// Brings a number to the form its schema type names, so that rules compare like with like: for
// "number" 5 becomes 5.0, for "integer" 5.0 becomes 5. An integer typed 5.5 stays as it is, as do
// values that are not numbers.
json::Value normalizeCELNumber(std::string_view type, const json::Value& v) {
  if (!v.isNumber()) return v;
  if (type == "number" || type == "number|null" || type == "null|number") {
    if (auto d = gotext::AsFloat(v)) return gotext::Float(*d);
    return v;
  }
  if (type == "integer" || type == "integer|null" || type == "null|integer") {
    // Integers return before the float conversion, since a double cannot hold every integer above
    // 2^53 exactly.
    if (gotext::IsInt(v)) return v;
    auto d = gotext::AsFloat(v);
    // The whole-number and range check must come before the cast, because casting a double outside
    // the int64 range is undefined.
    if (d && gotext::IsWholeInt64(*d)) return json::Value::integer(static_cast<std::int64_t>(*d));
  }
  return v;
}

// Works on a copy of params and makes no requests, so it can be called once as a trial and again
// with the final media. The order is media, schema, finite numbers, then rules; the first failure
// ends it.
errs::Result<json::Value> buildGenerationParams(std::string_view jobType,
                                                const std::vector<schema::ResolvedParam>& resolved,
                                                const std::vector<schema::ContractRule>& rules,
                                                const json::Value& params, const std::vector<genargs::MediaRef>& media,
                                                std::string_view modelType) {
  json::Value out = params;
  if (media.empty()) {
    bool declaresMedias = false;
    for (const auto& p : resolved) declaresMedias = declaresMedias || p.Name == "medias";
    // A model that declares medias gets an empty array when no media was given, unless the caller
    // already set that parameter.
    if (declaresMedias && !out.contains("medias")) out.set("medias", json::Value::array());
  } else if (auto err = injectGenerationMedia(jobType, resolved, out, media, modelType)) {
    return errs::Fail(err);
  }
  if (auto err = schema::validateAgainstSchema(jobType, resolved, out)) return errs::Fail(err);
  // A NaN or an infinity has no JSON form: refused here, before any upload,
  // rather than failing the request later.
  if (const std::string* name = nonFiniteParam(out)) {
    return errs::Fail(errs::WithHint(
        errs::New(errs::KindUserInput, "Parameter " + text::Quote(*name) + " must be a finite number."),
        schema::modelGetHint(jobType)));
  }

  // The rules see the defaults and the schema's number types; the service
  // gets neither.
  json::Value forRules = out;
  for (const auto& p : resolved) {
    // The default goes in before the conversion, so a default of 5 for a "number" parameter also
    // reaches the rules as 5.0.
    if (!forRules.contains(p.Name) && p.Default) forRules.set(p.Name, *p.Default);
    if (const json::Value* v = forRules.find(p.Name)) forRules.set(p.Name, normalizeCELNumber(p.Type, *v));
  }
  if (auto err = schema::validateAgainstRules(jobType, rules, forRules)) return errs::Fail(err);
  return out;
}

// Replaces local paths in media with uploaded ids, in place, and leaves UUIDs alone. If a later
// entry fails, the earlier ones already hold their new ids.
errs::Err uploadPaths(Context& ctx, const sdk::Velmora& client, std::vector<genargs::MediaRef>& media) {
  std::map<std::string, std::string> uploaded;
  for (auto& ref : media) {
    if (isUUIDShaped(ref.id)) continue;
    if (!isUploadableFile(ref.id)) {
      return errs::New(errs::KindUserInput, "Media " + text::Quote(ref.id) + " is neither a UUID nor an existing file path.");
    }
    // The same path given twice is uploaded once, and both entries get the same id.
    if (auto it = uploaded.find(ref.id); it != uploaded.end()) {
      ref.id = it->second;
      continue;
    }
    auto type = detectMedia(ref.id);
    if (!type) return type.error();
    auto id = uploadFileWithSDK(ctx.http, client, ref.id, type->kind);
    if (!id) return id.error();
    // Must come before ref.id is overwritten, because the path it still holds is the key for later
    // duplicates.
    uploaded.emplace(ref.id, *id);
    ref.id = *id;
  }
  return nullptr;
}

// Marks which media ids are in fact jobs by asking the service for a job under that id. It belongs
// after uploadPaths, when the entries hold ids and no longer paths.
errs::Err detectJobs(Context& ctx, const sdk::Velmora& client, std::vector<genargs::MediaRef>& media) {
  std::map<std::string, bool> known;
  for (auto& ref : media) {
    auto it = known.find(ref.id);
    // Repeated ids reuse the first answer, so there is one request per distinct id.
    if (it == known.end()) {
      auto job = client.Jobs.Get(ctx.http, ref.id);
      bool isJob = job.has_value();
      if (!job) {
        auto sdkErr = errs::As<sdk::VelmoraError>(job.error());
        // A 404 is the normal answer for an id that is not a job. Other failures leave the
        // question open, so they stop the build.
        if (!sdkErr || sdkErr->Status != 404) return service::MapSDKError(job.error());
      }
      it = known.emplace(ref.id, isJob).first;
    }
    ref.isJob = it->second;
  }
  return nullptr;
}

errs::Result<GenerationSetup> buildModelGenerationInput(Context& ctx, const sdk::Velmora& client, const Model& model,
                                                        const json::Value& params,
                                                        std::vector<genargs::MediaRef>& media) {
  auto resolved = schema::resolveParams(model.schema());
  if (!resolved) return errs::Fail(resolved.error());
  // Static because rules is a reference and needs an empty list that outlives the statement when
  // the model has no rules.
  static const std::vector<schema::ContractRule> kNoRules;
  const auto& rules = model.Rules ? *model.Rules : kNoRules;

  // Captures media by reference, so the second call sees the ids and job marks that were filled in
  // between.
  auto build = [&] { return buildGenerationParams(model.JobType, *resolved, rules, params, media, model.Type); };
  if (!media.empty()) {
    // The trial run uses the media as typed and its result is dropped; it exists to report bad
    // parameters before files are uploaded.
    if (auto dry = build(); !dry) return errs::Fail(dry.error());
    if (auto err = uploadPaths(ctx, client, media)) return errs::Fail(err);
    if (auto err = detectJobs(ctx, client, media)) return errs::Fail(err);
  }
  // With media this is the second build, now with the uploaded ids; without media it is the only
  // one.
  auto final = build();
  if (!final) return errs::Fail(final.error());
  return GenerationSetup{
      .input = sdk::GenerationInput{.JobType = model.JobType, .Params = toParamMap(*final)},
      .modelType = model.Type,
  };
}

errs::Result<GenerationSetup> buildGenerationInput(Context& ctx, const sdk::Velmora& client, std::string_view jobType,
                                                   json::Value& params, std::vector<genargs::MediaRef>& media) {
  // Runs before the model is loaded, so a prompt failure ends the command without that request.
  if (auto err = ensurePromptParam(ctx, params)) return errs::Fail(err);
  auto model = loadModelWithClient(ctx.http, client, jobType);
  if (!model) return errs::Fail(model.error());
  return buildModelGenerationInput(ctx, client, *model, params, media);
}

}  // namespace velmora::cmd
