// The list methods that hand a reply's items to a sink send what their plain
// twins send and read the reply as those decode it: the same success or
// error, the items the decoded reply holds, in order, and the rest of its
// record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/client.hpp"
#include "sdk/errors.hpp"
#include "sdk/listing.hpp"
#include "sdk/resource_test_fixture.hpp"
#include "tests/support/memory_transport.hpp"

namespace velmora::sdk {
namespace {

using testing::kCtx;
using testing::KeptItems;
using testsupport::MemoryTransport;
using testsupport::Reply;

// One canned reply, served to both the plain call and the sink call of a check.
struct Answer {
  int status;
  std::string body;
};

// plain(Velmora&) -> Result<Env>; sink(Velmora&, ItemSink<T>&) ->
// Result<ListReply<Env>>. Returns the items read.
template <class Env, class T, class Plain, class Sink>
std::size_t expectReadAsDecoded(const Answer& answer, Plain&& plain, Sink&& sink) {
  // Checks run in nested loops, so a failure has to name the reply it came from.
  SCOPED_TRACE(std::to_string(answer.status) + " " + answer.body);
  auto t = std::make_shared<MemoryTransport>();
  // One handler answers both calls alike, so a difference in results comes from how the reply is
  // read.
  t->on("*", "/*", Reply::Json(answer.status, answer.body));
  auto v = New({WithHTTPClient(t)});
  if (!v) {
    ADD_FAILURE() << v.error()->text();
    return 0;
  }
  // The plain call goes first: sent[0] below is its request and sent[1] the sink call's.
  errs::Result<Env> whole = plain(**v);
  KeptItems<T> kept;
  errs::Result<ListReply<Env>> read = sink(**v, kept);
  const auto sent = t->method_targets();
  // One request for each call. The expectation does not stop the test, so the size is tested again
  // before indexing.
  EXPECT_EQ(sent.size(), 2u);
  if (sent.size() == 2) {
    EXPECT_EQ(sent[1], sent[0]);
  }
  EXPECT_EQ(read.has_value(), whole.has_value());
  // When just one call failed, the mismatch is already recorded above and there is no pair of
  // errors to compare.
  if (!whole || !read) {
    if (whole || read) return 0;
    EXPECT_EQ(read.error()->text(), whole.error()->text());
    // A 200 reply that fails to decode must also come back as a VelmoraError, not only the 404 and
    // 500 replies.
    auto a = errs::As<VelmoraError>(whole.error()), b = errs::As<VelmoraError>(read.error());
    EXPECT_TRUE(a && b);
    if (!a || !b) return 0;
    EXPECT_EQ(b->Status, a->Status);
    EXPECT_EQ(b->Body, a->Body);
    // The cause may be null, so its presence is compared first and its text only when both have
    // one.
    EXPECT_EQ(bool(b->cause), bool(a->cause));
    if (a->cause && b->cause) {
      EXPECT_EQ(b->cause->text(), a->cause->text());
    }
    return 0;
  }
  // An empty array counts as a list, while null or a missing member does not: "items":[] gives
  // true with nothing kept.
  EXPECT_EQ(read->items, whole->Items.has_value());
  // An unset list compares as an empty one. For a reply with items [{}] and then [{},{}],
  // ReadItems calls start(true) at the second array, so two items must remain, not three.
  EXPECT_EQ(kept.items, whole->Items.value_or(std::vector<T>{}));
  // The sink's record never receives the items, so they are cleared from a copy before the other
  // fields are compared.
  Env rest = *whole;
  rest.Items.reset();
  EXPECT_EQ(read->rest, rest);
  return kept.items.size();
}

TEST(ListSinks, EachReadsItsReplyAsThePlainMethodDecodesIt) {
  const std::vector<Answer> answers = {
      {200, R"({"cursor":"c2","items":[{},{"extra":[1,{"a":null}]}],"total":3})"},
      {200, R"({"items":[],"cursor":null})"},
      {200, R"({"items":null})"},
      {200, R"({"cursor":"only"})"},
      {200, ""},
      {200, "null"},
      {200, "[]"},
      {200, R"({"items":{}})"},
      {200, R"({"items":[1]})"},
      {200, R"({"items":[{},{"id":"not-an-id","created_at":"yesterday","credits":"x"}]})"},
      {200, R"({"items":[{}],"items":[{},{}]})"},
      {200, R"({"items":[{}],"items":null})"},
      {200, R"({"cursor":5,"items":[]})"},
      {200, R"({"total":"seven","items":[]})"},
      {200, R"({"items":[})"},
      {404, R"({"message":"gone","error_type":"not_found"})"},
      {500, "<html></html>"},
  };
  using Check = std::function<std::size_t(const Answer&)>;
  const std::vector<std::pair<const char*, Check>> methods = {
      {"workspaces",
       [](const Answer& a) {
         // The record and item types cannot be deduced from the lambdas, so each entry names them.
         return expectReadAsDecoded<api::WorkspaceList, api::Workspace>(
             a, [](Velmora& v) { return v.Account.ListWorkspaces(kCtx); },
             [](Velmora& v, auto& items) { return v.Account.ListWorkspaces(kCtx, items); });
       }},
      {"transactions",
       [](const Answer& a) {
         // The lambdas hold p by reference, which is sound because both run before
         // expectReadAsDecoded returns.
         api::ListTransactionsParams p;
         p.Size = 5;
         // The space needs escaping in a request target, so the comparison also covers how both
         // calls encode it.
         p.Cursor = "c 1";
         return expectReadAsDecoded<api::TransactionsResponse, api::Transaction>(
             a, [&](Velmora& v) { return v.Account.ListTransactions(kCtx, &p); },
             [&](Velmora& v, auto& items) { return v.Account.ListTransactions(kCtx, items, &p); });
       }},
      {"jobs",
       [](const Answer& a) {
         api::ListJobsParams p;
         p.Size = 7;
         p.Type = api::ListJobsParamsType::Video;
         return expectReadAsDecoded<api::JobsResponse, api::Job>(
             a, [&](Velmora& v) { return v.Jobs.List(kCtx, &p); },
             [&](Velmora& v, auto& items) { return v.Jobs.List(kCtx, items, &p); });
       }},
      {"media",
       [](const Answer& a) {
         api::ListMediaParams p;
         p.Type = api::ListMediaParamsType::Audio;
         p.Size = 3;
         p.Cursor = "m";
         // Here the parameters are passed directly, not by pointer as in the other lists that take
         // them.
         return expectReadAsDecoded<api::MediaListResponse, api::MediaItem>(
             a, [&](Velmora& v) { return v.Media.List(kCtx, p); },
             [&](Velmora& v, auto& items) { return v.Media.List(kCtx, items, p); });
       }},
      {"references",
       [](const Answer& a) {
         api::ListReferenceElementsParams p;
         p.Category = "voice";
         p.Size = 4;
         return expectReadAsDecoded<api::ReferenceElementList, api::ReferenceElement>(
             a, [&](Velmora& v) { return v.References.List(kCtx, &p); },
             [&](Velmora& v, auto& items) { return v.References.List(kCtx, items, &p); });
       }},
      {"mirras",
       [](const Answer& a) {
         api::ListMirrasParams p;
         p.Search = "a b";
         p.Size = 2;
         return expectReadAsDecoded<api::MirraList, api::MirraDetail>(
             a, [&](Velmora& v) { return v.Mirras.List(kCtx, &p); },
             [&](Velmora& v, auto& items) { return v.Mirras.List(kCtx, items, &p); });
       }},
  };
  for (const auto& [name, check] : methods) {
    SCOPED_TRACE(name);
    std::size_t items = 0;
    // Failed and empty replies add 0. The first reply adds 2 and the one with two arrays adds 2
    // from its last, which reaches the 4 required below.
    for (const auto& a : answers) items += check(a);
    // Items were read, not only errors and empty lists.
    EXPECT_GE(items, 4u);
  }
}

}  // namespace
}  // namespace velmora::sdk
