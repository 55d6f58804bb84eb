#include "sdk/client.hpp"
#include "sdk/resource_test_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "sdk/api/generated/models.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/memory_transport.hpp"

namespace velmora::sdk {
namespace {

using testsupport::FakeService;
using testsupport::Reply;

using testsupport::MemoryTransport;

// Every request gets this reply: status, body and the text of its status line.
std::shared_ptr<MemoryTransport> answering(int status, std::string body, std::string reason = "") {
  auto t = std::make_shared<MemoryTransport>();
  // The wildcards match any method and path, so a test need not know which URL an operation uses.
  t->on("*", "/*", Reply::Json(status, std::move(body)).Reason(std::move(reason)));
  return t;
}

using testing::kCtx;

// The three arguments of answering, kept as data so that a table row can hold them.
struct Scripted {
  int status;
  std::string body;
  std::string reason;
};
Scripted Resp(int status, std::string body, std::string reason = "") { return {status, std::move(body), std::move(reason)}; }

// One row: the scripted reply and what must come out of it. The error fields count only when ok is
// false; a null sentinel means that none of the sentinels may match.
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
  // Holds both "message" and "detail", to show that the message wins.
  const std::string envelope404 =
      R"({"message":"job not found","error_type":"not_found","request_id":"req-7","detail":"ignored"})";
  const std::string html = "<html><body>Bad gateway</body></html>";
  // Only 200 to 299 succeed, so 199 and 300 mark the edges. A message comes from the body if it
  // has one as text; the 422 row's detail is a list, so the status line is used instead, and its
  // numeric request_id is dropped. The 400 row shows that "Detail" is found despite its capital.
  // With no reason text the bare number is used, as in "request failed with status 300". The 600
  // row matches no sentinel, not even the one for server errors.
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
    // One request for each row, the 500 included: a failed reply is not retried.
    ASSERT_EQ(t->request_count(), 1u);
    EXPECT_EQ(t->requests()[0].url, "http://svc.test/qel/developer/v2alpha/account/balance");
    if (c.ok) {
      ASSERT_TRUE(got) << got.error()->text();
      // An empty or null body leaves the record at its defaults, so Credits is 0; the one other
      // successful row sends 5.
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
    // For the 404 row this is "velmora: job not found (status 404)".
    EXPECT_EQ(e->text(), "velmora: " + c.message + " (status " + std::to_string(c.reply.status) + ")");
    // Tries all five sentinels on each error, so a status that matched a second one would fail
    // too.
    for (const auto& s : sentinels) EXPECT_EQ(errs::Is(got.error(), s), s == c.sentinel) << s->text();
  }
}

TEST(RequestPath, UndecodableSuccessBodyKeepsStatusBodyAndCause) {
  // Broken JSON, blanks alone, a field of the wrong type and two values in a row. Blanks are an
  // error although an empty body is not, and text after the first value is not ignored.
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
    // The decoder's own error must be kept beside the general message.
    EXPECT_TRUE(e->cause);
  }
}

// A long listing over the network reads, and fails, as the whole reply
// decoded at once does; the text it has read goes back as it goes, and a
// reply that then fails keeps only the text before its items. A sink that
// has enough early (after text already given back) or at the last item
// gets the items after from the reply's text kept for them.
TEST(RequestPath, LongListingsOverTheNetworkReadAsTheWholeReply) {
  // Everything up to the opening bracket of the items; it is also the Body expected below when a
  // reply fails.
  const std::string head = R"({"cursor":"c","items":[)";
  std::string good = head;
  // The start value of a small generator. Unsigned arithmetic wraps around by definition, so each
  // run builds the same text.
  unsigned x = 1;
  for (int i = 0; i < 40000; ++i) {
    if (i) good += ",\n ";
    // Six bytes of escape that decode to a single character, so an item's text and its decoded
    // name differ in length.
    std::string name = "\\u00e9";
    for (int j = 0; j < 100; ++j, x = x * 1103515245 + 12345) name += static_cast<char>('a' + (x >> 16) % 26);
    good += R"({"credits":)" + std::to_string(i) + R"(,"display_name":")" + name + R"("})";
  }
  good += "]}";
  // An item takes 136 bytes plus the digits of its number, and the separators add 3 each. For
  // 40000 items that is about 5.75 million bytes, above the 5242880 asked for here.
  ASSERT_GT(good.size(), std::size_t{5} << 20);
  std::string broken = good;
  // The text ends in "}]}", so three from the end is the closing brace of the last item. The comma
  // lands just before it, and the syntax error shows only after 39999 good items.
  broken.insert(broken.size() - 3, ",");
  std::string mistyped = good;
  // Adds a field before the same brace. The JSON stays well formed, so only the type of "action"
  // can be refused, again in the last item.
  mistyped.insert(mistyped.rfind('}', mistyped.size() - 3), R"(,"action":7)");

  FakeService fake;
  auto v = New({WithBaseURL(fake.url("/qel"))});
  ASSERT_TRUE(v);
  auto call = [&] { return (*v)->Raw.ListTransactions(kCtx, nullptr); };
  for (const std::string* body : {&good, &broken, &mistyped}) {
    fake.on("GET", "/qel/developer/v2alpha/account/transactions", Reply::Json(200, *body));
    auto whole = Do<api::TransactionsResponse>(call);
    // The largest size_t means no limit. The good reply is also read with a sink that has enough
    // at 30000 items, part of the way, and at 40000, exactly the last one.
    std::vector<std::size_t> mosts = {std::size_t(-1)};
    if (body == &good) mosts.insert(mosts.end(), {30000, 40000});
    for (std::size_t most : mosts) {
      SCOPED_TRACE(most);
      testing::KeptItems<api::Transaction> kept;
      kept.most = most;
      auto listing = DoList<api::TransactionsResponse>(
          [&](const api::Editors& e) { return (*v)->Raw.ListTransactions(kCtx, nullptr, e); }, {}, "items", kept);
      // Both forms must agree on success before either value or error is read.
      ASSERT_EQ(bool(listing), bool(whole));
      if (!whole) {
        EXPECT_EQ(listing.error()->text(), whole.error()->text());
        auto e = errs::As<VelmoraError>(listing.error());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Status, 200);
        // The error keeps only the text before the items, so Body is the short head and not the
        // several megabytes that were sent.
        EXPECT_EQ(e->Body, head);
        continue;
      }
      ASSERT_TRUE(whole->Items);
      // Taken before EachLaterItem adds to the same vector; the checks below need the number the
      // sink itself kept.
      const std::size_t held = kept.items.size();
      EXPECT_EQ(held + kept.passed, whole->Items->size());
      // Appends the items the sink did not take. The comparison with the full list below then
      // proves that none is lost, repeated or out of order.
      auto later = EachLaterItem<api::Transaction>(*listing, [&](const api::Transaction& t) { kept.items.push_back(t); });
      EXPECT_FALSE(later) << later->text();
      // later is npos only when the sink took everything without reaching its limit. At a limit of
      // 40000 all items are held, yet later is still set, because the sink stopped at the last
      // item.
      EXPECT_EQ(listing->later == std::string::npos, held == whole->Items->size() && most != held);
      // Compared inside EXPECT_TRUE, so a failure does not print tens of thousands of items.
      EXPECT_TRUE(kept.items == *whole->Items);
      EXPECT_EQ(listing->rest.Cursor, whole->Cursor);
      EXPECT_TRUE(listing->items);
    }
  }
}

// Nothing, null and an empty array must all read as a list without items, so callers need no
// special case for them.
TEST(RequestPath, SliceOfEmptyOrNullBodyIsAnEmptyList) {
  for (std::string body : {"", "null", "[]"}) {
    auto t = answering(200, body);
    auto v = New({WithHTTPClient(t)});
    auto got = DoSlice<api::UUID>([&] { return (*v)->Raw.GetBalance(kCtx); });
    ASSERT_TRUE(got) << body;
    EXPECT_TRUE(got->empty());
  }
  // Another success status, 201, and an identifier in capitals, which comes out in lower case.
  auto t = answering(201, R"(["6F9619FF-8B86-D011-B42D-00CF4FC964FF"])");
  auto v = New({WithHTTPClient(t)});
  auto got = DoSlice<api::UUID>([&] { return (*v)->Raw.GetBalance(kCtx); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].String(), "6f9619ff-8b86-d011-b42d-00cf4fc964ff");
}

TEST(RequestPath, TransportFailureAndFailingKeyFunctionSendNothingAndKeepTheCause) {
  auto t = std::make_shared<MemoryTransport>();
  // Fails each request as a connection that could not be made, so there is no status to report and
  // it stays 0.
  t->fail("*", "/*", http::FailureKind::Connect);
  auto v = New({WithHTTPClient(t)});
  auto err = DoVoid([&] { return (*v)->Raw.GetBalance(kCtx); });
  auto e = errs::As<VelmoraError>(err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Status, 0);
  EXPECT_EQ(err->text(), "velmora: request failed (no response received)");

  // Kept in a variable so that the last check can look for this very error inside the one
  // returned.
  auto expired = errs::Plain("session expired");
  // This transport would answer with success, so the request count of 0 proves that the failing
  // key function stopped the call before it was sent.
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
    // Checked beside the request count, because a token fetched and then not sent would leave that
    // count at 0 as well.
    EXPECT_EQ(keyCalls, c.sent ? 1 : 0);
    if (!c.sent) {
      // The refusal travels inside the SDK error, as the record the CLI prints.
      auto rec = errs::As<errs::Error>(got.error());
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->Msg, "Failed to build request.");
      // Msg holds only the general line; the reason for the refusal is in the cause.
      EXPECT_NE(rec->Cause->text().find("the access token is sent only over https"), std::string::npos);
    }
  }
}

TEST(RequestPath, IdentifiersAreParsedBeforeSending) {
  auto t = answering(204, "");
  auto v = New({WithHTTPClient(t), WithBaseURL("http://svc.test")});
  // Takes a parsed UUID, so the helpers must turn the text into one before they can call it.
  auto call = [&](const api::UUID& id) { return (*v)->Raw.GetJob(kCtx, id); };

  auto bad = DoByID<api::Job>("abc", call);
  ASSERT_FALSE(bad);
  auto e = errs::As<VelmoraError>(bad.error());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "invalid id: abc");
  EXPECT_EQ(e->ErrorType, "invalid_request");
  EXPECT_EQ(e->Status, 0);
  // An empty identifier is refused in the same way, and the message then ends right after the
  // colon and space.
  EXPECT_EQ(DoVoidByID("", call)->text(), "velmora: invalid id: ");
  EXPECT_EQ(t->request_count(), 0u);

  // Five spellings of one identifier: lower case, capitals, braces, the URN form and no hyphens.
  // The path must carry the first spelling for all of them.
  for (std::string id : {"6f9619ff-8b86-d011-b42d-00cf4fc964ff", "6F9619FF-8B86-D011-B42D-00CF4FC964FF",
                         "{6f9619ff-8b86-d011-b42d-00cf4fc964ff}", "urn:uuid:6f9619ff-8b86-d011-b42d-00cf4fc964ff",
                         "6f9619ff8b86d011b42d00cf4fc964ff"}) {
    // DoVoidByID returns an error or null, so false means success here.
    EXPECT_FALSE(DoVoidByID(id, call)) << id;
    EXPECT_EQ(t->requests().back().url, "http://svc.test/developer/v2alpha/jobs/6f9619ff-8b86-d011-b42d-00cf4fc964ff");
  }
  // A reference built from a parsed identifier also uses the lower-case, hyphenated text.
  auto ref = SourceRef(*ParseUUID("6F9619FF8B86D011B42D00CF4FC964FF"), "image");
  EXPECT_EQ(ref, (std::map<std::string, std::string>{{"id", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"}, {"type", "image"}}));
}

// The headers as the service received them, without the ones the HTTP layer
// adds itself.
std::map<std::string, std::string> SentHeaders(const testsupport::RecordedRequest& r) {
  // A map, so the order of arrival does not matter to the comparisons; a name that came twice
  // would keep its last value.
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
  // A real service, since the test is about the headers as they arrive.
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
    // The names are given in lower case and must arrive in canonical form. The default "Basic x"
    // must never be seen, because the bearer token replaces it.
    auto v = New({WithBaseURL(fake.url("/qel")), WithUserAgent("vl/1.0"), WithHeader("authorization", "Basic x"),
                  WithHeader("x-vl-surface", "cli"), WithHeader("Content-Type", "text/plain"),
                  WithAPIKeyFunc([&](const http::Context&) -> errs::Result<std::string> {
                    ++keyCalls;
                    return std::string("tok-1");
                  })});
    ASSERT_TRUE(v);
    ASSERT_TRUE(Do<api::Balance>([&] { return (*v)->Raw.GetBalance(kCtx); }));
    // This request has no content type of its own, so the default text/plain goes out with it.
    EXPECT_EQ(SentHeaders(fake.requests().back()),
              (std::map<std::string, std::string>{{"User-Agent", "vl/1.0"},
                                                  {"Authorization", "Bearer tok-1"},
                                                  {"X-Vl-Surface", "cli"},
                                                  {"Content-Type", "text/plain"}}));

    // The operation's own content type wins over a default; a per-call
    // header wins over everything, the bearer token included, for that call.
    ASSERT_TRUE(DoVoid([&] {
      // The per-call names differ in case from those already set, yet they must replace them.
      return (*v)->Raw.DeployGameWithBody(
          kCtx, "application/json", "{}",
          (*v)->Editors({WithUserAgent("call/2"), WithHeader("AUTHORIZATION", "Bearer other"),
                         WithHeader("content-type", "application/x-call")}));
    }) == nullptr);
    auto h = SentHeaders(fake.requests().back());
    EXPECT_EQ(h["User-Agent"], "call/2");
    EXPECT_EQ(h["Authorization"], "Bearer other");
    EXPECT_EQ(h["Content-Type"], "application/x-call");
    // The same call without editors: the first call's headers must not have stuck to the client.
    ASSERT_TRUE(DoVoid([&] { return (*v)->Raw.DeployGameWithBody(kCtx, "application/json", "{}"); }) == nullptr);
    h = SentHeaders(fake.requests().back());
    EXPECT_EQ(h["User-Agent"], "vl/1.0");
    EXPECT_EQ(h["Authorization"], "Bearer tok-1");
    EXPECT_EQ(h["Content-Type"], "application/json");
    // One balance request and two deployments. The key function runs for each request, even for
    // the one whose Authorization header is then overwritten.
    EXPECT_EQ(keyCalls, 3);
  }
}

TEST(Headers, PerCallOptionsOtherThanHeadersAddNoEditor) {
  auto v = New({WithBaseURL("http://svc.test")});
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)->Editors({}).empty());
  // These options mean something to New but not to a single call, so they give no editor, and the
  // null transport is not used.
  EXPECT_TRUE((*v)->Editors({WithBaseURL("http://elsewhere.test"), WithHTTPClient(nullptr)}).empty());
  EXPECT_EQ((*v)->Editors({WithHeader("X-A", "1")}).size(), 1u);
  // The server is still the one given to New, with a slash added at the end.
  EXPECT_EQ((*v)->Raw.Server, "http://svc.test/");
}

TEST(Headers, CanonicalKeys) {
  EXPECT_EQ(CanonicalHeaderKey("x-vl-mcp-client-name"), "X-Vl-Mcp-Client-Name");
  EXPECT_EQ(CanonicalHeaderKey("USER-AGENT"), "User-Agent");
  // The space is outside the token set, so the name comes back unchanged.
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
}

TEST(Client, DefaultsAndConstants) {
  auto v = New();
  ASSERT_TRUE(v);
  // Server ends in a slash that DefaultBaseURL does not have.
  EXPECT_EQ((*v)->Raw.Server, DefaultBaseURL() + "/");
  EXPECT_TRUE((*v)->httpClient());
  EXPECT_TRUE(DefaultUserAgent().starts_with("velmora-sdk/0.34.0 ")) << DefaultUserAgent();
  for (auto s : {"completed", "failed", "canceled", "nsfw", "ip_detected"}) EXPECT_TRUE(IsTerminalJobStatus(s));
  // The match is exact: an empty status and a capitalised "Completed" both count as not final.
  for (auto s : {"queued", "running", "", "Completed"}) EXPECT_FALSE(IsTerminalJobStatus(s));
}

}  // namespace
}  // namespace velmora::sdk
