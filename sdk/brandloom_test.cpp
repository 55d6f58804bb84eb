// The Brandloom list methods that hand a reply's items to a sink: each sends
// the request its plain form sends and gets the items, the rest of the
// record and the errors that the plain form decodes from the same reply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/memory_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

// Calls plain() and withSink(sink) and expects the same outcome of both;
// the number of items the sink kept, -1 when the reply failed.
template <class Env, class T>
int ExpectSameReading(const std::function<errs::Result<Env>()>& plain,
                       const std::function<errs::Result<ListReply<Env>>(ItemSink<T>&)>& withSink) {
  // The plain form runs first and the sink form second, so the journal holds the plain request at
  // index 0 and the sink's at index 1, the order in which the test below reads them.
  const auto whole = plain();
  testing::KeptItems<T> kept;
  const auto read = withSink(kept);
  // The outcomes must agree before anything is read from them. The streamed text is built only
  // when they differ, and then exactly one side holds an error: read when whole succeeded, whole
  // otherwise.
  EXPECT_EQ(read.has_value(), whole.has_value()) << (whole ? read.error()->text() : whole.error()->text());
  // No case expects -2, so the caller's check fails as well, and the code below may rely on both
  // forms having succeeded or both having failed.
  if (read.has_value() != whole.has_value()) return -2;
  if (!whole) {
    EXPECT_EQ(read.error()->text(), whole.error()->text());
    // As gives null when the error holds no VelmoraError. Both forms must agree on that too, and
    // the statuses are compared only when both have one.
    auto a = errs::As<VelmoraError>(whole.error()), b = errs::As<VelmoraError>(read.error());
    EXPECT_EQ(a == nullptr, b == nullptr);
    if (a && b) {
      EXPECT_EQ(b->Status, a->Status);
    }
    return -1;
  }
  // This flag tells a list that was given from one that was not, which the comparison of items
  // below cannot do: an empty list and an absent one both leave the sink empty.
  EXPECT_EQ(read->items, whole->Items.has_value());
  EXPECT_EQ(kept.items, whole->Items.value_or(std::vector<T>{}));
  // The sink form must leave Items unset in rest, so the plain record is copied and stripped of
  // its own before the two are compared as whole records.
  Env rest = *whole;
  rest.Items.reset();
  EXPECT_EQ(read->rest, rest);
  return static_cast<int>(kept.items.size());
}

// The call in both forms, with the options given: ExpectSameReading.
using Comparison = std::function<int(Velmora&, const std::vector<Option>&)>;

// One row of the table: a list method in both its forms, with what it should send and what it can
// decode. The target carries the query string; the test cuts that off to register the route and
// uses the full text to check the requests.
struct ListMethod {
  const char* name;
  std::string target;  // after the base
  std::string item;    // an item that decodes
  Comparison compare;
};

// Joins the two forms of one method into a Comparison, hiding Env and T so that rows of different
// types fit in one vector.
template <class Env, class T>
Comparison Compare(
    std::function<errs::Result<Env>(Velmora&, const std::vector<Option>&)> plain,
    std::function<errs::Result<ListReply<Env>>(Velmora&, ItemSink<T>&, const std::vector<Option>&)> withSink) {
  // The outer lambda outlives this call, so it copies both functions. The inner ones run only
  // while ExpectSameReading does, so they can refer to v, o and the copies.
  return [=](Velmora& v, const std::vector<Option>& o) {
    return ExpectSameReading<Env, T>([&] { return plain(v, o); }, [&](ItemSink<T>& s) { return withSink(v, s, o); });
  };
}

// Builds the table. The parameter records are static because the rows' lambdas capture nothing but
// use their addresses after this function has returned; the strings are copied into the rows.
std::vector<ListMethod> Methods() {
  constexpr const char* kID = R"("6b1c0e0a-1111-4222-8333-944445555666")";
  // One time has a fraction and an offset, the other is in whole seconds with Z, so an item with
  // these fields decodes only if both spellings are read.
  const std::string times = R"("created_at":"2024-05-01T13:07:00.5+02:00","updated_at":"2024-05-01T13:07:00Z")";
  const std::string avatar =
      std::string(R"({"id":)") + kID + R"(,"name":"Ava","type":"custom","gender":null,"is_pinned":true})";
  const std::string product = std::string(R"({"id":)") + kID +
                                     R"(,"type":"web","status":"completed","title":"T","medias":[{"url":"u"}],)" +
                                     times + "}";
  const std::string setup =
      R"({"id":"h1","type":"hook","name":"Sale","prompt":"p","job_id":null,"is_pinned":true,"source":"custom"})";
  const std::string style = R"({"id":"s1","name":"Headline","type":"headline","priority":3,"media":{"u":1}})";
  const std::string adRef = std::string(R"({"id":)") + kID +
                                   R"(,"status":"completed","video_duration_seconds":12.5,"adapted_concept":[{}],)" +
                                   times + "}";
  const std::string kit = std::string(R"({"id":)") + kID +
                                 R"(,"status":"completed","data":{"brand_name":"B"},"latest_progress":null,)" + times +
                                 "}";
  using O = const std::vector<Option>&;
  // The caller's record asks for the other kind: the method's own is sent.
  static const api::ListMarketingSetupItemsParams other = [] {
    api::ListMarketingSetupItemsParams p;
    p.Type = "setting";
    // Only the kind is replaced: this size still goes out, as hooks?type=hook&size=5.
    p.Size = 5;
    return p;
  }();
  static const api::ListMarketingAvatarsParams avatars = [] {
    api::ListMarketingAvatarsParams p;
    p.Size = 5;
    // The space must reach the query as a plus sign, search=a+b in the row's target.
    p.Search = "a b";
    return p;
  }();
  static const api::ListMarketingProductsParams products = [] {
    api::ListMarketingProductsParams p;
    // This cursor is a number, sent as cursor=2.5, while the one for ad references below is text,
    // sent as cursor=12.25.
    p.Cursor = 2.5;
    return p;
  }();
  static const api::ListMarketingAdReferencesParams adRefs = [] {
    api::ListMarketingAdReferencesParams p;
    p.Size = 3;
    p.Cursor = "12.25";
    return p;
  }();
  static const api::ListMarketingBrandKitsParams kits = [] {
    api::ListMarketingBrandKitsParams p;
    p.Size = 1;
    return p;
  }();
  // Env and T are spelled out because they cannot be deduced from a lambda passed for a
  // std::function. Both forms in a row get the same parameters, so a difference in outcome comes
  // from the way the reply is read.
  return {
      {"avatars", "/developer/v1alpha/brandloom/avatars?size=5&search=a+b", avatar,
       Compare<api::MarketingAvatarList, api::MarketingAvatar>(
           [](Velmora& v, O o) { return v.Brandloom.ListAvatars(kCtx, &avatars, o); },
           [](Velmora& v, ItemSink<api::MarketingAvatar>& s, O o) {
             return v.Brandloom.ListAvatars(kCtx, &avatars, s, o);
           })},
      {"products", "/developer/v1alpha/brandloom/products?cursor=2.5", product,
       Compare<api::MarketingProductList, api::MarketingProduct>(
           [](Velmora& v, O o) { return v.Brandloom.ListProducts(kCtx, &products, o); },
           [](Velmora& v, ItemSink<api::MarketingProduct>& s, O o) {
             return v.Brandloom.ListProducts(kCtx, &products, s, o);
           })},
      {"hooks, the caller asking for settings", "/developer/v1alpha/brandloom/hooks?type=hook&size=5", setup,
       Compare<api::MarketingSetupItemList, api::MarketingSetupItem>(
           [](Velmora& v, O o) { return v.Brandloom.ListHooks(kCtx, &other, o); },
           [](Velmora& v, ItemSink<api::MarketingSetupItem>& s, O o) {
             return v.Brandloom.ListHooks(kCtx, &other, s, o);
           })},
      {"settings, no params", "/developer/v1alpha/brandloom/hooks?type=setting", setup,
       Compare<api::MarketingSetupItemList, api::MarketingSetupItem>(
           [](Velmora& v, O o) { return v.Brandloom.ListSettings(kCtx, nullptr, o); },
           [](Velmora& v, ItemSink<api::MarketingSetupItem>& s, O o) {
             return v.Brandloom.ListSettings(kCtx, nullptr, s, o);
           })},
      {"image styles", "/developer/v1alpha/brandloom/image-styles", style,
       Compare<api::MarketingImageStyleList, api::MarketingImageStyle>(
           [](Velmora& v, O o) { return v.Brandloom.ListImageStyles(kCtx, o); },
           [](Velmora& v, ItemSink<api::MarketingImageStyle>& s, O o) {
             return v.Brandloom.ListImageStyles(kCtx, s, o);
           })},
      {"ad references", "/developer/v1alpha/brandloom/ad-references?size=3&cursor=12.25", adRef,
       Compare<api::MarketingAdReferenceList, api::MarketingAdReference>(
           [](Velmora& v, O o) { return v.Brandloom.ListAdReferences(kCtx, &adRefs, o); },
           [](Velmora& v, ItemSink<api::MarketingAdReference>& s, O o) {
             return v.Brandloom.ListAdReferences(kCtx, &adRefs, s, o);
           })},
      {"brand kits", "/developer/v1alpha/brandloom/brand-kits?size=1", kit,
       Compare<api::MarketingBrandKitList, api::MarketingBrandKit>(
           [](Velmora& v, O o) { return v.Brandloom.ListBrandKits(kCtx, &kits, o); },
           [](Velmora& v, ItemSink<api::MarketingBrandKit>& s, O o) {
             return v.Brandloom.ListBrandKits(kCtx, &kits, s, o);
           })},
  };
}

using BrandloomListsTest = MemoryClientTest;

TEST_F(BrandloomListsTest, SinkFormsReadTheRepliesAsThePlainFormsDo) {
  for (const auto& m : Methods()) {
    const std::string& i = m.item;
    // Image styles come as one list, with no cursor to get wrong.
    const bool paged = m.target.find("/image-styles") == std::string::npos;
    struct Case {
      Reply reply;
      int items;  // kept by the sink; -1: the reply fails
    };
    // The replies are built around the row's own item. A list that is empty, null or absent gives
    // 0 items and no failure, and so does an empty body. With "items" given twice, one item and
    // then three, the sink must end with 3 and not 4, so what it took from the first list has to
    // be dropped.
    const std::vector<Case> cases = {
        {Reply::Json(200, R"({"items":[)" + i + "," + i + R"(],"cursor":12.5,"has_more":true})"), 2},
        {Reply::Json(200, R"({"has_more":true,"items":[],"cursor":null})"), 0},
        {Reply::Json(200, R"({"items":null,"cursor":3})"), 0},
        {Reply::Json(200, R"({"cursor":3})"), 0},
        {Reply::Json(200, "{}"), 0},
        {Reply::Json(200, "null"), 0},
        {Reply::Json(200, ""), 0},
        // The last item list counts.
        {Reply::Json(200, R"({"items":[)" + i + R"(],"cursor":1,"items":[)" + i + "," + i + R"(,)" + i + "]}"), 3},
        {Reply::Json(200, R"({"items":[)" + i + R"(],"items":null})"), 0},
        // Failures: an item, the list, the record, the text, the status.
        {Reply::Json(200, R"({"items":[)" + i + R"(,{"id":[1]},)" + i + "]}"), -1},
        {Reply::Json(200, R"({"items":[)" + i + R"(,7]})"), -1},
        {Reply::Json(200, R"({"items":{}})"), -1},
        {Reply::Json(200, R"({"items":[],"cursor":"soon","has_more":1})"), paged ? -1 : 0},
        {Reply::Json(200, R"({"items":[)" + i + R"(])"), -1},
        {Reply::Json(200, "[]"), -1},
        {Reply::Json(404, R"({"message":"gone","error_type":"not_found"})"), -1},
        {Reply::Json(500, "not json"), -1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + std::to_string(c.reply.status) + " " + c.reply.body);
      // Emptied for each case, so that the count of two below covers this case alone.
      t->clear_journal();
      // The route is the path without its query: ".../avatars?size=5&search=a+b" registers
      // ".../avatars". With no '?', find gives npos and substr keeps the whole target, as for
      // image styles. The handler refers to c, so it must be registered anew for each case.
      t->on("GET", "/qel" + m.target.substr(0, m.target.find('?')), [&](const RecordedRequest&) { return c.reply; });
      EXPECT_EQ(m.compare(*client, {WithHeader("X-Trace", "t-1")}), c.items);
      // Both forms send the same request, with the call's options.
      auto reqs = t->requests();
      // An ASSERT, because reqs[1] is read below and must exist.
      ASSERT_EQ(reqs.size(), 2u);
      for (const auto& r : reqs) {
        EXPECT_EQ(r.target, "/qel" + m.target);
        EXPECT_EQ(r.header("X-Trace"), "t-1");
      }
      // Comparing the full header lists also catches a header that just one form adds, which the
      // check of X-Trace would miss.
      EXPECT_EQ(reqs[1].headers, reqs[0].headers);
    }
  }
}

}  // namespace
}  // namespace velmora::sdk::testing
