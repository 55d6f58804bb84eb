// marketplace-cards create in process: asset types, images, the enhancement
// request, the main image first, and the results with their exit codes.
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
constexpr const char* kEnhancePath = "/developer/v2alpha/marketplace-cards/enhance";
constexpr const char* kCardsCreatePath = "/developer/v2alpha/images/nano_banana_2/generations";
constexpr const char* kUpload = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";

// The helpers script the service's replies on the fixture's transport; a test then calls run and
// checks the journal of requests. Scripted replies survive clear_journal, and scripting a path
// again supersedes the earlier reply. MainJobFailures relies on both when it reuses an enhancement
// reply and turns job-1 from failed to completed.
class MarketplaceCardsTest : public testing::WorkspaceCommandTest {
 protected:
  // The values go into the JSON unescaped, so they must hold no quotes or backslashes. The text
  // derives from the asset ("lifestyle" gives "lifestyle prompt"), which lets a test tell whose
  // job was created.
  static std::string prompt(const std::string& asset, const std::string& source, const std::string& resolution = "2k") {
    return R"({"asset_type":")" + asset + R"(","prompt":")" + asset + R"( prompt","aspect_ratio":"1:1","resolution":")" +
           resolution + R"(","model":"nano_banana_2","reference_source":")" + source + R"(","extra":1})";
  }
  void enhance(const std::vector<std::string>& prompts) {
    std::string list;
    // The comma goes before every prompt but the first, so an empty list gives {"prompts":[]}.
    for (const auto& p : prompts) list += (list.empty() ? "" : ",") + p;
    f.transport->on("POST", kEnhancePath, Reply::Json(200, R"({"prompts":[)" + list + "]}"));
  }
  // Creations answer job-1, job-2, ... in turn.
  void creations() {
    // The stored handler outlives this call, so it shares ownership of the counter. Calling
    // creations again starts a new count at job-1.
    auto n = std::make_shared<int>(0);
    f.transport->on("POST", kCardsCreatePath, [n](const RecordedRequest&) {
      return Reply::Json(200, R"({"id":"job-)" + std::to_string(++*n) + R"(","job_type":"nano_banana_2","credits":1})");
    });
  }
  // Successive polls get the statuses in order and the last one repeats: {"queued", "completed"}
  // answers three polls with queued, completed, completed. A lone "queued" therefore never
  // finishes. The reply has a result_url whatever the status.
  void job(const std::string& id, std::vector<std::string> statuses) {
    std::vector<Reply> replies;
    for (const auto& s : statuses) {
      replies.push_back(Reply::Json(200, R"({"id":")" + id + R"(","status":")" + s +
                                             R"(","result_url":"https://cdn.velmora.test/)" + id + R"(.png"})"));
    }
    f.transport->on("GET", "/developer/v2alpha/jobs/" + id, std::move(replies));
  }
  std::vector<std::string> targets() const { return testing::requestPaths(f); }
  std::vector<json::Value> bodies(const std::string& path) const { return testing::requestBodies(f, path); }
  static json::Value parse(const std::string& text) { return testing::parseJSON(text); }
  CommandFixture::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), {"marketplace-cards", "create", "--prompt", "lemonade can"});
    return f.execute(args);
  }
};

// Asset types come from the scope or the --asset values; every refusal comes
// before the configuration is read.
TEST_F(MarketplaceCardsTest, AssetTypes) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // asset_types sent, or the error
  };
  // Values are split at commas and trimmed, and the given order is kept: lifestyle stays ahead of
  // main_image. An empty --scope counts as main, whereas a blank --asset is refused. --scope main
  // clashes with --asset even though main is the default.
  std::vector<Case> cases{
      {{}, R"(["main_image"])"},
      {{"--scope", ""}, R"(["main_image"])"},
      {{"--scope", "product-images"},
       R"(["main_image","infographic","multi_angle","lifestyle","detail_shot","whats_in_box"])"},
      {{"--asset", "infographic, lifestyle"}, R"(["infographic","lifestyle"])"},
      {{"--asset", "lifestyle", "--asset", " main_image "}, R"(["lifestyle","main_image"])"},
      {{"--scope", "main", "--asset", "infographic"}, "Use either --scope or --asset, not both."},
      {{"--asset", "infographic,infographic"}, "Duplicate asset \"infographic\"."},
      {{"--asset", "  "}, "At least one --asset value is required."},
      {{"--asset", "poster"},
       "Unknown asset \"poster\". Valid: aplus_efficacy, aplus_endorsement, aplus_features, aplus_hero_banner, "
       "aplus_how_to_use, aplus_ingredients, aplus_pain_points, detail_shot, infographic, lifestyle, main_image, "
       "multi_angle, whats_in_box"},
      {{"--scope", "all"}, "Unknown scope \"all\". Valid: aplus, full-set, main, product-images"},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    // An expected list starts with a bracket and an error text does not, so want alone tells the
    // two kinds of case apart.
    bool refused = !c.want.starts_with("[");
    // A refusal must not even read the configuration.
    testsupport::WriteFile(f.configPath(), refused ? "{broken" : std::string(R"({"workspace_id":")") + kWorkspace + "\"}");
    // With no prompts in the reply, an accepted case has no jobs to create or await.
    enhance({});
    auto r = run(c.args);
    if (refused) {
      EXPECT_EQ(r.code, 4);
      EXPECT_EQ(r.error ? r.error->text() : "", c.want);
      EXPECT_TRUE(f.requests().empty());
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    auto sent = bodies(kEnhancePath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(*sent[0].find("asset_types"), parse(c.want));
  }
}

// The request carries the context flags only when given and an empty list
// of image URLs without images; --enhance-only prints the decoded reply.
TEST_F(MarketplaceCardsTest, EnhanceRequestAndEnhanceOnly) {
  enhance({prompt("main_image", "product_upload", "")});
  auto r = run({"--enhance-only", "--category", "drinks", "--product_url", "https://shop/x", "--visual_style", ""});
  ASSERT_EQ(r.code, 0) << r.err;
  // The body is compared as text, so the field order counts too. The empty --visual_style leaves
  // no field behind, just like a flag that was not given.
  EXPECT_EQ(f.requests().at(0).body,
            R"({"asset_types":["main_image"],"user_prompt":"lemonade can","image_urls":[],"product_url":"https://shop/x","category":"drinks"})");
  // The reply's extra field is gone, while the empty resolution is still printed; it is left out
  // later, in the job parameters.
  EXPECT_EQ(r.out, R"({
  "prompts": [
    {
      "asset_type": "main_image",
      "prompt": "main_image prompt",
      "aspect_ratio": "1:1",
      "resolution": "",
      "model": "nano_banana_2",
      "reference_source": "product_upload"
    }
  ]
}
)");
  EXPECT_EQ(f.unmet(), "");
}

// Upload ids are looked up among the uploads, paths are checked, detected
// and uploaded; product images are referenced by upload id.
TEST_F(MarketplaceCardsTest, ImagesAreResolvedAndReferenced) {
  std::string mp4 = f.home / "clip.mp4";
  testsupport::WriteFile(mp4, "x");
  auto video = run({"--image", mp4});
  EXPECT_EQ(video.code, 4);
  EXPECT_EQ(video.error->text(), "marketplace-cards only accepts image inputs; got video for " + mp4);
  auto missing = run({"--image", "nope.png"});
  EXPECT_EQ(missing.code, 4);
  EXPECT_EQ(missing.error->text(), "--image \"nope.png\" is neither an upload UUID nor an existing file path.");
  EXPECT_TRUE(f.requests().empty());

  std::string png = f.home / "can.png";
  testsupport::WriteFile(png, "png");
  // The listing serves the lookup of kUpload. The three replies after it serve can.png: register
  // the upload, PUT the bytes to the returned upload_url, then confirm.
  f.transport->on("GET", "/developer/v2alpha/media",
                  Reply::Json(200, std::string(R"({"items":[{"id":")") + kUpload +
                                       R"(","type":"image","url":"https://cdn/old.png"}],"cursor":null})"));
  f.transport->on("POST", "/developer/v2alpha/media",
                  Reply::Json(200, R"({"id":"new-1","type":"image","url":"https://cdn/new.png",
                                       "upload_url":"https://storage.velmora.test/put/1","content_type":"image/png"})"));
  f.transport->on("PUT", "/put/1", Reply::Text(200, ""));
  f.transport->on("POST", "/developer/v2alpha/media/new-1/confirm", Reply::Json(200, R"({"status":"uploaded"})"));
  enhance({prompt("main_image", "product_upload")});
  creations();
  job("job-1", {"completed"});
  // One comma-separated value mixes an upload id and a local path. Their order carries through to
  // image_urls and to input_images.
  auto r = run({"--image", std::string(kUpload) + "," + png});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "https://cdn.velmora.test/job-1.png\n");
  EXPECT_EQ(*bodies(kEnhancePath).at(0).find("image_urls"), parse(R"(["https://cdn/old.png","https://cdn/new.png"])"));
  EXPECT_EQ(bodies(kCardsCreatePath).at(0),
            parse(std::string(R"({"params":{"prompt":"main_image prompt","aspect_ratio":"1:1","resolution":"2k",
                  "input_images":[{"id":")") + kUpload + R"(","type":"media_input"},{"id":"new-1","type":"media_input"}]}})"));
  EXPECT_EQ(f.unmet(), "");

  // An upload id in capitals is an id, but no upload matches it.
  std::string upper = kUpload;
  // The cast to unsigned char matters because std::toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto notFound = run({"--image", upper});
  EXPECT_EQ(notFound.code, 4);
  // This is not the "neither an upload UUID" refusal seen above, so the id was accepted as such
  // and failed in the lookup, where case counts.
  EXPECT_NE(notFound.error->text().find("was not found in recent uploads"), std::string::npos);
}

// The main image is created and awaited before the assets built on it; no
// images means no input_images for product_upload prompts and an empty
// resolution is left out.
TEST_F(MarketplaceCardsTest, MainImageFirstAndAwaited) {
  // The reply lists infographic ahead of main_image, so submitting in reply order would leave it
  // no job to refer to. The main image becomes job-1, infographic job-2 and lifestyle job-3.
  enhance({prompt("infographic", "main_job"), prompt("main_image", "product_upload"),
           prompt("lifestyle", "product_upload", "")});
  creations();
  job("job-1", {"queued", "completed"});
  job("job-2", {"completed"});
  job("job-3", {"completed"});
  auto r = run({"--scope", "product-images"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Before the second creation job-1 is polled twice, queued then completed. The final wait goes
  // over all three jobs again, job-1 included, which makes nine requests.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           std::string("POST ") + kEnhancePath, std::string("POST ") + kCardsCreatePath,
                           "GET /developer/v2alpha/jobs/job-1", "GET /developer/v2alpha/jobs/job-1",
                           std::string("POST ") + kCardsCreatePath, std::string("POST ") + kCardsCreatePath,
                           "GET /developer/v2alpha/jobs/job-1", "GET /developer/v2alpha/jobs/job-2",
                           "GET /developer/v2alpha/jobs/job-3"}));
  auto created = bodies(kCardsCreatePath);
  ASSERT_EQ(created.size(), 3u);
  EXPECT_EQ(created[0], parse(R"({"params":{"prompt":"main_image prompt","aspect_ratio":"1:1","resolution":"2k"}})"));
  EXPECT_EQ(created[1], parse(R"({"params":{"prompt":"infographic prompt","aspect_ratio":"1:1","resolution":"2k",
                                  "input_images":[{"id":"job-1","type":"nano_banana_2_job"}]}})"));
  EXPECT_EQ(created[2], parse(R"({"params":{"prompt":"lifestyle prompt","aspect_ratio":"1:1"}})"));
  EXPECT_EQ(r.out,
            "https://cdn.velmora.test/job-1.png\nhttps://cdn.velmora.test/job-2.png\nhttps://cdn.velmora.test/job-3.png\n");
  EXPECT_EQ(f.unmet(), "");
}

// The steps share one transport, so their order matters: a reply stays in force until a later step
// replaces it. Exit code 3 stands here for a failed job or an unknown source, 4 for a main image
// that is lacking.
TEST_F(MarketplaceCardsTest, MainJobFailures) {
  // A failed main image: nothing else is submitted.
  enhance({prompt("main_image", "product_upload"), prompt("infographic", "main_job")});
  creations();
  job("job-1", {"failed"});
  // The default scope asks for main_image alone, yet the reply adds an infographic. A single
  // creation thus shows that the second prompt was held back by the failure, not that it was
  // absent.
  auto failed = run({});
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.error->text(), "job-1 ended with status \"failed\"");
  EXPECT_EQ(bodies(kCardsCreatePath).size(), 1u);
  EXPECT_EQ(failed.out, "");

  // Secondaries on the main image need one.
  f.transport->clear_journal();
  enhance({prompt("infographic", "main_job")});
  auto none = run({"--asset", "infographic"});
  EXPECT_EQ(none.code, 4);
  EXPECT_EQ(none.error->text(),
            "Secondary and A+ assets need a main image. Include main_image or pass --main-job <completed_job_id>.");
  EXPECT_TRUE(bodies(kCardsCreatePath).empty());

  // A given main job is used at once, without waiting for it.
  f.transport->clear_journal();
  // A new counter makes this creation job-1 again, now scripted as completed. The enhancement
  // reply of the previous step still applies.
  creations();
  job("job-1", {"completed"});
  auto given = run({"--asset", "infographic", "--main-job", "m-given"});
  ASSERT_EQ(given.code, 0) << given.err;
  EXPECT_EQ(bodies(kCardsCreatePath).at(0),
            parse(R"({"params":{"prompt":"infographic prompt","aspect_ratio":"1:1","resolution":"2k",
                      "input_images":[{"id":"m-given","type":"nano_banana_2_job"}]}})"));
  // These are the enhancement, the creation and one poll of job-1; a fourth request would mean
  // that m-given was polled too.
  EXPECT_EQ(targets().size(), 3u);

  // The main prompt itself never has a main job to refer to.
  f.transport->clear_journal();
  enhance({prompt("main_image", "main_job")});
  // An id from --main-job serves the secondary prompts and does not satisfy a main_image prompt
  // that asks for main_job.
  auto self = run({"--main-job", "m-given"});
  EXPECT_EQ(self.code, 4);
  EXPECT_EQ(self.error->text(), "main_job reference requested but no main job id is available.");

  // An unknown source fails after the earlier prompts were submitted.
  f.transport->clear_journal();
  creations();
  enhance({prompt("main_image", "product_upload"), prompt("lifestyle", "moodboard")});
  // Since job-1 is still scripted as completed, the run gets past the main image and stops at the
  // moodboard prompt, with one job already created.
  auto unknown = run({});
  EXPECT_EQ(unknown.code, 3);
  EXPECT_EQ(unknown.error->text(), "Unknown reference_source \"moodboard\".");
  EXPECT_EQ(bodies(kCardsCreatePath).size(), 1u);
}

// Every job is awaited; the failures go to standard error (or into the JSON
// list) and the first one is the command's error, with --json too.
TEST_F(MarketplaceCardsTest, ResultsAndTheFirstFailure) {
  enhance({prompt("main_image", "product_upload"), prompt("lifestyle", "product_upload")});
  creations();
  job("job-1", {"completed"});
  job("job-2", {"queued"});
  auto j = run({"--json", "--timeout", "6s"});
  EXPECT_EQ(j.code, 3);
  EXPECT_EQ(j.error->text(), "timeout after 6s; last status \"queued\"");
  // A timeout is listed as failed, and the last polled status survives only in the error text. The
  // failed entry has no url although the poll replies carried one.
  EXPECT_EQ(j.out, R"([
  {
    "asset_type": "main_image",
    "id": "job-1",
    "status": "completed",
    "url": "https://cdn.velmora.test/job-1.png"
  },
  {
    "asset_type": "lifestyle",
    "id": "job-2",
    "status": "failed",
    "error": "timeout after 6s; last status \"queued\""
  }
]
)");

  f.transport->clear_journal();
  creations();
  // The nsfw status ends the wait as a failure. The enhancement reply and the completed job-1
  // carry over from the run above.
  job("job-2", {"nsfw"});
  auto plain = run({"--interval", "1s"});
  EXPECT_EQ(plain.code, 3);
  EXPECT_EQ(plain.out, "https://cdn.velmora.test/job-1.png\n");
  // The failure shows twice, first with its asset type and job id, then as the command's error.
  // Standard output holds just the URL of the finished job.
  EXPECT_EQ(plain.err, "lifestyle job-2: job-2 ended with status \"nsfw\"\nError: job-2 ended with status \"nsfw\"\n");

  // No prompts: nothing submitted, an empty list.
  f.transport->clear_journal();
  f.transport->on("POST", kEnhancePath, Reply::Json(200, R"({"prompts":null})"));
  auto empty = run({"--json"});
  ASSERT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
}

// Because run always adds --prompt, both calls use f.execute, and they cover the two aliases as
// well. An empty --prompt counts as set: the second call passes the flag check and stops at the
// workspace, with code 4 instead of 1.
TEST_F(MarketplaceCardsTest, PromptIsRequiredAndAWorkspaceToo) {
  auto r = f.execute({"cards", "create"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.error->text(), "required flag(s) \"prompt\" not set");
  f.selectWorkspace("");
  auto ws = f.execute({"marketplace-card", "create", "--prompt", ""});
  EXPECT_EQ(ws.code, 4);
  EXPECT_EQ(ws.error->text(), "No workspace selected.");
  EXPECT_TRUE(f.requests().empty());
}

}  // namespace
}  // namespace velmora::cmd
