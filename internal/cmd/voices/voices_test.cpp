// The voices commands in process, over the in-memory transport.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::Reply;

constexpr const char* kVoicesPath = "/developer/v2alpha/reference-elements";
using testing::kWorkspace;

// A cloned voice, a built-in one without a name and one with an empty name,
// no voice type and a hostile status.
const std::string kPage1 = R"({"cursor":"c2","total":3,"items":[
  {"id":"6B1C0E0A-1111-4222-8333-944445555666","category":"voice","created_at":"2026-01-02T03:04:05Z",
   "name":"Anna","status":"ready","voice_type":"element","description":"warm"},
  {"id":"00000000-0000-4000-8000-000000000002","category":"voice","created_at":"2026-01-02T03:04:05Z",
   "name":null,"status":"ready","voice_type":"preset"}]})";
const std::string kPage2 = R"({"cursor":"","items":[
  {"id":"00000000-0000-4000-8000-000000000003","category":"voice","created_at":"2026-01-02T03:04:05Z",
   "name":"","status":"st\u001b[2J","description":""}]})";

class VoicesTest : public testing::WorkspaceCommandTest {};

TEST_F(VoicesTest, ListSendsTheQueryAndPrintsTableAndNextPage) {
  f.transport->on("GET", kVoicesPath, Reply::Json(200, kPage1));
  auto r = f.execute({"voices", "list", "--size", "500", "--cursor", "c1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID                                    NAME  VOICE TYPE  STATUS\n"
            "6b1c0e0a-1111-4222-8333-944445555666  Anna  element     ready\n"
            "00000000-0000-4000-8000-000000000002  \xe2\x80\x94     preset      ready\n"
            "\nMore voices available. Next page: velmora voices list --cursor c2\n");
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The page size goes out unchanged: its range is the service's.
  EXPECT_EQ(reqs[0].query, "category=voice&cursor=c1&size=500&sort_by=created_at&order=desc");
  EXPECT_EQ(f.unmet(), "");

  // An empty cursor names no next page; no --cursor sends none; cells and the
  // missing voice type as the table shows them.
  f.transport->on("GET", kVoicesPath, Reply::Json(200, kPage2));
  auto last = f.execute({"voices", "list"});
  ASSERT_EQ(last.code, 0) << last.err;
  EXPECT_EQ(last.out,
            "ID                                    NAME  VOICE TYPE  STATUS\n"
            "00000000-0000-4000-8000-000000000003  \xe2\x80\x94     \xe2\x80\x94           st\\x1b[2J\n");
  EXPECT_EQ(f.requests().back().query, "category=voice&size=20&sort_by=created_at&order=desc");

  // --json: the service's list as it decoded, the cursor included.
  f.transport->on("GET", kVoicesPath, Reply::Json(200, kPage2));
  auto js = f.execute({"voices", "list", "--json"});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(js.out, R"({
  "cursor": "",
  "items": [
    {
      "category": "voice",
      "created_at": "2026-01-02T03:04:05Z",
      "description": "",
      "id": "00000000-0000-4000-8000-000000000003",
      "name": "",
      "status": "st\u001b[2J"
    }
  ]
}
)");
}

// The voice is found by scanning the pages; the header and the five rows.
TEST_F(VoicesTest, GetScansPagesUntilTheExactID) {
  f.transport->on("GET", kVoicesPath, std::vector<Reply>{Reply::Json(200, kPage1), Reply::Json(200, kPage2)});
  auto r = f.execute({"voices", "get", "00000000-0000-4000-8000-000000000003"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\xe2\x80\x94 (\xe2\x80\x94)\n\n"
            "FIELD        VALUE\n"
            "id           00000000-0000-4000-8000-000000000003\n"
            "voice_type   \xe2\x80\x94\n"
            "category     voice\n"
            "status       st\\x1b[2J\n"
            "description  \xe2\x80\x94\n");
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].query, "category=voice&size=100");
  EXPECT_EQ(reqs[1].query, "category=voice&cursor=c2&size=100");

  // Found on the first page: no second request. --json prints the element.
  f.transport->clear_journal();
  f.transport->on("GET", kVoicesPath, Reply::Json(200, kPage1));
  auto js = f.execute({"voices", "get", "6b1c0e0a-1111-4222-8333-944445555666", "--json"});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(js.out, R"({
  "category": "voice",
  "created_at": "2026-01-02T03:04:05Z",
  "description": "warm",
  "id": "6b1c0e0a-1111-4222-8333-944445555666",
  "name": "Anna",
  "status": "ready",
  "voice_type": "element"
}
)");
  EXPECT_EQ(f.requests().size(), 1u);
  auto found = f.execute({"voices", "get", "6b1c0e0a-1111-4222-8333-944445555666"});
  EXPECT_TRUE(found.out.starts_with("Anna (element)\n\nFIELD")) << found.out;
}

TEST_F(VoicesTest, GetFailures) {
  // Identifiers are compared as text: the upper-case form is in no page, and
  // the scan ends at the empty cursor.
  f.transport->on("GET", kVoicesPath, std::vector<Reply>{Reply::Json(200, kPage1), Reply::Json(200, kPage2)});
  auto upper = f.execute({"voices", "get", "6B1C0E0A-1111-4222-8333-944445555666"});
  EXPECT_EQ(upper.code, 4);
  EXPECT_EQ(upper.out, "");
  EXPECT_EQ(upper.err, "Error: Voice 6B1C0E0A-1111-4222-8333-944445555666 not found.\n");
  EXPECT_EQ(f.requests().size(), 2u);

  // A service that hands the same cursor again does not keep the scan going.
  f.transport->clear_journal();
  f.transport->on("GET", kVoicesPath, Reply::Json(200, R"({"cursor":"again","items":[]})"));
  auto loop = f.execute({"voices", "get", "x"});
  EXPECT_EQ(loop.code, 3) << loop.err;
  EXPECT_EQ(f.requests().size(), 2u);

  // A failed page ends the scan with the mapped error.
  f.transport->on("GET", kVoicesPath, std::vector<Reply>{Reply::Json(200, kPage1), Reply::Json(401, R"({"detail":"x"})")});
  auto expired = f.execute({"voices", "get", "x"});
  EXPECT_EQ(expired.code, 2);
  EXPECT_TRUE(expired.err.starts_with("Error: Session expired.\n")) << expired.err;
}

// Help without an argument and the workspace requirement come before any
// request; no argument loads nothing at all.
TEST_F(VoicesTest, HelpAndMissingWorkspace) {
  testsupport::WriteFile(f.configPath(), "{broken");
  auto help = f.execute({"voices", "get"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Show a single voice\n")) << help.out;
  auto group = f.execute({"voices"});
  EXPECT_EQ(group.code, 0) << group.err;
  EXPECT_TRUE(group.out.starts_with("List voices. Use a voice's id as --voice-id")) << group.out;

  f.selectWorkspace("");
  for (std::vector<std::string> args : {std::vector<std::string>{"voices", "list"}, {"voices", "get", "x"}}) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "Error: No workspace selected.\nHint: Run: velmora workspace set <workspace_id>\n");
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
