// generate create and cost in process: the model's record, uploads, the
// creation per media kind, the cost, waiting and the outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::RecordedRequest;
using testing::Reply;
using testing::requestTargets;

using testing::kWorkspace;
using testing::kJobID;
constexpr const char* kEarlierJob = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";

// An image model: a required prompt, an enumeration, an integer with a
// default that only the rule sees, and a list of input images.
constexpr const char* kImageSchema = R"({"type":"object","required":["prompt"],"properties":{
  "prompt":{"type":"string"},
  "aspect_ratio":{"type":"string","enum":["1:1","9:16"]},
  "num_images":{"type":"integer","default":2},
  "seed":{"type":"number"},
  "input_images":{"type":"array"}}})";
constexpr const char* kImageRules = R"([{"cel":"params.num_images <= 4","message":"At most 4 images."}])";

class GenerateCreateTest : public testing::WorkspaceCommandTest {
 protected:
  // The catalogue record of a job type.
  void model(const std::string& jobType, const std::string& type, const std::string& schema = kImageSchema,
             const std::string& rules = kImageRules, const std::string& recordJobType = "") {
    f.transport->on("GET", "/developer/v2alpha/job_types/" + jobType,
                    Reply::Json(200, R"({"job_type":")" + (recordJobType.empty() ? jobType : recordJobType) +
                                         R"(","display_name":"Model","type":")" + type +
                                         R"(","label":"model","json_schema":)" + schema + R"(,"rules":)" + rules +
                                         "}"));
  }
  void created(const std::string& path, const std::string& id = kJobID) {
    f.transport->on("POST", path, Reply::Json(200, R"({"id":")" + id + R"(","credits":4,"job_type":"x"})"));
  }
  // Upload slots numbered from 1, their PUTs and confirmations, and the job
  // lookups of the uploaded ids (404: not a job).
  void uploads() {
    f.scriptMediaUploads();
    f.transport->on("GET", "/developer/v2alpha/jobs/{id}", Reply::Json(404, R"({"detail":"Job not found"})"));
  }
  // A job that goes through the given statuses, one per poll; the last one
  // repeats. A completed job carries fields.
  void job(std::vector<std::string> statuses, const std::string& fields = R"("result_url":"https://cdn.velmora.test/r.png")") {
    std::vector<Reply> replies;
    for (const auto& s : statuses) {
      replies.push_back(Reply::Json(200, R"({"id":")" + std::string(kJobID) + R"(","status":")" + s +
                                             R"(","job_type":"nano","display_name":"Nano","params":{})" +
                                             (s == "completed" ? "," + fields : std::string()) + "}"));
    }
    f.transport->on("GET", std::string("/developer/v2alpha/jobs/") + kJobID, std::move(replies));
  }
  std::string file(const std::string& name, const std::string& data = "PNG") {
    std::string path = f.home / name;
    testsupport::WriteFile(path, data);
    return path;
  }
  std::string bodyOf(const std::string& method, const std::string& path) const {
    for (const auto& r : f.requests()) {
      if (r.method == method && r.path == path) return r.body;
    }
    return "(none)";
  }
};

// The id on its own line, or a one-element JSON list with --json wherever it
// is; the body holds exactly "params" with what was given (defaults and the
// rules' number types stay local), on the path of the model's own job type.
TEST_F(GenerateCreateTest, CreatePrintsTheIDAndSendsOnlyTheParams) {
  model("nano", "image");
  created("/developer/v2alpha/images/nano/generations");
  auto r = f.execute({"generate", "create", "nano", "--prompt", "a <red> fox", "--aspect-ratio", "9:16", "--seed", "7"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kJobID) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bodyOf("POST", "/developer/v2alpha/images/nano/generations"),
            R"({"params":{"aspect_ratio":"9:16","prompt":"a \u003cred\u003e fox","seed":7}})");
  EXPECT_EQ(f.unmet(), "");

  for (std::vector<std::string> args : {std::vector<std::string>{"--json", "generate", "create", "nano", "--prompt", "p"},
                                        {"gen", "create", "--json", "nano", "--prompt", "p"},
                                        {"generate", "create", "nano", "--prompt", "p", "--json"}}) {
    auto j = f.execute(args);
    ASSERT_EQ(j.code, 0) << j.err;
    EXPECT_EQ(j.out, "[\n  \"" + std::string(kJobID) + "\"\n]\n");
  }

  // "adforge" is looked up as bl_image; the record's older name is the job
  // type of the path.
  f.transport->on("GET", "/developer/v2alpha/job_types/bl_image",
                  Reply::Json(200, R"({"job_type":"","job_set_type":"bl_image_v1","type":"image","json_schema":null,
                                       "params":{"properties":{"prompt":{"type":"string"}}}})"));
  created("/developer/v2alpha/images/bl_image_v1/generations");
  auto a = f.execute({"generate", "create", "adforge", "--prompt", "p"});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(bodyOf("POST", "/developer/v2alpha/images/bl_image_v1/generations"), R"({"params":{"prompt":"p"}})");
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(GenerateCreateTest, TheModelTypePicksTheOperation) {
  const struct {
    std::string type, path;
  } cases[] = {
      {"video", "/developer/v2alpha/videos/m/generations"}, {"audio", "/developer/v2alpha/audios/m/generations"},
      {"data", "/developer/v2alpha/data/m/generations"},    {"3d", "/developer/v2alpha/3d/m/generations"},
      {"n3d", "/developer/v2alpha/3d/m/generations"},       {"model3d", "/developer/v2alpha/3d/m/generations"},
      {"model_3d", "/developer/v2alpha/3d/m/generations"},
  };
  for (const auto& c : cases) {
    f.transport->clear_journal();
    model("m", c.type);
    created(c.path);
    auto r = f.execute({"generate", "create", "m", "--prompt", "p"});
    EXPECT_EQ(r.code, 0) << c.type << r.err;
    EXPECT_EQ(bodyOf("POST", c.path), R"({"params":{"prompt":"p"}})") << c.type;
  }
  EXPECT_EQ(f.unmet(), "");

  // A text model: refused before any generation request.
  f.transport->clear_journal();
  model("t", "text");
  auto text = f.execute({"generate", "create", "t", "--prompt", "p"});
  EXPECT_EQ(text.code, 4);
  EXPECT_EQ(text.err, "Error: Model type \"text\" is not supported by generate create yet.\n");
  EXPECT_EQ(requestTargets(f), std::vector<std::string>{"GET /developer/v2alpha/job_types/t"});
}

TEST_F(GenerateCreateTest, Failures) {
  // No workspace: nothing is sent.
  f.selectWorkspace("");
  auto none = f.execute({"generate", "create", "nano", "--prompt", "p"});
  EXPECT_EQ(none.code, 4);
  EXPECT_EQ(none.err, "Error: No workspace selected.\nHint: Run: velmora workspace set <workspace_id>\n");
  EXPECT_EQ(f.requests().size(), 0u);
  f.selectWorkspace(kWorkspace);

  f.transport->on("GET", "/developer/v2alpha/job_types/gone", Reply::Json(404, R"({"detail":"not found"})"));
  auto gone = f.execute({"generate", "create", "gone", "--prompt", "p"});
  EXPECT_EQ(gone.code, 4);
  EXPECT_EQ(gone.err, "Error: No model with job_type \"gone\".\n");

  // Parameters refused by the schema, by the rules (which see the default
  // and whole numbers as integers), or as numbers with no JSON form.
  model("nano", "image");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--prompt", "p", "--aspect-ratio", "4:3"}, "aspect_ratio"},
      {{"--prompt", "p", "--num-images", "5.0"}, "At most 4 images."},
      {{"--prompt", "p", "--seed", "nan"}, "Error: Parameter \"seed\" must be a finite number.\n"},
      {{"--prompt", "p", "--seed", "-Inf"}, "Error: Parameter \"seed\" must be a finite number.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"generate", "create", "nano"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Hint: Run: velmora model get nano\n"), std::string::npos) << r.err;
  }
  auto fine = f.execute({"generate", "create", "nano", "--prompt", "p", "--num-images", "4.0", "--seed", "1e400"});
  EXPECT_EQ(fine.code, 4) << "1e400 stays text, which the schema refuses";

  // A reply without an id.
  created("/developer/v2alpha/images/nano/generations", "");
  f.transport->on("POST", "/developer/v2alpha/images/nano/generations", Reply::Json(200, R"({"credits":1})"));
  auto noID = f.execute({"generate", "create", "nano", "--prompt", "p"});
  EXPECT_EQ(noID.code, 3);
  EXPECT_EQ(noID.err, "Error: Velmora API did not return a job id.\n");
  for (const auto& t : requestTargets(f)) EXPECT_EQ(t.find("/generations"), t.rfind("/generations")) << t;
}

// Cost: the same pipeline (local media uploaded first), then the estimate.
TEST_F(GenerateCreateTest, CostUploadsFirstAndPrintsCredits) {
  model("nano", "image");
  uploads();
  f.transport->on("POST", "/developer/v2alpha/jobs/nano/cost", Reply::Json(200, R"({"credits":12})"));
  std::string png = file("first.png");
  auto r = f.execute({"generate", "cost", "nano", "--prompt", "p", "--image", png});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "12 credits\n");
  const std::string id = "00000000-0000-4000-8000-000000000101";
  EXPECT_EQ(requestTargets(f), (std::vector<std::string>{
      "GET /developer/v2alpha/job_types/nano",
      "POST /developer/v2alpha/media?type=image&extension=png",
      "PUT /put/" + id + "?sig=s",
      "POST /developer/v2alpha/media/" + id + "/confirm?type=image",
      "GET /developer/v2alpha/jobs/" + id,
      "POST /developer/v2alpha/jobs/nano/cost",
      }));
  EXPECT_EQ(bodyOf("POST", "/developer/v2alpha/jobs/nano/cost"),
            R"({"params":{"input_images":[{"id":")" + id + R"(","type":"media_input"}],"prompt":"p"}})");
  EXPECT_EQ(f.unmet(), "");

  auto j = f.execute({"generate", "cost", "nano", "--prompt", "p", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, "{\n  \"credits\": 12\n}\n");
  f.transport->on("POST", "/developer/v2alpha/jobs/nano/cost", Reply::Json(200, R"({"credits":12.5})"));
  auto plain = f.execute({"generate", "cost", "nano", "--prompt", "p"});
  EXPECT_EQ(plain.out, "12.5 credits\n");
  auto fraction = f.execute({"generate", "cost", "--json", "nano", "--prompt", "p"});
  EXPECT_EQ(fraction.out, "{\n  \"credits\": 12.5\n}\n");

  // A bad parameter with a local file: refused before any upload.
  f.transport->clear_journal();
  auto bad = f.execute({"generate", "cost", "nano", "--image", png});
  EXPECT_EQ(bad.code, 4);
  EXPECT_NE(bad.err.find("prompt"), std::string::npos) << bad.err;
  EXPECT_EQ(requestTargets(f), std::vector<std::string>{"GET /developer/v2alpha/job_types/nano"});
}

// Local paths are uploaded once per path text; UUIDs are looked up as jobs;
// the upload's kind comes from the file, the media type from the flag.
TEST_F(GenerateCreateTest, MediaUploadsAndJobReferences) {
  model("vid", "video",
        R"({"properties":{"prompt":{"type":"string"},"image_references":{"type":"array"},
            "video_references":{"type":"array"},"start_image":{"type":"object"}}})",
        "null");
  uploads();
  // The lookup names the id in canonical form; the body keeps it as typed.
  f.transport->on("GET", "/developer/v2alpha/jobs/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3",
                  Reply::Json(200, R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","status":"completed"})"));
  created("/developer/v2alpha/videos/vid/generations");
  std::string png = file("ref.png");
  auto r = f.execute({"generate", "create", "vid", "--prompt", "p", "--image", png, "--image", kEarlierJob,
                      "--video-references", png, "--image", "00000000-0000-4000-8000-0000000000ff"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string up = "00000000-0000-4000-8000-000000000101";
  EXPECT_EQ(bodyOf("POST", "/developer/v2alpha/videos/vid/generations"),
            R"({"params":{"image_references":[{"id":")" + up + R"(","type":"media_input"},{"id":")" + kEarlierJob +
                R"(","type":"image_job"},{"id":"00000000-0000-4000-8000-0000000000ff","type":"media_input"}],)"
                R"("prompt":"p","video_references":[{"id":")" + up + R"(","type":"video_input"}]}})");
  int slots = 0, lookups = 0;
  for (const auto& t : requestTargets(f)) {
    slots += t.starts_with("POST /developer/v2alpha/media?type=image&extension=png");
    lookups += t.starts_with("GET /developer/v2alpha/jobs/");
  }
  EXPECT_EQ(slots, 1);
  EXPECT_EQ(lookups, 3) << "one lookup per distinct id";

  // Neither a UUID nor a regular file: a missing path, a directory, a FIFO.
  std::string fifo = f.home / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {f.home / "missing.png", f.home.path(), fifo}) {
    f.transport->clear_journal();
    auto bad = f.execute({"generate", "create", "vid", "--prompt", "p", "--image", path});
    EXPECT_EQ(bad.code, 4);
    EXPECT_EQ(bad.err, "Error: Media \"" + path + "\" is neither a UUID nor an existing file path.\n");
    EXPECT_EQ(requestTargets(f), std::vector<std::string>{"GET /developer/v2alpha/job_types/vid"});
  }
  auto txt = f.execute({"generate", "create", "vid", "--prompt", "p", "--image", file("notes.txt")});
  EXPECT_EQ(txt.err, "Error: Cannot detect media type from extension \".txt\".\n");
}

class GenerateWaitTest : public GenerateCreateTest {
 protected:
  void SetUp() override {
    GenerateCreateTest::SetUp();
    model("nano", "image");
    created("/developer/v2alpha/images/nano/generations");
  }
  CommandFixture::Result wait(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"generate", "create", "nano", "--prompt", "p", "--wait", "--wait-interval", "1ms"};
    args.insert(args.end(), extra.begin(), extra.end());
    return f.execute(args);
  }
};

// On a terminal each poll rewrites the progress line, which is erased before
// the result URL is printed; elsewhere, or with --json, nothing but the result.
TEST_F(GenerateWaitTest, ProgressLineOnATerminalOnly) {
  job({"queued", "in_progress", "completed"});
  f.ctx.stderrKind.terminal = true;
  auto r = wait();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "https://cdn.velmora.test/r.png\n");
  const std::string id = kJobID;
  EXPECT_EQ(r.err, "\r" + id + " queued [0s]\r" + id + " in_progress [0s]\r" + id + " completed [0s]\r\033[K");

  job({"in_progress", "completed"});
  auto j = wait({"--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.err, "");
  EXPECT_TRUE(j.out.starts_with("[\n  {\n    \"created_at\": ")) << j.out;
  EXPECT_NE(j.out.find("\"status\": \"completed\""), std::string::npos) << j.out;

  f.ctx.stderrKind.terminal = false;
  job({"completed"});
  auto quiet = wait();
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "https://cdn.velmora.test/r.png\n");
}

TEST_F(GenerateWaitTest, CompletedResults) {
  const struct {
    std::string fields, out, err;
    int code;
  } cases[] = {
      {R"("result_url":"","min_result_url":"https://m/1","thumbnail_url":"https://t/1")", "https://m/1\n", "", 0},
      {R"("thumbnail_url":"https://t/\u001b[2J")", "https://t/\\x1b[2J\n", "", 0},
      {R"("result_json":{"text":"hello","n":1})", "{\n  \"n\": 1,\n  \"text\": \"hello\"\n}\n", "", 0},
      {R"("result_json":{})", "", "Error: Job ended with status \"completed\".\n", 3},
  };
  for (const auto& c : cases) {
    job({"completed"}, c.fields);
    auto r = wait();
    EXPECT_EQ(r.code, c.code) << c.fields;
    EXPECT_EQ(r.out, c.out) << c.fields;
    EXPECT_EQ(r.err, c.err) << c.fields;
  }
}

// A job that ends badly is still printed (or listed with --json), then the
// command fails with the first failure; a time-out names the last status.
TEST_F(GenerateWaitTest, FailuresAndTimeOut) {
  job({"in_progress", "failed"});
  auto failed = wait();
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, std::string(kJobID) + " ended with status \"failed\"\nError: job " + kJobID +
                            " ended with status \"failed\"\n");

  auto failedJSON = wait({"--json"});
  EXPECT_EQ(failedJSON.code, 3);
  EXPECT_NE(failedJSON.out.find("\"status\": \"failed\""), std::string::npos) << failedJSON.out;

  job({"in_progress"});
  f.ctx.stderrKind.terminal = true;
  auto waitAtMost = [&](const std::string& limit) {
    return f.execute({"generate", "create", "nano", "--prompt", "p", "--wait", "--wait-interval", "1h",
                      "--wait-timeout", limit});
  };
  auto late = waitAtMost("100ms");
  // A time-out without a last status: the first state reached the command
  // only after the limit, as it may on a starved machine. That is right too,
  // but not the case here, so the limit is made longer.
  for (int ms = 400; late.err.find("(last status") == std::string::npos && ms <= 6400; ms *= 4) {
    late = waitAtMost(std::to_string(ms) + "ms");
  }
  EXPECT_EQ(late.code, 3);
  EXPECT_EQ(late.out, "");
  EXPECT_EQ(late.err, "\r" + std::string(kJobID) + " in_progress [0s]\r\033[K" + "Error: timed out waiting for job " +
                          kJobID + " (last status \"in_progress\")\n");
}

}  // namespace
}  // namespace velmora::cmd
