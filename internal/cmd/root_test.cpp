/*
 * Tests the root command through two kinds of tree: a small one built by hand for name lookup and
 * the telemetry path, and the full registered one for argument rules. Cases are mostly tables run
 * in a loop, with a label or message showing which row failed. RootRun gives the end-to-end tests
 * a fresh fixture, environment and build information for each command line, so rows do not affect
 * each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/compact_help.hpp"
#include "internal/cmd/root.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {
namespace {

using Words = std::vector<std::string>;

// Commands need an action to be runnable; this one succeeds and writes nothing, so output in a
// test comes from elsewhere.
cli::RunFunc noop() {
  return [](cli::Command&, const Words&) -> errs::Err { return nullptr; };
}

// The real root with a few families shaped like the real ones.
std::unique_ptr<cli::Command> testTree(Context& ctx) {
  // Children are added directly and RegisterCommands is not called, so the expected paths do not
  // depend on the full command set.
  auto root = NewRootCommand(ctx);
  root->AddCommand({.Use = "version", .Run = noop()});
  cli::Command& ws = root->AddCommand({.Use = "workspace", .Aliases = {"ws"}, .Short = "Select billing workspace"});
  ws.AddCommand({.Use = "set [workspace_id]", .Run = noop()});
  ws.AddCommand({.Use = "status", .Run = noop()});
  cli::Command& gen = root->AddCommand({.Use = "generate", .Aliases = {"gen"}});
  // The telemetry walk ignores this setting: flags after `create` are skipped by their leading
  // dash, as for other commands.
  gen.AddCommand({.Use = "create", .DisableFlagParsing = true, .Run = noop()});
  gen.AddCommand({.Use = "get [job_id]", .Run = noop()});
  cli::Command& preset = root->AddCommand({.Use = "preset"});
  cli::Command& list = preset.AddCommand({.Use = "list", .Run = noop()});
  list.Flags().String("type", "", "preset type");
  cli::Command& project = root->AddCommand({.Use = "project"});
  project.AddCommand({.Use = "get <project_id>", .Run = noop()});
  // Gives the tree a third level, and a second "get" beside the one directly under project.
  cli::Command& folders = project.AddCommand({.Use = "folders"});
  folders.AddCommand({.Use = "get", .Run = noop()});
  return root;
}

TEST(TelemetryCommandName, WalksChildrenBeforeAnythingRuns) {
  testing::CommandFixture f;
  auto root = testTree(f.ctx);
  // The rows cover aliases turned into canonical names, flags between words, the "--" stop, and
  // words that match no child. In "workspace bogus set" the walk ends at "bogus", so the later
  // "set" is not picked up.
  struct Case {
    Words args;
    std::string want;
  } cases[] = {
      {{"ws", "set", "abc"}, "workspace set"},
      {{"ws", "status"}, "workspace status"},
      {{"generate", "--json", "create", "x"}, "generate create"},
      {{"gen", "create", "--prompt", "get"}, "generate create"},
      {{"--", "generate"}, ""},
      {{"help", "generate"}, ""},
      {{"completion", "bash"}, ""},
      {{"preset", "list", "--type", "x", "y"}, "preset list"},
      {{}, ""},
      {{"-", "version"}, "version"},
      {{"--json", "version", "extra"}, "version"},
      {{"workspace", "bogus", "set"}, "workspace"},
      {{"", "version"}, ""},
  };
  // Runs the whole table against the same root; `when` tells the two passes apart in a failure
  // message.
  auto check = [&](const char* when) {
    for (const auto& c : cases) {
      std::string label;
      for (const auto& a : c.args) label += a + " ";
      EXPECT_EQ(TelemetryCommandName(*root, c.args), c.want) << when << ": " << label;
    }
  };
  check("before Execute");
  // Once Execute has attached help and completion they still name nothing.
  cli::Execute(*root, {"version"}, f.out, f.err);
  // Proves that the second pass meets an attached help command. Without it, "help" could still be
  // an unknown word and the framework check in the walk would go untested.
  ASSERT_NE(root->Child("help"), nullptr);
  check("after Execute");
}

// Lookup is case-sensitive and takes no prefixes. The root's own alias "velmo" is not one of its
// children, so it finds nothing.
TEST(CommandChild, NameOrAliasExactly) {
  testing::CommandFixture f;
  auto root = testTree(f.ctx);
  EXPECT_EQ(root->Child("ws"), root->Child("workspace"));
  // Needed beside the equality above, which two null results would also satisfy.
  EXPECT_NE(root->Child("ws"), nullptr);
  EXPECT_EQ(root->Child("WS"), nullptr);
  EXPECT_EQ(root->Child("work"), nullptr);
  EXPECT_EQ(root->Child("velmo"), nullptr);
}

struct RootRun {
  testing::CommandFixture f;
  testing::CommandFixture::Result r;

  explicit RootRun(const Words& args, env::Env env = {{"NO_COLOR", "1"}}) {
    // The environment must be in place before execute, because the command reads it while running.
    // The default sets NO_COLOR so that output can be compared as plain text.
    f.ctx.env = std::move(env);
    // Puts the build information into a known state, which the fixed build line in the test below
    // relies on.
    SetBuildInfo("", "", "");
    r = f.execute(args);
  }
};

// Counts newline characters, so a last line without one would not be included.
std::size_t lineCount(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// Checks that the global switches alone still lead to the compact help, and that each spelling of
// the version request, flag or command, prints the same line. Extra words after `version` are
// accepted.
TEST(RootCommand, CompactHelpOrBuildLine) {
  const std::string buildLine = "velmora dev (none) built unknown\n";
  struct Case {
    Words args;
    bool help;  // compact help, else the build line
  } cases[] = {
      {{}, true},          {{"--json"}, true},         {{"--no-color"}, true},         {{"--json", "--no-color"}, true},
      {{"-v"}, false},     {{"--version"}, false},     {{"--v"}, false},               {{"version"}, false},
      {{"version", "a", "b"}, false}, {{"--json", "-v"}, false}, {{"version", "--json"}, false},
  };
  for (const auto& c : cases) {
    RootRun run(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    ASSERT_EQ(run.r.error, nullptr) << label;
    EXPECT_EQ(run.r.err, "") << label;
    if (c.help) {
      // The exact count catches lines added or lost by accident; a deliberate change to the
      // compact help must update it.
      EXPECT_EQ(lineCount(run.r.out), 35u) << label;
      EXPECT_NE(run.r.out.find("Velmora CLI"), std::string::npos);
    } else {
      EXPECT_EQ(run.r.out, buildLine) << label;
    }
  }
}

TEST(RootCommand, GlobalSwitchesFollowTheFlags) {
  testing::CommandFixture f;
  // Both start as true, so the first expectations hold only if the probe really ran and saw the
  // false defaults.
  bool json = true, noColor = true;
  auto capture = [&](Context& ctx) -> errs::Err {
    json = ctx.json;
    noColor = ctx.noColor;
    return nullptr;
  };
  auto run = [&](const Words& args) {
    return f.withContext([&](Context& ctx) {
      // Each run builds its own root, which binds the flags to the context again. The captures by
      // reference hold because Execute returns before root is destroyed.
      auto root = NewRootCommand(ctx);
      root->AddCommand({.Use = "probe", .Run = [&](cli::Command&, const Words&) { return capture(ctx); }});
      return cli::Execute(*root, args, ctx.out, ctx.err).err;
    });
  };
  ASSERT_EQ(run({"probe"}).error, nullptr);
  EXPECT_FALSE(json);
  EXPECT_FALSE(noColor);
  ASSERT_EQ(run({"probe", "--json", "--no-color"}).error, nullptr);
  EXPECT_TRUE(json);
  EXPECT_TRUE(noColor);
  // A new invocation starts from the defaults again.
  ASSERT_EQ(run({"probe"}).error, nullptr);
  EXPECT_FALSE(json);
  EXPECT_FALSE(noColor);
}

// Covers mistakes caught by the command framework itself. They must arrive as plain errors with
// exit code 1, leave standard output empty and be reported once.
TEST(RootCommand, FrameworkErrorsArePlainAndUnprinted) {
  struct Case {
    Words args;
    std::string prefix;
  } cases[] = {
      {{"bogus"}, "unknown command \"bogus\" for \"velmora\""},
      {{"verison"}, "unknown command \"verison\" for \"velmora\"\n\nDid you mean this?\n  version"},
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"version", "--limit", "3"}, "unknown flag: --limit"},
  };
  for (const auto& c : cases) {
    RootRun run(c.args);
    ASSERT_NE(run.r.error, nullptr) << c.prefix;
    // The whole text is compared, not just its beginning, so an unexpected suggestion or suffix
    // fails the row.
    EXPECT_EQ(run.r.error->text(), c.prefix);
    EXPECT_EQ(errs::As<errs::Error>(run.r.error), nullptr) << "framework errors are not error records";
    EXPECT_EQ(errs::ExitCode(run.r.error), 1);
    EXPECT_EQ(run.r.out, "");
    // Only the entry point's one error line: the framework printed nothing.
    EXPECT_EQ(run.r.err, "Error: " + text::TerminalLines(c.prefix) + "\n");
  }
}

TEST(RootCommand, FrameworkHelpHidesTheShortVersionFlag) {
  RootRun run({"--help"});
  ASSERT_EQ(run.r.error, nullptr);
  const std::string help = run.r.out;
  EXPECT_NE(help.find("-v, --version"), std::string::npos) << help;
  // The trailing space matters: "--version" also contains "--v", but not "--v " with a space after
  // it.
  EXPECT_EQ(help.find("--v "), std::string::npos) << help;
  EXPECT_NE(help.find("Run Velmora image, video, and Brandloom workflows from the terminal."), std::string::npos);
  // Help lists the root's name together with its aliases.
  EXPECT_NE(help.find("velmora, velmo, vl"), std::string::npos);
}

// The argument-count rules of the commands, by command path: each command
// registers its own; this table checks them against the real tree.
enum class ArgCount { Exactly, AtMost };

// For n = 1, Exactly expects "accepts 1 arg(s), received 2" and AtMost expects "accepts at most 1
// arg(s), received 2", so the wording shows which rule was registered.
struct ArgRule {
  std::string_view path;  // canonical names below the root
  ArgCount count;
  int n;
};

// Keep the size equal to the number of rows. Too many rows do not compile, while too few leave a
// rule with an empty path, for which the test would look up a child named "".
constexpr std::array<ArgRule, 46> argRules{{
    {"brandloom ad-references get", ArgCount::Exactly, 1},
    {"brandloom brand-kits get", ArgCount::Exactly, 1},
    {"project get", ArgCount::Exactly, 1},
    {"project update", ArgCount::Exactly, 1},
    {"project archive", ArgCount::Exactly, 1},
    {"project unarchive", ArgCount::Exactly, 1},
    {"project delete", ArgCount::Exactly, 1},
    {"project folders list", ArgCount::Exactly, 1},
    {"project folders create", ArgCount::Exactly, 1},
    {"project folders search", ArgCount::Exactly, 1},
    {"project assets list", ArgCount::Exactly, 1},
    {"project assets add", ArgCount::Exactly, 1},
    {"project assets confirm-upload", ArgCount::Exactly, 1},
    {"project assets resolve", ArgCount::Exactly, 1},

    {"preset resolve", ArgCount::Exactly, 2},
    {"project folders get", ArgCount::Exactly, 2},
    {"project folders rename", ArgCount::Exactly, 2},
    {"project folders move", ArgCount::Exactly, 2},
    {"project folders delete", ArgCount::Exactly, 2},
    {"project assets get", ArgCount::Exactly, 2},
    {"project assets copy", ArgCount::Exactly, 2},
    {"project assets move", ArgCount::Exactly, 2},
    {"project assets remove", ArgCount::Exactly, 2},

    {"generate get", ArgCount::AtMost, 1},
    {"generate wait", ArgCount::AtMost, 1},
    {"model get", ArgCount::AtMost, 1},
    {"preset list", ArgCount::AtMost, 1},
    {"mirra-id get", ArgCount::AtMost, 1},
    {"mirra-id wait", ArgCount::AtMost, 1},
    {"upload create", ArgCount::AtMost, 1},
    {"voices get", ArgCount::AtMost, 1},
    {"website status", ArgCount::AtMost, 1},
    {"website deploy", ArgCount::AtMost, 1},
    {"website rename", ArgCount::AtMost, 1},
    {"website publish", ArgCount::AtMost, 1},
    {"website contest", ArgCount::AtMost, 1},
    {"website repo-access", ArgCount::AtMost, 1},
    {"website db tables", ArgCount::AtMost, 1},
    {"website db schema", ArgCount::AtMost, 1},
    {"website db rows", ArgCount::AtMost, 1},
    {"website db query", ArgCount::AtMost, 1},
    {"website secrets list", ArgCount::AtMost, 1},
    {"website secrets set", ArgCount::AtMost, 1},
    {"website secrets delete", ArgCount::AtMost, 1},
    {"workflow get", ArgCount::AtMost, 1},
    {"workspace set", ArgCount::AtMost, 1},
}};

TEST(ArgRules, RegisteredCommandsCarryTheirRule) {
  for (const auto& rule : argRules) {
    testing::CommandFixture f;
    auto root = NewRootCommand(f.ctx);
    RegisterCommands(*root, f.ctx);
    const std::string path(rule.path);
    cli::Command* c = root.get();
    // Walks the path one word at a time: "project folders get" looks up "project", "folders", then
    // "get". The break after the last word ends the loop.
    for (size_t start = 0; start <= path.size();) {
      size_t sp = path.find(' ', start);
      // Once a lookup fails, c stays null for the remaining words, and the assertion below reports
      // the full path.
      c = c ? c->Child(path.substr(start, sp == std::string::npos ? std::string::npos : sp - start)) : nullptr;
      if (sp == std::string::npos) break;
      start = sp + 1;
    }
    ASSERT_TRUE(c) << path << " is not registered";
    ASSERT_TRUE(c->Args) << path << " has no argument rule";
    // One word too many fails the rule before anything runs.
    std::vector<std::string> words(static_cast<size_t>(rule.n + 1), "x");
    // Calls the rule directly, so the command's action never runs and needs no service. Only the
    // upper limit is tried; too few words are not tested here.
    auto err = c->Args(*c, words);
    ASSERT_NE(err, nullptr) << path;
    const std::string want = rule.count == ArgCount::Exactly
                                 ? "accepts " + std::to_string(rule.n) + " arg(s), received " +
                                       std::to_string(rule.n + 1)
                                 : "accepts at most " + std::to_string(rule.n) + " arg(s), received " +
                                       std::to_string(rule.n + 1);
    EXPECT_EQ(err->text(), want) << path;
  }
}

}  // namespace
}  // namespace velmora::cmd
