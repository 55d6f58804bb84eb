// The catalogue and job commands of the real binary against the fake
// service: one smoke test per family (model, workflow, preset, the job
// commands of generate), plus what only a real process shows: exit codes and
// the bytes a wait writes on a real terminal. The behaviour is tested in
// process beside the commands.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

// Routes are registered by path alone. The query string stays on the recorded request, so one
// handler can serve every page of the list, and the single-model routes are this path plus "/" and
// a job type.
constexpr const char* kJobTypes = "/developer/v2alpha/job_types";

// googletest builds a new fixture for each test, so the home directory, the fake's routes and
// journal, and the environment start fresh. Within one test they persist: a route set or a
// variable changed between two runs holds for the later runs.
class CatalogueE2E : public ::testing::Test {
 protected:
  // The members are already constructed here, so the fake has a URL to hand to the signed-in
  // environment. TZ is pinned because the list of jobs prints local time: 2026-03-01T12:30:00Z
  // appears as 12:30 only under UTC.
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
    env["TZ"] = "UTC";
  }
  // Each call starts a new process with env as it stands at that moment. With ttyStderr set, tests
  // read what was drawn from the result's tty field; otherwise error text is read from err.
  RunResult run(std::vector<std::string> args, bool ttyStderr = false) {
    return RunVelmora(env, std::move(args), ttyStderr);
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

TEST_F(CatalogueE2E, ModelListFollowsPagesAndGetShowsParams) {
  // The first request carries no cursor and gets nano plus "p2"; the request with cursor=p2 gets
  // tts and a null cursor, which ends the walk.
  fake.on("GET", kJobTypes, [](const RecordedRequest& r) {
    if (r.query.find("cursor=p2") != std::string::npos) {
      return Reply::Json(200, R"({"items":[{"job_type":"tts","display_name":"Voice","type":"audio"}],"cursor":null})");
    }
    return Reply::Json(200, R"({"items":[{"job_type":"nano","display_name":"Nano","type":"image"}],"cursor":"p2"})");
  });
  // The rule's message is empty, so the CONSTRAINTS section has to fall back to the cel expression
  // itself.
  fake.on("GET", std::string(kJobTypes) + "/nano",
          Reply::Json(200, R"({"job_type":"nano","display_name":"Nano","type":"image","json_schema":{
            "required":["prompt"],"properties":{"prompt":{"type":"string"},"input_image":{"type":"object"}}},
            "rules":[{"cel":"size(params.prompt) > 0","message":""}]})"));
  fake.on("GET", std::string(kJobTypes) + "/nope", Reply::Json(404, R"({"detail":"Not found"})"));

  auto list = run({"model", "list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The rows are not in arrival order: nano came on page one, yet tts is printed first. Sorting by
  // job type or by name would also put nano first, whereas the types, audio before image, do fit
  // this order.
  EXPECT_EQ(list.out, "JOB TYPE  NAME   TYPE\ntts       Voice  audio\nnano      Nano   image\n");
  auto get = run({"model", "get", "nano"});
  ASSERT_EQ(get.exit_code, 0) << get.err;
  // The three escaped bytes are one UTF-8 dash and must count as one column when padded. In the
  // input_image row the dash and 18 spaces make 19 columns, the same as DEFAULT and REQUIRED with
  // two spaces after each. An optional parameter leaves REQUIRED blank, and the schema's order of
  // properties is not kept.
  EXPECT_EQ(get.out,
            "Nano (nano, image)\n\n"
            "PARAM        TYPE    DEFAULT  REQUIRED  CLI\n"
            "input_image  object  \xe2\x80\x94                  use --image <path-or-id>\n"
            "prompt       string  \xe2\x80\x94        yes       \n"
            "\nCONSTRAINTS\n- size(params.prompt) > 0\n");
  // A 404 becomes exit code 4 with a message naming the job type asked for; the service's own "Not
  // found" text is not shown.
  auto missing = run({"model", "get", "nope"});
  EXPECT_EQ(missing.exit_code, 4);
  EXPECT_EQ(missing.err, "Error: No model with job_type \"nope\".\n");
  // The whole journal is compared, so an extra lookup before "model get" would fail here. This
  // check has to come before the next run, which adds requests of its own.
  EXPECT_EQ(fake.method_targets(), (std::vector<std::string>{
      "GET /developer/v2alpha/job_types?label=model&label=app&limit=200",
      "GET /developer/v2alpha/job_types?label=model&label=app&limit=200&cursor=p2",
      "GET /developer/v2alpha/job_types/nano",
      "GET /developer/v2alpha/job_types/nope"}));

  // Setting the route again replaces the paging handler. Now each page returns the cursor "same":
  // the second request sends it and gets it back, which would loop forever if the command did not
  // stop with exit code 3.
  fake.on("GET", kJobTypes, Reply::Json(200, R"({"items":[],"cursor":"same"})"));
  auto repeated = run({"model", "list", "--json"});
  EXPECT_EQ(repeated.exit_code, 3);
  EXPECT_EQ(repeated.err, "Error: Job types API returned a repeated cursor.\n");
}

TEST_F(CatalogueE2E, WorkflowBrowseAndCost) {
  // Listing and showing workflows must work with no workspace chosen. The variable is put back
  // before the cost run below.
  env.erase("VELMORA_WORKSPACE_ID");
  // The notes entry has to be missing from the list. It differs from reframe both in its type,
  // text, and in its empty json_schema, so this test alone does not tell which of the two drops
  // it.
  fake.on("GET", kJobTypes, Reply::Json(200, R"({"items":[
    {"job_type":"reframe","display_name":"Reframe","type":"video","label":"chain",
     "json_schema":{"properties":{"video":{"type":"object"}}},
     "cost_schema":{"properties":{"duration":{"type":"number"}}}},
    {"job_type":"notes","display_name":"Notes","type":"text","label":"chain","json_schema":{}}]})"));
  auto list = run({"workflow", "list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, "WORKFLOW  NAME     TYPE\nreframe   Reframe  video\n");
  auto get = run({"workflow", "get", "reframe"});
  ASSERT_EQ(get.exit_code, 0) << get.err;
  // Only the tail is compared, which pins the cost table built from cost_schema and leaves the
  // part above it free to change.
  EXPECT_TRUE(get.out.ends_with("\nCost params:\nPARAM     TYPE    DEFAULT  REQUIRED\nduration  number  \xe2\x80\x94        \n"))
      << get.out;
  auto unknown = run({"workflow", "foo"});
  EXPECT_EQ(unknown.exit_code, 4);

  env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
  fake.on("POST", "/developer/v2alpha/jobs/reframe/cost", Reply::Json(200, R"({"credits":6})"));
  // The flag's text "7.1" must reach the service as the JSON number 7.1, neither quoted nor
  // rounded. The cost call is the last request of the run, so back() finds it even if the
  // catalogue was fetched first.
  auto cost = run({"generate", "cost", "workflow", "reframe", "--duration", "7.1", "--json"});
  ASSERT_EQ(cost.exit_code, 0) << cost.err;
  EXPECT_EQ(cost.out, "{\n  \"credits\": 6\n}\n");
  EXPECT_EQ(fake.requests().back().body, R"({"params":{"duration":7.1}})");
}

// generate workflow: the named help form renders the workflow; a creation
// reads its prompt from a pipe, goes to the media type's operation and,
// with --wait, prints the finished job's result.
TEST_F(CatalogueE2E, GenerateWorkflowCreatesAndWaits) {
  // The null cost_schema drives both cost checks below: the help ends with a note that no estimate
  // is available, and the cost command refuses with exit code 4 even when asked for help.
  fake.on("GET", kJobTypes, Reply::Json(200, R"({"items":[
    {"job_type":"draw_to_video","display_name":"Draw to Video","type":"video","label":"chain",
     "json_schema":{"required":["prompt"],"properties":{"prompt":{"type":"string"},
       "image_references":{"type":"array"}}},"cost_schema":null}]})"));
  const std::string sketch = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
  // The sketch id is unknown as a job, and the creation body below then carries it as a
  // "media_input" reference.
  fake.on("GET", "/developer/v2alpha/jobs/" + sketch, Reply::Json(404, R"({"detail":"Not found"})"));
  fake.on("POST", "/developer/v2alpha/videos/draw_to_video/generations",
          Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","credits":3})"));
  // The replies are served in turn, so the wait sees queued on its first poll and completed on the
  // second.
  fake.on("GET", std::string("/developer/v2alpha/jobs/") + kJobID,
          std::vector<Reply>{Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","status":"queued"})"),
                             Reply::Json(200, std::string(R"({"id":")") + kJobID +
                                                  R"(","status":"completed","result_url":"https://r/v.mp4"})")});

  // The names draw-to-edit, draw_to_video and draw-to-video, used in turn in this test, all have
  // to reach the one catalogue entry draw_to_video.
  auto help = run({"generate", "workflow", "draw-to-edit", "--help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Draw to Video (draw_to_video, video)\n\n")) << help.out;
  EXPECT_TRUE(help.out.ends_with("\nCost estimation is not available for this workflow.\n")) << help.out;
  auto costHelp = run({"generate", "cost", "workflow", "draw_to_video", "--help"});
  EXPECT_EQ(costHelp.exit_code, 4);
  EXPECT_EQ(costHelp.err, "Error: Cost estimation is not available for workflow \"draw_to_video\".\n");

  // The run() helper has no way to feed standard input, so the options are filled in by hand. No
  // --prompt is given: the prompt is the piped text with its outer blanks trimmed, "  red
  // jacket\n" becoming "red jacket".
  RunOptions o;
  o.env = env;
  o.args = {"generate", "workflow", "draw-to-video", "--sketch", sketch, "--wait", "--wait-interval", "10ms"};
  o.stdin_pipe = true;
  o.input = "  red jacket\n";
  auto r = RunProgram(BuiltProgram("velmora"), o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "https://r/v.mp4\n");
  std::string body;
  // The polls of the wait follow the creation in the journal, so the last request is a GET and the
  // POST has to be searched for.
  for (const auto& req : fake.requests()) {
    if (req.method == "POST") body = req.body;
  }
  EXPECT_EQ(body, R"({"params":{"image_references":[{"id":")" + sketch +
                      R"(","type":"media_input"}],"prompt":"red jacket"}})");
}

TEST_F(CatalogueE2E, PresetAnimationActionsAcrossPages) {
  fake.on("GET", "/developer/v2alpha/animation-actions", [](const RecordedRequest& r) {
    if (r.query.find("cursor=next") != std::string::npos) {
      // The raw string needs the delimiter j because the name holds (Tier 2) followed by a quote,
      // and that pair would end a plain raw string.
      return Reply::Json(200, R"j({"items":[{"id":7,"name":"Back-Flip  (Tier 2)","group":"Acrobatics",
        "category":"Flips","preview_url":"https://p/7"}],"cursor":""})j");
    }
    return Reply::Json(200, R"({"items":[{"id":1,"name":"Jab","group":"Fighting","category":"Punching",
      "preview_url":"https://p/1"}],"cursor":"next"})");
  });
  // Jab on page one does not match, so the search must go on to page two. There "back flip" has to
  // match "Back-Flip", ignoring case and the hyphen, while the table keeps the name as sent,
  // double space included.
  auto r = run({"presets", "list", "animation_actions", "--query", "back flip", "--limit", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "ID  NAME                 GROUP       CATEGORY  PREVIEW\n"
                   "7   Back-Flip  (Tier 2)  Acrobatics  Flips     https://p/7\n");
  // The refusal comes before any request, which is why the count below is still the two pages of
  // the first run.
  auto refused = run({"preset", "list", "mirra-v2", "--limit", "5"});
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_EQ(refused.err, "Error: --limit is supported only for animation-action presets\n");
  EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(CatalogueE2E, GenerateListAndGet) {
  // The reply offers a further cursor, but the list must not follow it: the count at the end
  // allows one request for the list and one for the get.
  fake.on("GET", "/developer/v2alpha/jobs", Reply::Json(200, std::string(R"({"items":[{"id":")") + kJobID +
                                                                 R"(","status":"completed","job_type":"nano",
    "display_name":"Nano","created_at":"2026-03-01T12:30:00Z","result_url":"https://r/1"}],"cursor":"c"})"));
  fake.on("GET", std::string("/developer/v2alpha/jobs/") + kJobID,
          Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","status":"completed","job_type":"brain_activity",
            "display_name":"Brain","params":{"scores":{"overall_score":81}}})"));
  auto list = run({"generate", "list", "--audio"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, "ID                                    DATE              MODEL  STATUS     URL\n" +
                          std::string(kJobID) + "  2026-03-01 12:30  Nano   completed  https://r/1\n");
  auto refused = run({"generate", "list", "--audio", "--video"});
  EXPECT_EQ(refused.exit_code, 1);

  env["VELMORA_APP_URL"] = "https://app.example.test//";
  auto get = run({"generate", "get", kJobID});
  ASSERT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, "Buzzmeter " + std::string(kJobID) + "\nScores:\n  Overall score: 81/100\n\nOpen report:\n"
                         "https://app.example.test/apps/buzzmeter?resultJobId=" + kJobID + "\n");
  EXPECT_EQ(fake.request_count(), 2u) << "the exclusive flags are refused before any request";
}

// On a real terminal the wait draws and erases its progress line; --json and
// --quiet draw nothing there. A failed job exits 3.
TEST_F(CatalogueE2E, GenerateWaitOnATerminal) {
  // Sets one reply per status and replaces the route, so each section below starts again from its
  // first status. Failed replies carry a result_url too, so the exit code has to follow the status
  // and not the presence of a URL.
  auto job = [&](const std::vector<std::string>& statuses) {
    std::vector<Reply> replies;
    for (const auto& s : statuses) {
      replies.push_back(Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","status":")" + s +
                                             R"(","result_url":"https://r/1.png"})"));
    }
    fake.on("GET", std::string("/developer/v2alpha/jobs/") + kJobID, replies);
  };
  job({"queued", "completed"});
  // A timeout of 0 must not expire at once: the wait still goes past the queued reply to the
  // completed one.
  auto r = run({"generate", "wait", kJobID, "--interval", "10ms", "--timeout", "0"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.tty;
  EXPECT_EQ(r.out, "https://r/1.png\n");
  const std::string id = kJobID;
  // The pattern has to match the whole stream. Each draw starts with a carriage return to write
  // over the last one, and the closing return with ESC[K clears the line. The seconds are left
  // open because they depend on the machine's speed.
  EXPECT_TRUE(std::regex_match(r.tty, std::regex("\r" + id + " queued \\[[0-9]+s\\]\r" + id +
                                                 " completed \\[[0-9]+s\\]\r\x1b\\[K")))
      << r.tty;

  job({"queued", "completed"});
  auto j = run({"generate", "wait", kJobID, "--interval", "10ms", "--json"}, true);
  ASSERT_EQ(j.exit_code, 0) << j.tty;
  EXPECT_EQ(j.tty, "");
  EXPECT_TRUE(j.out.starts_with("{\n")) << j.out;

  job({"queued", "completed"});
  auto q = run({"generate", "wait", kJobID, "--interval", "10ms", "-q"}, true);
  ASSERT_EQ(q.exit_code, 0) << q.tty;
  EXPECT_EQ(q.tty, "");

  job({"queued", "failed"});
  // Without a terminal the error text arrives in err, and the exact comparison also shows that no
  // progress is written to a plain pipe.
  auto failed = run({"generate", "wait", kJobID, "--interval", "10ms"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.err, "Error: job " + id + " ended with status \"failed\"\n");
}

}  // namespace
}  // namespace velmora::testsupport
