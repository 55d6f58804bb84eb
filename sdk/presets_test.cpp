/*
 * Runs the two preset lists through a table of exchanges: a row gives the method, the path with
 * its query, the canned JSON reply and a lambda that makes the call. RunTable drives the rows, and
 * a lambda hands back the error of its call.
 */
#include "sdk/resource_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using PresetsTest = ResourceTest;

TEST_F(PresetsTest, EachMethodMakesItsExchange) {
  RunTable({
      {"presets without parameters", "GET", "/developer/v2alpha/presets", std::nullopt,
       R"({"items":[{"id":"00000000-0000-4000-8000-0000000000b1","images":null,"is_custom":true,)"
       R"("name":"Noir","status":"ready"}]})",
       [](Velmora& v) {
         // The null pointer pairs with the bare path in this row, without a query string.
         auto r = v.Presets.List(kCtx, nullptr);
         if (r) {
           EXPECT_EQ(r->Items ? r->Items->size() : 0u, 1u);
           // EXPECT_EQ records a failure but does not stop the lambda, so the size is tested again
           // before element 0 is read.
           if (!r->Items || r->Items->size() != 1u) return errs::Err{};
           EXPECT_EQ((*r->Items)[0].Name, "Noir");
           EXPECT_TRUE((*r->Items)[0].IsCustom);
         }
         return ResourceTest::ErrOf(r);
       }},
      {"pinned presets", "GET", "/developer/v2alpha/presets?pinned=true", std::nullopt, R"({"items":[]})",
       [](Velmora& v) {
         api::ListPresetsParams p;
         p.Pinned = true;
         return ResourceTest::ErrOf(v.Presets.List(kCtx, &p));
       }},
      {"animation actions without parameters", "GET", "/developer/v2alpha/animation-actions", std::nullopt,
       R"({"cursor":"7","items":[{"category":null,"group":"dance","id":42,"name":"Spin","preview_url":"u"}]})",
       [](Velmora& v) {
         auto r = v.Presets.ListAnimationActions(kCtx, nullptr);
         if (r) {
           EXPECT_EQ(r->Cursor, "7");
           EXPECT_EQ(r->Items ? r->Items->size() : 0u, 1u);
           if (!r->Items || r->Items->size() != 1u) return errs::Err{};
           EXPECT_EQ((*r->Items)[0].Id, 42);
           EXPECT_EQ((*r->Items)[0].Group, "dance");
         }
         return ResourceTest::ErrOf(r);
       }},
      {"animation actions page", "GET", "/developer/v2alpha/animation-actions?limit=20&cursor=7", std::nullopt,
       R"({"cursor":null,"items":[]})",
       [](Velmora& v) {
         api::ListAnimationActionsParams p;
         // Limit 20 and Cursor "7" must come out as "?limit=20&cursor=7", in that order.
         p.Limit = 20;
         p.Cursor = "7";
         return ResourceTest::ErrOf(v.Presets.ListAnimationActions(kCtx, &p));
       }},
  });
}

}  // namespace
}  // namespace velmora::sdk::testing
