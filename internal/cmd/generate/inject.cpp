// Media references into the parameter the model's schema offers for them.
#include <set>

#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/shared/errors.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

using genargs::MediaRef;
using Declared = std::set<std::string, std::less<>>;

// Turns a parameter name into its flag spelling for error messages: "image_references" becomes
// "image-references".
std::string dashed(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Kind and role must both match: an image given the role "start_image" is not plain.
bool isPlainImage(const MediaRef& r) { return r.kind == "image" && r.role == "image"; }

// The list under key, extended when it is one, else a new list.
json::Value existingList(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  return v && v->isArray() ? *v : json::Value::array();
}

// Fills a parameter that holds one reference. A null value counts as free, and a second reference
// to the same target fails because the first has already filled it.
errs::Err setMediaParam(const Declared& declared, json::Value& params, const std::string& target, const MediaRef& r) {
  if (!declared.contains(target)) return userError("Model does not accept --" + dashed(target) + ".");
  const json::Value* cur = params.find(target);
  if (cur && !cur->isNull()) return userError(target + " accepts only one media input.");
  params.set(target, mediaInputMap(r));
  return nullptr;
}

// Adds to a list parameter, after entries already there. A missing or null value starts a new
// list, while any other value that isn't an array is an error rather than being overwritten.
errs::Err appendMediaParam(const Declared& declared, json::Value& params, const std::string& target,
                           const MediaRef& r) {
  if (!declared.contains(target)) return userError("Model does not accept --" + dashed(target) + ".");
  const json::Value* cur = params.find(target);
  if (cur && !cur->isNull() && !cur->isArray()) return userError(target + " is already set and must be an array.");
  json::Value list = existingList(params, target);
  list.push_back(mediaInputMap(r));
  params.set(target, std::move(list));
  return nullptr;
}

// Picks the parameter for a role. Generic roles take the first declared candidate, so "image"
// gives "start_image" when "image_references" is not declared. Audio and the explicit image roles
// are returned without a look at the declared names; setMediaParam and appendMediaParam make that
// check later.
errs::Result<std::string> referenceMediaParamFor(std::string_view role, const Declared& declared) {
  auto first = [&](std::initializer_list<const char*> names) -> const char* {
    for (const char* n : names) {
      if (declared.contains(n)) return n;
    }
    return nullptr;
  };
  if (role == "image") {
    if (const char* n = first({"image_references", "start_image"})) return n;
    return errs::Fail(userError("Model does not accept image media inputs."));
  }
  if (role == "video" || role == "video_references") {
    if (const char* n = first({"video_references", "input_video", "video"})) return n;
    return errs::Fail(userError("Model does not accept video media inputs."));
  }
  if (role == "audio" || role == "audio_references") return std::string("audio_references");
  if (role == "image_references" || role == "start_image" || role == "end_image") return std::string(role);
  return errs::Fail(userError("Unsupported media role " + text::Quote(role) + "."));
}

errs::Err injectReferenceMedia(const Declared& declared, json::Value& params, const std::vector<MediaRef>& refs) {
  struct TargetRule {
    std::string_view target, kind, kindError;
    bool list;
  };
  // Every name referenceMediaParamFor can return needs a row here, since a target without one
  // would match nothing and its reference would be dropped without an error. The last column
  // chooses between appending and filling a single slot.
  static constexpr TargetRule kRules[] = {
      {"video", "video", "--video accepts only video inputs.", false},
      {"input_video", "video", "--video accepts only video inputs.", false},
      {"start_image", "image", "--start-image accepts only image inputs.", false},
      {"end_image", "image", "--end-image accepts only image inputs.", false},
      {"image_references", "image", "--image-references accepts only image inputs.", true},
      {"video_references", "video", "--video-references accepts only video inputs.", true},
      {"audio_references", "audio", "--audio-references accepts only audio inputs.", true},
  };
  for (const auto& r : refs) {
    auto target = referenceMediaParamFor(r.role, declared);
    if (!target) return target.error();
    for (const auto& rule : kRules) {
      if (rule.target != *target) continue;
      // The role alone doesn't settle the kind: a video reference with the role "start_image"
      // reaches this row and is refused here.
      if (r.kind != rule.kind) return userError(std::string(rule.kindError));
      auto err = rule.list ? appendMediaParam(declared, params, *target, r) : setMediaParam(declared, params, *target, r);
      if (err) return err;
    }
  }
  return nullptr;
}

// The first declared container decides the shape, tried in the order input_image, input_images,
// medias. Separate reference parameters are used only when none of these is declared, so changing
// the order changes what is sent for a schema that declares several.
errs::Err injectMedia(const Declared& declared, json::Value& params, const std::vector<MediaRef>& refs,
                      std::string_view modelType) {
  if (refs.empty()) return nullptr;
  if (declared.contains("input_image")) {
    if (refs.size() > 1) return userError("Model accepts a single image input.");
    if (!isPlainImage(refs.front())) return userError("Model accepts only --image.");
    params.set("input_image", mediaInputMap(refs.front()));
    return nullptr;
  }
  if (declared.contains("input_images")) {
    json::Value list = existingList(params, "input_images");
    for (const auto& r : refs) {
      if (!isPlainImage(r)) return userError("Model accepts only --image (no roles, no video/audio).");
      list.push_back(mediaInputMap(r));
    }
    params.set("input_images", std::move(list));
    return nullptr;
  }
  if (declared.contains("medias")) {
    json::Value list = existingList(params, "medias");
    for (const auto& r : refs) {
      // These roles name separate list parameters, which have no place in a medias list; the error
      // points to the flag for the plain kind.
      if (r.role == "audio_references" || r.role == "image_references" || r.role == "video_references") {
        return userError("Model uses medias; use --" + r.kind + " instead of --" + dashed(r.role) + ".");
      }
      std::string role = r.role;
      // For a video model a plain image becomes the starting frame, giving {"role": "start_image",
      // "data": {...}}. Other model types keep "image", and an empty role falls back to the kind.
      if (modelType == "video" && isPlainImage(r)) role = "start_image";
      json::Value element = json::Value::object();
      element.set("role", json::Value(role.empty() ? r.kind : role));
      element.set("data", mediaInputMap(r));
      list.push_back(std::move(element));
    }
    params.set("medias", std::move(list));
    return nullptr;
  }
  // One declared name is enough to take this path; whether the particular target is declared is
  // checked for each reference.
  for (const char* name : {"video", "input_video", "start_image", "end_image", "image_references", "video_references",
                           "audio_references"}) {
    if (declared.contains(name)) return injectReferenceMedia(declared, params, refs);
  }
  return userError("Model does not accept media inputs.");
}

// A job type whose "type" parameter sends its images somewhere else.
struct SpecialTarget {
  std::string_view target;     // the parameter that receives the container's value
  std::string_view container;  // "input_image" or "medias"
};

// The choice depends on the job type and the "type" parameter together. A missing or non-string
// "type", or an unlisted pair, gives nullopt and leaves the ordinary injection in charge.
std::optional<SpecialTarget> specialTarget(std::string_view jobType, const json::Value& params) {
  const json::Value* type = params.find("type");
  if (!type || !type->isString()) return std::nullopt;
  const std::string& t = type->str();
  if (jobType == "brandloom_2_image" && (t == "product_shots_people" || t == "ads" || t == "marketplace")) {
    return SpecialTarget{"product_image", "input_image"};
  }
  if (jobType == "brandloom_v2_video" && t == "ugc") return SpecialTarget{"product_photo", "input_image"};
  if (jobType == "brandloom_v2_video" && t == "ugc_v2") return SpecialTarget{"medias", "medias"};
  return std::nullopt;
}

}  // namespace

// A job's own subtype wins over its kind. Without one, a video job gives "video_job", while an
// uploaded video gives "video_input" and an uploaded image "media_input".
json::Value mediaInputMap(const MediaRef& r) {
  std::string type;
  if (r.isJob && !r.subtype.empty()) {
    type = r.subtype;
  } else if (r.isJob && (r.kind == "audio" || r.kind == "image" || r.kind == "video")) {
    type = r.kind + "_job";
  } else if (r.kind == "audio") {
    type = "audio_input";
  } else if (r.kind == "video") {
    type = "video_input";
  } else {
    type = "media_input";
  }
  json::Value m = json::Value::object();
  m.set("id", json::Value(r.id));
  m.set("type", json::Value(std::move(type)));
  return m;
}

errs::Err injectGenerationMedia(std::string_view jobType, const std::vector<schema::ResolvedParam>& resolved,
                                json::Value& params, const std::vector<MediaRef>& refs, std::string_view modelType) {
  Declared declared;
  for (const auto& p : resolved) declared.insert(p.Name);

  auto special = specialTarget(jobType, params);
  // A special target that the schema doesn't declare is ignored, and the references take the
  // ordinary path.
  if (special && declared.contains(special->target)) {
    for (const auto& r : refs) {
      if (!isPlainImage(r)) return userError("This workflow type accepts only --image media flags.");
    }
    std::string target(special->target);
    // Checked before anything is written, so a value the user gave for the target is neither
    // replaced nor extended.
    if (params.contains(target)) return userError("Do not combine --image with --" + target + ".");
    // The value is built in a scratch object under the container's name, then stored under the
    // target's. For "product_image", what was built as "input_image" appears in params only as
    // "product_image".
    json::Value fresh = json::Value::object();
    // Declaring just the container forces injectMedia into that branch, with its limits:
    // "input_image" still refuses more than one reference.
    if (auto err = injectMedia({std::string(special->container)}, fresh, refs, modelType)) return err;
    params.set(target, *fresh.find(special->container));
    return nullptr;
  }
  return injectMedia(declared, params, refs, modelType);
}

}  // namespace velmora::cmd
