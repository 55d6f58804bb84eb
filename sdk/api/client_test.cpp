// The REST client's own behaviour: construction, URL building under the
// server's path, query and header serialisation, bodies, editors and the doer.
// Operations here are only vehicles; their own table is operations_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sdk/api/builder.hpp"
#include "sdk/api/client.hpp"
#include "sdk/api/generated/models.hpp"
#include "sdk/api/test_support.hpp"

namespace velmora::sdk::api {
namespace {

using testing::errText;

// "METHOD URL", or "error: ..." when the builder failed.
std::string line(const errs::Result<Request>& r) {
  if (!r) return "error: " + errText(r.error());
  return r->http.method + " " + r->http.url;
}

// Turns literal test text into a UUID. A helper that returns a value cannot use ASSERT, so bad
// text is recorded as a failure and the test goes on with a default UUID.
UUID uuid(std::string_view text) {
  auto u = UUID::Parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u ? *u : UUID{};
}

using testing::kId;
// Must be the same UUID as kId in upper case: the tests pass this one in and expect kId in the URL
// or header.
const char* kIdUpper = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Keeps every request it is handed and answers with a fixed result.
class RecordingDoer : public HttpRequestDoer {
 public:
  // Done() is sampled during the call and stored as a plain bool, so cancelling the context later
  // does not alter what was recorded. The two vectors grow together: entry i of each belongs to
  // the same request.
  errs::Result<http::Response> Do(const Request& req) override {
    seen.push_back(req);
    contexts_done.push_back(req.context.Done());
    return reply;
  }
  std::vector<Request> seen;
  std::vector<bool> contexts_done;
  // A test overwrites this to choose the answer; the default lets tests that only look at the
  // request ignore it.
  errs::Result<http::Response> reply = http::Response{.status = 200, .status_text = "200 OK"};
};

// A client wired to a RecordingDoer, which the test keeps hold of to see what was sent.
struct Fixture {
  std::shared_ptr<RecordingDoer> doer = std::make_shared<RecordingDoer>();
  Client client;
  explicit Fixture(std::string server = "http://api.test/", std::vector<ClientOption> extra = {}) {
    // The doer goes in first and the extra options follow in the order given, so the editors of a
    // test keep their order and an extra doer option would win.
    std::vector<ClientOption> opts{WithHTTPClient(std::shared_ptr<HttpRequestDoer>(doer))};
    for (auto& o : extra) opts.push_back(std::move(o));
    auto c = NewClient(std::move(server), opts);
    // ASSERT cannot be used in a constructor. If construction fails, client stays without a doer
    // and its calls return an error.
    EXPECT_TRUE(c.has_value());
    if (c) client = *c;
  }
};

// The slash matters because the builders resolve the operation path against Server, which drops
// whatever follows the last slash. NewClient checks nothing else: the empty string becomes "/"
// here and is refused only when a request is built from it.
TEST(NewClient, ServerAlwaysEndsInSlash) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://api.test/", "http://api.test/"},
      {"http://api.test", "http://api.test/"},
      {"http://api.test/base", "http://api.test/base/"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    auto client = NewClient(c.in);
    ASSERT_TRUE(client.has_value()) << c.in;
    EXPECT_EQ(client->Server, c.want) << c.in;
    // Without WithHTTPClient a client of the HTTP module sends.
    auto* doer = dynamic_cast<RoundTripperDoer*>(client->Doer.get());
    // ASSERT rather than EXPECT, because the next line dereferences doer.
    ASSERT_NE(doer, nullptr);
    EXPECT_NE(dynamic_cast<http::Client*>(doer->transport().get()), nullptr);
  }
}

TEST(NewClient, OptionsInOrderFirstErrorEndsConstruction) {
  std::vector<std::string> ran;
  // Makes an option that logs its name and returns a chosen result. The name and result are copied
  // into the inner lambda because they are parameters of a call that has ended by the time the
  // option runs; ran is shared by reference.
  auto opt = [&](std::string name, errs::Err result) -> ClientOption {
    return [&ran, name, result](Client&) {
      ran.push_back(name);
      return result;
    };
  };
  errs::Err boom = errs::Plain("boom");
  // The second option fails, so "c" must be missing from ran: the loop in NewClient returns at
  // once and no client comes back.
  auto c = NewClient("http://api.test/", {opt("a", nullptr), opt("b", boom), opt("c", nullptr)});
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), boom);  // returned unchanged
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));

  auto doer = std::make_shared<RecordingDoer>();
  RequestEditorFn e1 = [](const http::Context&, Request&) -> errs::Err { return nullptr; };
  // The doer option sits between two editor options to show that the kinds can be mixed. The same
  // editor given twice counts twice, since each option appends and nothing removes duplicates.
  auto ok = NewClient("http://api.test", {WithRequestEditorFn(e1), WithHTTPClient(std::shared_ptr<HttpRequestDoer>(doer)),
                                          WithRequestEditorFn(e1)});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Doer.get(), doer.get());
  EXPECT_EQ(ok->RequestEditors.size(), 2u);
}

// Where a request goes: the operation path under the server's own path, each
// parameter one segment.
TEST(Builder, URLsUnderTheServer) {
  // In the expected URL the parameters follow the order of the record's fields, and the space in
  // the search text becomes "+". In a path segment a space becomes "%20" instead, as the "a/b c"
  // case shows.
  ListMarketingSetupItemsParams hooks{.Type = "hook", .Size = 20, .Search = "summer sale"};
  // The table holds finished strings, so the builders run while it is being filled, and a builder
  // that fails shows up as an "error: ..." string in the comparison. A "/" inside a value is
  // escaped, which keeps the value one segment. A value of just "." or ".." has its dots escaped
  // as well, because URL resolution would otherwise drop the segment or climb over the one before
  // it; "../x" needs no such care, as "..%2Fx" is already an ordinary segment.
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"worked example on a /base/ server", line(NewListMarketingSetupItemsRequest("http://h.test/base/", &hooks)),
       "GET http://h.test/base/developer/v1alpha/brandloom/hooks?type=hook&size=20&search=summer+sale"},
      {"server query and fragment are not carried",
       line(NewListWebsitesRequest("https://h.test:8443/base/?debug=1#top")),
       "GET https://h.test:8443/base/developer/v1alpha/websites"},
      {"server without final slash loses its last segment (builder called directly)",
       line(NewListWebsitesRequest("http://h.test/base")), "GET http://h.test/developer/v1alpha/websites"},
      {"dot segments of the server path are resolved",
       line(NewListWebsitesRequest("http://h.test/a/./b/../c/")), "GET http://h.test/a/c/developer/v1alpha/websites"},
      {"UUID in lower case", line(NewGetJobRequest("http://h.test/", uuid(kIdUpper))),
       std::string("GET http://h.test/developer/v2alpha/jobs/") + kId},
      {"text segment escaped", line(NewGetJobSetTypeRequest("http://h.test/", "a/b c")),
       "GET http://h.test/developer/v2alpha/job_types/a%2Fb%20c"},
      {"kept characters", line(NewGetJobSetTypeRequest("http://h.test/", "Az09-._~$&+:=@")),
       "GET http://h.test/developer/v2alpha/job_types/Az09-._~$&+:=@"},
      {"escaped characters", line(NewGetJobSetTypeRequest("http://h.test/", "?;,%#\"<>\\^`{|}!'()*")),
       "GET http://h.test/developer/v2alpha/job_types/%3F%3B%2C%25%23%22%3C%3E%5C%5E%60%7B%7C%7D%21%27%28%29%2A"},
      {"control bytes and non-ASCII, byte by byte", line(NewGetJobSetTypeRequest("http://h.test/", "\t\x01\xc3\xa9\xe2\x82\xac")),
       "GET http://h.test/developer/v2alpha/job_types/%09%01%C3%A9%E2%82%AC"},
      {"'.' stays one segment", line(NewGetJobSetTypeRequest("http://h.test/", ".")),
       "GET http://h.test/developer/v2alpha/job_types/%2E"},
      {"'..' cannot climb", line(NewDeleteWebsiteSecretRequest("http://h.test/base/", uuid(kId), "..")),
       std::string("DELETE http://h.test/base/developer/v1alpha/websites/") + kId + "/secrets/%2E%2E"},
      {"dots inside a longer value stay", line(NewGetJobSetTypeRequest("http://h.test/", "../x")),
       "GET http://h.test/developer/v2alpha/job_types/..%2Fx"},
      {"empty text segment", line(NewGetJobSetTypeRequest("http://h.test/", "")),
       "GET http://h.test/developer/v2alpha/job_types/"},
      {"path parameters in path order",
       line(NewGetWorkflowPresetCostRequestWithBody("http://h.test/", "prod/key", uuid(kIdUpper), "", "")),
       std::string("POST http://h.test/developer/v2alpha/workflows/prod%2Fkey/presets/") + kId + "/cost"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Builder, ServerMustBeHTTPWithHost) {
  for (std::string server : {"localhost:8080/", "ftp://h.test/", "http:///x/", "/relative/", "", "mailto:a@b.c"}) {
    auto r = NewListWebsitesRequest(server);
    ASSERT_FALSE(r.has_value()) << server;
    EXPECT_NE(errText(r.error()).find("not an http or https URL with a host"), std::string::npos) << errText(r.error());
  }
  // "%zz" is not a valid percent escape, so this server fails while being parsed, before its
  // scheme and host are looked at, and the message differs.
  auto bad = NewListWebsitesRequest("http://h.test/%zz/");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(errText(bad.error()).find("parse"), std::string::npos) << errText(bad.error());
}

TEST(Builder, QuerySerialisation) {
  // Confirmed is a required field, which has no absent state: false is still written. Only a null
  // record leaves it out, together with the whole query.
  ProjectsDeleteParams confirmedOnly{.Confirmed = false};
  ProjectsDeleteParams cascade{.Confirmed = false, .Cascade = true};
  // An optional field set to 0 is present and gives "size=0"; the empty record below gives no
  // query at all, not even a "?". A test for truth instead of presence would confuse the two.
  ListMarketingAdReferencesParams sizeZero{.Size = 0};
  ListMarketingAdReferencesParams nothing{};
  // "&", "+" and "=" must be escaped inside a value, or the receiver would split the pair or read
  // "+" as a space. The two bytes of the accented letter are escaped one by one, and "~" stays.
  ListMarketingAvatarsParams escaped{.Search = "a b&c+d=e/\xc3\xa9~"};
  // A list is written as one pair per element, so two statuses give
  // "status=queued&status=in_progress" between type and size.
  ListJobsParams jobs{.Type = "video", .Status = std::vector<JobStatus>{"queued", "in_progress"}, .Size = 20};
  // A list that is present but empty still shows up once, as "status=", which keeps it apart from
  // the absent list in the next record.
  ListJobsParams emptyList{.Status = std::vector<JobStatus>{}};
  ListJobsParams absentList{.Cursor = "c:1"};
  ListMarketingSetupItemsParams emptyType{};
  // The two dates are doubles picked at magnitudes where common formatting switches to an
  // exponent: 1e21 must come out as a 1 with 21 zeros and 1e-7 as 0.0000001.
  ListReferenceElementsParams refs{.AuthorUserIds = std::vector<std::string>{"u1", "u 2"},
                                   .Category = "auto:prop",
                                   .CreatedAfter = 1e21,
                                   .CreatedBefore = 1e-7,
                                   .OnlyPinned = false};
  std::string target = "GET http://h.test/developer/";
  // Calls the number formatter directly, so its cases need no operation and no URL. The value 0.1
  // has no exact double; the text wanted is the shortest one that reads back as the same double,
  // not its long expansion.
  auto num = [](double d) {
    auto r = QueryNumber(d);
    return r ? *r : "error: " + errText(r.error());
  };
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"required false written", line(NewProjectsDeleteRequest("http://h.test/", uuid(kId), &confirmedOnly)),
       std::string("DELETE http://h.test/developer/v1alpha/projects/") + kId + "?confirmed=false"},
      {"optional after required", line(NewProjectsDeleteRequest("http://h.test/", uuid(kId), &cascade)),
       std::string("DELETE http://h.test/developer/v1alpha/projects/") + kId + "?confirmed=false&cascade=true"},
      {"no record, no query", line(NewProjectsDeleteRequest("http://h.test/", uuid(kId), nullptr)),
       std::string("DELETE http://h.test/developer/v1alpha/projects/") + kId},
      {"present zero written", line(NewListMarketingAdReferencesRequest("http://h.test/", &sizeZero)),
       target + "v1alpha/brandloom/ad-references?size=0"},
      {"nothing present, no '?'", line(NewListMarketingAdReferencesRequest("http://h.test/", &nothing)),
       target + "v1alpha/brandloom/ad-references"},
      {"query component escaping", line(NewListMarketingAvatarsRequest("http://h.test/", &escaped)),
       target + "v1alpha/brandloom/avatars?search=a+b%26c%2Bd%3De%2F%C3%A9~"},
      {"parameter order, list exploded", line(NewListJobsRequest("http://h.test/", &jobs)),
       target + "v2alpha/jobs?type=video&status=queued&status=in_progress&size=20"},
      {"present empty list once", line(NewListJobsRequest("http://h.test/", &emptyList)), target + "v2alpha/jobs?status="},
      {"absent list nothing", line(NewListJobsRequest("http://h.test/", &absentList)), target + "v2alpha/jobs?cursor=c%3A1"},
      {"required empty enumeration", line(NewListMarketingSetupItemsRequest("http://h.test/", &emptyType)),
       target + "v1alpha/brandloom/hooks?type="},
      {"lists, enumerations with a colon, numbers without exponent",
       line(NewListReferenceElementsRequest("http://h.test/", &refs)),
       target +
           "v2alpha/reference-elements?author_user_ids=u1&author_user_ids=u+2&category=auto%3Aprop"
           "&created_after=1000000000000000000000&created_before=0.0000001&only_pinned=false"},
      {"number 12", num(12), "12"},
      {"number 0.5", num(0.5), "0.5"},
      {"number 0.25", num(0.25), "0.25"},
      {"number -40", num(-40), "-40"},
      {"number 0.1 shortest", num(0.1), "0.1"},
      {"number 123456789.125", num(123456789.125), "123456789.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// NaN and the infinities have no decimal form, so the request must fail to build instead of
// carrying a word in place of a number.
TEST(Builder, NonFiniteQueryNumbersAreErrors) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // Size is valid and comes before Cursor, so the error has to name the parameter that is at
    // fault and not just the first one.
    ListMarketingProductsParams p{.Size = 1, .Cursor = d};
    auto r = NewListMarketingProductsRequest("http://h.test/", &p);
    ASSERT_FALSE(r.has_value()) << d;
    EXPECT_NE(errText(r.error()).find("query parameter \"cursor\""), std::string::npos) << errText(r.error());
  }
}

TEST(Builder, HeaderParameters) {
  // The key is a required string in this record, so the header is sent even when the key is empty.
  ProjectsCreateParams emptyKey{};
  auto r = NewProjectsCreateRequest("http://h.test/", &emptyKey, DeveloperProjectCreate{.Name = "n"});
  ASSERT_TRUE(r.has_value());
  // Find returns an optional, which tells an empty header from a missing one; comparing text alone
  // would not.
  EXPECT_EQ(r->http.headers.Find("Idempotency-Key"), std::optional<std::string>(""));

  auto noRecord = NewProjectsCreateRequest("http://h.test/", nullptr, DeveloperProjectCreate{});
  ASSERT_TRUE(noRecord.has_value());
  EXPECT_FALSE(noRecord->http.headers.Has("Idempotency-Key"));

  // Here the key is optional: an unset one leaves the header out although the record itself is
  // given.
  CreateImageParams absent{};
  auto a = NewCreateImageRequest("http://h.test/", "flux", &absent, ImageModelChoice{});
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->http.headers.Has("Idempotency-Key"));

  CreateImageParams withKey{.IdempotencyKey = uuid(kIdUpper)};
  auto k = NewCreateImageRequest("http://h.test/", "flux", &withKey, ImageModelChoice{});
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->http.headers.Get("Idempotency-Key"), kId);

  // A tab is the one control character that HTTP allows inside a header value, so it must still
  // build.
  ProjectsCreateParams tab{.IdempotencyKey = "a\tb"};
  EXPECT_TRUE(NewProjectsCreateRequest("http://h.test/", &tab, DeveloperProjectCreate{}).has_value());
}

// Nothing that could end a header line or smuggle a second one gets through:
// the builder fails and the doer is never called.
TEST(Builder, UnsafeHeaderTextIsRefusedBeforeSending) {
  // The calls go through a whole client, not just a builder, so that the doer's record can show
  // that nothing was sent.
  Fixture f;
  http::Context ctx;
  // The NUL case passes its length explicitly. Built from the bare literal, the string would stop
  // at the NUL and be just "k", a valid value that would not be refused.
  for (std::string bad : {std::string("k\r\nX-Evil: 1"), std::string("k\n"), std::string("k\r"),
                          std::string("k\0x", 3), std::string("k\x1b"), std::string("k\x7f")}) {
    ProjectsCreateParams p{.IdempotencyKey = bad};
    auto r = f.client.ProjectsCreate(ctx, &p, DeveloperProjectCreate{});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(errText(r.error()).find("invalid header field value for \"Idempotency-Key\""), std::string::npos);
    // The content type of a WithBody call is the other caller's text that lands in a header, so it
    // goes through the same check.
    auto w = f.client.ProjectsQueryWithBody(ctx, "application/json\r\nX-Evil: 1", "{}");
    ASSERT_FALSE(w.has_value());
    EXPECT_NE(errText(w.error()).find("\"Content-Type\""), std::string::npos);
  }
  EXPECT_TRUE(f.doer->seen.empty());
}

TEST(Builder, Bodies) {
  // The JSON form: compact, HTML-escaped, free-object keys sorted, in memory
  // with its length.
  ImageModelChoice choice;
  // The keys are set as "b" then "a", so the sorted body below cannot come from insertion order.
  // The last three bytes of the text are U+2028, which the writer escapes along with "<", ">" and
  // "&".
  choice.Params = json::Value::object();
  choice.Params.set("b", "<b> & \xe2\x80\xa8");
  choice.Params.set("a", 1);
  auto j = NewCreateImageRequest("http://h.test/", "flux", nullptr, choice);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->http.method, "POST");
  EXPECT_EQ(j->http.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(j->http.body, R"({"params":{"a":1,"b":"\u003cb\u003e \u0026 \u2028"}})");
  // The body is held as a string and not as a stream.
  EXPECT_EQ(j->http.stream, nullptr);

  // WithBody: content type and bytes exactly as given, also an empty type.
  auto t = NewProjectsQueryRequestWithBody("http://h.test/", "text/plain", "not json <");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->http.headers.Get("Content-Type"), "text/plain");
  EXPECT_EQ(t->http.body, "not json <");
  // An empty content type is sent as an empty header; it is neither dropped nor replaced by
  // "application/json".
  auto e = NewProjectsQueryRequestWithBody("http://h.test/", "", "");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->http.headers.Find("Content-Type"), std::optional<std::string>(""));

  // A DELETE that carries its body.
  auto d = NewUnpublishProjectPublicationRequest("http://h.test/", uuid(kId), PublicationUnpublish{.PublicationConsent = true});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->http.method, "DELETE");
  EXPECT_EQ(d->http.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(d->http.body, R"({"publication_consent":true})");

  // A record the writer cannot encode is a builder error.
  ImageModelChoice bad;
  // JSON has no NaN. The failure has to come out of the builder as an error, so that no
  // half-written body is ever handed on.
  bad.Params = json::Value::object();
  bad.Params.set("x", std::nan(""));
  auto b = NewCreateImageRequest("http://h.test/", "flux", nullptr, bad);
  ASSERT_FALSE(b.has_value());
  EXPECT_NE(errText(b.error()).find("NaN"), std::string::npos) << errText(b.error());
}

TEST(Client, EditorsRunInOrderAfterTheBuilder) {
  std::vector<std::string> ran;
  // Makes an editor that logs its name and may also change the request. An omitted change is an
  // empty std::function, and calling that would throw, hence the test before the call.
  auto editor = [&ran](std::string name, std::function<void(Request&)> change = nullptr) -> RequestEditorFn {
    return [&ran, name, change](const http::Context&, Request& req) -> errs::Err {
      ran.push_back(name);
      if (change) change(req);
      return nullptr;
    };
  };
  // The server is given without its final slash; the URL checked below keeps "/base" only because
  // NewClient adds one.
  Fixture f("http://api.test/base", {WithRequestEditorFn(editor("client-1")),
                                     WithRequestEditorFn(editor("client-2", [](Request& r) {
                                       // The builder has already set this header to
                                       // "application/json". Set must replace it, which the single
                                       // entry in Values confirms further down.
                                       r.http.headers.Set("Content-Type", "application/vnd.test+json");
                                     }))});
  ProjectsCreateParams p{.IdempotencyKey = "from-record"};
  http::Context ctx;
  // The call's editors run last, so "call-1" can override the key that the builder took from the
  // record.
  auto res = f.client.ProjectsCreate(ctx, &p, DeveloperProjectCreate{.Name = "n"},
                                     {editor("call-1", [](Request& r) { r.http.headers.Set("Idempotency-Key", "from-editor"); }),
                                      editor("call-2")});
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(ran, (std::vector<std::string>{"client-1", "client-2", "call-1", "call-2"}));
  // ASSERT guards the seen[0] that follows.
  ASSERT_EQ(f.doer->seen.size(), 1u);
  // A reference into the doer's vector. The second call below appends to that vector and may move
  // its elements, so sent must not be used after it.
  const auto& sent = f.doer->seen[0].http;
  EXPECT_EQ(sent.url, "http://api.test/base/developer/v1alpha/projects");
  EXPECT_EQ(sent.headers.Values("Content-Type"), (std::vector<std::string>{"application/vnd.test+json"}));
  EXPECT_EQ(sent.headers.Values("Idempotency-Key"), (std::vector<std::string>{"from-editor"}));
  EXPECT_EQ(sent.body, R"({"name":"n"})");

  // Every call builds a fresh request: the edits of one do not leak.
  auto again = f.client.ProjectsCreate(ctx, &p, DeveloperProjectCreate{.Name = "n"});
  ASSERT_TRUE(again.has_value());
  // The record p still holds its own key: the editor of the first call changed only that call's
  // request.
  EXPECT_EQ(f.doer->seen[1].http.headers.Get("Idempotency-Key"), "from-record");
}

TEST(Client, FirstFailureStopsTheCall) {
  errs::Err refused = errs::Plain("no token");
  int callEditors = 0;
  // Counts runs across two fixtures: as a call editor behind a refusing client editor, then as
  // both kinds of editor behind a failed build. The count has to be 0 both times.
  RequestEditorFn counting = [&](const http::Context&, Request&) -> errs::Err {
    ++callEditors;
    return nullptr;
  };
  // A client-wide editor refuses, so the loop over the call's own editors is not reached.
  Fixture f("http://api.test/", {WithRequestEditorFn([&](const http::Context&, Request&) { return refused; })});
  http::Context ctx;
  auto r = f.client.ListWebsites(ctx, {counting});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), refused);  // unchanged
  EXPECT_EQ(callEditors, 0);
  EXPECT_TRUE(f.doer->seen.empty());

  // A builder failure: no editor runs.
  Fixture g("http://api.test/", {WithRequestEditorFn(counting)});
  // The NaN cursor makes the builder fail, and send returns that error before it attaches the
  // context or runs an editor.
  ListMarketingProductsParams nan{.Cursor = std::nan("")};
  EXPECT_FALSE(g.client.ListMarketingProducts(ctx, &nan, {counting}).has_value());
  EXPECT_EQ(callEditors, 0);
  EXPECT_TRUE(g.doer->seen.empty());

  // A call editor failing stops the later ones.
  Fixture h;
  // Here no client-wide editor is set, so the stop happens within the call's own list: the first
  // refuses and the second must not run.
  int later = 0;
  auto res = h.client.GetBalance(ctx, {[&](const http::Context&, Request&) { return refused; },
                                       [&](const http::Context&, Request&) -> errs::Err {
                                         ++later;
                                         return nullptr;
                                       }});
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(h.doer->seen.empty());
}

TEST(Client, DoerResultComesBackAsItIs) {
  Fixture f;
  http::Context ctx;
  // A 404 is a response like any other: the call succeeds and the caller has to look at the
  // status.
  f.doer->reply = http::Response{.status = 404, .status_text = "404 Not Found", .body = "{\"x\":1}"};
  auto r = f.client.GetJobSetType(ctx, "missing");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "{\"x\":1}");

  errs::Err down = errs::Plain("connection refused");
  // Only a failure of the doer itself makes the call fail, and the caller gets the very error the
  // doer returned.
  f.doer->reply = errs::Fail(down);
  auto e = f.client.GetJobSetType(ctx, "x");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), down);

  // The call's context goes with the request, to the editors and the doer.
  http::Context cancelled = ctx.WithCancel();
  // Cancelled before the call starts. The client does not look at Done() itself, so the editors
  // still run and the doer is still called; acting on the cancellation is left to them.
  cancelled.Cancel();
  bool editorSawEnd = false;
  (void)f.client.GetBalance(cancelled, {[&](const http::Context& c, Request& req) -> errs::Err {
                              // Checks both routes to the context: the argument and the copy that
                              // send puts into the request before the editors run.
                              editorSawEnd = c.Done() && req.context.Done();
                              return nullptr;
                            }});
  EXPECT_TRUE(editorSawEnd);
  // The last entry is the cancelled call, the first is the 404 call made with the plain context.
  EXPECT_TRUE(f.doer->contexts_done.back());
  EXPECT_FALSE(f.doer->contexts_done.front());
}

}  // namespace
}  // namespace velmora::sdk::api
