#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "internal/cmd/argrules.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/cmd/compact_help.hpp"
#include "internal/cmd/root.hpp"
#include "internal/cmd/tables.hpp"
#include "internal/cmd/testing.hpp"

namespace velmora::cmd {
namespace {

using Words = std::vector<std::string>;

cli::RunFunc noop() {
  return [](cli::Command&, const Words&) -> errs::Err { return nullptr; };
}

// The real root with a few families shaped like the real ones.
std::unique_ptr<cli::Command> testTree(Context& ctx) {
  auto root = NewRootCommand(ctx);
  RegisterCommands(*root, ctx);
  cli::Command& ws = root->AddCommand({.Use = "workspace", .Aliases = {"ws"}, .Short = "Select billing workspace"});
  ws.AddCommand({.Use = "set [workspace_id]", .Run = noop()});
  ws.AddCommand({.Use = "status", .Run = noop()});
  cli::Command& gen = root->AddCommand({.Use = "generate", .Aliases = {"gen"}});
  gen.AddCommand({.Use = "create", .DisableFlagParsing = true, .Run = noop()});
  gen.AddCommand({.Use = "get [job_id]", .Run = noop()});
  cli::Command& preset = root->AddCommand({.Use = "preset"});
  cli::Command& list = preset.AddCommand({.Use = "list", .Run = noop()});
  list.Flags().String("type", "", "preset type");
  cli::Command& project = root->AddCommand({.Use = "project"});
  project.AddCommand({.Use = "get <project_id>", .Run = noop()});
  cli::Command& folders = project.AddCommand({.Use = "folders"});
  folders.AddCommand({.Use = "get", .Run = noop()});
  AttachArgRules(*root);
  return root;
}

TEST(TelemetryCommandName, WalksChildrenBeforeAnythingRuns) {
  FakeContext f;
  auto root = testTree(f.ctx);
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
  ASSERT_NE(findCommandChild(*root, "help"), nullptr);
  check("after Execute");
}

TEST(FindCommandChild, NameOrAliasExactly) {
  FakeContext f;
  auto root = testTree(f.ctx);
  EXPECT_EQ(findCommandChild(*root, "ws"), findCommandChild(*root, "workspace"));
  EXPECT_NE(findCommandChild(*root, "ws"), nullptr);
  EXPECT_EQ(findCommandChild(*root, "WS"), nullptr);
  EXPECT_EQ(findCommandChild(*root, "work"), nullptr);
  EXPECT_EQ(findCommandChild(*root, "velmo"), nullptr);
}

struct RootRun {
  FakeContext f;
  std::unique_ptr<cli::Command> root;
  cli::ExecResult r;

  explicit RootRun(const Words& args, std::map<std::string, std::string, std::less<>> env = {{"NO_COLOR", "1"}}) {
    f.env = std::move(env);
    SetBuildInfo("", "", "");
    root = NewRootCommand(f.ctx);
    RegisterCommands(*root, f.ctx);
    r = cli::Execute(*root, args, f.out, f.err);
  }
};

std::size_t lineCount(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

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
    ASSERT_EQ(run.r.err, nullptr) << label;
    EXPECT_EQ(run.f.err.str(), "") << label;
    if (c.help) {
      EXPECT_EQ(lineCount(run.f.out.str()), 35u) << label;
      EXPECT_NE(run.f.out.str().find("Velmora CLI"), std::string::npos);
    } else {
      EXPECT_EQ(run.f.out.str(), buildLine) << label;
    }
  }
}

TEST(RootCommand, GlobalSwitchesFollowTheFlags) {
  RootRun plain({"version"});
  EXPECT_FALSE(Globals().json);
  RootRun both({"version", "--json", "--no-color"});
  EXPECT_TRUE(Globals().json);
  EXPECT_TRUE(Globals().noColor);
  // A new root starts from the defaults again.
  RootRun again({"version"});
  EXPECT_FALSE(Globals().json);
  EXPECT_FALSE(Globals().noColor);
}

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
    ASSERT_NE(run.r.err, nullptr) << c.prefix;
    EXPECT_EQ(run.r.err->text(), c.prefix);
    EXPECT_EQ(errs::As<errs::Error>(run.r.err), nullptr) << "framework errors are not error records";
    EXPECT_EQ(errs::ExitCode(run.r.err), 1);
    EXPECT_EQ(run.f.out.str(), "");
    EXPECT_EQ(run.f.err.str(), "");
  }
}

TEST(RootCommand, FrameworkHelpHidesTheShortVersionFlag) {
  RootRun run({"--help"});
  ASSERT_EQ(run.r.err, nullptr);
  const std::string help = run.f.out.str();
  EXPECT_NE(help.find("-v, --version"), std::string::npos) << help;
  EXPECT_EQ(help.find("--v "), std::string::npos) << help;
  EXPECT_NE(help.find("Run Velmora image, video, and Brandloom workflows from the terminal."), std::string::npos);
  EXPECT_NE(help.find("velmora, velmo, vl"), std::string::npos);
}

TEST(ArgRules, TableIsWellFormed) {
  std::set<std::string_view> seen;
  int exact1 = 0, exact2 = 0, atMost1 = 0;
  for (const auto& r : argRules) {
    EXPECT_FALSE(r.path.empty());
    EXPECT_TRUE(seen.insert(r.path).second) << "duplicate " << r.path;
    if (r.count == ArgCount::Exactly && r.n == 1) exact1++;
    if (r.count == ArgCount::Exactly && r.n == 2) exact2++;
    if (r.count == ArgCount::AtMost && r.n == 1) atMost1++;
  }
  EXPECT_EQ(exact1, 14);
  EXPECT_EQ(exact2, 9);
  EXPECT_EQ(atMost1, 23);
}

TEST(ArgRules, AttachedRulesAreEnforced) {
  struct Case {
    Words args;
    std::string want;  // "" for success
  } cases[] = {
      {{"project", "get"}, "accepts 1 arg(s), received 0"},
      {{"project", "get", "p1"}, ""},
      {{"generate", "get", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"generate", "get"}, ""},
      {{"project", "folders", "get", "p1"}, "accepts 2 arg(s), received 1"},
      {{"preset", "list", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"workspace", "set", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      // Commands without a rule take extra words.
      {{"workspace", "status", "a", "b"}, ""},
  };
  for (const auto& c : cases) {
    FakeContext f;
    auto root = testTree(f.ctx);
    auto r = cli::Execute(*root, c.args, f.out, f.err);
    if (c.want.empty()) {
      EXPECT_EQ(r.err, nullptr) << c.args[0] << " " << c.args[1];
    } else {
      ASSERT_NE(r.err, nullptr) << c.want;
      EXPECT_EQ(r.err->text(), c.want);
    }
  }
}

TEST(ArgRules, MissingPathsOfRegisteredFamiliesAreReported) {
  FakeContext f;
  auto root = testTree(f.ctx);
  auto missing = MissingArgRulePaths(*root);
  // The test tree has project and preset but not all of their subcommands;
  // families that are not there at all are not reported.
  EXPECT_NE(std::find(missing.begin(), missing.end(), "project update"), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), "preset resolve"), missing.end());
  EXPECT_EQ(std::find(missing.begin(), missing.end(), "project get"), missing.end());
  for (const auto& m : missing) EXPECT_FALSE(m.starts_with("website")) << m;

  // The families registered at start-up define every path of the table.
  FakeContext g;
  auto real = NewRootCommand(g.ctx);
  RegisterCommands(*real, g.ctx);
  EXPECT_EQ(MissingArgRulePaths(*real), std::vector<std::string>{});
}

TEST(StartupTables, Contents) {
  static_assert(DocumentMIMEType(".pdf") == "application/pdf");
  static_assert(DocumentMIMEType(".yml") == "text/plain");
  static_assert(!DocumentMIMEType(".PDF").has_value());
  static_assert(!DocumentMIMEType(".png").has_value());
  static_assert(Contains(developerTerminalStatuses, "ip_detected"));
  static_assert(!Contains(developerTerminalStatuses, "running"));
  static_assert(Contains(mirraTerminalStatuses, "showcase_completed"));
  static_assert(Contains(productPhotoshootModes, "restyle"));
  static_assert(Contains(marketplaceCardsAssetTypes, "aplus_endorsement"));

  auto full = MarketplaceCardsScopeAssetTypes("full-set");
  auto product = MarketplaceCardsScopeAssetTypes("product-images");
  auto aplus = MarketplaceCardsScopeAssetTypes("aplus");
  ASSERT_TRUE(full && product && aplus);
  // full-set is the product images, then the A+ types after main_image.
  std::vector<std::string_view> joined(product->begin(), product->end());
  joined.insert(joined.end(), aplus->begin() + 1, aplus->end());
  EXPECT_EQ(std::vector<std::string_view>(full->begin(), full->end()), joined);
  EXPECT_EQ(MarketplaceCardsScopeAssetTypes("main")->size(), 1u);
  EXPECT_FALSE(MarketplaceCardsScopeAssetTypes("").has_value());
  for (auto t : *full) EXPECT_TRUE(Contains(marketplaceCardsAssetTypes, t)) << t;
  std::set<std::string_view> distinct(marketplaceCardsAssetTypes.begin(), marketplaceCardsAssetTypes.end());
  EXPECT_EQ(distinct.size(), 13u);
  std::set<std::string_view> modes(productPhotoshootModes.begin(), productPhotoshootModes.end());
  EXPECT_EQ(modes.size(), 10u);
}

}  // namespace
}  // namespace velmora::cmd
