// generate create against the fake service with the real binary: one smoke
// test through upload, creation and waiting, plus what only a real process
// shows (the progress bytes on a terminal, exit codes, help without any
// configuration). The behaviour is tested in process beside the commands.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

constexpr const char* kInputMediaID = "00000000-0000-4000-8000-000000000101";

class GenerateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
    fake.on("GET", "/developer/v2alpha/job_types/nano",
            Reply::Json(200, R"({"job_type":"nano","type":"image","label":"model","json_schema":{"properties":{
              "prompt":{"type":"string"},"input_image":{"type":"object"}},"required":["prompt"]}})"));
    fake.on("POST", "/developer/v2alpha/images/nano/generations",
            Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","credits":4,"job_type":"nano"})"));
  }
  void job(const std::vector<std::string>& statuses, const std::string& id = kJobID) {
    std::vector<Reply> replies;
    for (const auto& s : statuses) {
      replies.push_back(Reply::Json(200, R"({"id":")" + id + R"(","status":")" + s +
                                             R"(","result_url":"https://cdn.velmora.test/r.png"})"));
    }
    fake.on("GET", "/developer/v2alpha/jobs/" + id, replies);
  }
  size_t polls(const std::string& id) const {
    size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == "/developer/v2alpha/jobs/" + id ? 1 : 0;
    return n;
  }
  RunResult run(std::vector<std::string> args, bool ttyStderr = false) {
    return RunVelmora(env, std::move(args), ttyStderr);
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

TEST_F(GenerateE2E, UploadsALocalImageCreatesWaitsAndPrintsTheResult) {
  fake.on("POST", "/developer/v2alpha/media",
          Reply::Json(200, std::string(R"({"content_type":"image/png","id":")") + kInputMediaID +
                               R"(","type":"image","upload_url":")" + fake.url("/put/1?sig=abc") + R"(","url":"u"})"));
  fake.on("PUT", "/put/1", Reply::Text(200, ""));
  fake.on("POST", std::string("/developer/v2alpha/media/") + kInputMediaID + "/confirm",
          Reply::Json(200, std::string(R"({"id":")") + kInputMediaID + R"(","status":"uploaded"})"));
  fake.on("GET", std::string("/developer/v2alpha/jobs/") + kInputMediaID, Reply::Json(404, R"({"detail":"not found"})"));
  job({"queued", "completed"});
  WriteFile(home / "photo.png", "not really a png");

  auto r = run({"generate", "create", "nano", "--prompt", "a fox", "--image", home / "photo.png", "--wait",
                "--wait-interval", "10ms"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "https://cdn.velmora.test/r.png\n");
  EXPECT_EQ(r.err, "");

  std::string put, created;
  for (const auto& req : fake.requests()) {
    if (req.method == "PUT") {
      put = req.body;
      EXPECT_FALSE(req.has_header("Authorization"));
      EXPECT_EQ(req.header("Content-Type"), "image/png");
    }
    if (req.path == "/developer/v2alpha/images/nano/generations") created = req.body;
  }
  EXPECT_EQ(put, "not really a png");
  EXPECT_EQ(created, std::string(R"({"params":{"input_image":{"id":")") + kInputMediaID +
                         R"(","type":"media_input"},"prompt":"a fox"}})");
}

// On a terminal the progress line is rewritten per poll and erased before
// the exit; with --json nothing is drawn. A failed job exits 3.
TEST_F(GenerateE2E, ProgressBytesOnATerminalAndExitCodes) {
  job({"queued", "in_progress", "completed"});
  auto r = run({"generate", "create", "nano", "--prompt", "p", "--wait", "--wait-interval", "10ms"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.tty;
  EXPECT_EQ(r.out, "https://cdn.velmora.test/r.png\n");
  const std::string id = kJobID;
  // The elapsed time is whole seconds; a slow machine may show more than 0s.
  EXPECT_TRUE(std::regex_match(r.tty, std::regex("\r" + id + " queued \\[[0-9]+s\\]\r" + id +
                                                 " in_progress \\[[0-9]+s\\]\r" + id +
                                                 " completed \\[[0-9]+s\\]\r\x1b\\[K")))
      << r.tty;

  job({"in_progress", "completed"});
  auto j = run({"generate", "create", "nano", "--prompt", "p", "--wait", "--wait-interval", "10ms", "--json"}, true);
  ASSERT_EQ(j.exit_code, 0) << j.tty;
  EXPECT_EQ(j.tty, "");
  EXPECT_TRUE(j.out.starts_with("[\n  {\n")) << j.out;

  job({"in_progress", "failed"});
  auto failed = run({"generate", "create", "nano", "--prompt", "p", "--wait", "--wait-interval", "10ms"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.err, id + " ended with status \"failed\"\nError: job " + id + " ended with status \"failed\"\n");
}

// A status far wider than the terminal (120 columns here) is cut to one row
// on every redraw instead of being written whole.
TEST_F(GenerateE2E, ProgressLinesStayOnOneRow) {
  const std::string huge(200000, 'x');
  job({huge, huge, huge, "completed"});
  auto r = run({"generate", "wait", kJobID, "--interval", "10ms"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.tty.substr(0, 300);
  EXPECT_EQ(r.out, "https://cdn.velmora.test/r.png\n");
  const std::string cut = "\r" + std::string(kJobID) + " " + std::string(81, 'x') + "\xe2\x80\xa6";
  EXPECT_TRUE(std::regex_match(r.tty, std::regex("(" + cut + "){3}\r" + kJobID + " completed \\[[0-9]+s\\]\r\x1b\\[K")))
      << r.tty.size() << " bytes: " << r.tty.substr(0, 300);
}

// Durations near the largest the parser takes are "practically never": an
// interval that large neither wraps into a flood of polls nor a time limit
// that large into an immediate time-out.
TEST_F(GenerateE2E, HugeDurationsNeitherFloodNorEndAtOnce) {
  // A starved machine may reach the limit before the first poll is sent:
  // then a longer limit, until that poll has arrived. Each try waits for a
  // job of its own, so that a poll the fake takes late counts for no other.
  RunResult flood;
  std::string id;
  for (int n = 0, ms = 250; n == 0 || (polls(id) == 0 && ms <= 16000); ++n, ms *= 4) {
    id = "00000000-0000-4000-8000-00000000020" + std::to_string(n);
    job({"queued"}, id);
    flood = run({"generate", "wait", id, "--timeout", std::to_string(ms) + "ms", "--interval", "2562047h"});
  }
  EXPECT_EQ(flood.exit_code, 3) << flood.err;
  EXPECT_TRUE(flood.err.starts_with("Error: timed out waiting for job ")) << flood.err;
  EXPECT_EQ(polls(id), 1u);

  job({"queued", "in_progress", "completed"});
  auto never = run({"generate", "wait", kJobID, "--timeout", "2562047h47m16.854775807s", "--interval", "10ms"});
  EXPECT_EQ(never.exit_code, 0) << never.err;
  EXPECT_EQ(never.out, "https://cdn.velmora.test/r.png\n");
  EXPECT_EQ(polls(kJobID), 3u);
}

TEST_F(GenerateE2E, HelpWithoutConfigurationOrCredentials) {
  TempDir empty;
  env = BaseEnv(empty.path());
  for (std::vector<std::string> args : {std::vector<std::string>{"generate", "create"},
                                        {"generate", "create", "nano", "--help"},
                                        {"generate", "cost", "-h"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Usage:\n  velmora generate "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  auto bad = run({"generate", "create", "--help", "--wait-timeout"});
  EXPECT_EQ(bad.exit_code, 4);
  EXPECT_EQ(bad.err, "Error: Flag --wait-timeout needs a value.\n");
  EXPECT_EQ(fake.request_count(), 0u);
}

}  // namespace
}  // namespace velmora::testsupport
