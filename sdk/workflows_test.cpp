/*
 * Checks the workflow calls of the client against a fake service, both the request that goes out
 * and the value that comes back. The table test pairs each expected method, path and body with a
 * canned reply and a lambda that makes the call and inspects the decoded result. The other tests
 * cover what a table row does not: a call refused before sending, and generation replies that
 * carry no usable identifiers.
 */
#include "sdk/resource_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using WorkflowsTest = ResourceTest;

constexpr const char* kPreset = "00000000-0000-4000-8000-0000000000c1";

// If the text failed to parse, the empty object would be sent instead and the body comparison in
// the cost row would fail.
json::Value CostParams() {
  auto p = json::Value::object();
  auto parsed = json::Parse(R"({"duration":5,"resolution":"720p"})");
  if (parsed) p = *parsed;
  return p;
}

TEST_F(WorkflowsTest, EachMethodMakesItsExchange) {
  RunTable({
      {"list", "GET", "/developer/v2alpha/workflows", std::nullopt,
       R"({"workflows":[{"description":"d","name":"Ads","product_key":"ads"}]})",
       [](Velmora& v) {
         auto r = v.Workflows.List(kCtx);
         if (r) {
           EXPECT_EQ(r->Workflows ? r->Workflows->size() : 0u, 1u);
           // The failed expectation above does not stop the lambda, so this return keeps the index
           // below from reading past the end.
           if (!r->Workflows || r->Workflows->size() != 1u) return errs::Err{};
           EXPECT_EQ((*r->Workflows)[0].ProductKey, "ads");
         }
         return ResourceTest::ErrOf(r);
       }},
      {"presets of a key that needs escaping", "GET", "/developer/v2alpha/workflows/a%20b%2Fc/presets", std::nullopt,
       R"({"presets":null})",
       [](Velmora& v) {
         auto r = v.Workflows.ListPresets(kCtx, "a b/c");
         if (r) {
           // A JSON null for the list decodes to an absent optional, which callers can tell from
           // an empty list.
           EXPECT_FALSE(r->Presets.has_value());
         }
         return ResourceTest::ErrOf(r);
       }},
      {"preset cost", "POST", "/developer/v2alpha/workflows/ads/presets/00000000-0000-4000-8000-0000000000c1/cost",
       R"({"params":{"duration":5,"resolution":"720p"}})",
       R"({"cost":12,"preset_id":"00000000-0000-4000-8000-0000000000c1","strikethrough_cost":null})",
       [](Velmora& v) {
         // The identifier ends in C1 here but in c1 in the expected path: it is parsed and written
         // out again in lower case.
         auto r = v.Workflows.GetPresetCost(kCtx, "ads", "00000000-0000-4000-8000-0000000000C1", CostParams());
         if (r) {
           EXPECT_EQ(r->Cost, 12);
           EXPECT_EQ(r->PresetId.String(), kPreset);
           EXPECT_FALSE(r->StrikethroughCost.has_value());
         }
         return ResourceTest::ErrOf(r);
       }},
      {"preset cost without parameters", "POST",
       "/developer/v2alpha/workflows/ads/presets/00000000-0000-4000-8000-0000000000c1/cost", "{}",
       R"({"cost":0,"preset_id":"00000000-0000-4000-8000-0000000000c1"})",
       [](Velmora& v) { return ResourceTest::ErrOf(v.Workflows.GetPresetCost(kCtx, "ads", kPreset, json::Value::object())); }},
      {"generation keeps the service's order", "POST", "/developer/v2alpha/workflows/ads/generations",
       R"({"params":{"preset_id":"00000000-0000-4000-8000-0000000000c1"}})",
       R"(["00000000-0000-4000-8000-000000000002","00000000-0000-4000-8000-000000000001"])",
       [](Velmora& v) {
         api::WorkflowGenerationRequest body;
         body.Params.PresetId = *api::UUID::Parse(kPreset);
         auto r = v.Workflows.CreateGeneration(kCtx, "ads", body);
         if (r) {
           EXPECT_EQ(r->size(), 2u);
           if (r->size() != 2u) return errs::Err{};
           // The reply lists ...02 before ...01, so a client that sorted the identifiers would
           // fail here.
           EXPECT_EQ((*r)[0].String(), "00000000-0000-4000-8000-000000000002");
           EXPECT_EQ((*r)[1].String(), "00000000-0000-4000-8000-000000000001");
         }
         return ResourceTest::ErrOf(r);
       }},
  });
}

// The preset identifier is checked before anything else, whatever the key.
TEST_F(WorkflowsTest, BadPresetIdentifierSendsNothing) {
  // The empty key shows that the identifier is refused even when the key is empty too.
  for (std::string key : {"", "ads"}) {
    ExpectRefusedBeforeSending("nope", [&](Velmora& v) {
      return ErrOf(v.Workflows.GetPresetCost(kCtx, key, "nope", CostParams()));
    });
  }
}

TEST_F(WorkflowsTest, GenerationRepliesWithoutIdentifiers) {
  // A success status with an empty body counts as no jobs started, not as a decoding failure.
  fake.on("POST", "/qel/developer/v2alpha/workflows/{key}/generations", testsupport::Reply::Text(201, ""));
  api::WorkflowGenerationRequest body;
  auto empty = client->Workflows.CreateGeneration(kCtx, "ads", body);
  ASSERT_TRUE(empty.has_value()) << empty.error()->text();
  EXPECT_TRUE(empty->empty());

  // Registering the route again gives the next call a new reply, this time valid JSON whose entry
  // is no UUID.
  fake.on("POST", "/qel/developer/v2alpha/workflows/{key}/generations",
          testsupport::Reply::Json(200, R"(["not-a-uuid"])"));
  auto bad = client->Workflows.CreateGeneration(kCtx, "ads", body);
  ASSERT_FALSE(bad.has_value());
  auto ve = errs::As<VelmoraError>(bad.error());
  ASSERT_NE(ve, nullptr);
  EXPECT_EQ(ve->Message, "failed to decode response body");
}

}  // namespace
}  // namespace velmora::sdk::testing
