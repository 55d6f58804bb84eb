// The family's output routines and failure records, in process.
#include <gtest/gtest.h>

#include "internal/cmd/project/project.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::JSONOf;

// The keys arrive out of order and the rows come back sorted by key. Numbers are shown as floating
// point: 100000 stays plain while 1000000 becomes 1e+06, 0.0001 stays plain while 0.00001 becomes
// 1e-05, and the 21-digit value is rounded to 1.2345678901234568e+20.
TEST(ProjectOutput, MapRowsUsesTheDefaultValueForms) {
  auto obj = JSONOf(R"({"d":{"k":true,"a":[]},"c":[1,"x"],"b":null,"a":1000000,"e":12.5,"f":0.0001,"g":0.00001,
                       "h":15000000,"i":100000,"j":-0,"k":{},"l":"plain text","m":123456789012345678901,"n":false})");
  // Nested keys are sorted too: d arrives with k first but prints a first.
  const std::vector<render::Row> want = {
      {"a", "1e+06"},    {"b", "<nil>"},  {"c", "[1 x]"},         {"d", "map[a:[] k:true]"},
      {"e", "12.5"},     {"f", "0.0001"}, {"g", "1e-05"},         {"h", "1.5e+07"},
      {"i", "100000"},   {"j", "-0"},     {"k", "map[]"},         {"l", "plain text"},
      {"m", "1.2345678901234568e+20"},    {"n", "false"},
  };
  EXPECT_EQ(mapRows(&obj), want);
  EXPECT_TRUE(mapRows(nullptr).empty());
  auto list = JSONOf("[1]");
  EXPECT_TRUE(mapRows(&list).empty());
}

TEST(ProjectOutput, ItemsTableAndCursorLine) {
  CommandFixture f;
  struct Case {
    std::string reply;
    bool json;
    std::string out;
  };
  // Columns are the union of the item keys, so the second item leaves three cells blank; a null
  // value is blank as well. Items that are not objects add no columns but still take a line: two
  // of them print as two empty lines below ITEMS. The closing line depends on the cursor, not on
  // has_more: it appears with has_more false and is missing when has_more is true without a
  // cursor.
  const std::vector<Case> cases = {
      {R"({"items":[{"name":"A","id":"1","capabilities":{"z":1,"edit":"<b>"},"workspace_id":null},
                    {"id":"2","extra":[1,2]}],"cursor":"abc","has_more":false})",
       false,
       "CAPABILITIES                    EXTRA  ID  NAME  WORKSPACE_ID\n"
       "{\"edit\":\"\\u003cb\\u003e\",\"z\":1}         1   A     \n"
       "                                [1,2]  2         \n"
       "\nMore results available. Continue with --cursor abc\n"},
      {R"({"items":[],"cursor":""})", false, "ITEMS\n"},
      {R"({"items":[1,"x"],"has_more":true})", false, "ITEMS\n\n\n"},
      {R"({"items":{"a":1},"cursor":"c\u001b"})", false,
       "ITEMS\n\nMore results available. Continue with --cursor c\\x1b\n"},
      {R"({"items":[{"id":1}],"cursor":"abc","n":1.50})", true,
       "{\n  \"cursor\": \"abc\",\n  \"items\": [\n    {\n      \"id\": 1\n    }\n  ],\n  \"n\": 1.5\n}\n"},
  };
  for (const auto& c : cases) {
    // No command line is parsed here, so the --json setting is put on the context by hand.
    auto r = f.withContext([&](Context& ctx) {
      ctx.json = c.json;
      return printProjectItems(ctx, JSONOf(c.reply));
    });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.reply;
  }
}

TEST(ProjectOutput, FailureRecords) {
  CommandFixture f;
  // Builds an API error as if the service had answered with this HTTP status; current_revision is
  // read from the body.
  auto status = [](int code, std::string body = "") {
    auto e = errs::New(errs::KindAPI, "Velmora API error.");
    e->HTTPStatus = code;
    e->Body = std::move(body);
    return errs::Err(e);
  };
  struct Case {
    std::string op;
    errs::Err err;
    std::string record;  // compact
    int code;
  };
  // A 409 leaves the outcome of a create unknown but rejects an update. 408 and 503 are unknown
  // too, and the unknown records carry no http_status. A revision of 7 is copied from the body,
  // while 7.5 is not an integer and is dropped. An expired session counts as a rejection, even
  // when wrapped.
  const std::vector<Case> cases = {
      {"create", status(409), R"({"error":"Velmora API error.","k":"v","status":"create_outcome_unknown"})", 3},
      {"update", status(409), R"({"error":"Velmora API error.","http_status":409,"k":"v","status":"update_rejected"})",
       3},
      {"update", status(422, R"({"current_revision":7})"),
       R"({"current_revision":7,"error":"Velmora API error.","http_status":422,"k":"v","status":"update_rejected"})", 3},
      {"update", status(422, R"({"current_revision":7.5})"),
       R"({"error":"Velmora API error.","http_status":422,"k":"v","status":"update_rejected"})", 3},
      {"delete", status(408), R"({"error":"Velmora API error.","k":"v","status":"delete_outcome_unknown"})", 3},
      {"archive", status(503), R"({"error":"Velmora API error.","k":"v","status":"archive_outcome_unknown"})", 3},
      {"archive", errs::ErrSessionExpired(), R"({"error":"Session expired.","k":"v","status":"archive_rejected"})", 2},
      {"update", errs::Wrapf("refresh", errs::ErrSessionExpired()),
       R"({"error":"refresh: Session expired.","k":"v","status":"update_rejected"})", 2},
  };
  for (const auto& c : cases) {
    errs::Err returned;
    auto r = f.withContext([&](Context& ctx) {
      json::Value record = json::Value::object();
      record.set("k", "v");
      returned = mutationFailure(ctx, c.op, c.err, record, "Outcome is uncertain.");
      return returned;
    });
    // Parsing and marshalling again removes the printed layout, so the record can be compared in
    // compact form.
    auto printed = json::Parse(r.out);
    ASSERT_TRUE(printed.has_value()) << r.out;
    EXPECT_EQ(json::Marshal(*printed).value_or(""), c.record);
    EXPECT_EQ(r.code, c.code) << c.record;
    // An unknown outcome replaces the message but keeps the original error in the chain; a
    // rejection hands back the error it was given.
    if (c.record.find("outcome_unknown") != std::string::npos) {
      EXPECT_EQ(returned->text(), "Outcome is uncertain.");
      EXPECT_TRUE(errs::Is(returned, c.err));
    } else {
      EXPECT_EQ(returned, c.err);
    }
  }
}

TEST(ProjectOutput, RecoveryCommandsAndOperationKeys) {
  EXPECT_EQ(projectRecoveryCommand("ws-1", {"assets", "add", "my file.txt"}),
            "velmora project --workspace ws-1 assets add 'my file.txt'");
  // An empty workspace drops the flag. A quote inside a word closes the quoting, adds the quote in
  // double quotes and reopens it; an empty word becomes '' so that it still counts as an argument.
  EXPECT_EQ(projectRecoveryCommand("", {"it's", ""}), "velmora project 'it'\"'\"'s' ''");

  auto blank = requireOperationKey("   ");
  ASSERT_TRUE(blank.has_value());
  auto id = sdk::api::UUID::Parse(*blank);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->String(), *blank);
  // The high four bits of byte 6 hold the UUID version, and the top two bits of byte 8 hold the
  // variant, binary 10.
  EXPECT_EQ(id->bytes[6] >> 4, 4);
  EXPECT_EQ(id->bytes[8] >> 6, 2);
  EXPECT_NE(*requireOperationKey(""), *blank);

  EXPECT_EQ(requireOperationKey(" k-1 ").value_or(""), "k-1");
  // 255 bytes is the longest key accepted; one more fails below.
  EXPECT_EQ(requireOperationKey(std::string(255, 'k')).value_or(""), std::string(255, 'k'));
  auto tooLong = requireOperationKey(std::string(256, 'k'));
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(errs::ExitCode(tooLong.error()), 4);
  EXPECT_EQ(tooLong.error()->text(), "--idempotency-key must be at most 255 characters.");
}

}  // namespace
}  // namespace velmora::cmd
