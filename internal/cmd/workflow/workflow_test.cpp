// The workflow commands and `generate workflow` / `generate cost workflow`
// in process.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/workflow/workflow.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kWorkspace;
constexpr const char* kJobTypesList = "/developer/v2alpha/job_types";
using testing::kJobID;
// Has the form of a UUID, so --sketch takes it as an id and not as a local path.
constexpr const char* kSketchID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";

// draw_to_video with a cost schema and a rule, reframe with cost parameters
// and a rule a cost estimate must not apply, a workflow without a cost
// schema, one whose cost needs nothing, a text chain this client does not
// run, and an audio workflow.
const std::string kChains = R"j({"items":[
  {"job_type":"draw_to_video","display_name":"Draw to Video","type":"video","label":"chain",
   "json_schema":{"required":["prompt"],"properties":{"prompt":{"type":"string"},
     "image_references":{"type":"array"},"strength":{"type":"number","default":0.5}}},
   "cost_schema":{"properties":{"duration":{"type":"number"}}},
   "rules":[{"cel":"size(params.image_references) <= 1","message":"One sketch at most."}]},
  {"job_set_type":"reframe","display_name":"Reframe","type":"video","label":"chain",
   "json_schema":{"properties":{"video":{"type":"object"},"aspect_ratio":{"enum":["9:16","1:1"]}}},
   "cost_schema":{"required":["duration"],"properties":{"duration":{"type":"number"},
     "resolution":{"type":"string","default":"720p"}}},
   "rules":[{"cel":"has(params.video)","message":"A video is required."}]},
  {"job_type":"upscale","display_name":"Upscale","type":"image","label":"chain",
   "json_schema":{"properties":{"input_image":{"type":"object"}}},"cost_schema":null},
  {"job_type":"free","display_name":"Free","type":"audio","label":"chain",
   "json_schema":{"properties":{}},"cost_schema":{}},
  {"job_type":"summary","display_name":"Summary","type":"text","label":"chain","json_schema":{}},
  {"job_type":"dub","display_name":"Dub","type":"audio","label":"chain","json_schema":{}}
]})j";

// f is built anew for each test, so scripted replies, recorded requests and the workspace
// selection do not carry over; within a test they add up over the execute calls.
class WorkflowTest : public ::testing::Test {
 protected:
  // One registration answers repeated requests, so a test can run several commands after a single
  // call.
  void catalogue() { f.transport->on("GET", kJobTypesList, Reply::Json(200, kChains)); }
  CommandFixture f;
};

// No workspace is needed to browse; the text chain is dropped; audio sorts
// before video, and names sort within a type.
TEST_F(WorkflowTest, ListDropsOtherTypesAndSorts) {
  catalogue();
  auto r = f.execute({"workflow", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The reply starts with draw_to_video, so the order shown comes from the client's sort and not
  // from the service.
  EXPECT_EQ(r.out,
            "WORKFLOW       NAME           TYPE\n"
            "dub            Dub            audio\n"
            "free           Free           audio\n"
            "upscale        Upscale        image\n"
            "draw_to_video  Draw to Video  video\n"
            "reframe        Reframe        video\n");
  ASSERT_EQ(f.requests().size(), 1u);
  EXPECT_EQ(f.requests()[0].target, std::string(kJobTypesList) + "?label=chain&limit=200");

  auto j = f.execute({"workflow", "list", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // The start of the array shows the order: Dub is sorted first here too, though it comes last in
  // the reply.
  EXPECT_TRUE(j.out.starts_with(R"([
  {
    "display_name": "Dub",
    "job_type": "dub",
    "type": "audio"
  },
)")) << j.out;

  // `list` has no argument rule: extra words are ignored.
  auto extra = f.execute({"workflow", "list", "extra", "words"});
  EXPECT_EQ(extra.code, 0) << extra.err;
  EXPECT_EQ(extra.out, r.out);
}

// A name the reply leaves out is written as an empty text.
TEST_F(WorkflowTest, ListJSONWritesAMissingNameEmpty) {
  // The record carries no label either and is still listed, since the client sends the label but
  // does not test it in the reply.
  f.transport->on("GET", kJobTypesList, Reply::Json(200, R"({"items":[{"job_type":"w1","type":"image"}]})"));
  auto r = f.execute({"workflow", "list", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"([
  {
    "display_name": "",
    "job_type": "w1",
    "type": "image"
  }
]
)");
}

// One workflow for each cost state: draw_to_video has cost parameters, upscale a null schema, and
// free an empty one.
TEST_F(WorkflowTest, GetRendersParamsConstraintsAndCostSection) {
  catalogue();
  // An alias, so the run also covers the mapping to draw_to_video.
  auto r = f.execute({"workflow", "get", "draw-to-edit"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The CLI column appears when a parameter has a usage hint; the cost table gets none, because
  // attachParamUsage sees the main parameters only.
  EXPECT_EQ(r.out,
            "Draw to Video (draw_to_video, video)\n\n"
            "PARAM             TYPE    DEFAULT  REQUIRED  CLI\n"
            "image_references  array   \xe2\x80\x94                  use repeated --image-references (or --image)\n"
            "prompt            string  \xe2\x80\x94        yes       \n"
            "strength          number  0.5                \n"
            "\nCONSTRAINTS\n- One sketch at most.\n"
            "\nCost params:\n"
            "PARAM     TYPE    DEFAULT  REQUIRED\n"
            "duration  number  \xe2\x80\x94        \n");

  auto none = f.execute({"workflow", "get", "upscale"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_TRUE(none.out.ends_with("\nCost estimation is not available for this workflow.\n")) << none.out;
  // Its {} is a cost schema that declares nothing, which hasCost accepts; that gives another
  // sentence than upscale's null.
  auto free = f.execute({"workflow", "get", "free"});
  ASSERT_EQ(free.code, 0) << free.err;
  EXPECT_EQ(free.out, "Free (free, audio)\n\nPARAM  TYPE  DEFAULT  REQUIRED\n\nCost estimation requires no parameters.\n");

  auto j = f.execute({"workflow", "get", "upscale", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // Compared in full, so it also fixes the key order. rules is null because the record has none,
  // and no usage hints appear in JSON.
  EXPECT_EQ(j.out, R"({
  "cost_params": null,
  "display_name": "Upscale",
  "job_type": "upscale",
  "params": [
    {
      "name": "input_image",
      "type": "object",
      "default": null,
      "required": false
    }
  ],
  "rules": null,
  "type": "image"
}
)");
  // This record names itself by job_set_type, so the lookup also covers that spelling of the job
  // type.
  auto reframe = f.execute({"workflow", "get", "reframe", "--json"});
  EXPECT_NE(reframe.out.find(R"("cost_params": [
    {
      "name": "duration",)"),
            std::string::npos)
      << reframe.out;
}

// The Brandloom v2 workflows point their preset parameters at the preset
// listing; `get` without a name prints its help and loads nothing.
TEST_F(WorkflowTest, GetBrandloomPresetHintsAndHelp) {
  // seed is there to show a parameter without a hint: its CLI cell stays blank while the column is
  // kept for the other two.
  f.transport->on("GET", kJobTypesList, Reply::Json(200, R"({"items":[
    {"job_type":"brandloom_v2_video","display_name":"Brandloom Video","type":"video","label":"chain",
     "json_schema":{"properties":{"mode_id":{"type":"string"},"preset_id":{"type":"string"},
       "seed":{"type":"integer"}}},"cost_schema":{}}]})"));
  auto r = f.execute({"workflow", "get", "brandloom_v2_video"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Brandloom Video (brandloom_v2_video, video)\n\n"
            "PARAM      TYPE     DEFAULT  REQUIRED  CLI\n"
            "mode_id    string   \xe2\x80\x94                  use the matching type from: velmora preset list brandloom-v2 --json\n"
            "preset_id  string   \xe2\x80\x94                  use the matching type from: velmora preset list brandloom-v2 --json\n"
            "seed       integer  \xe2\x80\x94                  \n"
            "\nCost estimation requires no parameters.\n");

  auto help = f.execute({"workflow", "get"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_NE(help.out.find("velmora workflow get reframe --json"), std::string::npos) << help.out;
  EXPECT_EQ(f.requests().size(), 1u);
}

// The exit code tells the error kinds apart: 4 for user input, 3 for a reply of the service that
// cannot be used, 1 for the argument count.
TEST_F(WorkflowTest, UnknownNamesAndCommands) {
  catalogue();
  // Draw-To-Edit shows that aliases are case-sensitive, and summary that a chain of a type this
  // client does not run counts as unknown, although the service returns it.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"workflow", "get", "Draw-To-Edit"}, 4,
       "Error: Unknown workflow \"Draw-To-Edit\".\nHint: Run: velmora workflow list\n"},
      {{"workflow", "get", "summary"}, 4, "Error: Unknown workflow \"summary\".\nHint: Run: velmora workflow list\n"},
      {{"workflow", "foo"}, 4, "Error: Unknown workflow command \"foo\". Available: list, get.\n"},
      {{"workflow", "get", "a", "b"}, 1, "Error: accepts at most 1 arg(s), received 2\n"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  auto help = f.execute({"workflow"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("List Velmora workflows and inspect")) << help.out;

  // A second fixture, because the catalogue address of f already answers with kChains.
  CommandFixture g;
  g.transport->on("GET", kJobTypesList, Reply::Json(200, R"({"items":[{"display_name":"X","type":"video"}]})"));
  auto missing = g.execute({"workflow", "list"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.err, "Error: Workflow response is missing job_type.\n");
}

// The sketch of draw_to_video becomes an image reference (here an uploaded
// id, which the job lookup does not know); the creation goes to the media
// type's operation and prints the job id.
TEST_F(WorkflowTest, GenerateWorkflowCreatesWithTheSketch) {
  catalogue();
  f.selectWorkspace(kWorkspace);
  // The id is first looked up as a job; the 404 makes it an uploaded media input instead, which
  // the type in the expected body shows.
  f.transport->on("GET", std::string("/developer/v2alpha/jobs/") + kSketchID, Reply::Json(404, R"({"detail":"no"})"));
  // The path is made from the media type and the job type: video gives videos/draw_to_video, and
  // upscale below gives images/upscale.
  f.transport->on("POST", "/developer/v2alpha/videos/draw_to_video/generations",
                  Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","credits":3,"job_type":"draw_to_video"})"));
  auto r = f.execute({"generate", "workflow", "draw-to-video", "--sketch", kSketchID, "--prompt", "red jacket"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kJobID) + "\n");
  std::string body;
  for (const auto& req : f.requests()) {
    if (req.method == "POST") body = req.body;
  }
  // image_references holds the sketch and no sketch key is left, since runWorkflowCreate erases it
  // after adding the reference.
  EXPECT_EQ(body, std::string(R"({"params":{"image_references":[{"id":")") + kSketchID +
                      R"(","type":"media_input"}],"prompt":"red jacket"}})");
  EXPECT_EQ(f.unmet(), "");

  // A creation answered without an id is no success.
  f.transport->on("POST", "/developer/v2alpha/images/upscale/generations", Reply::Json(200, R"({"credits":1})"));
  // upscale declares no prompt, so the run gets past ensurePromptParam without one and reaches the
  // reply that has no id.
  auto noID = f.execute({"generate", "workflow", "upscale"});
  EXPECT_EQ(noID.code, 3);
  EXPECT_EQ(noID.err, "Error: Velmora API did not return a job id.\n");
  EXPECT_EQ(noID.out, "");
}

TEST_F(WorkflowTest, GenerateWorkflowRefusals) {
  catalogue();
  // A workspace is selected so that none of the refusals can come from a missing one.
  f.selectWorkspace(kWorkspace);
  // The sketch 7 fails as a value that is not a string, the blank one after trimming. The two cost
  // cases take separate paths to the same message: runWorkflowCost, and printWorkflowHelp for
  // --help.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"generate", "workflow", "draw_to_video", "--sketch", "  ", "--prompt", "p"}, 4,
       "Error: --sketch must be a local image path or UUID.\n"},
      {{"generate", "workflow", "draw_to_video", "--sketch", "7", "--prompt", "p"}, 4,
       "Error: --sketch must be a local image path or UUID.\n"},
      {{"generate", "workflow", "nope", "--prompt", "p"}, 4,
       "Error: Unknown workflow \"nope\".\nHint: Run: velmora workflow list\n"},
      {{"generate", "workflow", "a", "b"}, 4, "Error: Too many positional args. Use: <workflow_name> [--param value]...\n"},
      {{"generate", "cost", "workflow", "upscale"}, 4,
       "Error: Cost estimation is not available for workflow \"upscale\".\n"},
      {{"generate", "cost", "workflow", "upscale", "--help"}, 4,
       "Error: Cost estimation is not available for workflow \"upscale\".\n"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[2];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Nothing was created or estimated: the refusals come at the latest after the catalogue has been
  // read.
  for (const auto& req : f.requests()) EXPECT_EQ(req.method, "GET") << req.target;

  // Creating needs a workspace, browsing does not.
  f.selectWorkspace("");
  // The workflow is known and the catalogue loads, so the workspace check at the start of
  // runCatalogWorkflow is what stops it.
  auto none = f.execute({"generate", "workflow", "reframe", "--aspect-ratio", "1:1"});
  EXPECT_EQ(none.code, 4);
  EXPECT_TRUE(none.err.starts_with("Error: No workspace selected.\n")) << none.err;
}

// A cost estimate uses the cost schema without the rules and never reads a
// prompt from standard input.
TEST_F(WorkflowTest, GenerateCostWorkflow) {
  catalogue();
  f.selectWorkspace(kWorkspace);
  // An estimate names the job type in its path, not the media type.
  f.transport->on("POST", "/developer/v2alpha/jobs/reframe/cost", Reply::Json(200, R"({"credits":12.5})"));
  // reframe's rule wants a video and none is given, so success shows that the rule was left out.
  // The piped text must not turn up in the body.
  auto r = f.execute({"generate", "cost", "workflow", "reframe", "--duration", "7.1"}, "piped prompt");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "12.5 credits\n");
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The default of resolution, 720p, is not sent; only what was typed is.
  EXPECT_EQ(reqs[1].body, R"({"params":{"duration":7.1}})");

  // The schema for creating a reframe does declare aspect_ratio, so the refusal shows which schema
  // is in use.
  auto bad = f.execute({"generate", "cost", "workflow", "reframe", "--aspect-ratio", "1:1"});
  EXPECT_EQ(bad.code, 4) << "the cost schema does not declare aspect_ratio";
}

// Help forms: a workflow name renders the workflow (no workspace needed);
// without a name the fixed text of workflow costs or the command's help.
TEST_F(WorkflowTest, GenerateWorkflowHelpForms) {
  catalogue();
  auto named = f.execute({"generate", "workflow", "reframe", "--help"});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_TRUE(named.out.starts_with("Reframe (reframe, video)\n\n")) << named.out;
  auto costNamed = f.execute({"generate", "cost", "workflow", "-h", "reframe"});
  ASSERT_EQ(costNamed.code, 0) << costNamed.err;
  // The same page, as both end in renderWorkflow; the cost form only adds the check for a cost
  // schema.
  EXPECT_EQ(costNamed.out, named.out);
  // One catalogue request for each of the two commands.
  EXPECT_EQ(f.requests().size(), 2u);

  // From here on a command that had to read the configuration would fail, so success shows that
  // help without a name does not depend on it.
  testsupport::WriteFile(f.configPath(), "{broken");
  const std::string fixed =
      "Estimate workflow generation cost.\n\nUsage:\n"
      "  velmora generate cost workflow <workflow_name> [--param value]...\n\n"
      "Inspect accepted cost parameters with: velmora workflow get <workflow_name>\n\n"
      "Examples:\n"
      "  velmora generate cost workflow draw_to_video --duration 8.2 --resolution 720p\n"
      "  velmora generate cost workflow reframe --duration 7.1 --resolution 1080p\n";
  // A parameter without a workflow name, as in the last case, still counts as a call without a
  // name.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"generate", "cost", "workflow"},
                                              {"generate", "cost", "workflow", "--help"},
                                              {"generate", "cost", "workflow", "--duration", "3"}}) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, fixed);
  }
  auto bare = f.execute({"generate", "workflow", "--prompt", "x"});
  EXPECT_EQ(bare.code, 0) << bare.err;
  EXPECT_TRUE(bare.out.starts_with("Create a workflow generation. Pass params as --name value.")) << bare.out;
  EXPECT_EQ(f.requests().size(), 2u) << "help without a name loads nothing";
}

}  // namespace
}  // namespace velmora::cmd
