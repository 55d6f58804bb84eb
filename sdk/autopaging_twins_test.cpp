// The automatic-paging twins of the Brandloom and video-analysis lists: two
// pages item by item, each request carrying the caller's filters and the
// cursor of the reply before (a number cursor as its short text). The walk
// itself is the same for every twin (twins_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/memory_test_fixture.hpp"

namespace velmora::sdk {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

// Overloads let one walker compare both kinds of item: a record whose Id is an api::UUID is turned
// into text, one whose Id is already a string passes through.
std::string IdOf(const api::UUID& id) { return id.String(); }
std::string IdOf(const std::string& id) { return id; }

// Takes the pager by value and drains it. Err is read only after Next has returned false, because
// false alone does not tell the end of the list from a failed request.
template <class T>
std::vector<std::string> WalkPager(AutoPager<T> pager, errs::Err& err) {
  std::vector<std::string> ids;
  while (pager.Next()) ids.push_back(IdOf(pager.Current().Id));
  err = pager.Err();
  return ids;
}

// The handler puts the first two ids on page one and the third on page two. They have UUID form
// because some of the record types parse Id as a UUID.
const std::string kA = "00000000-0000-4000-8000-00000000000a";
const std::string kB = "00000000-0000-4000-8000-00000000000b";
const std::string kC = "00000000-0000-4000-8000-00000000000c";

class AutoPagingTwins : public testing::MemoryClientTest {};

TEST_F(AutoPagingTwins, TwoPagesItemByItem) {
  Velmora& c = *client;
  const http::Context ctx;

  api::ListMarketingAvatarsParams avatars;
  avatars.Size = 2;
  avatars.Search = "s";
  // The type is set to the wrong kind on purpose: this record goes to the hooks pager, which has
  // to send "hook" instead.
  api::ListMarketingSetupItemsParams askedForSettings;
  askedForSettings.Type = "setting";
  askedForSettings.Size = 2;
  api::ListMarketingBrandKitsParams kits;
  kits.Size = 2;
  api::ListVideoAnalysesParams analyses;
  analyses.Order = "desc";

  struct Case {
    std::string name;
    std::string path;
    // Spliced unquoted into the reply, so 3 arrives as a JSON number, while the analyses case
    // supplies its own quotes to make a string.
    std::string cursor;  // the first reply's cursor, as JSON
    std::string firstQuery, secondQuery;
    std::function<std::vector<std::string>(errs::Err&)> walk;
  };
  // Queries are compared as whole strings, so parameter order counts: a cursor of 3 lands between
  // size and search, giving "size=2&cursor=3&search=s".
  const Case cases[] = {
      {"avatars", "/brandloom/avatars", "3", "size=2&search=s", "size=2&cursor=3&search=s",
       [&](errs::Err& e) { return WalkPager(c.Brandloom.ListAvatarsAutoPaging(ctx, &avatars), e); }},
      {"products", "/brandloom/products", "2.5", "", "cursor=2.5",
       [&](errs::Err& e) { return WalkPager(c.Brandloom.ListProductsAutoPaging(ctx, nullptr), e); }},
      {"hooks, whatever the caller's type", "/brandloom/hooks", "7", "type=hook&size=2", "type=hook&size=2&cursor=7",
       [&](errs::Err& e) { return WalkPager(c.Brandloom.ListHooksAutoPaging(ctx, &askedForSettings), e); }},
      {"settings", "/brandloom/hooks", "7", "type=setting", "type=setting&cursor=7",
       [&](errs::Err& e) { return WalkPager(c.Brandloom.ListSettingsAutoPaging(ctx, nullptr), e); }},
      {"ad references", "/brandloom/ad-references", "12.25", "", "cursor=12.25",
       [&](errs::Err& e) { return WalkPager(c.Brandloom.ListAdReferencesAutoPaging(ctx, nullptr), e); }},
      {"brand kits", "/brandloom/brand-kits", "42", "size=2", "size=2&cursor=42",
       [&](errs::Err& e) { return WalkPager(c.Brandloom.ListBrandKitsAutoPaging(ctx, &kits), e); }},
      {"video analyses", "/video-analysis", R"("c2")", "order=desc", "cursor=c2&order=desc",
       [&](errs::Err& e) { return WalkPager(c.VideoAnalysis.ListAutoPaging(ctx, &analyses), e); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Without this, requests of earlier cases would still be counted and the check for exactly two
    // would fail from the second case on.
    t->clear_journal();
    // "has_more" and "total" are not what ends the walk: the cursor is.
    t->on("GET", "/qel/developer/v1alpha" + tc.path, [&tc](const RecordedRequest& r) {
      // A request without a cursor is the first page. Its "has_more" is false, so a walk that
      // trusted the flag would stop after two ids.
      if (r.query.find("cursor=") == std::string::npos) {
        return Reply::Json(200, R"({"items":[{"id":")" + kA + R"("},{"id":")" + kB + R"("}],"cursor":)" + tc.cursor +
                                    R"(,"has_more":false,"total":1})");
      }
      // The null cursor ends the walk although "has_more" is true; a walk led by the flag would
      // send a third request.
      return Reply::Json(200, R"({"items":[{"id":")" + kC + R"("}],"cursor":null,"has_more":true,"total":9})");
    });
    errs::Err err;
    EXPECT_EQ(tc.walk(err), (std::vector<std::string>{kA, kB, kC}));
    EXPECT_EQ(err, nullptr);
    auto reqs = t->requests();
    // Fatal on mismatch, since the next lines index both entries.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].query, tc.firstQuery);
    EXPECT_EQ(reqs[1].query, tc.secondQuery);
  }
  // The pagers worked on copies.
  EXPECT_EQ(askedForSettings.Type, "setting");
  EXPECT_FALSE(avatars.Cursor);
  EXPECT_FALSE(analyses.Cursor);
}

}  // namespace
}  // namespace velmora::sdk
