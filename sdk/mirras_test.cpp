/*
 * Checks the Mirra resource against a fake service, from the call a user makes to the request that
 * goes out and the reply that comes back. A table covers one good exchange per method, and the
 * later tests cover refused IDs, an empty reply, an error status and a body that does not decode.
 */
#include "sdk/resource_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using MirrasTest = ResourceTest;

constexpr const char* kMirraJSON =
    R"({"id":"00000000-0000-4000-8000-0000000000a1","created_at":"2026-01-02T03:04:05Z","is_shared":false,)"
    R"("name":"Ada","status":"completed","type":"face"})";

TEST_F(MirrasTest, EachMethodMakesItsExchange) {
  // A row holds its name, the expected method, path and request body (nullopt for no body), the
  // reply to serve, and the call, which returns its error so that the table can judge it.
  RunTable({
      {"list without parameters", "GET", "/developer/v2alpha/mirras", std::nullopt,
       std::string(R"({"cursor":"n1","items":[)") + kMirraJSON + "]}",
       [](Velmora& v) {
         auto r = v.Mirras.List(kCtx, nullptr);
         if (r) {
           EXPECT_EQ(r->Cursor, "n1");
           EXPECT_EQ(r->Items.value_or(std::vector<api::MirraDetail>{}).size(), 1u);
         }
         return ResourceTest::ErrOf(r);
       }},
      {"list with parameters", "GET", "/developer/v2alpha/mirras?search=a+b&size=2&cursor=c1", std::nullopt,
       R"({"cursor":null,"items":[]})",
       [](Velmora& v) {
         api::ListMirrasParams p;
         // The space must go out as "+", giving search=a+b.
         p.Search = "a b";
         p.Size = 2;
         p.Cursor = "c1";
         return ResourceTest::ErrOf(v.Mirras.List(kCtx, &p));
       }},
      {"create", "POST", "/developer/v2alpha/mirras", R"({"images":null,"name":"Ada"})", kMirraJSON,
       [](Velmora& v) {
         // Images stays unset, yet the expected body still carries it as null.
         api::CreateMirraRequest body;
         body.Name = "Ada";
         auto r = v.Mirras.Create(kCtx, body);
         if (r) {
           EXPECT_EQ(r->Id.String(), "00000000-0000-4000-8000-0000000000a1");
           EXPECT_EQ(r->Status.value, "completed");
         }
         return ResourceTest::ErrOf(r);
       }},
      {"get sends the canonical id", "GET", "/developer/v2alpha/mirras/00000000-0000-4000-8000-0000000000a1",
       std::nullopt, kMirraJSON,
       [](Velmora& v) {
         // The capital A1 at the end must reach the path as a1, because the parsed UUID is sent
         // and not the caller's text.
         auto r = v.Mirras.Get(kCtx, "00000000-0000-4000-8000-0000000000A1");
         if (r) {
           EXPECT_EQ(r->Name, "Ada");
         }
         return ResourceTest::ErrOf(r);
       }},
      {"delete decodes its reply", "DELETE", "/developer/v2alpha/mirras/00000000-0000-4000-8000-0000000000a1",
       std::nullopt, R"({"success":true})",
       [](Velmora& v) {
         auto r = v.Mirras.Delete(kCtx, "00000000-0000-4000-8000-0000000000a1");
         if (r) {
           EXPECT_TRUE(r->Success);
         }
         return ResourceTest::ErrOf(r);
       }},
  });
}

TEST_F(MirrasTest, BadIdentifiersSendNothing) {
  // The last one looks like a UUID, but its final group has 10 digits instead of 12.
  for (std::string bad : {"", "not-a-uuid", "00000000-0000-4000-8000-00000000a1"}) {
    ExpectRefusedBeforeSending(bad, [&](Velmora& v) { return ErrOf(v.Mirras.Get(kCtx, bad)); });
    ExpectRefusedBeforeSending(bad, [&](Velmora& v) { return ErrOf(v.Mirras.Delete(kCtx, bad)); });
  }
}

TEST_F(MirrasTest, DeleteWithAnEmptyReplyIsNotASuccess) {
  fake.on("DELETE", "/qel/developer/v2alpha/mirras/{id}", testsupport::Reply::Text(204, ""));
  auto r = client->Mirras.Delete(kCtx, "00000000-0000-4000-8000-0000000000a1");
  // The call itself succeeds here, so a caller has to look at Success as well as at the result.
  ASSERT_TRUE(r.has_value()) << r.error()->text();
  EXPECT_FALSE(r->Success);
}

TEST_F(MirrasTest, ServiceRefusalAndUndecodableReply) {
  fake.on("GET", "/qel/developer/v2alpha/mirras/{id}",
          testsupport::Reply::Json(404, R"({"message":"no such mirra","error_type":"not_found"})"));
  auto missing = client->Mirras.Get(kCtx, "00000000-0000-4000-8000-0000000000a1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(errs::Is(missing.error(), ErrNotFound()));

  // A string where a list belongs makes decoding fail although the status is 200; the error keeps
  // that status.
  fake.on("GET", "/qel/developer/v2alpha/mirras", testsupport::Reply::Json(200, R"({"items":"oops"})"));
  auto bad = client->Mirras.List(kCtx, nullptr);
  ASSERT_FALSE(bad.has_value());
  auto ve = errs::As<VelmoraError>(bad.error());
  ASSERT_NE(ve, nullptr);
  EXPECT_EQ(ve->Message, "failed to decode response body");
  EXPECT_EQ(ve->Status, 200);
}

}  // namespace
}  // namespace velmora::sdk::testing
