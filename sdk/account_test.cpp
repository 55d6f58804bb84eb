/*
 * Runs the account methods against a fake HTTP service and checks both sides of the exchange: the
 * request that was sent and the value or error that came back. The AccountTest cases register a
 * reply, make the call through a real client and then read the recorded requests, so a reply has
 * to be registered before its call. The billing and consent methods go through the shared table
 * runner instead, where a row holds the expected request, the reply and a callback that makes the
 * call.
 */
#include <gtest/gtest.h>

#include "sdk/client.hpp"
#include "sdk/errors.hpp"
#include "sdk/resource_test_fixture.hpp"
#include "tests/support/fake_service.hpp"

namespace velmora::sdk {
namespace {

using testsupport::FakeService;
using testsupport::Reply;

using testing::kCtx;

// Members are destroyed in reverse order, so the fixture drops its client before the service that
// client talks to. Keep fake declared first.
class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "/qel" prefix lets the expected targets prove that a path in the base URL survives, and
    // the key function's "tok" shows up later as "Bearer tok".
    auto v = New({WithBaseURL(fake.url("/qel")), WithAPIKeyFunc([](const http::Context&) -> errs::Result<std::string> {
                    return std::string("tok");
                  })});
    // A fatal failure in SetUp keeps the test body from running, so no test sees a null client.
    ASSERT_TRUE(v.has_value());
    client = *v;
  }
  FakeService fake;
  std::shared_ptr<Velmora> client;
};

TEST_F(AccountTest, ListWorkspacesDecodesTheReplyInOrder) {
  // The two entries differ on purpose: an upper-case id against plain digits, a null name against
  // a set one, and fractional against whole credits.
  fake.on("GET", "/qel/developer/v2alpha/account/workspaces",
          Reply::Json(200, R"({"items":[
            {"id":"6B1C0E0A-1111-4222-8333-944445555666","name":null,"plan_type":"alpha","credits":12.3,
             "is_selected":true,"type":"personal","user_role":"owner"},
            {"id":"00000000-0000-4000-8000-000000000002","name":"Team","plan_type":"bravo","credits":5,
             "is_selected":false,"type":"team","user_role":"member"}]})"));
  auto got = client->Account.ListWorkspaces(kCtx);
  ASSERT_TRUE(got.has_value()) << got.error()->text();
  ASSERT_TRUE(got->Items.has_value());
  ASSERT_EQ(got->Items->size(), 2u);
  const auto& a = (*got->Items)[0];
  // The id was sent as 6B1C0E0A-..., so this also checks that it is printed in lower case.
  EXPECT_EQ(a.Id.String(), "6b1c0e0a-1111-4222-8333-944445555666");
  EXPECT_FALSE(a.Name.has_value());
  // 12.3 has no exact binary form, so the literal needs the f suffix to compare equal at float
  // precision.
  EXPECT_EQ(a.Credits, 12.3f);
  EXPECT_TRUE(a.IsSelected);
  EXPECT_EQ(a.UserRole.value, "owner");
  EXPECT_EQ((*got->Items)[1].Name, "Team");

  auto reqs = fake.requests();
  // Exactly one request means the call neither retried nor asked for another page.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/qel/developer/v2alpha/account/workspaces");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
}

// Every account method sends its own path, with no query unless parameters ask
// for one, and turns a reply outside 2xx into a VelmoraError.
TEST_F(AccountTest, PathsQueriesAndFailures) {
  fake.on("GET", "/qel/developer/v2alpha/account/balance", Reply::Json(200, R"({"credits":2.5,"email":null})"));
  fake.on("GET", "/qel/developer/v2alpha/account/transactions", Reply::Json(200, R"({"items":[]})"));

  auto bal = client->Account.GetBalance(kCtx);
  ASSERT_TRUE(bal.has_value()) << bal.error()->text();
  EXPECT_EQ(bal->Credits, 2.5f);

  // This call becomes reqs[1] below, whose whole target is compared, so a stray "?" would fail the
  // test.
  ASSERT_TRUE(client->Account.ListTransactions(kCtx, nullptr).has_value());
  api::ListTransactionsParams p;
  p.Cursor = "c 1";
  p.Size = 5;
  ASSERT_TRUE(client->Account.ListTransactions(kCtx, &p).has_value());

  // The log is read before the failing call further down, so the count is one balance request plus
  // two transaction requests.
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/qel/developer/v2alpha/account/balance");
  EXPECT_EQ(reqs[1].target, "/qel/developer/v2alpha/account/transactions");
  EXPECT_EQ(reqs[2].path, "/qel/developer/v2alpha/account/transactions");
  // Searching for each pair leaves their order open, and stopping at "cursor=c" accepts either
  // encoding of the space in "c 1".
  EXPECT_NE(reqs[2].query.find("size=5"), std::string::npos) << reqs[2].query;
  EXPECT_NE(reqs[2].query.find("cursor=c"), std::string::npos) << reqs[2].query;

  fake.on("GET", "/qel/developer/v2alpha/account/workspaces",
          Reply::Json(401, R"({"message":"expired","error_type":"unauthorized"})"));
  auto failed = client->Account.ListWorkspaces(kCtx);
  ASSERT_FALSE(failed.has_value());
  // The failure is examined in the two ways a caller can: by type, to reach the status, and
  // against the ErrUnauthorized sentinel.
  auto ve = errs::As<VelmoraError>(failed.error());
  ASSERT_NE(ve, nullptr);
  EXPECT_EQ(ve->Status, 401);
  EXPECT_TRUE(errs::Is(failed.error(), ErrUnauthorized()));
}

using AccountTableTest = testing::ResourceTest;

TEST_F(AccountTableTest, BillingAndConsentMethodsMakeTheirExchanges) {
  constexpr const char* kConsents =
      R"({"consents":{"enabled":true,"items":{"terms":{"accepted_version":1,"content":{"type":"link","url":"u"},)"
      R"("is_accepted":false,"required_version":2,"rules":{"blocking":true},"title":"Terms"}}}})";
  // Values are checked only on success; an error goes back through ErrOf for the table to judge.
  // Falling back to an empty map means a reply without items yields a default entry to compare,
  // not a read of an empty optional.
  auto checkConsents = [](const errs::Result<api::ConsentsResponse>& r) {
    if (r) {
      EXPECT_TRUE(r->Consents.Enabled);
      auto items = r->Consents.Items.value_or(std::map<std::string, api::ConsentState>{});
      EXPECT_EQ(items["terms"].RequiredVersion, 2);
      EXPECT_TRUE(items["terms"].Rules.Blocking);
    }
    return testing::ResourceTest::ErrOf(r);
  };
  RunTable({
      {"plans", "GET", "/developer/v2alpha/account/billing/plans", std::nullopt,
       R"({"already_subscribed":true,"plans":null,"topups":null,"topups_expire_days":30})",
       [](Velmora& v) {
         auto r = v.Account.GetPlans(testing::kCtx);
         if (r) {
           EXPECT_TRUE(r->AlreadySubscribed);
           EXPECT_EQ(r->TopupsExpireDays, 30);
         }
         return testing::ResourceTest::ErrOf(r);
       }},
      {"purchase", "POST", "/developer/v2alpha/account/billing/purchase", R"({"action":"topup","topup_id":"t1"})",
       R"({"charge_succeeded":true,"credits":500,"currency":"eur"})",
       [](Velmora& v) {
         api::CreditTopupPurchase topup;
         topup.Action = "topup";
         topup.TopupId = "t1";
         api::ConfirmBillingPurchaseRequest body;
         // The body is filled from one purchase variant, and a null return means that worked. The
         // row's expected JSON has the variant's fields at the top level, with no wrapper around
         // them.
         EXPECT_EQ(body.FromCreditTopupPurchase(topup), nullptr);
         auto r = v.Account.ConfirmPurchase(testing::kCtx, body);
         if (r) {
           EXPECT_TRUE(r->ChargeSucceeded);
           EXPECT_EQ(r->Credits, 500);
           EXPECT_EQ(r->Currency.value, "eur");
         }
         return testing::ResourceTest::ErrOf(r);
       }},
      {"consents", "GET", "/developer/v2alpha/account/consents", std::nullopt, kConsents,
       [&](Velmora& v) { return checkConsents(v.Account.GetConsents(testing::kCtx)); }},
      {"accept a consent", "POST", "/developer/v2alpha/account/consents/accept", R"({"consent_type":"terms"})",
       kConsents,
       [&](Velmora& v) {
         api::AcceptConsentRequest body;
         body.ConsentType = "terms";
         return checkConsents(v.Account.AcceptConsent(testing::kCtx, body));
       }},
  });
}

}  // namespace
}  // namespace velmora::sdk
