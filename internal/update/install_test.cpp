#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "internal/update/internal.hpp"
#include "tests/support/process.hpp"

namespace velmora::update {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;
using Words = std::vector<std::vector<std::string>>;

TEST(Install, CleanToken) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"npm", "npm"},   {" PNPM ", "pnpm"}, {"Brew\n", "brew"}, {"curl", "curl"}, {"manual", "manual"},
               {"unknown", "unknown"}, {"bun", "bun"}, {"yarn", "yarn"}, {"", ""},          {"npm2", ""},
               {"n pm", ""},     {"homebrew", ""},
               {"\xc2\xa0NPM\xe3\x80\x80", "npm"}, {"UN\xe2\x84\xaaNOWN", "unknown"}};
  for (const auto& c : cases) EXPECT_EQ(cleanToken(c.in), c.want) << c.in;
}

TEST(Install, CommandForEachMethod) {
  struct {
    const char* method;
    const char* pm;
    std::string display;
    Words commands;
  } cases[] = {
      {"npm", "", "npm install -g @velmora/cli@latest", {{"npm", "install", "-g", "@velmora/cli@latest"}}},
      {"npm", "npm", "npm install -g @velmora/cli@latest", {{"npm", "install", "-g", "@velmora/cli@latest"}}},
      {"npm", "brew", "npm install -g @velmora/cli@latest", {{"npm", "install", "-g", "@velmora/cli@latest"}}},
      {"npm", "bun", "bun add -g @velmora/cli@latest", {{"bun", "add", "-g", "@velmora/cli@latest"}}},
      {"npm", "pnpm", "pnpm add -g @velmora/cli@latest", {{"pnpm", "add", "-g", "@velmora/cli@latest"}}},
      {"npm", "yarn", "yarn global add @velmora/cli@latest", {{"yarn", "global", "add", "@velmora/cli@latest"}}},
      {"brew", "npm", "brew update && brew upgrade velmora", {{"brew", "update"}, {"brew", "upgrade", "velmora"}}},
      {"curl", "",
       "curl --proto '=https' --tlsv1.2 -fsSL https://velmora.invalid/install.sh | sh",
       {{"sh", "-c", "curl --proto '=https' --tlsv1.2 -fsSL https://velmora.invalid/install.sh | sh"}}},
      {"manual", "", "https://velmora.invalid/cli", {}},
      {"unknown", "npm", "https://velmora.invalid/cli", {}},
      {"pnpm", "pnpm", "https://velmora.invalid/cli", {}},
      {"", "", "https://velmora.invalid/cli", {}},
  };
  for (const auto& c : cases) {
    UpdateCommand cmd = CommandForInstall(c.method, c.pm);
    EXPECT_EQ(cmd.Display, c.display) << c.method << "/" << c.pm;
    EXPECT_EQ(cmd.Commands, c.commands) << c.method << "/" << c.pm;
    EXPECT_EQ(cmd.Runnable(), !c.commands.empty());
  }
}

// An install tree: bin/velmora is a link into lib/pkg/velmora, the way
// package managers lay out global installs.
struct Tree {
  TempDir dir;
  ExePaths exe{dir / "bin/velmora", dir / "lib/pkg/velmora"};
};

TEST(Install, MetadataBesideTheExecutableThenBesideItsTarget) {
  {
    Tree t;
    EXPECT_FALSE(readInstallMetadata(t.exe));
    WriteFile(t.dir / "lib/pkg/velmora.install.json", R"({"install_method":"npm","package_manager":"yarn"})");
    EXPECT_EQ(readInstallMetadata(t.exe)->packageManager, "yarn");
    WriteFile(t.dir / "lib/pkg/install.json", R"({"install_method":"npm","package_manager":"bun"})");
    EXPECT_EQ(readInstallMetadata(t.exe)->packageManager, "bun");
    WriteFile(t.dir / "bin/velmora.install.json", R"({"install_method":"brew"})");
    EXPECT_EQ(readInstallMetadata(t.exe)->method, "brew");
    WriteFile(t.dir / "bin/install.json", R"({"INSTALL_METHOD":" Curl ","package_manager":"X"})");
    auto meta = readInstallMetadata(t.exe);
    EXPECT_EQ(meta->method, " Curl ");  // as written
    EXPECT_EQ(meta->packageManager, "X");
  }
  {
    // Files that cannot serve are passed over.
    Tree t;
    WriteFile(t.dir / "bin/install.json", "{not json");
    WriteFile(t.dir / "bin/velmora.install.json", R"({"install_method":"","package_manager":"npm"})");
    WriteFile(t.dir / "lib/pkg/install.json", R"({"install_method":["npm"]})");
    WriteFile(t.dir / "lib/pkg/velmora.install.json", R"({"install_method":"npm","package_manager":"pnpm"} x)");
    EXPECT_FALSE(readInstallMetadata(t.exe));
    // Without a distinct target only the executable's own directory counts.
    WriteFile(t.dir / "lib/pkg/install.json", R"({"install_method":"npm"})");
    EXPECT_TRUE(readInstallMetadata(t.exe));
    EXPECT_FALSE(readInstallMetadata({t.exe.path, t.exe.path}));
    EXPECT_FALSE(readInstallMetadata({t.exe.path, ""}));
    EXPECT_FALSE(readInstallMetadata({}));
  }
}

TEST(Install, DetectionOrder) {
  Tree t;
  const ExePaths cellar{"/opt/homebrew/Cellar/velmora/1.2.3/bin/velmora", ""};
  env::Env none{};

  EXPECT_EQ(detectInstall(none, t.exe).method, "unknown");
  EXPECT_EQ(detectInstall(none, {}).method, "unknown");
  EXPECT_EQ(detectInstall(none, cellar).method, "brew");
  EXPECT_EQ(detectInstall(none, {"/usr/local/bin/velmora", "/home/linuxbrew/.linuxbrew/Cellar/velmora/1/bin/velmora"})
                .method,
            "brew");
  EXPECT_FALSE(isBrewInstall({"/usr/local/Cellar/velmora-other/1/bin/velmora", "/x/cellar/velmora/1"}));

  // Metadata: tokens cleaned; a method that is no token ends the search.
  WriteFile(t.dir / "bin/install.json", R"({"install_method":"npm","package_manager":"PNPM "})");
  InstallInfo got = detectInstall(none, t.exe);
  EXPECT_EQ(got.method, "npm");
  EXPECT_EQ(got.packageManager, "pnpm");
  EXPECT_EQ(CommandForInstall(got.method, got.packageManager).Display, "pnpm add -g @velmora/cli@latest");
  WriteFile(t.dir / "bin/install.json", R"({"install_method":"snap"})");
  got = detectInstall(none, {t.exe.path, "/opt/homebrew/Cellar/velmora/1/bin/velmora"});
  EXPECT_EQ(got.method, "");
  EXPECT_EQ(got.packageManager, "");

  // The environment comes first when it names a token.
  got = detectInstall(env::Env{{"VELMORA_INSTALL_METHOD", " NPM"}, {"VELMORA_PACKAGE_MANAGER", "Yarn"}}, cellar);
  EXPECT_EQ(got.method, "npm");
  EXPECT_EQ(got.packageManager, "yarn");
  got = detectInstall(env::Env{{"VELMORA_INSTALL_METHOD", "manual"}, {"VELMORA_PACKAGE_MANAGER", "whatever"}}, cellar);
  EXPECT_EQ(got.method, "manual");
  EXPECT_EQ(got.packageManager, "");
  EXPECT_EQ(detectInstall(env::Env{{"VELMORA_INSTALL_METHOD", "bogus"}}, cellar).method, "brew");
}

TEST(Install, ExecutablePathsNameThisProgram) {
  ExePaths exe = executablePaths(env::Env::Process());
  ASSERT_FALSE(exe.path.empty());
  ASSERT_FALSE(exe.resolved.empty());
  EXPECT_EQ(exe.path[0], '/');
  struct stat a {}, b {};
  ASSERT_EQ(stat(exe.path.c_str(), &a), 0);
  ASSERT_EQ(stat("/proc/self/exe", &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

}  // namespace
}  // namespace velmora::update
