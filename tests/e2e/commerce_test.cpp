// Adforge, marketplace cards and product photoshoots against the fake
// service with the real binary: one smoke test each for the main road, plus
// what only a real process shows (exit codes, the streams each line goes
// to, the progress bytes on a terminal). The behaviour is tested in process
// beside the commands.
#include <gtest/gtest.h>

#include <regex>

#include "internal/json/json.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {


// Each test gets its own home, fake service and environment, while the runs inside a test share
// them, including routes left over from an earlier run.
class CommerceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
  }
  RunResult run(std::vector<std::string> args, bool ttyStderr = false) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    o.tty_stderr = ttyStderr;
    return RunProgram(BuiltProgram("velmora"), o);
  }
  // Makes the job answer with the given statuses in turn. The id is built into the result URL, so
  // an expected output line shows which job it came from.
  void job(const std::string& id, const std::vector<std::string>& statuses) {
    std::vector<Reply> replies;
    for (const auto& s : statuses) {
      replies.push_back(Reply::Json(200, R"({"id":")" + id + R"(","status":")" + s +
                                             R"(","result_url":"https://cdn.velmora.test/)" + id + R"(.png"})"));
    }
    fake.on("GET", "/developer/v2alpha/jobs/" + id, replies);
  }
  // Returns the body of the first request to this path, so after a second run it would still give
  // the older one unless the journal is cleared. The "(none)" text makes a request that was never
  // sent fail the comparison.
  std::string bodyOf(const std::string& path) const {
    for (const auto& r : fake.requests()) {
      if (r.path == path) return r.body;
    }
    return "(none)";
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

// The file's keys (a 20-digit seed among them) under the flags; the wait
// draws its progress line on a terminal and erases it.
TEST_F(CommerceE2E, AdforgeFromFileAndWaitOnATerminal) {
  fake.on("POST", "/developer/v2alpha/images/bl_image/generations",
          Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","credits":2,"job_type":"bl_image"})"));
  job(kJobID, {"queued", "completed"});
  // The seed is above the largest unsigned 64-bit value, 18446744073709551615, and a double would
  // round it, so it has to be carried as digits. The file's prompt loses to the --prompt flag; its
  // other keys are sent unchanged.
  WriteFile(home / "ad.json", R"({"prompt":"file","style_id":"f1","seed":98765432109876543210,"batch_size":2})");

  auto r = run({"brandloom", "adforge", "generate", "--from-file", home / "ad.json", "--prompt", "hero shot", "--wait"},
               true);
  ASSERT_EQ(r.exit_code, 0) << r.tty;
  EXPECT_EQ(r.out, std::string("https://cdn.velmora.test/") + kJobID + ".png\n");
  const std::string id = kJobID;
  EXPECT_TRUE(std::regex_match(
      r.tty, std::regex("\r" + id + " queued \\[[0-9]+s\\]\r" + id + " completed \\[[0-9]+s\\]\r\x1b\\[K")))
      << r.tty;
  auto sent = json::Parse(bodyOf("/developer/v2alpha/images/bl_image/generations"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, json::Parse(R"({"params":{"prompt":"hero shot","style_id":"f1","seed":98765432109876543210,
                                             "batch_size":2}})").value());
  // The comparison above parses both sides, so a parser that rounded the seed would round both
  // alike and still pass. Searching the raw body shows that the digits themselves were sent.
  EXPECT_NE(bodyOf("/developer/v2alpha/images/bl_image/generations").find("98765432109876543210"), std::string::npos);
}

// A failed card: its URL-less line on standard error, the others' URLs on
// standard output, exit 3; a failed main image submits nothing else.
TEST_F(CommerceE2E, MarketplaceCardsStreamsAndExitCodes) {
  fake.on("POST", "/developer/v2alpha/marketplace-cards/enhance",
          Reply::Json(200, R"({"prompts":[
            {"asset_type":"main_image","prompt":"m","aspect_ratio":"1:1","model":"nano_banana_2","reference_source":"product_upload"},
            {"asset_type":"lifestyle","prompt":"l","aspect_ratio":"1:1","model":"nano_banana_2","reference_source":"product_upload"}]})"));
  // Creations are answered in order, so the main image becomes job-1, which completes, and the
  // lifestyle card becomes job-2, which fails.
  fake.on("POST", "/developer/v2alpha/images/nano_banana_2/generations",
          std::vector<Reply>{Reply::Json(200, R"({"id":"job-1"})"), Reply::Json(200, R"({"id":"job-2"})")});
  job("job-1", {"completed"});
  job("job-2", {"failed"});
  auto r = run({"marketplace-cards", "create", "--prompt", "can", "--interval", "10ms"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "https://cdn.velmora.test/job-1.png\n");
  // The failure appears twice: once as the card's own line with its asset type, then as the
  // command's closing error.
  EXPECT_EQ(r.err, "lifestyle job-2: job-2 ended with status \"failed\"\nError: job-2 ended with status \"failed\"\n");

  // Without this the two creations of the first run would be counted below and the total would be
  // 3, not 1. Only the journal is emptied: job-2 keeps its route and still answers failed.
  fake.clear_journal();
  // The infographic takes its reference from the main job, so once that job fails there is nothing
  // to build it on and it must not be submitted.
  fake.on("POST", "/developer/v2alpha/marketplace-cards/enhance",
          Reply::Json(200, R"({"prompts":[
            {"asset_type":"main_image","prompt":"m","aspect_ratio":"1:1","model":"nano_banana_2","reference_source":"product_upload"},
            {"asset_type":"infographic","prompt":"i","aspect_ratio":"1:1","model":"nano_banana_2","reference_source":"main_job"}]})"));
  fake.on("POST", "/developer/v2alpha/images/nano_banana_2/generations", Reply::Json(200, R"({"id":"job-2"})"));
  auto main = run({"cards", "create", "--prompt", "can", "--json", "--interval", "10ms"});
  EXPECT_EQ(main.exit_code, 3);
  EXPECT_EQ(main.out, "");
  EXPECT_EQ(main.err, "Error: job-2 ended with status \"failed\"\n");
  int created = 0;
  // Each comparison is a bool that adds 0 or 1, so the sum is the number of creations.
  for (const auto& req : fake.requests()) created += req.method == "POST" && req.path.ends_with("/generations");
  EXPECT_EQ(created, 1);
}

// Refusals come before anything is loaded; one failed job of two exits 3
// without --json and 0 with it.
TEST_F(CommerceE2E, ProductPhotoshootChecksAndFailures) {
  // The broken config would make a run that loads it fail in another way. Seeing the argument
  // errors instead, with no request recorded, shows that the mode and the count (11 against a
  // maximum of 10) are checked first.
  WriteFile(home / "config.json", "{broken");
  auto mode = run({"product-photoshoot", "create", "--mode", "poster", "--prompt", "p"});
  EXPECT_EQ(mode.exit_code, 4);
  EXPECT_TRUE(mode.err.starts_with("Error: Unknown mode \"poster\". Valid: ")) << mode.err;
  auto count = run({"product-photoshoot", "create", "--mode", "restyle", "--prompt", "p", "--count", "11"});
  EXPECT_EQ(count.exit_code, 4);
  EXPECT_EQ(count.err, "Error: --count must be between 1 and 10\n");
  EXPECT_EQ(fake.request_count(), 0u);
  // The runs below get past the argument checks and need a home without the broken file.
  std::remove((home / "config.json").c_str());

  fake.on("POST", "/developer/v2alpha/product-photoshoot/enhance",
          Reply::Json(200, R"({"mode":"restyle","prompts":[{"prompt":"a","aspect_ratio":"1:1","model":"nano_banana_2"},
                                                           {"prompt":"b","aspect_ratio":"1:1","model":"nano_banana_2"}]})"));
  fake.on("POST", "/developer/v2alpha/images/nano_banana_2/generations",
          std::vector<Reply>{Reply::Json(200, R"({"id":"job-1"})"), Reply::Json(200, R"({"id":"job-2"})")});
  job("job-1", {"completed"});
  job("job-2", {"failed"});
  auto r = run({"product-photoshoot", "create", "--mode", "restyle", "--prompt", "p", "--count", "2"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "https://cdn.velmora.test/job-1.png\n");
  EXPECT_EQ(r.err, "FAILED job-2: job ended with status \"failed\"\nError: 1 job(s) failed\n");

  // The first run used up both replies. Without setting them again, the last one would repeat and
  // both creations would be given job-2.
  fake.on("POST", "/developer/v2alpha/images/nano_banana_2/generations",
          std::vector<Reply>{Reply::Json(200, R"({"id":"job-1"})"), Reply::Json(200, R"({"id":"job-2"})")});
  auto j = run({"product-photoshoot", "create", "--mode", "restyle", "--prompt", "p", "--count", "2", "--json"});
  // With --json a failed job is data, listed under "failed" on standard output, so the exit code
  // is 0 and standard error stays empty.
  EXPECT_EQ(j.exit_code, 0) << j.err;
  EXPECT_EQ(j.err, "");
  EXPECT_TRUE(j.out.starts_with("{\n  \"failed\": [\n    \"job-2: job ended")) << j.out;
}

}  // namespace
}  // namespace velmora::testsupport
