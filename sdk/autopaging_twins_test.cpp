// The automatic-paging twins of the Brandloom and video-analysis lists: two
// pages item by item, each request carrying the caller's filters and the
// cursor of the reply before (a number cursor as its short text).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/client.hpp"
#include "sdk/errors.hpp"
#include "tests/support/memory_transport.hpp"

namespace velmora::sdk {
namespace {

using testsupport::MemoryTransport;
using testsupport::RecordedRequest;
using testsupport::Reply;

std::string IdOf(const api::UUID& id) { return id.String(); }
std::string IdOf(const std::string& id) { return id; }

template <class T>
std::vector<std::string> Walk(AutoPager<T> pager, errs::Err& err) {
  std::vector<std::string> ids;
  while (pager.Next()) ids.push_back(IdOf(pager.Current().Id));
  err = pager.Err();
  return ids;
}

const std::string kA = "00000000-0000-4000-8000-00000000000a";
const std::string kB = "00000000-0000-4000-8000-00000000000b";
const std::string kC = "00000000-0000-4000-8000-00000000000c";

TEST(AutoPagingTwins, TwoPagesItemByItem) {
  auto transport = std::make_shared<MemoryTransport>();
  auto v = New({WithBaseURL("https://api.velmora.test/qel"), WithHTTPClient(transport)});
  ASSERT_TRUE(v);
  Velmora& c = **v;
  const http::Context ctx;

  api::ListMarketingAvatarsParams avatars;
  avatars.Size = 2;
  avatars.Search = "s";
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
    std::string cursor;  // the first reply's cursor, as JSON
    std::string firstQuery, secondQuery;
    std::function<std::vector<std::string>(errs::Err&)> walk;
  };
  const Case cases[] = {
      {"avatars", "/brandloom/avatars", "3", "size=2&search=s", "size=2&cursor=3&search=s",
       [&](errs::Err& e) { return Walk(c.Brandloom.ListAvatarsAutoPaging(ctx, &avatars), e); }},
      {"products", "/brandloom/products", "2.5", "", "cursor=2.5",
       [&](errs::Err& e) { return Walk(c.Brandloom.ListProductsAutoPaging(ctx, nullptr), e); }},
      {"hooks, whatever the caller's type", "/brandloom/hooks", "7", "type=hook&size=2", "type=hook&size=2&cursor=7",
       [&](errs::Err& e) { return Walk(c.Brandloom.ListHooksAutoPaging(ctx, &askedForSettings), e); }},
      {"settings", "/brandloom/hooks", "7", "type=setting", "type=setting&cursor=7",
       [&](errs::Err& e) { return Walk(c.Brandloom.ListSettingsAutoPaging(ctx, nullptr), e); }},
      {"ad references", "/brandloom/ad-references", "12.25", "", "cursor=12.25",
       [&](errs::Err& e) { return Walk(c.Brandloom.ListAdReferencesAutoPaging(ctx, nullptr), e); }},
      {"brand kits", "/brandloom/brand-kits", "42", "size=2", "size=2&cursor=42",
       [&](errs::Err& e) { return Walk(c.Brandloom.ListBrandKitsAutoPaging(ctx, &kits), e); }},
      {"video analyses", "/video-analysis", R"("c2")", "order=desc", "cursor=c2&order=desc",
       [&](errs::Err& e) { return Walk(c.VideoAnalysis.ListAutoPaging(ctx, &analyses), e); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    transport->clear_journal();
    // "has_more" and "total" are not what ends the walk: the cursor is.
    transport->on("GET", "/qel/developer/v1alpha" + tc.path, [&tc](const RecordedRequest& r) {
      if (r.query.find("cursor=") == std::string::npos) {
        return Reply::Json(200, R"({"items":[{"id":")" + kA + R"("},{"id":")" + kB + R"("}],"cursor":)" + tc.cursor +
                                    R"(,"has_more":false,"total":1})");
      }
      return Reply::Json(200, R"({"items":[{"id":")" + kC + R"("}],"cursor":null,"has_more":true,"total":9})");
    });
    errs::Err err;
    EXPECT_EQ(tc.walk(err), (std::vector<std::string>{kA, kB, kC}));
    EXPECT_EQ(err, nullptr);
    auto reqs = transport->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].query, tc.firstQuery);
    EXPECT_EQ(reqs[1].query, tc.secondQuery);
  }
  // The pagers worked on copies.
  EXPECT_EQ(askedForSettings.Type, "setting");
  EXPECT_FALSE(avatars.Cursor);
  EXPECT_FALSE(analyses.Cursor);
}

TEST(AutoPagingTwins, SendNothingUntilTheFirstNextAndStopOnAFailedPage) {
  auto transport = std::make_shared<MemoryTransport>();
  auto v = New({WithBaseURL("https://api.velmora.test/qel"), WithHTTPClient(transport)});
  ASSERT_TRUE(v);
  transport->on("GET", "/qel/developer/v1alpha/video-analysis",
                std::vector<Reply>{Reply::Json(200, R"({"items":[{"id":")" + kA + R"("}],"cursor":"n"})"),
                                   Reply::Json(503, R"({"message":"busy"})")});
  auto pager = (*v)->VideoAnalysis.ListAutoPaging(http::Context(), nullptr, {WithHeader("X-Trace", "t")});
  EXPECT_EQ(transport->request_count(), 0u);
  ASSERT_TRUE(pager.Next());
  EXPECT_EQ(pager.Current().Id.String(), kA);
  EXPECT_FALSE(pager.Next());
  EXPECT_TRUE(errs::Is(pager.Err(), ErrServerError));
  EXPECT_FALSE(pager.Next());
  auto reqs = transport->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The per-call options go with every page.
  EXPECT_EQ(reqs[1].header("X-Trace"), "t");
}

}  // namespace
}  // namespace velmora::sdk
