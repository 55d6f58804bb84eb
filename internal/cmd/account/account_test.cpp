// The account commands in process, over the in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::Reply;

constexpr const char* kBalancePath = "/developer/v2alpha/account/balance";
constexpr const char* kTransactionsPath = "/developer/v2alpha/account/transactions";
using testing::kWorkspace;

class AccountTest : public testing::WorkspaceCommandTest {};

TEST_F(AccountTest, StatusLine) {
  struct Case {
    std::string body;
    std::string line;
  };
  // A null and an empty email both print as a dash. Credits print without padding zeros: 12, 12.5
  // and 12.25. The last body carries control characters, ESC in the email and BEL in the plan,
  // which must come out as the visible text \x1b and \a.
  const std::vector<Case> cases = {
      {R"({"credits":12.5,"email":"a@b","subscription_plan_type":"bravo"})", "a@b \xe2\x80\x94 bravo plan, 12.5 credits\n"},
      {R"({"credits":12,"email":null,"subscription_plan_type":"alpha"})",
       "\xe2\x80\x94 \xe2\x80\x94 alpha plan, 12 credits\n"},
      {R"({"credits":12.25,"email":"","subscription_plan_type":"alpha"})",
       "\xe2\x80\x94 \xe2\x80\x94 alpha plan, 12.25 credits\n"},
      {R"({"credits":0.1,"email":"x\u001b[2J@y","subscription_plan_type":"new\u0007"})",
       "x\\x1b[2J@y \xe2\x80\x94 new\\a plan, 0.1 credits\n"},
  };
  for (const auto& c : cases) {
    // The same path gets a new reply before each run, so every case reads its own body. The
    // request count after the loop shows that one status run sends one request.
    f.transport->on("GET", kBalancePath, Reply::Json(200, c.body));
    auto r = f.execute({"acc", "status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.line) << c.body;
  }
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), cases.size());
  // Either header name may carry the workspace id; with neither present the fallback is empty and
  // the comparison fails.
  EXPECT_EQ(reqs[0].header("vl-workspace-id").value_or(reqs[0].header("X-Qel-Workspace-Id").value_or("")), kWorkspace);

  // The record under --json keeps the credits at their own width.
  f.transport->on("GET", kBalancePath, Reply::Json(200, R"({"credits":0.1,"email":null,"subscription_plan_type":"alpha"})"));
  auto j = f.execute({"account", "status", "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, "{\n  \"credits\": 0.1,\n  \"email\": null,\n  \"subscription_plan_type\": \"alpha\"\n}\n");
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(AccountTest, TransactionsTableAndQueries) {
  // The first time keeps the wall clock of its own +03:00 offset, so the table shows 13:07 and not
  // 10:07, with the seconds dropped. The second item has no created_at and gets a dash.
  const std::string page = R"({"cursor":"next-1","items":[
    {"action":"spend","created_at":"2024-05-01T13:07:59+03:00","credits":12.5,"display_name":"Model A"},
    {"action":"refund","credits":3,"display_name":"B"}]})";
  f.transport->on("GET", kTransactionsPath, Reply::Json(200, page));
  auto r = f.execute({"account", "transactions"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Padding goes by display width: the dash is three bytes but one column, so 17 spaces follow it
  // to reach the 18-column start of MODEL.
  EXPECT_EQ(r.out,
            "DATE              MODEL    CREDITS  ACTION\n"
            "2024-05-01 13:07  Model A  12.5     spend\n"
            "\xe2\x80\x94                 B        3        refund\n");
  EXPECT_EQ(r.out.find("next-1"), std::string::npos);

  // The size goes out as given, 500 included, and the space in the cursor is encoded as a plus
  // sign. An empty --cursor counts as not given, so the third query is the plain default.
  auto big = f.execute({"account", "transactions", "--size", "500", "--cursor", "c 1"});
  ASSERT_EQ(big.code, 0) << big.err;
  auto empty = f.execute({"account", "transactions", "--cursor", ""});
  ASSERT_EQ(empty.code, 0) << empty.err;

  auto j = f.execute({"account", "transactions", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_NE(j.out.find("\"cursor\": \"next-1\""), std::string::npos) << j.out;

  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].query, "size=20");
  EXPECT_EQ(reqs[1].query, "cursor=c+1&size=500");
  EXPECT_EQ(reqs[2].query, "size=20");
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(AccountTest, NoWorkspaceAndMappedFailures) {
  // An empty id stands for no selection. Both commands must then stop with code 4 while the client
  // is being loaded, which is why the request list stays empty.
  f.selectWorkspace("");
  // The first element spells out its type because the element type of the braced list is deduced
  // from it; the second, a bare brace list, could not supply it.
  for (std::vector<std::string> args : {std::vector<std::string>{"account", "status"}, {"account", "transactions"}}) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.starts_with("Error: No workspace selected.\n")) << r.err;
    EXPECT_NE(r.err.find("workspace set <workspace_id>"), std::string::npos) << r.err;
  }
  EXPECT_EQ(f.requests().size(), 0u);

  // With a workspace selected again the requests do go out, and the HTTP status picks the exit
  // code: 401 gives 2 and 500 gives 3.
  f.selectWorkspace(kWorkspace);
  f.transport->on("GET", kBalancePath, Reply::Json(401, R"({"detail":"expired"})"));
  EXPECT_EQ(f.execute({"account", "status"}).code, 2);
  f.transport->on("GET", kTransactionsPath, Reply::Json(500, R"({"message":"down"})"));
  auto down = f.execute({"account", "transactions"});
  EXPECT_EQ(down.code, 3);
  EXPECT_NE(down.err.find("HTTP 500"), std::string::npos) << down.err;
}

}  // namespace
}  // namespace velmora::cmd
