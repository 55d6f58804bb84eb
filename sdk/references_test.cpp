/*
 * Checks the reference-element methods against a table of expected exchanges: method, target,
 * request body and canned reply, followed by a call that inspects the decoded result. A second
 * test passes malformed ids and expects a refusal before sending. Both rely on helpers of the
 * shared fixture.
 */
#include "sdk/resource_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using ReferencesTest = ResourceTest;

// Serves as the list's only item and as the whole reply to create and update, so those rows expect
// its id or name.
constexpr const char* kElementJSON =
    R"({"id":"00000000-0000-4000-8000-0000000000e1","category":"voice","created_at":"2026-01-02T03:04:05Z",)"
    R"("name":"Narrator","status":"ready","voice_type":"cloned"})";

TEST_F(ReferencesTest, EachMethodMakesItsExchange) {
  RunTable({
      {"list without parameters", "GET", "/developer/v2alpha/reference-elements", std::nullopt,
       std::string(R"({"cursor":null,"items":[)") + kElementJSON + R"(],"total":1})",
       [](Velmora& v) {
         auto r = v.References.List(kCtx, nullptr);
         if (r) {
           EXPECT_EQ(r->Items ? r->Items->size() : 0u, 1u);
           // The mismatch is already recorded by the line above. Returning here keeps the next
           // check from indexing a missing or empty list.
           if (!r->Items || r->Items->size() != 1u) return errs::Err{};
           EXPECT_EQ((*r->Items)[0].Category.value, "voice");
           EXPECT_EQ(r->Total, 1);
         }
         return ResourceTest::ErrOf(r);
       }},
      {"list with parameters", "GET", "/developer/v2alpha/reference-elements?category=voice&size=3", std::nullopt,
       R"({"cursor":null,"items":[]})",
       [](Velmora& v) {
         api::ListReferenceElementsParams p;
         // Only the two fields set here may appear in the query, as category=voice&size=3.
         p.Category = "voice";
         p.Size = 3;
         return ResourceTest::ErrOf(v.References.List(kCtx, &p));
       }},
      {"create", "POST", "/developer/v2alpha/reference-elements", R"({"category":"voice","name":"Narrator"})",
       kElementJSON,
       [](Velmora& v) {
         api::CreateReferenceElementRequest body;
         body.Category = "voice";
         body.Name = "Narrator";
         auto r = v.References.Create(kCtx, body);
         if (r) {
           EXPECT_EQ(r->Id.String(), "00000000-0000-4000-8000-0000000000e1");
         }
         return ResourceTest::ErrOf(r);
       }},
      {"get", "GET", "/developer/v2alpha/reference-elements/00000000-0000-4000-8000-0000000000e1", std::nullopt,
       R"({"id":"00000000-0000-4000-8000-0000000000e1","category":"voice","created_at":"2026-01-02T03:04:05Z",)"
       R"("is_audio_eligible":true,"is_pinned":false,"is_shared":false,"name":null,"status":"ready"})",
       [](Velmora& v) {
         // The id is given in braces and upper case, while the expected target has the bare
         // lower-case form, so this row also covers the conversion.
         auto r = v.References.Get(kCtx, "{00000000-0000-4000-8000-0000000000E1}");
         if (r) {
           EXPECT_TRUE(r->IsAudioEligible);
           EXPECT_FALSE(r->Name.has_value());
         }
         return ResourceTest::ErrOf(r);
       }},
      {"update", "PUT", "/developer/v2alpha/reference-elements/00000000-0000-4000-8000-0000000000e1",
       R"({"name":"Host"})", kElementJSON,
       [](Velmora& v) {
         api::UpdateReferenceElementRequest body;
         body.Name = "Host";
         auto r = v.References.Update(kCtx, "00000000-0000-4000-8000-0000000000e1", body);
         if (r) {
           // The request said "Host" but the reply says "Narrator", which shows that the result
           // comes from the reply and not from the request.
           EXPECT_EQ(r->Name, "Narrator");
         }
         return ResourceTest::ErrOf(r);
       }},
  });
}

TEST_F(ReferencesTest, BadIdentifiersSendNothing) {
  // An empty id, plain text, and a valid UUID with a path suffix. The last must be refused as a
  // whole, not cut down to its valid part.
  for (std::string bad : {"", "voice-1", "00000000-0000-4000-8000-0000000000e1/x"}) {
    ExpectRefusedBeforeSending(bad, [&](Velmora& v) { return ErrOf(v.References.Get(kCtx, bad)); });
    ExpectRefusedBeforeSending(
        bad, [&](Velmora& v) { return ErrOf(v.References.Update(kCtx, bad, api::UpdateReferenceElementRequest{})); });
  }
}

}  // namespace
}  // namespace velmora::sdk::testing
