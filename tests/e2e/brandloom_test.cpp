// The brandloom commands of the real binary against the fake service: a
// smoke test, and what only a real process shows (the progress bytes on a
// terminal, the streams apart, exit codes). The behaviour is tested in
// process beside the commands.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using namespace std::chrono;

constexpr const char* kWorkspace = "00000000-0000-4000-8000-00000000000a";
constexpr const char* kKitID = "b0000000-0000-4000-8000-000000000001";
constexpr const char* kKits = "/developer/v1alpha/brandloom/brand-kits";

std::string kit(const std::string& status, const std::string& progress) {
  return std::string(R"({"id":")") + kKitID + R"(","status":")" + status +
         R"(","data":{"brand_name":"Acme"},"latest_progress":)" + progress +
         R"(,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
}

class BrandloomE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = BaseEnv(home.path());
    env["VELMORA_API_URL"] = fake.url();
    env["VELMORA_CONFIG_PATH"] = home / "config.json";
    env["VELMORA_CREDENTIALS_PATH"] = home / "creds.json";
    int64_t at = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 3600;
    WriteFile(home / "creds.json", R"({"auth_version":2,"access_token":"tok-1","refresh_token":"r","expires_at":)" +
                                       std::to_string(at) + "}");
    WriteFile(home / "config.json", std::string(R"({"workspace_id":")") + kWorkspace + "\"}");
  }
  RunResult run(std::vector<std::string> args, bool ttyStderr = false) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    o.tty_stderr = ttyStderr;
    return RunProgram(BuiltProgram("velmora"), o);
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

// A brand-kit import waited for on a terminal: two polls,
// the progress line drawn and erased, then the table on standard output.
TEST_F(BrandloomE2E, BrandKitFetchWaitsWithProgressOnATerminal) {
  fake.on("POST", kKits, Reply::Json(201, kit("queued", "null")));
  fake.on("GET", std::string(kKits) + "/" + kKitID,
          std::vector<Reply>{Reply::Json(200, kit("in_progress", R"({"step":"crawl","step_label":"Crawl",
            "step_index":1,"total_steps":4,"progress":0.25,"status":"in_progress","at":"2024-05-01T10:00:00Z"})")),
                             Reply::Json(200, kit("completed", "null"))});
  auto r = run({"brandloom", "brand-kits", "fetch", "--url", "https://shop.test", "--wait"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.tty;
  EXPECT_EQ(r.tty, "\r" + std::string(kKitID) + " crawl 25%\r\x1b[K");
  EXPECT_NE(r.out.find("Brand name         Acme\n"), std::string::npos) << r.out;

  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, R"({"source":"url","url":"https://shop.test"})");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
}

// The paging line goes to standard error, the table to standard output; a
// time-out exits 3 after its one poll, with nothing drawn off a terminal.
TEST_F(BrandloomE2E, StreamsAndExitCodes) {
  fake.on("GET", "/developer/v1alpha/brandloom/hooks",
          Reply::Json(200, R"({"items":[{"id":"h1","type":"hook","name":"Sale","prompt":"Big sale","is_pinned":false,
            "source":"custom"}],"has_more":true,"cursor":1714557600})"));
  auto hooks = run({"bl", "hooks", "list", "--search", "sale"});
  ASSERT_EQ(hooks.exit_code, 0) << hooks.err;
  EXPECT_EQ(hooks.out, "ID  NAME  SOURCE  TYPE  PINNED  PROMPT\nh1  Sale  custom  hook          Big sale\n");
  EXPECT_EQ(hooks.err, "Next cursor: 1714557600\n");
  EXPECT_EQ(fake.requests()[0].query, "type=hook&size=20&search=sale");

  fake.on("POST", "/developer/v1alpha/brandloom/products",
          Reply::Json(201, R"({"id":"c0000000-0000-4000-8000-000000000001","type":"web","status":"queued",
            "is_pinned":false,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})"));
  fake.on("GET", "/developer/v1alpha/brandloom/products/c0000000-0000-4000-8000-000000000001",
          Reply::Json(200, R"({"id":"c0000000-0000-4000-8000-000000000001","type":"web","status":"queued",
            "is_pinned":false,"created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})"));
  auto stuck = run({"brandloom", "webproducts", "fetch", "--url", "https://site.test", "--wait", "--timeout", "0"});
  EXPECT_EQ(stuck.exit_code, 3);
  EXPECT_EQ(stuck.out, "");
  EXPECT_EQ(stuck.err, "Error: Timeout after 0s.\n");
  EXPECT_EQ(fake.request_count(), 3u);

  auto refused = run({"brandloom", "ad-references", "create"});
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_EQ(refused.err, "Error: Provide exactly one of --video-input, --job.\n");
  EXPECT_EQ(fake.request_count(), 3u);
}

}  // namespace
}  // namespace velmora::testsupport
