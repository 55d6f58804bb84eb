// The generate commands in process, over the in-memory transport.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

class GenerateTest : public ::testing::Test {
 protected:
  CommandFixture f;
};

// Help is decided right after the parse: nothing is loaded, so a broken
// configuration file does not matter, and nothing is sent.
TEST_F(GenerateTest, HelpPathsLoadNothing) {
  testsupport::WriteFile(f.configPath(), "{broken");
  const struct {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"generate", "create"}, "Create an image, video, audio, or 3D job.\nPass params as --name value.\n"},
      {{"generate", "create", "nano", "--help"}, "Create an image, video, audio, or 3D job.\n"},
      {{"gen", "create", "-h", "--prompt", "x", "nano"}, "Create an image, video, audio, or 3D job.\n"},
      {{"--json", "generate", "create", "--json"}, "Create an image, video, audio, or 3D job.\n"},
      {{"generate", "cost"}, "Estimate credits without creating a job.\n"},
      {{"generate", "cost", "nano", "-h"}, "Estimate credits without creating a job.\n"},
      {{"generate"}, "Create jobs, estimate cost, inspect results, and list recent image, video, or text "
                     "generations.\n"},
      {{"help", "generate", "create"}, "Create an image, video, audio, or 3D job.\n"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.start)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  auto create = f.execute({"generate", "create"});
  EXPECT_NE(create.out.find("Usage:\n  velmora generate create <job_type> [--param value]... [flags]\n\nExamples:\n"
                            "  velmora generate create seedance_2_0 --prompt \"cinematic product photo\" "
                            "--image-references ./photo.png\n"),
            std::string::npos)
      << create.out;
  auto group = f.execute({"generate"});
  EXPECT_NE(group.out.find("Aliases:\n  generate, gen\n"), std::string::npos) << group.out;
  EXPECT_NE(group.out.find("\n  cost        Estimate generation cost\n  create      Create a generation job\n"),
            std::string::npos)
      << group.out;
  EXPECT_EQ(f.requests().size(), 0u);
}

// Parse errors come before anything is loaded, and help asked for does not
// hide them.
TEST_F(GenerateTest, ParseErrorsAreUserInput) {
  testsupport::WriteFile(f.configPath(), "{broken");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"generate", "create", "--help", "--wait-timeout"}, "Error: Flag --wait-timeout needs a value.\n"},
      {{"generate", "create", "a", "b"}, "Error: Too many positional args. Use: <job_type> [--param value]...\n"},
      {{"generate", "cost", "--json", "workflow", "reframe"},
       "Error: Too many positional args. Use: <job_type> [--param value]...\n"},
      {{"gen", "cost", "x", "--wait-interval", "5"}, "Error: Invalid --wait-interval duration.\n"},
  };
  for (const auto& c : cases) {
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(f.requests().size(), 0u);
}


// The prompt from piped standard input: trimmed, never over a given one
// (a null one included), nothing from a blank input or a device.
TEST_F(GenerateTest, PromptFromPipedStandardInput) {
  const struct {
    const char* params;
    std::string input;
    bool device;
    const char* want;
  } cases[] = {
      {"{}", "  a red fox \n", false, R"({"prompt":"a red fox"})"},
      {"{}", " \n\t ", false, "{}"},
      {"{}", "", false, "{}"},
      {"{}", "ignored", true, "{}"},
      {R"({"prompt":"given"})", "ignored", false, R"({"prompt":"given"})"},
      {R"({"prompt":null})", "ignored", false, R"({"prompt":null})"},
  };
  for (const auto& c : cases) {
    f.ctx.stdinKind.charDevice = c.device;
    json::Value params = *json::Parse(c.params);
    auto r = f.withContext([&](Context& ctx) { return ensurePromptParam(ctx, params); }, c.input);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(*json::Marshal(params), c.want) << c.params << " " << c.input;
    // What was not read stays for whoever reads next.
    if (c.device || std::string(c.params) != "{}") {
      EXPECT_EQ(f.in.tellg(), 0) << c.params;
    }
  }
}

// A prompt piped on standard input is read up to its cap and no further: a
// larger one (or `yes |`) is refused without growing, and nothing is set.
TEST_F(GenerateTest, PromptFromStandardInputIsBounded) {
  const std::size_t cap = 1 << 20;
  f.ctx.stdinKind.charDevice = false;
  json::Value params = json::Value::object();
  auto atCap = f.withContext([&](Context& ctx) { return ensurePromptParam(ctx, params); }, std::string(cap, 'x'));
  EXPECT_EQ(atCap.code, 0) << atCap.err;
  ASSERT_TRUE(params.contains("prompt"));
  EXPECT_EQ(params.find("prompt")->str().size(), cap);

  params = json::Value::object();
  auto over = f.withContext([&](Context& ctx) { return ensurePromptParam(ctx, params); }, std::string(3 * cap, 'y'));
  EXPECT_EQ(over.code, 4);
  EXPECT_EQ(over.err, "Error: Failed to read prompt from stdin.\nHint: standard input is larger than the limit of 1 MiB.\n");
  EXPECT_EQ(f.in.tellg(), static_cast<std::streamoff>(cap + 1));
  EXPECT_TRUE(params.empty());
}

// An "@file" value is read only from a regular file of at most 16 MiB: a
// device, a FIFO or a huge file is refused at once, before anything is sent,
// with a hint naming the path and the limit.
TEST_F(GenerateTest, FileValuesAreBoundedRegularFiles) {
  const std::string fifo = f.home / "params.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = f.home / "huge.json";
  testsupport::WriteFile(huge, "");
  std::filesystem::resize_file(huge, std::uintmax_t{512} << 20);  // sparse: costs no disk
  const std::string over = f.home / "over.json";
  testsupport::WriteFile(over, std::string((16 << 20) + 1, ' '));
  const struct {
    std::string path, hint;
  } cases[] = {
      {"/dev/zero", "/dev/zero is not a regular file."},
      {fifo, fifo + " is not a regular file."},
      {huge, huge + " is larger than the limit of 16 MiB."},
      {over, over + " is larger than the limit of 16 MiB."},
  };
  for (const auto& c : cases) {
    for (const char* sub : {"create", "cost"}) {
      auto r = f.execute({"generate", sub, "nano", "--prompt", "p", "--extra", "@" + c.path});
      EXPECT_EQ(r.code, 4) << c.path;
      EXPECT_EQ(r.err, "Error: Failed to read " + c.path + ".\nHint: " + c.hint + "\n");
    }
  }
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
