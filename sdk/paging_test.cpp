/*
 * Tests cursor paging at two levels. Scripted pages drive AutoPager alone and show when it
 * fetches, skips a page or stops; a real client talking to a fake HTTP service then shows how the
 * cursor travels from a JSON reply into the next query. The service tests build their pagers from
 * CursorPager, which remembers the cursors it has seen. Most checks count requests as well as
 * items, since an ended walk must not send again.
 */
#include "sdk/paging.hpp"

#include <gtest/gtest.h>

#include <map>

#include "sdk/api/generated/models.hpp"
#include "sdk/client.hpp"
#include "sdk/request.hpp"
#include "tests/support/fake_service.hpp"

namespace velmora::sdk {
namespace {

using testsupport::FakeService;
using testsupport::RecordedRequest;
using testsupport::Reply;

// A fetch function over scripted pages; counts its calls.
struct Script {
  std::vector<errs::Result<Page<int>>> pages;
  int calls = 0;
  AutoPager<int> pager() {
    return AutoPager<int>(http::Context(), [this](const http::Context&) -> errs::Result<Page<int>> {
      // at() throws when the pager fetches past the script, so an extra fetch cannot go unnoticed.
      // The lambda holds this, so the Script must outlive its pager.
      return pages.at(calls++);
    });
  }
};

// Next gives false both at a normal end and on an error, so callers check Err afterwards to tell
// the two apart.
std::vector<int> Drain(AutoPager<int>& p) {
  std::vector<int> out;
  while (p.Next()) out.push_back(p.Current());
  return out;
}

TEST(AutoPager, WalksPagesWhileACursorFollows) {
  struct Case {
    const char* name;
    std::vector<Page<int>> pages;
    std::vector<int> items;
  };
  // In the last case one Next call has to pass over two empty pages: after item 1 it fetches three
  // times before it can return 2, which makes four calls for two items.
  const Case cases[] = {
      {"empty first page", {{{}, false}}, {}},
      {"two pages", {{{1, 2}, true}, {{3}, false}}, {1, 2, 3}},
      {"empty page with a cursor is skipped", {{{1}, true}, {{}, true}, {{}, true}, {{2}, false}}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    for (const auto& p : c.pages) s.pages.push_back(p);
    auto p = s.pager();
    // Nothing has been fetched yet, so this is the empty value of int.
    EXPECT_EQ(p.Current(), 0);
    EXPECT_EQ(Drain(p), c.items);
    EXPECT_EQ(s.calls, static_cast<int>(c.pages.size()));
    EXPECT_FALSE(p.Err());
    // Asking again after the end must give false without another fetch, hence the second look at
    // the call count.
    EXPECT_FALSE(p.Next());
    EXPECT_EQ(s.calls, static_cast<int>(c.pages.size()));
    EXPECT_EQ(p.Current(), c.items.empty() ? 0 : c.items.back());
  }
}

TEST(AutoPager, AFailedFetchEndsTheWalkForGood) {
  auto boom = errs::Plain("boom");
  Script s;
  // Both items of the good page come out before the second fetch fails; the error does not take
  // back what was already handed out.
  s.pages = {Page<int>{{1, 2}, true}, errs::Fail(boom)};
  auto p = s.pager();
  EXPECT_EQ(Drain(p), (std::vector<int>{1, 2}));
  EXPECT_EQ(p.Err(), boom);
  EXPECT_FALSE(p.Next());
  EXPECT_EQ(s.calls, 2);
  EXPECT_EQ(p.Current(), 2);
}

TEST(FloatCursorToString, ShortestPlainText) {
  EXPECT_EQ(FloatCursorToString(std::nullopt), std::nullopt);
  // 0.1 must keep its short form, while 1e-7 and 1e21 must be written out in full, because a
  // cursor never carries an exponent.
  const std::pair<double, const char*> cases[] = {
      {2, "2"},     {0.5, "0.5"},       {12.25, "12.25"}, {42, "42"},   {-3.5, "-3.5"},
      {0.1, "0.1"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {123456789012, "123456789012"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FloatCursorToString(in), std::string(want)) << in;
}

// The cursor query value of a request ("" when none).
std::string CursorOf(const RecordedRequest& r) {
  auto pos = r.query.find("cursor=");
  if (pos == std::string::npos) return "";
  auto end = r.query.find('&', pos);
  // Skips the 7 characters of "cursor=". In "cursor=c2&size=2" pos is 0 and end is 9, so 9 - 0 - 7
  // = 2 characters are taken: "c2".
  return r.query.substr(pos + 7, end == std::string::npos ? std::string::npos : end - pos - 7);
}

class PagingAgainstService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto v = New({WithBaseURL(fake.url("/qel"))});
    ASSERT_TRUE(v);
    client = *v;
  }

  // What the transactions resource's twin does: a text cursor in and out.
  AutoPager<api::Transaction> Transactions(const api::ListTransactionsParams* params) {
    // The lambda holds its own reference, so the client lives as long as the pager does.
    auto c = client;
    std::function<errs::Result<api::TransactionsResponse>(const http::Context&, const api::ListTransactionsParams*)>
        list = [c](const http::Context& ctx, const api::ListTransactionsParams* p) {
          return Do<api::TransactionsResponse>([&] { return c->Raw.ListTransactions(ctx, p); });
        };
    return AutoPager<api::Transaction>(
        http::Context(),
        CursorPager<api::Transaction, api::ListTransactionsParams, api::TransactionsResponse>(
            list, CloneQuery(params),
            [](const api::TransactionsResponse& r) { return r.Items.value_or(std::vector<api::Transaction>{}); },
            [](api::ListTransactionsParams& p, const api::TransactionsResponse& r) {
              // p is the pager's private copy. A null cursor in the reply clears it, and the false
              // returned below ends the walk.
              p.Cursor = r.Cursor;
              return r.Cursor.has_value();
            }));
  }

  // What the ad-references twin does: a number cursor sent on as text.
  AutoPager<api::MarketingAdReference> AdReferences(const api::ListMarketingAdReferencesParams* params) {
    auto c = client;
    std::function<errs::Result<api::MarketingAdReferenceList>(const http::Context&,
                                                              const api::ListMarketingAdReferencesParams*)>
        list = [c](const http::Context& ctx, const api::ListMarketingAdReferencesParams* p) {
          return Do<api::MarketingAdReferenceList>([&] { return c->Raw.ListMarketingAdReferences(ctx, p); });
        };
    return AutoPager<api::MarketingAdReference>(
        http::Context(),
        CursorPager<api::MarketingAdReference, api::ListMarketingAdReferencesParams, api::MarketingAdReferenceList>(
            list, CloneQuery(params),
            [](const api::MarketingAdReferenceList& r) {
              return r.Items.value_or(std::vector<api::MarketingAdReference>{});
            },
            [](api::ListMarketingAdReferencesParams& p, const api::MarketingAdReferenceList& r) {
              // 12.25 becomes "12.25"; a missing cursor becomes nullopt and ends the walk.
              p.Cursor = FloatCursorToString(r.Cursor);
              return r.Cursor.has_value();
            }));
  }

  // Declared before the client, so it is destroyed after the fixture has let go of its client
  // reference.
  FakeService fake;
  std::shared_ptr<Velmora> client;
};

// The id goes into the action field, where the tests read it back through Current().Action.
std::string Tx(const char* id) {
  return std::string(R"({"action":")") + id + R"(","credits":1,"created_at":"2024-01-02T03:04:05Z"})";
}

TEST_F(PagingAgainstService, CallersRecordIsCopiedAndEveryRequestCarriesItsFilters) {
  // The chain is start, c2, c3. The c2 page is empty but carries a cursor, so the walk must go on
  // to reach item c.
  fake.on("GET", "/qel/developer/v2alpha/account/transactions", [](const RecordedRequest& r) {
    std::string cur = CursorOf(r);
    if (cur == "start") return Reply::Json(200, R"({"items":[)" + Tx("a") + "," + Tx("b") + R"(],"cursor":"c2"})");
    if (cur == "c2") return Reply::Json(200, R"({"items":[],"cursor":"c3"})");
    return Reply::Json(200, R"({"items":[)" + Tx("c") + R"(],"cursor":null})");
  });
  api::ListTransactionsParams params;
  params.Cursor = "start";
  params.Size = 2;
  const auto before = params;
  auto p = Transactions(&params);
  std::vector<std::string> ids;
  while (p.Next()) ids.push_back(p.Current().Action);
  ASSERT_FALSE(p.Err()) << p.Err()->text();
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  // The cursor moved on to c3 in the pager's copy while the caller's record still says start.
  EXPECT_EQ(params, before);
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].query, "cursor=start&size=2");
  EXPECT_EQ(reqs[1].query, "cursor=c2&size=2");
  EXPECT_EQ(reqs[2].query, "cursor=c3&size=2");
}

TEST_F(PagingAgainstService, NumberCursorGoesOnAsItsShortTextWhateverHasMoreSays) {
  // has_more contradicts the cursor on each page: false while a cursor follows, true on the last
  // page, which has none. Three items show that the cursor alone decides.
  fake.on("GET", "/qel/developer/v1alpha/brandloom/ad-references", [](const RecordedRequest& r) {
    std::string cur = CursorOf(r);
    if (cur.empty()) return Reply::Json(200, R"({"items":[{}],"cursor":12.25,"has_more":false})");
    if (cur == "12.25") return Reply::Json(200, R"({"items":[{}],"cursor":42,"has_more":false})");
    return Reply::Json(200, R"({"items":[{}],"has_more":true})");
  });
  auto p = AdReferences(nullptr);
  int n = 0;
  while (p.Next()) ++n;
  EXPECT_FALSE(p.Err());
  EXPECT_EQ(n, 3);
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(CursorOf(reqs[0]), "");
  EXPECT_EQ(CursorOf(reqs[1]), "12.25");
  EXPECT_EQ(CursorOf(reqs[2]), "42");
}

TEST_F(PagingAgainstService, AFailingSecondPageEndsWithTheServiceError) {
  fake.on("GET", "/qel/developer/v2alpha/account/transactions", [](const RecordedRequest& r) {
    if (CursorOf(r).empty()) return Reply::Json(200, R"({"items":[)" + Tx("a") + R"(],"cursor":"c2"})");
    return Reply::Json(429, R"({"message":"slow down","request_id":"r-9"})");
  });
  auto p = Transactions(nullptr);
  ASSERT_TRUE(p.Next());
  EXPECT_EQ(p.Current().Action, "a");
  // The first page is used up, so this call sends the second request and meets the 429.
  EXPECT_FALSE(p.Next());
  auto e = errs::As<VelmoraError>(p.Err());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Status, 429);
  EXPECT_EQ(e->RequestId, "r-9");
  EXPECT_TRUE(errs::Is(p.Err(), ErrRateLimited()));
  EXPECT_FALSE(p.Next());
  // The Next after the error sent nothing, so the count stays at two.
  EXPECT_EQ(fake.request_count(), 2u);
  EXPECT_EQ(p.Current().Action, "a");
}

// Any cursor of the listing coming back ends the walk: the page that brings
// it is handed out, then Next is false and Err holds a kind-3 error.
TEST_F(PagingAgainstService, ARepeatedCursorEndsTheWalkAfterItsPage) {
  struct Case {
    const char* name;
    std::string start;                                      // the caller's cursor, "" for none
    std::map<std::string, std::pair<std::string, std::string>> pages;  // sent cursor -> (item, next cursor or "")
    std::vector<std::string> items;
    size_t requests;
    bool failed;
  };
  // In the alternating case the replies bring A, B and A again; the third is already known, so z
  // is handed out and the walk fails after 3 requests. In the last case the caller's "start"
  // counts as seen from the beginning, so a reply that brings it back is caught at once.
  const Case cases[] = {
      {"normal two pages", "", {{"", {"a", "c2"}}, {"c2", {"b", ""}}}, {"a", "b"}, 2, false},
      {"the cursor just sent", "", {{"", {"a", "same"}}, {"same", {"b", "same"}}}, {"a", "b"}, 2, true},
      {"cursors alternating A, B, A", "", {{"", {"x", "A"}}, {"A", {"y", "B"}}, {"B", {"z", "A"}}}, {"x", "y", "z"}, 3,
       true},
      {"the caller's own cursor", "start", {{"start", {"a", "c2"}}, {"c2", {"b", "start"}}}, {"a", "b"}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are counted per case, so those of the case before must go.
    fake.clear_journal();
    // The pages are the handler's own: the service's thread may still hold
    // it when this case is gone.
    fake.on("GET", "/qel/developer/v2alpha/account/transactions", [pages = c.pages](const RecordedRequest& r) {
      const auto& [item, next] = pages.at(CursorOf(r));
      // The end is sent as null and not as "", because an empty string would still count as a
      // cursor.
      std::string cursor = next.empty() ? "null" : "\"" + next + "\"";
      return Reply::Json(200, R"({"items":[)" + Tx(item.c_str()) + R"(],"cursor":)" + cursor + "}");
    });
    api::ListTransactionsParams params;
    // An unset cursor is not the same as an empty one: only a set one is remembered as seen before
    // the first request.
    if (!c.start.empty()) params.Cursor = c.start;
    auto p = Transactions(&params);
    std::vector<std::string> got;
    while (p.Next()) got.push_back(p.Current().Action);
    EXPECT_EQ(got, c.items);
    EXPECT_EQ(fake.request_count(), c.requests);
    EXPECT_FALSE(p.Next());
    EXPECT_EQ(fake.request_count(), c.requests);
    if (c.failed) {
      auto e = errs::As<errs::Error>(p.Err());
      ASSERT_TRUE(e);
      EXPECT_EQ(e->kind, errs::KindAPI);
      EXPECT_EQ(e->Msg, "the service repeated a page cursor");
    } else {
      EXPECT_FALSE(p.Err());
    }
  }
}

// Each reply is a new number that also serves as the next cursor, so no cursor repeats and only
// the page cap can end the walk. The page that reaches the cap still hands out its item, which is
// why items and calls both equal kMaxPages.
TEST(AutoPager, StopsAtThePageCap) {
  int calls = 0;
  api::ListTransactionsParams start;
  std::function<errs::Result<int>(const http::Context&, const api::ListTransactionsParams*)> list =
      [&](const http::Context&, const api::ListTransactionsParams*) -> errs::Result<int> { return ++calls; };
  AutoPager<int> p(http::Context(), CursorPager<int, api::ListTransactionsParams, int>(
                                        list, CloneQuery(&start), [](const int& n) { return std::vector<int>{n}; },
                                        [](api::ListTransactionsParams& q, const int& n) {
                                          q.Cursor = std::to_string(n);
                                          return true;
                                        }));
  int n = 0;
  while (p.Next()) ++n;
  EXPECT_EQ(n, kMaxPages);
  EXPECT_EQ(calls, kMaxPages);
  // Reaching the cap is an error, so a caller can tell a cut-off listing from a complete one.
  EXPECT_TRUE(errs::As<errs::Error>(p.Err()));
}

}  // namespace
}  // namespace velmora::sdk
