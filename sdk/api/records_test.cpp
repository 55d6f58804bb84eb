/*
 * Pins down the JSON form of the generated models from both sides: the exact bytes they write, and
 * what reading accepts, refuses and reports. Write cases go through write(), reads that must
 * succeed mostly through read(), and reads that may fail call the JSON module directly so the
 * error can be inspected. Several cases chain the two helpers, judging a read record by what it
 * writes back. Most expectations are literal strings, so key order, spacing and error wording all
 * count as behaviour. The tests share no mutable state and need no particular order.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/json/read.hpp"
#include "sdk/api/generated/models.hpp"
#include "sdk/api/test_support.hpp"

namespace velmora::sdk::api {
namespace {

using testing::errText;

// A failed write comes back as ordinary text starting with "error: ", so the caller's comparison
// fails and prints the reason instead of dereferencing a result without a value.
template <class T>
std::string write(const T& v) {
  auto s = json::Marshal(v);
  if (!s) return "error: " + errText(s.error());
  return *s;
}

// A failed read is recorded without stopping the test, and the caller carries on with a default
// record. Later mismatches in the same test can therefore be mere consequences of the first one
// reported here.
template <class T>
T read(std::string_view text) {
  auto r = json::Unmarshal<T>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : errText(r.error()));
  return r ? *r : T{};
}

// The texts that an unset identifier and an unset time are written as. They are spliced into
// expected strings wherever a required field of those types was never given.
constexpr const char* kNil = "00000000-0000-0000-0000-000000000000";
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// Each case is written exactly as the presence rules say: required fields
// always (zero values, null for unset lists, maps and free objects), nullable
// fields always (null without a value), optional ones only with a value.
TEST(RecordPresence, ExactBytes) {
  // Copies as std::string let the raw literals below be joined with +, which two plain character
  // pointers would not allow.
  std::string nil = kNil, zero = kZeroTime;
  // Both got and want are computed while the table is being built, so every conversion has run
  // before the first comparison. A read that fails there is reported with its input text, not with
  // the case name.
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"Job without URL keys, read and written again",
       write(read<Job>(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","status":"completed","params":{}})")),
       R"({"created_at":")" + zero +
           R"(","display_name":"","id":"0f8fad5b-d9cb-469f-a165-70867728950e","job_type":"","min_result_url":null,"params":{},"result_url":null,"status":"completed"})"},
      {"CreateMirraRequest images never given", write(CreateMirraRequest{}), R"({"images":null})"},
      {"CreateMirraRequest images empty", write(CreateMirraRequest{.Images = std::vector<MediaInput>{}}),
       R"({"images":[]})"},
      {"UpdateReferenceElementRequest with nothing", write(UpdateReferenceElementRequest{}), "{}"},
      {"UpdateReferenceElementRequest with an empty name", write(UpdateReferenceElementRequest{.Name = ""}),
       R"({"name":""})"},
      {"WorkflowPresetCostRequest params without keys",
       write(WorkflowPresetCostRequest{.Params = json::Value::object()}), "{}"},
      {"ImageModelChoice params never given", write(ImageModelChoice{}), R"({"params":null})"},
      {"DeveloperProjectCreate with only a name", write(DeveloperProjectCreate{.Name = "Film"}),
       R"({"name":"Film"})"},
      {"DeveloperProjectUpdate with nothing", write(DeveloperProjectUpdate{}), "{}"},
      {"DeveloperProjectDetail with its six nulls",
       write(read<DeveloperProjectDetail>(
           R"({"archived_at":null,"cover_image_url":null,"description":null,"emoji":null,"preview_url":null,"surface":null,"name":"P"})")),
       R"({"archived_at":null,"capabilities":{"can_archive":false,"can_delete":false,"can_unarchive":false,"can_update":false},"color":"","cover_image_url":null,"description":null,"emoji":null,"id":")" +
           nil + R"(","name":"P","preview_url":null,"surface":null,"workspace_id":")" + nil + R"("})"},
      {"PublicationPublish with no settings", write(PublicationPublish{}),
       R"({"publication_consent":false,"rights_confirmed":false,"settings":{}})"},
      {"PublicationFlaggedMedia with nothing", write(PublicationFlaggedMedia{}), R"({"id":null,"type":null})"},
      {"ProjectFolderActions without an action list", write(ProjectFolderActions{}), R"({"actions":null})"},
      {"WebsiteSharingRequest with empty lists and no audience", write(WebsiteSharingRequest{}), "{}"},
      {"GameDeployRequest with nothing", write(GameDeployRequest{}),
       R"({"description":"","source_game":"","title":""})"},
      {"ProjectAssetQuery with an empty model list", write(ProjectAssetQuery{.ModelIds = {}}), "{}"},
      {"MarketingAdReference read with nulls and without its lists",
       write(read<MarketingAdReference>(R"({"avatar_id":null,"job_id":null,"product_id":null})")),
       R"({"adapted_concept":null,"avatar_id":null,"created_at":")" + zero +
           R"(","edited_concept_json":null,"edited_concept_text":null,"fail_reason":null,"id":")" + nil +
           R"(","job_id":null,"original_concept":null,"product_id":null,"source_platform":null,"source_url":null,"status":"","updated_at":")" +
           zero +
           R"(","video_duration_seconds":null,"video_input_id":null,"video_s3_url":null,"video_thumbnail_url":null})"},
      {"optional zero values are written", write(AutoTopupPurchase{.Enabled = false, .TopUpAmountCents = 0}),
       R"({"action":"","enabled":false,"top_up_amount_cents":0})"},
  };
  // A non-fatal check, so one wrong record does not hide the results of the cases after it.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Keys are ordered by byte value, not alphabetically without regard to case: "B" (0x42) comes
// before "b" (0x62), and "tos" (0x74) comes last. Insertion order is deliberately different.
TEST(RecordPresence, MapsAreWrittenInKeyOrder) {
  ConsentsState s;
  // Items has no map until one is emplaced, and the assignments below dereference it.
  s.Items.emplace();
  (*s.Items)["tos"] = ConsentState{.Title = "T"};
  (*s.Items)["b"] = ConsentState{};
  (*s.Items)["B"] = ConsentState{};
  std::string out = write(s);
  auto pB = out.find("\"B\""), pb = out.find("\"b\""), pt = out.find("\"tos\"");
  EXPECT_TRUE(pB < pb && pb < pt) << out;

  WebsiteSecretsResponse secrets{.Secrets = std::map<std::string, std::string>{{"z", "1"}, {"a", "2"}}};
  EXPECT_EQ(write(secrets), R"({"secrets":{"a":"2","z":"1"}})");
  ProjectProjectSummary summary;
  summary.Capabilities = std::map<std::string, bool>{{"write", true}, {"read", false}};
  // Only the capabilities fragment is searched for, so this check does not depend on how the
  // summary's remaining fields are written.
  EXPECT_NE(write(summary).find(R"("capabilities":{"read":false,"write":true})"), std::string::npos);
}

// An entry left at its defaults still writes "reference", with the nil identifier and an empty
// type, and an empty "viewport". The request around it shows the contrast: of its own fields, only
// the two that were set appear.
TEST(RecordPresence, InlineScreenshotEntriesAlwaysCarryBothKeys) {
  MarketingProductCreateRequest r;
  r.Source = "web";
  r.Screenshots = {MarketingProductCreateRequestScreenshotsItem{}};
  EXPECT_EQ(write(r), std::string(R"({"screenshots":[{"reference":{"id":")") + kNil +
                          R"(","type":""},"viewport":""}],"source":"web"})");
}

TEST(RecordText, BodiesEscapeHTMLCharacters) {
  UpdateReferenceElementRequest r{.Name = "<b>&"};
  EXPECT_EQ(write(r), R"({"name":"\u003cb\u003e\u0026"})");
}

TEST(RecordRead, LenientRules) {
  // Exact or case-insensitive keys, the last one in the input winning; null
  // leaves a field empty; undeclared keys are ignored.
  auto p = read<Preset>(
      R"({"NAME":"first","name":"second","Name":"third","is_custom":null,"unknown":[1,2],"images":[{"url":"u","height":3}]})");
  // All three spellings reach the same field. The exact spelling "name" gets no preference over
  // "Name", because position in the input decides.
  EXPECT_EQ(p.Name, "third");
  EXPECT_FALSE(p.IsCustom);
  ASSERT_TRUE(p.Images.has_value());
  // Fatal, because the next two lines index the first image.
  ASSERT_EQ(p.Images->size(), 1u);
  EXPECT_EQ((*p.Images)[0].Height, 3);
  EXPECT_FALSE((*p.Images)[0].Width.has_value());
  // A nullable field read as null has no value; a later value replaces it.
  auto j = read<Job>(R"({"result_url":null,"min_result_url":"m"})");
  EXPECT_FALSE(j.ResultUrl.has_value());
  EXPECT_EQ(j.MinResultUrl, "m");
}

// The messages carry the JSON kind, the path with list indexes and the wanted type. Numbers
// refused by an integer field are quoted as they stood in the input: 1e2 fails although it equals
// 100, and 9223372036854775808 is one above the int64 maximum. A mismatch at the root has no path,
// so the message says "value" and names the record type.
TEST(RecordRead, WrongKindsFail) {
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {R"({"items":[{"id":"7"}]})", "json: cannot unmarshal string into field items[0].id of type int64"},
      {R"({"items":[{"id":1.5}]})", "json: cannot unmarshal number 1.5 into field items[0].id of type int64"},
      {R"({"items":[{"id":1e2}]})", "json: cannot unmarshal number 1e2 into field items[0].id of type int64"},
      {R"({"items":[{"id":9223372036854775808}]})",
       "json: cannot unmarshal number 9223372036854775808 into field items[0].id of type int64"},
      {R"({"items":{}})", "json: cannot unmarshal object into field items of type array"},
      {R"([])", "json: cannot unmarshal array into value of type AnimationActionListResponse"},
  };
  for (const auto& c : cases) {
    auto r = json::Unmarshal<AnimationActionListResponse>(c.in);
    // Must stop the test here, since asking a successful result for its error is not valid.
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(errText(r.error()), c.err) << c.in;
  }
  // A free object is read without declared keys, yet its kind is still checked: an array is
  // refused.
  auto free = json::Unmarshal<Job>(R"({"params":[1]})");
  ASSERT_FALSE(free.has_value());
  EXPECT_EQ(errText(free.error()), "json: cannot unmarshal array into field params of type object");
}

// A list read in one pass fails exactly as the whole list read through a
// Document does, with the same path, and its items read the same: texts,
// enumerations, identifiers, numbers and flags, present, null, of the wrong
// kind, in any key order and letter case.
TEST(RecordRead, OnePassListsFailAndReadAsDocumentOnes) {
  const char* id = "5b0e3d51-6a8c-4f0e-9a57-2f1c7e9d4b10";
  // A complete valid item. Placing it before a faulty one shows that the reported index is
  // counted, as in items[1].name.
  const std::string ok = std::string(R"({"id":")") + id + R"(","name":"n","plan_type":"p","credits":1.5})";
  // A null err means that the message itself is not pinned and only has to be the same from both
  // readings, as for the malformed identifier "x". The credits value 1e39 is refused because
  // float32 ends near 3.4e38.
  struct Case {
    std::string in;
    const char* err;  // of both readings; "" when they succeed
  } cases[] = {
      {R"({"items":[)" + ok + "," + ok + "]}", ""},
      {R"({"items":[{"NAME":"up","Plan_Type":"x","ID":")" + std::string(id) + R"("},{"name":null,"user_role":null}]})",
       ""},
      {R"({"items":[{"credits":2,"type":"t","name":"a","name":"b","is_selected":true,"user_role":"r"}]})", ""},
      {R"({"items":[{"name":"a\u00e9\ud800","plan_type":"\u0070"}]})", ""},
      {R"({"items":[)" + ok + R"(,{"name":5}]})", "json: cannot unmarshal number into field items[1].name of type string"},
      {R"({"items":[{"plan_type":{}}]})", "json: cannot unmarshal object into field items[0].plan_type of type string"},
      {R"({"items":[{"user_role":["r"]}]})", "json: cannot unmarshal array into field items[0].user_role of type string"},
      {R"({"items":[{"type":true}]})", "json: cannot unmarshal bool into field items[0].type of type string"},
      {R"({"items":[{"id":7}]})", "json: cannot unmarshal number into field items[0].id of type UUID"},
      {R"({"items":[{"id":"x"}]})", nullptr},
      {R"({"items":[{"credits":"1"}]})", "json: cannot unmarshal string into field items[0].credits of type float32"},
      {R"({"items":[{"credits":1e39}]})", "json: cannot unmarshal number 1e39 into field items[0].credits of type float32"},
      {R"({"items":[{"is_selected":"true"}]})",
       "json: cannot unmarshal string into field items[0].is_selected of type bool"},
      {R"({"items":[{"name":"a"},"b"]})", "json: cannot unmarshal string into field items[1] of type Workspace"},
      {R"({"items":"x"})", "json: cannot unmarshal string into field items of type array"},
  };
  for (const auto& c : cases) {
    auto whole = json::Unmarshal<WorkspaceList>(c.in);
    WorkspaceList once;
    errs::Err err = json::ReadText(c.in, once);
    // Both readings must agree on success before either result is touched. The branches below rely
    // on this when they take whole's error or its value.
    ASSERT_EQ(err == nullptr, whole.has_value()) << c.in;
    if (err) {
      EXPECT_EQ(err->text(), errText(whole.error())) << c.in;
      if (c.err) {
        EXPECT_EQ(err->text(), c.err) << c.in;
      }
      // After a failure the record may be partly filled, so its content is not compared.
      continue;
    }
    // Reached only on success. A null err also fails here, because the string comparison treats
    // null as different from "".
    EXPECT_STREQ(c.err, "") << c.in;
    // Comparing the written forms covers the fields that are written without needing an equality
    // operator on the records.
    EXPECT_EQ(write(once), write(*whole)) << c.in;
  }
}

// The seed is 2^53 + 1, which a double would round to 9007199254740992. The other two integers are
// the uint64 maximum and the int64 minimum. Fractions are not kept as text: 0.10 is written back
// as 0.1, and the keys come out sorted.
TEST(RecordRead, FreeObjectsKeepLargeIntegersExact) {
  const char* in = R"({"params":{"seed":9007199254740993,"max":18446744073709551615,"neg":-9223372036854775808,"f":0.10}})";
  auto j = read<Job>(in);
  std::string out = write(j);
  EXPECT_NE(out.find(R"("params":{"f":0.1,"max":18446744073709551615,"neg":-9223372036854775808,"seed":9007199254740993})"),
            std::string::npos)
      << out;
  EXPECT_EQ(j.Params.find("seed")->asInt64(), 9007199254740993);
}

// An unknown key is reported with the path of the object holding it, and with no path at the root.
// Its spelling is kept, as in "Extra" inside gallery_media[1], where the valid first item moves
// the index to 1.
TEST(StrictRead, PublicationRecordsRefuseUnknownKeysAtEveryDepth) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto ok = json::Unmarshal<PublicationSettingsPatch>(
      R"({"name":"n","cover":{"height":1,"width":2,"id":")" + id + R"(","type":"media"}})", json::Mode::Strict);
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(ok.has_value()) << errText(ok.error());
  EXPECT_EQ(ok->Cover->Width, 2);

  struct Case {
    std::string in;
    std::string err;
  } cases[] = {
      {R"({"cover":{"id":")" + id + R"(","extra":1}})", R"(json: unknown field "extra" in cover)"},
      {R"({"gallery_media":[{"id":")" + id + R"("},{"Extra":true}]})",
       R"(json: unknown field "Extra" in gallery_media[1])"},
      {R"({"nmae":"typo"})", R"(json: unknown field "nmae")"},
      {R"({"cover":{"width":1.5}})", "json: cannot unmarshal number 1.5 into field cover.width of type int64"},
      {R"({"cover":{"id":"not-a-uuid"}})", "json: cover.id: invalid UUID length: 10"},
  };
  for (const auto& c : cases) {
    // Strict mode adds the refusal of unknown keys, while wrong kinds and malformed identifiers
    // still fail here with their own messages. The text "not-a-uuid" is 10 characters long, hence
    // the length in the last case.
    auto r = json::Unmarshal<PublicationSettingsPatch>(c.in, json::Mode::Strict);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(errText(r.error()), c.err) << c.in;
  }
  // Keys that differ only in case are the same key, as in lenient reading.
  EXPECT_TRUE(json::Unmarshal<PublicationUnpublish>(R"({"Publication_Consent":true})", json::Mode::Strict)
                  ->PublicationConsent);
  // Lenient reading of the same input ignores the unknown key.
  EXPECT_TRUE(json::Unmarshal<PublicationSettingsPatch>(cases[0].in).has_value());
}

}  // namespace
}  // namespace velmora::sdk::api
