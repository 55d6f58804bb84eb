// product-photoshoot create in process: mode and count checks, images,
// the enhancement request, all jobs submitted before any wait, and the
// results with their exit codes.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::RecordedRequest;
using testing::Reply;

using testing::kWorkspace;
constexpr const char* kPhotoshootEnhancePath = "/developer/v2alpha/product-photoshoot/enhance";
// The model in this path must match the one enhance() writes into its prompts, since the client
// posts to the model named by the prompt.
constexpr const char* kPhotoshootCreatePath = "/developer/v2alpha/images/nano_banana_2/generations";
// Both ids are UUID-shaped, which sends them to the lookups instead of the file upload.
constexpr const char* kEarlierPhotoshootJob = "6f1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
constexpr const char* kPhotoUpload = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";

// Stubs the three steps of a run: enhance() supplies the prompts, creations() hands out job ids
// and job() sets what a wait or lookup sees. Each test combines these and then calls run().
class ProductPhotoshootTest : public testing::WorkspaceCommandTest {
 protected:
  void enhance(int prompts, const std::string& resolution = "2k") {
    std::string list;
    // Prompts are numbered from 1, so enhance(2) gives "shot 1" and "shot 2" and a test can tell
    // which job came from which prompt.
    for (int i = 1; i <= prompts; ++i) {
      list += (list.empty() ? "" : ",") + std::string(R"({"prompt":"shot )") + std::to_string(i) +
              R"(","aspect_ratio":"4:5","model":"nano_banana_2","resolution":")" + resolution + R"("})";
    }
    f.transport->on("POST", kPhotoshootEnhancePath, Reply::Json(200, R"({"mode":"product_shot","prompts":[)" + list + "]}"));
  }
  void creations() {
    // The handler owns the counter, and each creations() call starts a new one. Tests stub again
    // before another run so that its first job is job-1.
    auto n = std::make_shared<int>(0);
    f.transport->on("POST", kPhotoshootCreatePath, [n](const RecordedRequest&) {
      return Reply::Json(200, R"({"id":"job-)" + std::to_string(++*n) + R"(","job_type":"nano_banana_2","credits":1})");
    });
  }
  // The urls argument is raw JSON appended after the status, so it has to begin with a comma, or
  // be empty for a job without URL members.
  void job(const std::string& id, const std::string& status, const std::string& urls) {
    f.transport->on("GET", "/developer/v2alpha/jobs/" + id,
                    Reply::Json(200, R"({"id":")" + id + R"(","status":")" + status + "\"" + urls + "}"));
  }
  std::vector<std::string> targets() const { return testing::requestPaths(f); }
  std::vector<json::Value> bodies(const std::string& path) const { return testing::requestBodies(f, path); }
  static json::Value parse(const std::string& text) { return testing::parseJSON(text); }
  CommandFixture::Result run(std::vector<std::string> args, const std::string& mode = "product_shot") {
    // The command and its required flags go in front, so callers pass only what their case adds.
    args.insert(args.begin(), {"product-photoshoot", "create", "--mode", mode, "--prompt", "fragrance"});
    return f.execute(args);
  }
};

// The mode, then the count, are checked before the configuration is read.
TEST_F(ProductPhotoshootTest, ModeAndCountBeforeAnything) {
  // An unreadable configuration proves the order: if it were read first, the runs below would fail
  // on it instead of on the mode or count.
  testsupport::WriteFile(f.configPath(), "{broken");
  // The count is wrong too, so getting the mode error shows that the mode is checked first.
  auto mode = run({"--count", "0"}, "poster");
  EXPECT_EQ(mode.code, 4);
  EXPECT_EQ(mode.error->text(),
            "Unknown mode \"poster\". Valid: product_shot, lifestyle_scene, closeup_product_with_person, "
            "moodboard_pin, hero_banner, social_carousel, ad_creative_pack, virtual_model_tryout, "
            "conceptual_product, restyle");
  // 0 and 11 lie just outside the range at either end.
  for (const char* count : {"0", "11", "-1"}) {
    auto r = run({"--count", count});
    EXPECT_EQ(r.code, 4) << count;
    EXPECT_EQ(r.error->text(), "--count must be between 1 and 10");
  }
  // 1 and 10 pass the check and reach the configuration.
  for (const char* count : {"1", "10"}) {
    auto r = run({"--count", count});
    EXPECT_NE(r.error->text(), "--count must be between 1 and 10") << count;
  }
  // Covers all runs so far, those with an accepted count included: none got as far as a request.
  EXPECT_TRUE(f.requests().empty());

  // A missing flag exits with 1, unlike the 4 for a value that Run refuses.
  auto required = f.execute({"product-photoshoot", "create", "--prompt", "p"});
  EXPECT_EQ(required.code, 1);
  EXPECT_EQ(required.error->text(), "required flag(s) \"mode\" not set");
}

// No creation route is stubbed, as --enhance-only must end after the enhancement. The empty
// resolution in the stub checks that the printed record leaves that key out.
TEST_F(ProductPhotoshootTest, EnhanceRequestAndEnhanceOnly) {
  enhance(1, "");
  auto r = run({"--enhance-only", "--count", "3", "--brand_context", "luxury"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Compared as text, so the key order counts too. The unset product context and aspect ratio are
  // absent, while image_urls stays as an empty array.
  EXPECT_EQ(f.requests().at(0).body,
            R"({"mode":"product_shot","user_prompt":"fragrance","image_urls":[],"brand_context":"luxury","count":3})");
  EXPECT_EQ(r.out, R"({
  "mode": "product_shot",
  "prompts": [
    {
      "prompt": "shot 1",
      "aspect_ratio": "4:5",
      "model": "nano_banana_2"
    }
  ]
}
)");
  EXPECT_EQ(f.unmet(), "");
}

// An id is first tried as a job with any result URL (even a failed one),
// then as an upload; a path that does not exist is refused before the
// enhancement.
TEST_F(ProductPhotoshootTest, ImagesFromJobsUploadsAndFiles) {
  // A failed job with only a thumbnail is still usable as a reference image.
  job(kEarlierPhotoshootJob, "failed", R"(,"result_url":null,"thumbnail_url":"https://cdn/thumb.png")");
  // The 404 must not end the run; it only moves this id on to the media list.
  f.transport->on("GET", std::string("/developer/v2alpha/jobs/") + kPhotoUpload, Reply::Json(404, R"({"detail":"no"})"));
  f.transport->on("GET", "/developer/v2alpha/media",
                  Reply::Json(200, std::string(R"({"items":[{"id":")") + kPhotoUpload +
                                       R"(","type":"image","url":"https://cdn/up.png"}]})"));
  enhance(1);
  creations();
  job("job-1", "completed", R"(,"result_url":"https://cdn/r1.png")");
  // One --image value with a comma gives two images, and their order has to hold in both request
  // bodies below.
  auto r = run({"--image", std::string(kEarlierPhotoshootJob) + "," + kPhotoUpload});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "https://cdn/r1.png\n");
  EXPECT_EQ(*bodies(kPhotoshootEnhancePath).at(0).find("image_urls"), parse(R"(["https://cdn/thumb.png","https://cdn/up.png"])"));
  // The job body names each image by id and type, where the enhancement body had the URLs.
  EXPECT_EQ(bodies(kPhotoshootCreatePath).at(0), parse(std::string(R"({"params":{"prompt":"shot 1","aspect_ratio":"4:5",
      "resolution":"2k","medias":[{"role":"image","data":{"id":")") + kEarlierPhotoshootJob +
                                             R"(","type":"image_job"}},{"role":"image","data":{"id":")" + kPhotoUpload +
                                             R"(","type":"media_input"}}]}})"));
  EXPECT_EQ(f.unmet(), "");

  // Emptied so that the checks for no requests below speak only of the runs that follow.
  f.transport->clear_journal();
  auto missing = run({"--image", "bottle.jpg"});
  EXPECT_EQ(missing.code, 4);
  EXPECT_EQ(missing.error->text(), "--image \"bottle.jpg\" is neither a UUID nor an existing file path.");
  EXPECT_TRUE(f.requests().empty());

  // This file exists, so it is refused for not being an image rather than for a missing path, and
  // again before any request.
  std::string doc = f.home / "notes.txt";
  testsupport::WriteFile(doc, "x");
  auto kind = run({"--image", doc});
  EXPECT_EQ(kind.code, 4);
  EXPECT_TRUE(f.requests().empty());

  // Neither a job with a URL nor a recent upload.
  f.transport->on("GET", "/developer/v2alpha/media", Reply::Json(200, R"({"items":[]})"));
  auto unknown = run({"--image", kPhotoUpload});
  EXPECT_EQ(unknown.code, 4);
  EXPECT_NE(unknown.error->text().find("was not found in recent uploads"), std::string::npos);
  // The lookups were made, but the run stopped before the enhancement.
  EXPECT_TRUE(bodies(kPhotoshootEnhancePath).empty());
}

// Every job is submitted before the first wait; one failure of two prints
// one URL and one FAILED line and exits 3, while --json prints the record
// and succeeds.
TEST_F(ProductPhotoshootTest, AllSubmittedThenAwaited) {
  enhance(2);
  creations();
  // Only the min_result_url is present, so it has to serve as the job's URL.
  job("job-1", "completed", R"(,"min_result_url":"https://cdn/r1-min.png")");
  // The partial URL is a trap: a failed job must be reported as failed and its URL must not be
  // printed.
  job("job-2", "failed", R"(,"result_url":"https://cdn/partial.png")");
  auto r = run({"--count", "2"});
  EXPECT_EQ(r.code, 3);
  // Both creations come before the first GET, and the jobs are then read in the order they were
  // created.
  EXPECT_EQ(targets(), (std::vector<std::string>{std::string("POST ") + kPhotoshootEnhancePath,
                                                 std::string("POST ") + kPhotoshootCreatePath, std::string("POST ") + kPhotoshootCreatePath,
                                                 "GET /developer/v2alpha/jobs/job-1",
                                                 "GET /developer/v2alpha/jobs/job-2"}));
  // Without images the medias key is absent, not an empty array.
  EXPECT_EQ(bodies(kPhotoshootCreatePath).at(1), parse(R"({"params":{"prompt":"shot 2","aspect_ratio":"4:5","resolution":"2k"}})"));
  EXPECT_EQ(r.out, "https://cdn/r1-min.png\n");
  EXPECT_EQ(r.err, "FAILED job-2: job ended with status \"failed\"\nError: 1 job(s) failed\n");

  // Starts the numbering again, so this run also gets job-1 and job-2 and meets the same job
  // stubs.
  creations();
  auto j = run({"--count", "2", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // The failed job stays in job_ids, and the exit code is 0 although failed has an entry.
  EXPECT_EQ(j.out, R"({
  "failed": [
    "job-2: job ended with status \"failed\""
  ],
  "job_ids": [
    "job-1",
    "job-2"
  ],
  "urls": [
    "https://cdn/r1-min.png"
  ]
}
)");

  job("job-1", "completed", "");
  creations();
  // The enhancement stub still returns two prompts, so two jobs run despite --count 1. The check
  // therefore searches for the job-1 line instead of comparing the whole error text.
  auto noURL = run({"--count", "1"});
  EXPECT_EQ(noURL.code, 3);
  EXPECT_NE(noURL.err.find("FAILED job-1: job ended with status \"completed\" without a result URL\n"), std::string::npos)
      << noURL.err;

  // An empty prompt list is a success, and the three lists are printed as [] rather than null.
  f.transport->on("POST", kPhotoshootEnhancePath, Reply::Json(200, R"({"mode":"product_shot","prompts":[]})"));
  auto none = run({"--json"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "{\n  \"failed\": [],\n  \"job_ids\": [],\n  \"urls\": []\n}\n");
}

}  // namespace
}  // namespace velmora::cmd
