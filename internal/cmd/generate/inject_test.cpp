// Media references into the parameters a model declares, and the parameter
// copies that the rules and the service get.
#include <gtest/gtest.h>

#include "internal/cmd/generate/generate.hpp"
#include "internal/gotext/gotext.hpp"

namespace velmora::cmd {
namespace {

using genargs::MediaRef;

// Builds one reference without a subtype, so its type is derived from the kind and the job flag.
// The last argument says whether the id names a job (true) or a plain media input, which is the
// default.
MediaRef ref(std::string kind, std::string role, std::string id, bool isJob = false) {
  return MediaRef{.kind = std::move(kind), .role = std::move(role), .isJob = isJob, .id = std::move(id)};
}
// The reference used for a plain --image: kind and role are both "image". The error cases replace
// the role or the kind with ref() when they need something this does not give.
MediaRef image(std::string id) { return ref("image", "image", std::move(id)); }

// Declares parameters by name alone. They are all typed "object", even the lists such as medias or
// input_images, so in the table the choice of target and its shape (one object or a list) follow
// from the name and not from the declared type.
std::vector<schema::ResolvedParam> declared(std::initializer_list<const char*> names) {
  std::vector<schema::ResolvedParam> out;
  for (const char* n : names) out.push_back({.Name = n, .Type = "object"});
  return out;
}

// Covers which parameter takes a reference and how a value already there is treated. The first
// case declares medias, input_images and input_image in that order and still expects input_image,
// so precedence is fixed and not the order of declaration. An existing value matters by target:
// input_images holding "x" is overwritten, image_references holding "x" is refused, and a null
// start_image counts as unset.
TEST(InjectGenerationMedia, Table) {
  // A row names only the fields that differ from the defaults. Designated initializers must follow
  // the order of declaration, so moving a field here means reordering it in the rows that set it.
  const struct {
    const char* name;
    std::vector<schema::ResolvedParam> params;
    // "m" matches none of the brandloom workflows and so selects the general rules. Even with a
    // brandloom job type, the special rules need a matching "type" in the given parameters and a
    // declared target; without either, the same image goes to input_images.
    std::string jobType = "m";
    // The parameters before injection. In the "not combined" case product_image is already {} and
    // two images are passed: the message is about combining and not about the count, so an empty
    // object counts as set and that check comes before the one for a single image.
    std::string given = "{}";
    std::vector<MediaRef> refs;
    // Changes the role written into medias: for "video" a plain --image becomes "start_image",
    // while for "image" it stays "image". Explicit roles such as "end_image" pass through
    // unchanged.
    std::string modelType = "image";
    std::string want;  // the parameters as JSON, or the error message
  } cases[] = {
      {.name = "input_image wins over input_images and medias", .params = declared({"medias", "input_images", "input_image"}),
       .refs = {image("a")}, .want = R"({"input_image":{"id":"a","type":"media_input"}})"},
      {.name = "input_image takes one", .params = declared({"input_image"}), .refs = {image("a"), image("b")},
       .want = "Model accepts a single image input."},
      {.name = "input_image takes --image only", .params = declared({"input_image"}), .refs = {ref("image", "start_image", "a")},
       .want = "Model accepts only --image."},
      {.name = "input_images extends a list", .params = declared({"input_images"}), .given = R"({"input_images":[1]})",
       .refs = {image("a"), image("b")},
       .want = R"({"input_images":[1,{"id":"a","type":"media_input"},{"id":"b","type":"media_input"}]})"},
      {.name = "input_images replaces another value", .params = declared({"input_images"}), .given = R"({"input_images":"x"})",
       .refs = {image("a")}, .want = R"({"input_images":[{"id":"a","type":"media_input"}]})"},
      {.name = "input_images refuses roles", .params = declared({"input_images"}), .refs = {image("a"), ref("video", "video", "v")},
       .want = "Model accepts only --image (no roles, no video/audio)."},
      {.name = "medias of a video model: --image starts it", .params = declared({"medias"}),
       .refs = {image("a"), ref("image", "end_image", "b"), ref("audio", "audio", "c", true)}, .modelType = "video",
       .want = R"({"medias":[{"data":{"id":"a","type":"media_input"},"role":"start_image"},)"
               R"({"data":{"id":"b","type":"media_input"},"role":"end_image"},)"
               R"({"data":{"id":"c","type":"audio_job"},"role":"audio"}]})"},
      {.name = "medias of an image model keep the role; a role-less one uses the kind", .params = declared({"medias"}),
       .given = R"({"medias":[{"role":"x"}]})", .refs = {image("a"), ref("video", "", "v")},
       .want = R"({"medias":[{"role":"x"},{"data":{"id":"a","type":"media_input"},"role":"image"},)"
               R"({"data":{"id":"v","type":"video_input"},"role":"video"}]})"},
      {.name = "medias refuses reference flags", .params = declared({"medias"}), .refs = {ref("image", "image_references", "a")},
       .want = "Model uses medias; use --image instead of --image-references."},
      {.name = "--image into image_references before start_image", .params = declared({"image_references", "start_image"}),
       .refs = {image("a"), image("b")},
       .want = R"({"image_references":[{"id":"a","type":"media_input"},{"id":"b","type":"media_input"}]})"},
      {.name = "start_image takes one", .params = declared({"start_image"}), .refs = {image("a"), image("b")},
       .want = "start_image accepts only one media input."},
      {.name = "a null start_image is free", .params = declared({"start_image"}), .given = R"({"start_image":null})",
       .refs = {image("a")}, .want = R"({"start_image":{"id":"a","type":"media_input"}})"},
      {.name = "audio needs audio_references", .params = declared({"start_image"}), .refs = {ref("audio", "audio", "a")},
       .want = "Model does not accept --audio-references."},
      {.name = "end_image undeclared", .params = declared({"start_image"}), .refs = {ref("image", "end_image", "a")},
       .want = "Model does not accept --end-image."},
      {.name = "no media parameter", .params = declared({"prompt"}), .refs = {ref("audio", "audio", "a")},
       .want = "Model does not accept media inputs."},
      {.name = "video: video_references, then input_video, then video", .params = declared({"video", "input_video"}),
       .refs = {ref("video", "video", "v", true)}, .want = R"({"input_video":{"id":"v","type":"video_job"}})"},
      {.name = "video without a target", .params = declared({"start_image"}), .refs = {ref("video", "video", "v")},
       .want = "Model does not accept video media inputs."},
      {.name = "image without a target", .params = declared({"end_image"}), .refs = {image("a")},
       .want = "Model does not accept image media inputs."},
      {.name = "a list target holding text", .params = declared({"image_references"}), .given = R"({"image_references":"x"})",
       .refs = {image("a")}, .want = "image_references is already set and must be an array."},
      {.name = "kind checked against the target", .params = declared({"video_references"}),
       .refs = {ref("image", "video_references", "a")}, .want = "--video-references accepts only video inputs."},
      {.name = "unknown role", .params = declared({"start_image"}), .refs = {ref("image", "sketch", "a")},
       .want = "Unsupported media role \"sketch\"."},
      {.name = "brandloom product shots: one image", .params = declared({"product_image", "input_images"}),
       .jobType = "brandloom_2_image", .given = R"({"type":"ads"})", .refs = {image("a"), image("b")},
       .want = "Model accepts a single image input."},
      {.name = "brandloom product shots: not combined", .params = declared({"product_image"}), .jobType = "brandloom_2_image",
       .given = R"({"type":"ads","product_image":{}})", .refs = {image("a"), image("b")},
       .want = "Do not combine --image with --product_image."},
      {.name = "brandloom: --image only", .params = declared({"product_image"}), .jobType = "brandloom_2_image",
       .given = R"({"type":"marketplace"})", .refs = {ref("image", "start_image", "a")},
       .want = "This workflow type accepts only --image media flags."},
      {.name = "brandloom product shots", .params = declared({"product_image", "input_images"}), .jobType = "brandloom_2_image",
       .given = R"({"type":"product_shots_people"})", .refs = {image("a")},
       .want = R"({"product_image":{"id":"a","type":"media_input"},"type":"product_shots_people"})"},
      {.name = "brandloom other type: general rules", .params = declared({"product_image", "input_images"}),
       .jobType = "brandloom_2_image", .given = R"({"type":"other"})", .refs = {image("a")},
       .want = R"({"input_images":[{"id":"a","type":"media_input"}],"type":"other"})"},
      {.name = "brandloom without the target: general rules", .params = declared({"input_images"}), .jobType = "brandloom_2_image",
       .given = R"({"type":"ads"})", .refs = {image("a")},
       .want = R"({"input_images":[{"id":"a","type":"media_input"}],"type":"ads"})"},
      {.name = "brandloom ugc video", .params = declared({"product_photo"}), .jobType = "brandloom_v2_video",
       .given = R"({"type":"ugc"})", .refs = {image("a")}, .modelType = "video",
       .want = R"({"product_photo":{"id":"a","type":"media_input"},"type":"ugc"})"},
      {.name = "brandloom ugc_v2 video", .params = declared({"medias"}), .jobType = "brandloom_v2_video",
       .given = R"({"type":"ugc_v2"})", .refs = {image("a")}, .modelType = "video",
       .want = R"({"medias":[{"data":{"id":"a","type":"media_input"},"role":"start_image"}],"type":"ugc_v2"})"},
  };
  // The error cases compare the message alone and say nothing about the parameters afterwards, so
  // do not rely on this table for what a failed injection leaves in them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed afresh for each row because the injection edits this value in place; a shared one
    // would carry media from one case into the next.
    json::Value params = *json::Parse(c.given);
    auto err = injectGenerationMedia(c.jobType, c.params, params, c.refs, c.modelType);
    // The first character of the expectation picks the branch: the JSON results are objects and
    // open with a brace, which none of the messages does. A new message must not begin with one.
    if (c.want.starts_with("{")) {
      ASSERT_EQ(err, nullptr) << err->text();
      // Compared as text, so key order counts. Keys come out sorted: given {"type":"ads"} and an
      // added input_images, the result lists input_images first. Write expected objects in sorted
      // order at each level.
      EXPECT_EQ(*json::Marshal(params), c.want);
    } else {
      // Must stop the case here on failure, since the next lines take the error apart.
      ASSERT_NE(err, nullptr);
      auto rec = errs::As<errs::Error>(err);
      ASSERT_NE(rec, nullptr);
      // These refusals are reported as the user's mistake, with the whole explanation in the
      // message and an empty hint.
      EXPECT_EQ(rec->kind, errs::KindUserInput);
      EXPECT_EQ(rec->Msg, c.want);
      EXPECT_EQ(rec->Hint, "");
    }
  }
}

// The type is "<kind>_job" for a job and "<kind>_input" for other video and audio. A plain image
// is the exception: the table above expects "media_input" for it, not "image_input".
TEST(MediaInputMap, TypeByKindAndJob) {
  auto typeOf = [](MediaRef r) { return mediaInputMap(r).find("type")->str(); };
  EXPECT_EQ(typeOf(ref("image", "image", "x", true)), "image_job");
  EXPECT_EQ(typeOf(ref("video", "video", "x", true)), "video_job");
  EXPECT_EQ(typeOf(ref("audio", "audio", "x", true)), "audio_job");
  // A kind outside image, video and audio falls back to "media_input" even for a job. The role is
  // "image" here and makes no difference, so the type comes from the kind.
  EXPECT_EQ(typeOf(ref("file", "image", "x", true)), "media_input");
  EXPECT_EQ(typeOf(ref("audio", "audio", "x")), "audio_input");
  // Without the subtype this reference would give "image_job", as in the first check; a subtype
  // that is set replaces the derived name.
  MediaRef sub = ref("image", "image", "x", true);
  sub.subtype = "mirra_job";
  EXPECT_EQ(typeOf(sub), "mirra_job");
}

// The map sent is the given one plus media (or an empty "medias"); defaults
// and the schema's number types reach only the rules.
TEST(BuildGenerationParams, DefaultsAndNumberTypesStayWithTheRules) {
  // n has a default and is left out of the given map, so it shows where defaults go. y also allows
  // null, so its number type has to be found inside a union.
  auto resolved = schema::resolveParams(R"({"properties":{
    "medias":{"type":"array"},"n":{"type":"integer","default":3},"x":{"type":"number"},"y":{"anyOf":[{"type":"integer"},{"type":"null"}]}}})");
  ASSERT_TRUE(resolved.has_value()) << resolved.error()->text();
  // n == 3 only with the default; x is a float and y an integer only for the rules.
  std::vector<schema::ContractRule> rules{
      {.CEL = "params.n == 3 && type(params.x) == double && type(params.y) == int && size(params.medias) == 0"}};
  json::Value given = *json::Parse(R"({"x":2,"y":5.0})");
  // Both values are set again to fix their number kinds against the schema: x, declared a number,
  // is held as an integer, and y, declared an integer, as a float. The rule passes only if both
  // are converted.
  given.set("x", json::Value::integer(2));
  given.set("y", gotext::Float(5.0));
  // With no media references, the empty medias list in the result is added by the build itself;
  // the rule's size check shows that the rules see it too.
  auto out = buildGenerationParams("m", *resolved, rules, given, {}, "image");
  ASSERT_TRUE(out.has_value()) << out.error()->text();
  EXPECT_EQ(*json::Marshal(*out), R"({"medias":[],"x":2,"y":5})");
  // The text above prints a float 5 as "5", just like an integer, so the kinds are checked
  // separately: both values must leave with the kind they came in with.
  EXPECT_TRUE(gotext::IsInt(*out->find("x")));
  EXPECT_FALSE(gotext::IsInt(*out->find("y")));

  // A string where the schema wants an array. The rule list and the references are empty in this
  // call, so the failure can come from neither of them.
  given.set("medias", json::Value("mine"));
  auto kept = buildGenerationParams("m", *resolved, {}, given, {}, "image");
  ASSERT_FALSE(kept.has_value()) << "the schema still checks a given medias";

  // A number type turns the integer 4 into a float that still prints as "4"; the next line checks
  // the kind, which the text cannot show.
  EXPECT_EQ(*json::Marshal(normalizeCELNumber("null|number", json::Value::integer(4))), "4");
  EXPECT_FALSE(gotext::IsInt(normalizeCELNumber("null|number", json::Value::integer(4))));
  // A float becomes an integer only if nothing is lost: -4.0 converts and 4.5 stays as it is.
  EXPECT_TRUE(gotext::IsInt(normalizeCELNumber("integer|null", gotext::Float(-4.0))));
  EXPECT_FALSE(gotext::IsInt(normalizeCELNumber("integer", gotext::Float(4.5))));
  // This is 2^63, one more than the largest 64-bit signed integer. It is a whole number but does
  // not fit, so it must stay a float; converting it would be undefined behaviour in C++.
  EXPECT_FALSE(gotext::IsInt(normalizeCELNumber("integer", gotext::Float(9223372036854775808.0))));
  EXPECT_FALSE(gotext::IsInt(normalizeCELNumber("number|string", gotext::Float(4.0))));
}

}  // namespace
}  // namespace velmora::cmd
