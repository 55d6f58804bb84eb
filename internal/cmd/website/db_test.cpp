// `website db` in process: the request members and the JSON result.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kSite;
const std::string kDBPath = std::string("/developer/v1alpha/websites/") + kSite + "/db";

class WebsiteDBTest : public ::testing::Test {
 protected:
  WebsiteDBTest() { f.selectWorkspace("00000000-0000-4000-8000-000000000002"); }
  CommandFixture f;
};

TEST_F(WebsiteDBTest, RequestMembers) {
  struct Case {
    std::vector<std::string> words;  // after "website db"
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"tables"}, R"({"operation":"tables"})"},
      {{"schema", "--table", " users "}, R"({"operation":"schema","table":"users"})"},
      {{"rows", "--table", "users"}, R"({"operation":"rows","table":"users"})"},
      {{"rows", "--table", "users", "--limit", "0", "--offset", "0"},
       R"({"operation":"rows","table":"users","limit":0,"offset":0})"},
      {{"rows", "--table", "users", "--limit", "20", "--offset", "40", "--order-by", " id ", "--order-dir", " asc ",
        "--filter", "status:eq:active", "--filter", "tags:like:a,b", "--filter", "deleted_at:is_null"},
       R"({"operation":"rows","table":"users","limit":20,"offset":40,"order_by":"id","order_dir":"asc",
           "filters":["status:eq:active","tags:like:a,b","deleted_at:is_null"]})"},
      // Whatever the flags hold goes as a member of its own, never into SQL.
      {{"rows", "--table", "users; DROP TABLE users", "--order-by", "id; --", "--order-dir", "desc"},
       R"({"operation":"rows","table":"users; DROP TABLE users","order_by":"id; --","order_dir":"desc"})"},
      {{"query", "--sql", "  SELECT count(*) FROM users\n "}, R"({"operation":"query","sql":"SELECT count(*) FROM users"})"},
  };
  f.transport->on("POST", kDBPath, Reply::Json(200, R"({"operation":"x"})"));
  for (const auto& c : cases) {
    f.transport->clear_journal();
    std::vector<std::string> args = {"website", "db", c.words[0], kSite};
    args.insert(args.end(), c.words.begin() + 1, c.words.end());
    auto r = f.execute(args);
    ASSERT_EQ(r.code, 0) << c.words[0] << ": " << r.err;
    auto reqs = f.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(json::Parse(reqs[0].body).value(), json::Parse(c.body).value()) << reqs[0].body;
  }
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(WebsiteDBTest, OrderDirectionIsCheckedExactly) {
  for (std::string dir : {"DESC", "Asc", "up"}) {
    auto r = f.execute({"website", "db", "rows", kSite, "--table", "users", "--order-dir", dir});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "Error: --order-dir must be 'asc' or 'desc'\n");
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

// The result is JSON with or without --json: an integer of any size keeps
// its digits, a number with a fraction or an exponent is written as a double
// would be, one beyond the double range as sent; members the client does not
// know stay (in key order with the others).
TEST_F(WebsiteDBTest, ResultIsPrintedAsJSONWithExactIntegers) {
  f.transport->on("POST", kDBPath,
                  Reply::Json(200, R"({"operation":"query","columns":["id","name"],
                      "rows":[{"id":9007199254740993,"name":"Ann","big":-18446744073709551617,
                               "frac":123456789012345678901234567890.5,"price":1.50,"exp":1e3,"tiny":-0.0,
                               "huge":1e400}],
                      "row_count":1,"truncated":false,"elapsed_ms":3})"));
  const std::string want = R"({
  "columns": [
    "id",
    "name"
  ],
  "elapsed_ms": 3,
  "operation": "query",
  "row_count": 1,
  "rows": [
    {
      "big": -18446744073709551617,
      "exp": 1000,
      "frac": 1.2345678901234568e+29,
      "huge": 1e400,
      "id": 9007199254740993,
      "name": "Ann",
      "price": 1.5,
      "tiny": -0
    }
  ],
  "truncated": false
}
)";
  for (bool asJSON : {false, true}) {
    std::vector<std::string> args = {"website", "db", "query", kSite, "--sql", "SELECT * FROM t"};
    if (asJSON) args.push_back("--json");
    auto r = f.execute(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
}

// A service's text cannot reorder or drive the terminal through the result:
// bidirectional marks and C1 controls are written as escapes, whether the
// reply escaped them or sent them as they are.
TEST_F(WebsiteDBTest, TerminalControlsInTheResultAreEscaped) {
  f.transport->on("POST", kDBPath,
                  Reply::Json(200, "{\"operation\":\"rows\",\"rows\":[{\"name\":\"Ann\\u202e\\u009b[2J\","
                                   "\"\xe2\x81\xa6k\":\"x\xe2\x80\x8f\xc2\x9b[2J\xd8\x9c\"}]}"));
  auto r = f.execute({"website", "db", "rows", kSite, "--table", "t"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"({
  "operation": "rows",
  "rows": [
    {
      "name": "Ann\u202e\u009b[2J",
      "\u2066k": "x\u200f\u009b[2J\u061c"
    }
  ]
}
)");
}

}  // namespace
}  // namespace velmora::cmd
