#include "sdk/client.hpp"
#include "sdk/resource_test_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "sdk/api/generated/models.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/listing_split.hpp"
#include "tests/support/memory_transport.hpp"

namespace velmora::sdk {
namespace {

using testsupport::FakeService;
using testsupport::Reply;

using testsupport::MemoryTransport;
using testsupport::SplitListings;

// Every request gets this reply: status, body and the text of its status line.
std::shared_ptr<MemoryTransport> answering(int status, std::string body, std::string reason = "") {
  auto t = std::make_shared<MemoryTransport>();
  t->on("*", "/*", Reply::Json(status, std::move(body)).Reason(std::move(reason)));
  return t;
}

using testing::kCtx;

struct Scripted {
  int status;
  std::string body;
  std::string reason;
};
Scripted Resp(int status, std::string body, std::string reason = "") { return {status, std::move(body), std::move(reason)}; }

struct PathCase {
  const char* name;
  Scripted reply;
  bool ok;
  std::string message;  // of the error
  std::string errorType;
  std::string requestId;
  errs::Err sentinel;  // the one status sentinel it matches, or null
};

TEST(RequestPath, RepliesBecomeValuesOrVelmoraErrors) {
  const std::string envelope404 =
      R"({"message":"job not found","error_type":"not_found","request_id":"req-7","detail":"ignored"})";
  const std::string html = "<html><body>Bad gateway</body></html>";
  const PathCase cases[] = {
      {"204 empty", Resp(204, ""), true, "", "", "", nullptr},
      {"200 null", Resp(200, "null"), true, "", "", "", nullptr},
      {"299 value", Resp(299, R"({"credits":5})"), true, "", "", "", nullptr},
      {"199", Resp(199, "{}", "199 Odd"), false, "request failed with status 199 Odd", "", "", nullptr},
      {"300", Resp(300, "{}", ""), false, "request failed with status 300", "", "", nullptr},
      {"404 envelope", Resp(404, envelope404, "404 Not Found"), false, "job not found", "not_found", "req-7",
       ErrNotFound()},
      {"422 list detail",
       Resp(422, R"({"detail":[{"loc":["body"],"msg":"bad"}],"error_type":"validation","request_id":7})",
            "422 Unprocessable Entity"),
       false, "request failed with status 422 Unprocessable Entity", "validation", "", nullptr},
      {"400 detail text", Resp(400, R"({"Detail":"size too large"})", "400 Bad Request"), false, "size too large", "",
       "", nullptr},
      {"500 html", Resp(500, html, "500 Internal Server Error"), false,
       "request failed with status 500 Internal Server Error", "", "", ErrServerError()},
      {"600", Resp(600, "", ""), false, "request failed with status 600", "", "", nullptr},
  };
  const std::vector<errs::Err> sentinels = {ErrUnauthorized(), ErrForbidden(), ErrNotFound(), ErrRateLimited(),
                                            ErrServerError()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = answering(c.reply.status, c.reply.body, c.reply.reason);
    auto v = New({WithHTTPClient(t), WithBaseURL("http://svc.test/qel")});
    ASSERT_TRUE(v);
    auto got = Do<api::Balance>([&] { return (*v)->Raw.GetBalance(kCtx); });
    ASSERT_EQ(t->request_count(), 1u);
    EXPECT_EQ(t->requests()[0].url, "http://svc.test/qel/developer/v2alpha/account/balance");
    if (c.ok) {
      ASSERT_TRUE(got) << got.error()->text();
      EXPECT_EQ(got->Credits, c.reply.body.empty() || c.reply.body == "null" ? 0 : 5);
      continue;
    }
    ASSERT_FALSE(got);
    auto e = errs::As<VelmoraError>(got.error());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message, c.message);
    EXPECT_EQ(e->Status, c.reply.status);
    EXPECT_EQ(e->ErrorType, c.errorType);
    EXPECT_EQ(e->RequestId, c.requestId);
    EXPECT_EQ(e->Body, c.reply.body);
    EXPECT_EQ(e->text(), "velmora: " + c.message + " (status " + std::to_string(c.reply.status) + ")");
    for (const auto& s : sentinels) EXPECT_EQ(errs::Is(got.error(), s), s == c.sentinel) << s->text();
  }
}

TEST(RequestPath, UndecodableSuccessBodyKeepsStatusBodyAndCause) {
  for (std::string body : {"{not json", "   ", R"({"credits":"lots"})", "{} {}"}) {
    SCOPED_TRACE(body);
    auto t = answering(200, body);
    auto v = New({WithHTTPClient(t)});
    auto got = Do<api::Balance>([&] { return (*v)->Raw.GetBalance(kCtx); });
    ASSERT_FALSE(got);
    auto e = errs::As<VelmoraError>(got.error());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message, "failed to decode response body");
    EXPECT_EQ(e->Status, 200);
    EXPECT_EQ(e->Body, body);
    EXPECT_TRUE(e->cause);
  }
}

// Keeps the items a listing's check hands over.
template <class T>
struct Watch : ListingWatch<T> {
  std::vector<T> items;
  int starts = 0;
  void onStart() override {
    ++starts;
    items.clear();
  }
  void onItem(const T& item) override { items.push_back(item); }
};

// A listing read in place succeeds and fails where the decoded reply does,
// with the same error, and its items one at a time are the decoded items,
// as are those a watch of the read saw.
TEST(RequestPath, ListingsReadInPlaceAsTheDecodedReply) {
  const char* bodies[] = {
      R"({"cursor":"c2","items":[{"action":"spend","created_at":"2024-05-01T13:07:00+02:00","credits":-1.5,)"
      R"("display_name":"Model \u00e9"},null,{"CREDITS":3e1,"extra":[1,2]}]})",
      R"({"items":[],"cursor":null})",
      R"({"items":null})",
      R"({"cursor":"only"})",
      "",
      "null",
      R"({"items":[{"credits":1},{"credits":"x"}]})",
      R"({"items":[{"created_at":"yesterday"}]})",
      R"({"cursor":5,"items":[{"credits":"x"}]})",
      R"({"items":{"credits":1}})",
      R"({"items":[1]})",
      R"([])",
      R"({"items":[{}],"items":[{"credits":1e39}]})",
      R"({"items":[})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto t = answering(200, body);
    auto v = New({WithHTTPClient(t)});
    ASSERT_TRUE(v);
    auto call = [&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); };
    auto whole = Do<api::TransactionsResponse>(call);
    Watch<api::Transaction> watch;
    Watch<api::Workspace> other;  // inner: the one that sees the read
    auto listing = DoListing<api::TransactionsResponse>(call);
    ASSERT_EQ(whole.has_value(), listing.has_value());
    EXPECT_EQ(other.starts, 0);
    if (!whole) {
      EXPECT_EQ(listing.error()->text(), whole.error()->text());
      auto a = errs::As<VelmoraError>(whole.error()), b = errs::As<VelmoraError>(listing.error());
      ASSERT_TRUE(a && b);
      EXPECT_EQ(b->Body, a->Body);
      ASSERT_TRUE(a->cause && b->cause);
      EXPECT_EQ(b->cause->text(), a->cause->text());
      continue;
    }
    EXPECT_EQ(listing->head.Cursor, whole->Cursor);
    EXPECT_EQ(listing->head.Items.has_value(), whole->Items.has_value());
    if (listing->head.Items) {
      EXPECT_TRUE(listing->head.Items->empty());
    }
    std::vector<api::Transaction> items;
    ASSERT_EQ(listing->each<api::Transaction>([&](const api::Transaction& tr) {
      items.push_back(tr);
      return errs::Err();
    }),
              nullptr);
    EXPECT_EQ(items, whole->Items.value_or(std::vector<api::Transaction>{}));
    EXPECT_EQ(listing->size(), items.size());
    EXPECT_FALSE(other.saw(*listing));
    Watch<api::Transaction> inner;
    auto again = DoListing<api::TransactionsResponse>(call);
    ASSERT_TRUE(again);
    EXPECT_FALSE(inner.saw(*listing));
    EXPECT_EQ(inner.saw(*again), bool(again->items));
    EXPECT_EQ(inner.items, items);
    EXPECT_EQ(watch.starts, 0);
  }
}

// What a watch saw counts for the last listing read while it lived, and
// only when that read's check ran to its end.
TEST(RequestPath, ListingWatchesCountForTheLastReadOnly) {
  auto ok = answering(200, R"({"items":[{"credits":1},{"credits":2}]})");
  auto bad = answering(200, R"({"items":[{"credits":3},{"credits":"x"}]})");
  auto vOk = New({WithHTTPClient(ok)});
  auto vBad = New({WithHTTPClient(bad)});
  ASSERT_TRUE(vOk && vBad);
  auto read = [](auto& v) {
    return DoListing<api::TransactionsResponse>([&] { return v->Raw.ListTransactions(kCtx, nullptr); });
  };
  Watch<api::Transaction> watch;
  auto first = read(*vOk);
  ASSERT_TRUE(first);
  EXPECT_TRUE(watch.saw(*first));
  auto second = read(*vOk);
  ASSERT_TRUE(second);
  EXPECT_FALSE(watch.saw(*first));
  EXPECT_TRUE(watch.saw(*second));
  EXPECT_EQ(watch.items.size(), 2u);
  EXPECT_EQ(watch.starts, 2);
  ASSERT_FALSE(read(*vBad));
  EXPECT_FALSE(watch.saw(*second));
  EXPECT_EQ(watch.items.size(), 1u);
}

// Keeps, for each item, out(item): what a printer would write for it; a
// watch that splits sees a long listing in parts.
struct KeepWatch : ListingWatch<api::Transaction> {
  explicit KeepWatch(bool active = true) : ListingWatch(active) {}
  std::function<std::string(const api::Transaction&)> out;
  bool splits = false;
  void onStart() override {}
  void onItem(const api::Transaction& item) override { keep(out(item)); }
  std::unique_ptr<ListingWatchBase> makePart() const override {
    if (!splits) return nullptr;
    auto p = std::make_unique<KeepWatch>(false);
    p->out = out;
    return p;
  }
};

// What a watch kept, part by part, is out() of the items in order, and the
// items each part left follow its kept ones: every item once, in order.
// Returns the items kept.
std::size_t checkKept(const KeepWatch& watch, std::size_t items) {
  std::size_t next = 0, kept = 0;
  for (const auto& part : watch.parts()) {
    const std::string got = std::string(part.first) + std::string(part.rest);
    std::string want;
    std::size_t i = next;
    while (want.size() < got.size()) {
      api::Transaction item;
      item.Credits = static_cast<float>(i++);
      want += watch.out(item);
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    kept += i - next;
    EXPECT_EQ(part.leftFrom, i);
    std::vector<int> left;
    EXPECT_EQ(json::DecodeEach<api::Transaction>(part.left, part.leftFrom,
                                                 [&](const api::Transaction& tr) {
                                                   EXPECT_EQ(tr.DisplayName, std::string(100, 'n'));
                                                   left.push_back(static_cast<int>(tr.Credits));
                                                   return errs::Err();
                                                 }),
              nullptr);
    for (std::size_t j = 0; j < left.size(); ++j) EXPECT_EQ(left[j], static_cast<int>(i + j));
    next = i + left.size();
  }
  EXPECT_EQ(next, items);
  return kept;
}

// A watch that keeps its output per item keeps it in item order, as far as
// it fits behind the items read (after a buffer of its own); the items
// after the first one it could not keep are left in the reply, decoded as
// they were, and only they: the listing no longer gives them all.
TEST(RequestPath, ListingWatchesKeepOutputBehindTheItemsRead) {
  auto reply = [](int n) {
    std::string body = R"({"cursor":"c","items":[)";
    for (int i = 0; i < n; ++i) {
      if (i) body += ",\n ";
      body += R"({"credits":)" + std::to_string(i) + R"(,"display_name":")" + std::string(100, 'n') + R"("})";
    }
    return body + "]}";
  };
  auto tag = [](const api::Transaction& t) { return std::to_string(static_cast<int>(t.Credits)) + ";"; };
  struct Case {
    const char* name;
    int items;
    std::function<std::string(const api::Transaction&)> out;
    int kept;  // -1: all; -2: more than the own buffer holds, not all
  };
  const Case cases[] = {
      {"short output: all kept, past the own buffer", 2000,
       [&](const api::Transaction& t) { return tag(t) + std::string(90, '.'); }, -1},
      {"output longer than the items: the own buffer only", 2000,
       [&](const api::Transaction& t) { return tag(t) + std::string(300, '.'); }, -2},
      {"one item's output does not fit: kept up to it", 2000,
       [&](const api::Transaction& t) {
         return tag(t) + std::string(static_cast<int>(t.Credits) == 1500 ? 300000 : 90, '.');
       },
       1500},
      {"nothing fits", 3, [&](const api::Transaction& t) { return tag(t) + std::string(70000, '.'); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = answering(200, reply(c.items));
    auto v = New({WithHTTPClient(t)});
    ASSERT_TRUE(v);
    KeepWatch watch;
    watch.out = c.out;
    auto listing = DoListing<api::TransactionsResponse>([&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); });
    ASSERT_TRUE(listing);
    ASSERT_TRUE(watch.saw(*listing));
    std::size_t kept = c.kept == -1 ? static_cast<std::size_t>(c.items) : static_cast<std::size_t>(c.kept);
    if (c.kept == -2) {
      kept = listing->kept;
      EXPECT_GT(kept, 65536u / 304);
      EXPECT_LT(kept, static_cast<std::size_t>(c.items));
    }
    EXPECT_EQ(listing->kept, kept);
    EXPECT_EQ(listing->head.Cursor, "c");
    ASSERT_EQ(watch.parts().size(), 1u);
    EXPECT_EQ(checkKept(watch, c.items), kept);
    auto all = listing->each<api::Transaction>([](const api::Transaction&) { return errs::Err(); });
    EXPECT_EQ(all == nullptr, kept == 0);

    // Seen in three parts, each kept apart, on threads of their own.
    SplitListings three(3);
    KeepWatch split;
    split.out = c.out;
    split.splits = true;
    auto again = DoListing<api::TransactionsResponse>([&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); });
    ASSERT_TRUE(again);
    ASSERT_TRUE(split.saw(*again));
    ASSERT_EQ(split.parts().size(), 3u);
    EXPECT_EQ(checkKept(split, c.items), again->kept);
    if (c.kept >= 0) {
      EXPECT_EQ(again->kept, kept);
    }
    EXPECT_EQ(again->head.Cursor, "c");
  }

  // What a watch kept counts for the last listing it read: an earlier one
  // whose items it kept can no longer give them.
  {
    auto t = answering(200, reply(100));
    auto v = New({WithHTTPClient(t)});
    KeepWatch watch;
    watch.out = [](const api::Transaction&) { return std::string("x"); };
    auto call = [&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); };
    auto read = [&] { return DoListing<api::TransactionsResponse>(call); };
    auto first = read();
    auto second = read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kept, 100u);
    EXPECT_FALSE(watch.saw(*first));
    EXPECT_TRUE(watch.saw(*second));
    auto err = first->each<api::Transaction>([](const api::Transaction&) { return errs::Err(); });
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->text(), "listing: its first items were kept by the watch that read it");
  }

  // A check that fails after output went over the items gives the error
  // the whole reply gives, and the body it carries stops before the items.
  auto failsAsWhole = [](const std::string& body, bool splits, const std::string& cause) {
    auto t = answering(200, body);
    auto v = New({WithHTTPClient(t)});
    auto call = [&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); };
    auto whole = Do<api::TransactionsResponse>(call);
    ASSERT_FALSE(whole);
    KeepWatch watch;
    watch.out = [](const api::Transaction&) { return std::string(90, '.'); };
    watch.splits = splits;
    auto listing = DoListing<api::TransactionsResponse>(call);
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error()->text(), whole.error()->text());
    auto e = errs::As<VelmoraError>(listing.error());
    ASSERT_TRUE(e && e->cause);
    EXPECT_EQ(e->cause->text(), cause);
    EXPECT_EQ(e->Body, R"({"cursor":"c","items":[)");
  };
  std::string bad = reply(1000);
  bad.insert(bad.rfind('}', bad.size() - 3), R"(,"action":7)");
  failsAsWhole(bad, false, "json: cannot unmarshal number into field items[999].action of type string");

  // Seen in parts, the first failing item in item order gives the error,
  // whichever part meets its own first; the body still stops before the
  // items, as both parts wrote over theirs.
  SplitListings two(2);
  std::string twice = reply(4000);
  twice.insert(twice.rfind('}', twice.size() - 3), R"(,"action":7)");
  twice.insert(twice.find(R"({"credits":100,)") + 15, R"("action":8,)");
  failsAsWhole(twice, true, "json: cannot unmarshal number into field items[100].action of type string");
}

// A long listing over the network is checked as it arrives; it reads, and
// fails, as the whole reply decoded at once does.
TEST(RequestPath, LongListingsOverTheNetworkReadAsTheWholeReply) {
  // Names that gzip (the service's, for a client that takes it) shrinks
  // little, so the body has room enough when it arrives.
  std::string good = R"({"cursor":"c","items":[)";
  unsigned x = 1;
  for (int i = 0; i < 12000; ++i) {
    if (i) good += ",\n ";
    std::string name = "\\u00e9";
    for (int j = 0; j < 100; ++j, x = x * 1103515245 + 12345) name += static_cast<char>('a' + (x >> 16) % 26);
    good += R"({"credits":)" + std::to_string(i) + R"(,"display_name":")" + name + R"("})";
  }
  good += "]}";
  ASSERT_GT(good.size(), std::size_t{1} << 20);
  std::string broken = good;
  broken.insert(broken.size() - 3, ",");
  std::string mistyped = good;
  mistyped.insert(mistyped.rfind('}', mistyped.size() - 3), R"(,"action":7)");

  FakeService fake;
  auto v = New({WithBaseURL(fake.url("/qel"))});
  ASSERT_TRUE(v);
  auto call = [&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); };
  for (const std::string* body : {&good, &broken, &mistyped}) {
    fake.on("GET", "/qel/developer/v2alpha/account/transactions", Reply::Json(200, *body));
    auto whole = Do<api::TransactionsResponse>(call);
    auto listing = DoListing<api::TransactionsResponse>(call);
    ASSERT_EQ(bool(listing), bool(whole));
    if (!whole) {
      EXPECT_EQ(listing.error()->text(), whole.error()->text());
      continue;
    }
    ASSERT_TRUE(whole->Items);
    ASSERT_EQ(listing->size(), whole->Items->size());
    std::size_t i = 0;
    EXPECT_EQ(listing->each<api::Transaction>([&](const api::Transaction& t) {
      EXPECT_TRUE(t == (*whole->Items)[i++]);
      return errs::Err();
    }),
              nullptr);
    EXPECT_EQ(listing->head.Cursor, "c");
  }

  // The scan read the body as it arrived: its Document is there once, and
  // only for that body.
  fake.on("GET", "/qel/developer/v2alpha/account/transactions", Reply::Json(200, good));
  http::Client client;
  http::Request get;
  get.url = fake.url("/qel/developer/v2alpha/account/transactions");
  ReplyScan scan;
  auto resp = [&] {
    http::FollowBodies follow(&scan);
    return client.RoundTrip(get, http::Context());
  }();
  ASSERT_TRUE(resp);
  const std::string copy = resp->body;
  EXPECT_FALSE(scan.take(copy));
  auto doc = scan.take(resp->body);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().find("cursor").str(), "c");
  EXPECT_EQ(doc->root().find("items").size(), 12000u);
  EXPECT_FALSE(scan.take(resp->body));
}

TEST(RequestPath, SliceOfEmptyOrNullBodyIsAnEmptyList) {
  for (std::string body : {"", "null", "[]"}) {
    auto t = answering(200, body);
    auto v = New({WithHTTPClient(t)});
    auto got = DoSlice<api::UUID>([&] { return (*v)->Raw.GetBalance(kCtx); });
    ASSERT_TRUE(got) << body;
    EXPECT_TRUE(got->empty());
  }
  auto t = answering(201, R"(["6F9619FF-8B86-D011-B42D-00CF4FC964FF"])");
  auto v = New({WithHTTPClient(t)});
  auto got = DoSlice<api::UUID>([&] { return (*v)->Raw.GetBalance(kCtx); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].String(), "6f9619ff-8b86-d011-b42d-00cf4fc964ff");
}

TEST(RequestPath, TransportFailureAndFailingKeyFunctionSendNothingAndKeepTheCause) {
  auto t = std::make_shared<MemoryTransport>();
  t->fail("*", "/*", http::FailureKind::Connect);
  auto v = New({WithHTTPClient(t)});
  auto err = DoVoid([&] { return (*v)->Raw.GetBalance(kCtx); });
  auto e = errs::As<VelmoraError>(err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Status, 0);
  EXPECT_EQ(err->text(), "velmora: request failed (no response received)");

  auto expired = errs::Plain("session expired");
  auto t2 = answering(200, "{}");
  auto v2 = New({WithHTTPClient(t2), WithAPIKeyFunc([&](const http::Context&) -> errs::Result<std::string> {
                   return errs::Fail(expired);
                 })});
  auto got = Do<api::Balance>([&] { return (*v2)->Raw.GetBalance(kCtx); });
  ASSERT_FALSE(got);
  EXPECT_EQ(t2->request_count(), 0u);
  EXPECT_EQ(errs::As<VelmoraError>(got.error())->Status, 0);
  EXPECT_EQ(got.error()->text(), "velmora: request failed (no response received)");
  EXPECT_TRUE(errs::Is(got.error(), expired));
}

// A token goes over https, or over plain http only to this machine; anything
// else is refused before the token is fetched and before anything is sent.
TEST(RequestPath, TheTokenTravelsOnlyOverHTTPSOrToLoopback) {
  struct Case {
    std::string base;
    bool sent;
  } cases[] = {
      {"https://svc.test/qel", true},      {"http://127.0.0.1:9/qel", true}, {"http://localhost:9/qel", true},
      {"http://[::1]:9/qel", true},        {"http://192.0.2.1/qel", false},  {"http://svc.test/qel", false},
      {"http://127.0.0.1.svc.test/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto t = answering(200, "{}");
    int keyCalls = 0;
    auto v = New({WithHTTPClient(t), WithBaseURL(c.base), WithAPIKeyFunc([&](const http::Context&) {
                    ++keyCalls;
                    return errs::Result<std::string>("tok");
                  })});
    ASSERT_TRUE(v);
    auto got = Do<api::Balance>([&] { return (*v)->Raw.GetBalance(kCtx); });
    EXPECT_EQ(got.has_value(), c.sent);
    EXPECT_EQ(t->request_count(), c.sent ? 1u : 0u);
    EXPECT_EQ(keyCalls, c.sent ? 1 : 0);
    if (!c.sent) {
      // The refusal travels inside the SDK error, as the record the CLI prints.
      auto rec = errs::As<errs::Error>(got.error());
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->Msg, "Failed to build request.");
      EXPECT_NE(rec->Cause->text().find("the access token is sent only over https"), std::string::npos);
    }
  }
}

TEST(RequestPath, IdentifiersAreParsedBeforeSending) {
  auto t = answering(204, "");
  auto v = New({WithHTTPClient(t), WithBaseURL("http://svc.test")});
  auto call = [&](const api::UUID& id) { return (*v)->Raw.GetJob(kCtx, id); };

  auto bad = DoByID<api::Job>("abc", call);
  ASSERT_FALSE(bad);
  auto e = errs::As<VelmoraError>(bad.error());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "invalid id: abc");
  EXPECT_EQ(e->ErrorType, "invalid_request");
  EXPECT_EQ(e->Status, 0);
  EXPECT_EQ(DoVoidByID("", call)->text(), "velmora: invalid id: ");
  EXPECT_EQ(t->request_count(), 0u);

  for (std::string id : {"6f9619ff-8b86-d011-b42d-00cf4fc964ff", "6F9619FF-8B86-D011-B42D-00CF4FC964FF",
                         "{6f9619ff-8b86-d011-b42d-00cf4fc964ff}", "urn:uuid:6f9619ff-8b86-d011-b42d-00cf4fc964ff",
                         "6f9619ff8b86d011b42d00cf4fc964ff"}) {
    EXPECT_FALSE(DoVoidByID(id, call)) << id;
    EXPECT_EQ(t->requests().back().url, "http://svc.test/developer/v2alpha/jobs/6f9619ff-8b86-d011-b42d-00cf4fc964ff");
  }
  auto ref = SourceRef(*ParseUUID("6F9619FF8B86D011B42D00CF4FC964FF"), "image");
  EXPECT_EQ(ref, (std::map<std::string, std::string>{{"id", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"}, {"type", "image"}}));
}

// The headers as the service received them, without the ones the HTTP layer
// adds itself.
std::map<std::string, std::string> SentHeaders(const testsupport::RecordedRequest& r) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : r.headers) {
    if (name == "Host" || name == "Accept-Encoding" || name == "Content-Length" || name.starts_with("REMOTE_") ||
        name.starts_with("LOCAL_")) {
      continue;
    }
    out[name] = value;
  }
  return out;
}

TEST(Headers, PrecedenceFromDefaultsToPerCall) {
  FakeService fake;
  fake.on("GET", "/qel/developer/v2alpha/account/balance", Reply::Json(200, R"({"credits":1})"));
  fake.on("POST", "/qel/developer/v1alpha/games/deploy", Reply::Json(200, "{}"));

  {  // no options: the default user agent and nothing else
    auto v = New({WithBaseURL(fake.url("/qel"))});
    ASSERT_TRUE(v);
    ASSERT_TRUE(Do<api::Balance>([&] { return (*v)->Raw.GetBalance(kCtx); }));
    EXPECT_EQ(SentHeaders(fake.requests().back()),
              (std::map<std::string, std::string>{{"User-Agent", DefaultUserAgent()}}));
  }
  {
    int keyCalls = 0;
    auto v = New({WithBaseURL(fake.url("/qel")), WithUserAgent("vl/1.0"), WithHeader("authorization", "Basic x"),
                  WithHeader("x-vl-surface", "cli"), WithHeader("Content-Type", "text/plain"),
                  WithAPIKeyFunc([&](const http::Context&) -> errs::Result<std::string> {
                    ++keyCalls;
                    return std::string("tok-1");
                  })});
    ASSERT_TRUE(v);
    ASSERT_TRUE(Do<api::Balance>([&] { return (*v)->Raw.GetBalance(kCtx); }));
    EXPECT_EQ(SentHeaders(fake.requests().back()),
              (std::map<std::string, std::string>{{"User-Agent", "vl/1.0"},
                                                  {"Authorization", "Bearer tok-1"},
                                                  {"X-Vl-Surface", "cli"},
                                                  {"Content-Type", "text/plain"}}));

    // The operation's own content type wins over a default; a per-call
    // header wins over everything, the bearer token included, for that call.
    ASSERT_TRUE(DoVoid([&] {
      return (*v)->Raw.DeployGameWithBody(
          kCtx, "application/json", "{}",
          (*v)->Editors({WithUserAgent("call/2"), WithHeader("AUTHORIZATION", "Bearer other"),
                         WithHeader("content-type", "application/x-call")}));
    }) == nullptr);
    auto h = SentHeaders(fake.requests().back());
    EXPECT_EQ(h["User-Agent"], "call/2");
    EXPECT_EQ(h["Authorization"], "Bearer other");
    EXPECT_EQ(h["Content-Type"], "application/x-call");
    ASSERT_TRUE(DoVoid([&] { return (*v)->Raw.DeployGameWithBody(kCtx, "application/json", "{}"); }) == nullptr);
    h = SentHeaders(fake.requests().back());
    EXPECT_EQ(h["User-Agent"], "vl/1.0");
    EXPECT_EQ(h["Authorization"], "Bearer tok-1");
    EXPECT_EQ(h["Content-Type"], "application/json");
    EXPECT_EQ(keyCalls, 3);
  }
}

TEST(Headers, PerCallOptionsOtherThanHeadersAddNoEditor) {
  auto v = New({WithBaseURL("http://svc.test")});
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)->Editors({}).empty());
  EXPECT_TRUE((*v)->Editors({WithBaseURL("http://elsewhere.test"), WithHTTPClient(nullptr)}).empty());
  EXPECT_EQ((*v)->Editors({WithHeader("X-A", "1")}).size(), 1u);
  EXPECT_EQ((*v)->Raw.Server, "http://svc.test/");
}

TEST(Headers, CanonicalKeys) {
  EXPECT_EQ(CanonicalHeaderKey("x-vl-mcp-client-name"), "X-Vl-Mcp-Client-Name");
  EXPECT_EQ(CanonicalHeaderKey("USER-AGENT"), "User-Agent");
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
}

TEST(Client, DefaultsAndConstants) {
  auto v = New();
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)->Raw.Server, DefaultBaseURL() + "/");
  EXPECT_TRUE((*v)->httpClient());
  EXPECT_TRUE(DefaultUserAgent().starts_with("velmora-sdk/0.34.0 ")) << DefaultUserAgent();
  for (auto s : {"completed", "failed", "canceled", "nsfw", "ip_detected"}) EXPECT_TRUE(IsTerminalJobStatus(s));
  for (auto s : {"queued", "running", "", "Completed"}) EXPECT_FALSE(IsTerminalJobStatus(s));
}

}  // namespace
}  // namespace velmora::sdk
