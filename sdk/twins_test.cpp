// The item-by-item twins of the list methods: each walks its own listing
// with its own cursor keys and the call's options on every request.
#include <gtest/gtest.h>

#include "internal/http/url.hpp"
#include "sdk/memory_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;


// How many items a pager handed out, and how its walk ended.
struct TwinWalk {
  int items = 0;
  errs::Err err;
};

template <class T>
TwinWalk DrainTwin(AutoPager<T> p) {
  TwinWalk w;
  while (p.Next()) ++w.items;
  // Next returns false both at the end of a listing and on a failure, so the error is read only
  // once the loop is over; items handed out before a failure stay counted.
  w.err = p.Err();
  return w;
}

// A request without a cursor, as the first of a walk is, reads as "", which is the key of the
// first page in the scenario maps.
std::string TwinCursorOf(const RecordedRequest& r) {
  auto q = http::ParseQuery(r.query).values;
  return q.Get("cursor");
}

struct Twin {
  const char* name;
  const char* path;        // of the listing, after the base
  const char* replyCursor;  // the reply's cursor key
  // The pagers differ in item type, so each row drains its own pager inside the lambda and hands
  // back only the count and the error; that lets one table hold them all.
  std::function<TwinWalk(Velmora&, const std::vector<Option>&)> walk;
};

const std::vector<Twin>& Twins() {
  static const std::vector<Twin> twins = {
      {"transactions", "/developer/v2alpha/account/transactions", "cursor",
       [](Velmora& v, const std::vector<Option>& o) { return DrainTwin(v.Account.ListTransactionsAutoPaging(kCtx, nullptr, o)); }},
      {"animation actions", "/developer/v2alpha/animation-actions", "cursor",
       [](Velmora& v, const std::vector<Option>& o) {
         return DrainTwin(v.Presets.ListAnimationActionsAutoPaging(kCtx, nullptr, o));
       }},
      {"reference elements", "/developer/v2alpha/reference-elements", "cursor",
       [](Velmora& v, const std::vector<Option>& o) { return DrainTwin(v.References.ListAutoPaging(kCtx, nullptr, o)); }},
      {"mirras", "/developer/v2alpha/mirras", "cursor",
       [](Velmora& v, const std::vector<Option>& o) { return DrainTwin(v.Mirras.ListAutoPaging(kCtx, nullptr, o)); }},
      {"jobs", "/developer/v2alpha/jobs", "cursor",
       [](Velmora& v, const std::vector<Option>& o) { return DrainTwin(v.Jobs.ListAutoPaging(kCtx, nullptr, o)); }},
      {"video analyses", "/developer/v1alpha/video-analysis", "cursor",
       [](Velmora& v, const std::vector<Option>& o) { return DrainTwin(v.VideoAnalysis.ListAutoPaging(kCtx, nullptr, o)); }},
      {"job types", "/developer/v2alpha/job_types", "next_cursor",
       [](Velmora& v, const std::vector<Option>& o) { return DrainTwin(v.JobTypes.ListAutoPaging(kCtx, nullptr, o)); }},
      {"media", "/developer/v2alpha/media", "cursor",
       [](Velmora& v, const std::vector<Option>& o) {
         // Media takes the params object itself where the other rows pass a null pointer, so this
         // row has to build one and set its type.
         api::ListMediaParams p;
         p.Type = "image";
         return DrainTwin(v.Media.ListAutoPaging(kCtx, p, o));
       }},
  };
  return twins;
}

using TwinsTest = MemoryClientTest;

TEST_F(TwinsTest, EachTwinWalksItsListingItemByItem) {
  struct Scenario {
    const char* name;
    // sent cursor -> (number of items, next cursor or "" for none)
    std::map<std::string, std::pair<int, std::string>> pages;
    // Total over all pages, including the items of a page whose cursor turns out to be a repeat.
    int items;
    std::vector<std::string> sent;  // cursors of the requests in order
    // True when the walk must end in an API error instead of a plain end.
    bool repeated;
  };
  // An empty page that carries a cursor does not end the walk: 1 + 0 + 2 items over three
  // requests. In the last row page "c2" names itself as next; its 2 items still count, giving 1 +
  // 2 = 3, but no third request follows.
  const Scenario scenarios[] = {
      {"two pages", {{"", {2, "c2"}}, {"c2", {1, ""}}}, 3, {"", "c2"}, false},
      {"an empty page with a cursor", {{"", {1, "c2"}}, {"c2", {0, "c3"}}, {"c3", {2, ""}}}, 3, {"", "c2", "c3"}, false},
      {"a repeated cursor", {{"", {1, "c2"}}, {"c2", {2, "c2"}}}, 3, {"", "c2"}, true},
  };
  for (const auto& twin : Twins()) {
    for (const auto& sc : scenarios) {
      SCOPED_TRACE(std::string(twin.name) + ": " + sc.name);
      // The same fake serves every combination, so requests left from the previous one would
      // otherwise be counted in this one's cursors.
      t->clear_journal();
      t->on("GET", std::string("/qel") + twin.path, [&](const RecordedRequest& r) {
        // at() throws for a cursor the scenario does not list, so a wrong cursor cannot pass for a
        // known page.
        const auto& [n, next] = sc.pages.at(TwinCursorOf(r));
        std::string items;
        // Builds n empty objects with commas between them: 2 gives "{},{}", and 0 leaves the array
        // empty.
        for (int i = 0; i < n; ++i) items += i ? ",{}" : "{}";
        std::string cursor = next.empty() ? "null" : "\"" + next + "\"";
        // The cursor goes under the twin's own key, so a pager reading another key would stop
        // after the first page. For job types the first page of "two pages" is
        // {"items":[{},{}],"next_cursor":"c2"}.
        return Reply::Json(200, R"({"items":[)" + items + R"(],")" + twin.replyCursor + R"(":)" + cursor + "}");
      });
      auto w = twin.walk(*client, {WithHeader("X-Trace", "t-1")});
      EXPECT_EQ(w.items, sc.items);
      auto reqs = t->requests();
      std::vector<std::string> sent;
      for (const auto& r : reqs) {
        sent.push_back(TwinCursorOf(r));
        EXPECT_EQ(r.header("X-Trace"), "t-1");
        EXPECT_EQ(r.header("Authorization"), "Bearer tok");
      }
      EXPECT_EQ(sent, sc.sent);
      if (sc.repeated) {
        auto e = errs::As<errs::Error>(w.err);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, errs::KindAPI);
      } else {
        // The streamed text is evaluated only when the check fails, so a null error is not
        // dereferenced here.
        EXPECT_FALSE(w.err) << w.err->text();
      }
    }
  }
}

TEST_F(TwinsTest, JobsComeAsTheSDKsJobAndMediaKeepsItsRequiredType) {
  t->on("GET", "/qel/developer/v2alpha/jobs",
        Reply::Json(200, R"({"items":[{"id":"00000000-0000-4000-8000-0000000000e1","status":"completed"}],"cursor":null})"));
  // Two replies for two successive requests; the second has no cursor key at all, which ends the
  // walk just as a null cursor does.
  t->on("GET", "/qel/developer/v2alpha/media", std::vector<Reply>{Reply::Json(200, R"({"items":[{}],"cursor":"m2"})"),
                                                                    Reply::Json(200, R"({"items":[{}]})")});
  api::ListJobsParams jp;
  jp.Size = 5;
  auto jobs = client->Jobs.ListAutoPaging(kCtx, &jp);
  ASSERT_TRUE(jobs.Next());
  Job j = jobs.Current();
  EXPECT_EQ(j.JobRef("image").at("id"), "00000000-0000-4000-8000-0000000000e1");
  // The null cursor ends the walk without another request, which the total of three below relies
  // on: one for jobs and two for media.
  EXPECT_FALSE(jobs.Next());

  api::ListMediaParams mp;
  mp.Type = "video";
  mp.Size = 1;
  auto media = client->Media.ListAutoPaging(kCtx, mp);
  mp.Type = "audio";  // the pager holds its own copy
  EXPECT_EQ(DrainTwin(std::move(media)).items, 2);
  auto reqs = t->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].query, "size=5");
  EXPECT_EQ(reqs[1].query, "type=video&size=1");
  // The follow-up request repeats the type and size of the first and adds the cursor from its
  // reply.
  EXPECT_EQ(reqs[2].query, "type=video&size=1&cursor=m2");
}

}  // namespace
}  // namespace velmora::sdk::testing
