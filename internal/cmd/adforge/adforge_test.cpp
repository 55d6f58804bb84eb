// brandloom adforge generate in process: the parameter object from file and
// flags, the checks before anything is sent, cost, creation and waiting.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kWorkspace;
using testing::kJobID;
constexpr const char* kCreatePath = "/developer/v2alpha/images/bl_image/generations";

// Helpers for driving the command: an input file under the fixture's home, the reply to a creation
// request, and a run that supplies the command path itself, so that tests pass flags only.
class AdforgeTest : public testing::WorkspaceCommandTest {
 protected:
  std::string file(const std::string& name, const std::string& data) {
    std::string path = f.home / name;
    testsupport::WriteFile(path, data);
    return path;
  }
  // The reply carries kJobID, which the tests expect on standard output and build the polling path
  // from.
  void created() {
    f.transport->on("POST", kCreatePath,
                    Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","credits":2,"job_type":"bl_image"})"));
  }
  // The "params" of the one creation request, parsed.
  json::Value sentParams() const {
    // The first request on the creation path wins, so a test that runs the command several times
    // has to clear the journal in between. The body must be an object with the single key params.
    for (const auto& r : f.requests()) {
      if (r.path == kCreatePath) {
        auto v = json::Parse(r.body);
        EXPECT_TRUE(v && v->size() == 1) << r.body;
        if (v && v->find("params")) return *v->find("params");
      }
    }
    ADD_FAILURE() << "no creation request";
    return {};
  }
  static json::Value parse(const std::string& text) { return json::Parse(text).value(); }
  CommandFixture::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), {"brandloom", "adforge", "generate"});
    return f.execute(args);
  }
};

// Flags replace the file's keys, list flags replace whole lists, and what
// the file holds otherwise goes out as it was written (a 20-digit seed too).
TEST_F(AdforgeTest, ParametersFromFileAndFlags) {
  // The seed is above the signed 64-bit maximum of 9223372036854775807 and has more digits than a
  // double can hold, so any conversion to a number type on the way would show. The nested extra
  // object is a key that no flag knows.
  std::string params = file("p.json", R"({"prompt":"from file","style_id":"s-file","batch_size":3,
    "seed":12345678901234567890,"medias":[{"data":{"id":"m0","type":"media_input"},"role":"logo"}],"extra":{"k":[1,2.50]}})");
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // In the second case --batch-size 0 counts as not given and leaves the file's 3, and " m1: hero
  // " splits into the id " m1", its leading space kept, and the trimmed role hero. In the third,
  // "m1:" has an empty role and falls back to image. The last two show a file holding null taken
  // as an empty object, and a numeric prompt in the file replaced by the flag.
  std::vector<Case> cases{
      {{"--from-file", params},
       R"({"prompt":"from file","style_id":"s-file","batch_size":3,"seed":12345678901234567890,
           "medias":[{"data":{"id":"m0","type":"media_input"},"role":"logo"}],"extra":{"k":[1,2.50]}})"},
      {{"--from-file", params, "--prompt", "flag", "--format-id", "s-flag", "--batch-size", "0", "--media", " m1: hero ",
        "--avatar", "a1", "--product", "p1", "--brand-kit-id", "bk", "--aspect-ratio", "9:16", "--resolution", "2k",
        "--quality", "high", "--folder-id", "f1"},
       R"({"prompt":"flag","style_id":"s-flag","batch_size":3,"seed":12345678901234567890,
           "medias":[{"data":{"id":" m1","type":"media_input"},"role":"hero"}],"extra":{"k":[1,2.50]},
           "avatars":[{"id":"a1","type":"preset"}],"product_ids":["p1"],"brand_kit_id":"bk","aspect_ratio":"9:16",
           "resolution":"2k","quality":"high","folder_id":"f1"})"},
      {{"--prompt", "p", "--format-id", "s", "--media", "m1:", "--media", "m2:ref", "--avatar", "a1:custom",
        "--batch-size", "4"},
       R"({"prompt":"p","style_id":"s","batch_size":4,"avatars":[{"id":"a1","type":"custom"}],
           "medias":[{"data":{"id":"m1","type":"media_input"},"role":"image"},
                     {"data":{"id":"m2","type":"media_input"},"role":"ref"}]})"},
      // An empty prompt from the file passes the check.
      {{"--from-file", file("empty.json", R"({"prompt":"","style_id":"x"})")}, R"({"prompt":"","style_id":"x"})"},
      {{"--from-file", file("null.json", "null"), "--prompt", "p", "--format-id", "s"},
       R"({"prompt":"p","style_id":"s"})"},
      {{"--from-file", file("five.json", R"({"prompt":5,"style_id":"x"})"), "--prompt", "p"},
       R"({"prompt":"p","style_id":"x"})"},
  };
  for (const auto& c : cases) {
    // Without this, sentParams would find the request of an earlier case.
    f.transport->clear_journal();
    created();
    auto r = run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kJobID) + "\n");
    // Parsed values are compared, so key order does not matter: the third case lists avatars
    // before medias, while the command sets medias first.
    EXPECT_EQ(sentParams(), parse(c.want)) << c.args[0];
    EXPECT_EQ(f.unmet(), "");
  }
  // The seed's digits are sent as written, not through a double.
  f.transport->clear_journal();
  created();
  run({"--from-file", params});
  // The raw body is searched because comparing parsed values would not by itself prove that the
  // digits went out unchanged.
  EXPECT_NE(f.requests().at(0).body.find("\"seed\":12345678901234567890"), std::string::npos) << f.requests()[0].body;
}

// Every check runs before the workspace is looked at and before anything is
// sent.
TEST_F(AdforgeTest, ChecksBeforeAnyRequest) {
  // With no workspace selected, a check that ran too late would show up as the workspace message
  // in place of its own.
  f.selectWorkspace("");
  std::vector<std::string> fifteen;
  // Fifteen entries are one more than --media accepts.
  for (int i = 0; i < 15; ++i) {
    fifteen.push_back("--media");
    fifteen.push_back("m" + std::to_string(i));
  }
  auto withBase = [](std::vector<std::string> extra) {
    std::vector<std::string> args{"--prompt", "p", "--format-id", "s"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Valid JSON, but an array at the top level, which is reported with the same message as a syntax
  // error.
  std::string list = file("list.json", "[1]");
  std::string missing = f.home / "missing.json";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A numeric prompt in the file counts as missing. With neither flag given the prompt would be
  // named first, as it is checked before the format id. A directory as the input file fails as a
  // read error, not as bad JSON.
  std::vector<Case> cases{
      {{"--from-file", file("five.json", R"({"prompt":5,"style_id":"x"})")},
       "Flag --prompt is required (or provide it via --from-file)."},
      {{"--prompt", "p"}, "Flag --format-id is required."},
      {{"--format-id", "s"}, "Flag --prompt is required (or provide it via --from-file)."},
      {{"--from-file", list, "--prompt", "p", "--format-id", "s"}, "Invalid JSON in " + list + "."},
      {{"--from-file", file("bad.json", "{\"prompt\":"), "--prompt", "p", "--format-id", "s"},
       "Invalid JSON in " + f.home / "bad.json" + "."},
      {{"--from-file", missing, "--prompt", "p", "--format-id", "s"}, "Failed to read " + missing + "."},
      {{"--from-file", std::string(f.home.path()), "--prompt", "p", "--format-id", "s"},
       "Failed to read " + std::string(f.home.path()) + "."},
      {withBase(fifteen), "--media accepts at most 14 entries."},
      {withBase({"--avatar", "a", "--avatar", "b"}), "--avatar accepts at most 1 entry."},
      {withBase({"--product", "a", "--product", "b"}), "--product accepts at most 1 entry."},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, 4) << c.message;
    EXPECT_EQ(r.error ? r.error->text() : "", c.message);
  }
  // These arguments pass all the parameter checks, so the run gets as far as the workspace check
  // and fails there.
  auto ws = run(withBase({}));
  EXPECT_EQ(ws.code, 4);
  EXPECT_EQ(ws.error->text(), "No workspace selected.");
  EXPECT_TRUE(f.requests().empty());
}

TEST_F(AdforgeTest, CostOnlyWinsOverWait) {
  // Only the cost path has a reply, and the single request counted below shows that no job was
  // created or polled despite --wait.
  f.transport->on("POST", "/developer/v2alpha/jobs/bl_image/cost", Reply::Json(200, R"({"credits":12.5})"));
  auto r = run({"--prompt", "p", "--format-id", "s", "--cost-only", "--wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "12.5 credits\n");
  ASSERT_EQ(f.requests().size(), 1u);
  // The estimate takes the same params object as a creation would.
  EXPECT_EQ(parse(f.requests()[0].body), parse(R"({"params":{"prompt":"p","style_id":"s"}})"));

  auto j = run({"--prompt", "p", "--format-id", "s", "--cost-only", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, "{\n  \"credits\": 12.5\n}\n");
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(AdforgeTest, CreateAndWait) {
  // This one registration answers all the creation requests in this test; only the polling reply
  // changes between runs.
  created();
  auto j = run({"--prompt", "p", "--format-id", "s", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // Without --wait, --json prints an array of ids, here with one element.
  EXPECT_EQ(j.out, "[\n  \"" + std::string(kJobID) + "\"\n]\n");

  auto job = [](const std::string& status) {
    return Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","status":")" + status +
                                R"(","result_url":"https://cdn.velmora.test/ad.png"})");
  };
  const std::string jobPath = std::string("/developer/v2alpha/jobs/") + kJobID;
  // The SDK's poller sleeps for real: each job here is done at the first poll.
  f.transport->on("GET", jobPath, job("completed"));
  auto w = run({"--prompt", "p", "--format-id", "s", "--wait"});
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(w.out, "https://cdn.velmora.test/ad.png\n");
  EXPECT_EQ(w.err, "");  // standard error is no terminal here

  // A job that ends as failed is an error in text mode: exit code 3 and nothing on standard
  // output, even though the reply carries a result_url.
  f.transport->on("GET", jobPath, job("failed"));
  auto failed = run({"--prompt", "p", "--format-id", "s", "--wait"});
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.out, "");

  f.transport->on("GET", jobPath, job("completed"));
  // With --wait and --json the output is the job record and not the array of ids.
  auto wj = run({"--prompt", "p", "--format-id", "s", "--wait", "--json"});
  ASSERT_EQ(wj.code, 0) << wj.err;
  EXPECT_NE(wj.out.find("\"status\": \"completed\""), std::string::npos) << wj.out;
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(AdforgeTest, GroupAliasesUnderBrandloom) {
  created();
  // The second path also uses the short name bl for the parent command.
  for (std::vector<std::string> args : {std::vector<std::string>{"brandloom", "afgz", "generate"},
                                        {"bl", "ads", "generate"}}) {
    args.insert(args.end(), {"--prompt", "p", "--format-id", "s"});
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

}  // namespace
}  // namespace velmora::cmd
