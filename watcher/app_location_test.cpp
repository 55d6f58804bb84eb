/*
 * Runs resolveAppURL through a table of command lines, bundles and working directories, then
 * checks bundleOfExecutable alone and feeding resolveAppURL. The cases follow the order of choice:
 * a single argument first, then a bundle ending in .app, then three levels up from the program's
 * own path. Apart from mainBundleURL, the checks work on path text, so none of the folders need
 * exist.
 */
#include "watcher/app_location.hpp"

#include <gtest/gtest.h>

namespace velmora::watcher {
namespace {

TEST(AppLocation, ResolvesFromArgumentBundleOrProgramPath) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* bundle;
    const char* cwd;
    const char* want;
  };
  const Case cases[] = {
      {"one absolute argument", {"/opt/w", "/Applications/Tessavo AI.app"}, "/opt", "/", "/Applications/Tessavo AI.app"},
      {"one relative argument", {"/opt/w", "apps/../Tessavo.app"}, "/opt", "/home/u", "/home/u/apps/../Tessavo.app"},
      {"argument wins over an app bundle", {"w", "/x/Other.app"}, "/A/Host.app", "/", "/x/Other.app"},
      {"app bundle", {"/A/Host.app/Contents/MacOS/w"}, "/A/Host.app", "/", "/A/Host.app"},
      {"two arguments count as none", {"/A/Host.app/Contents/MacOS/w", "a", "b"}, "/A/Host.app", "/", "/A/Host.app"},
      {"extension compares exactly", {"/A/B/Host.App/Contents/Helpers/w"}, "/A/B/Host.App", "/",
       "/A/B/Host.App"},
      {"two levels below a bundle", {"/x/Tessavo AI.app/Contents/Helpers/w", "a", "b"},
       "/x/Tessavo AI.app/Contents/Helpers", "/", "/x/Tessavo AI.app"},
      {"relative with dots", {"../bin/./helpers/w"}, "/q", "/opt/H.app/Contents/x", "/opt/H.app/Contents"},
      {"bare name counts from cwd", {"w"}, "/usr/bin", "/a/b/c", "/a"},
      {"trailing separator", {"/a/b/c/d/"}, "/q", "/", "/a"},
      {"never above the root", {"/w"}, "/", "/", "/"},
      {"dots above the root", {"/../../a/w"}, "/", "/", "/"},
      {"no program name", {}, "", "/a/b/c/d", "/a"},
  };
  // For the bare name, "w" joined to /a/b/c gives /a/b/c/w, and three steps up leave /a. Path
  // equality compares the written elements, so a ".." kept from a relative argument must stand in
  // the wanted path too.
  for (const auto& c : cases) {
    EXPECT_EQ(resolveAppURL(c.args, c.bundle, c.cwd), std::filesystem::path(c.want)) << c.what;
  }
}

TEST(AppLocation, BundleOfExecutable) {
  EXPECT_EQ(bundleOfExecutable("/x/Tessavo AI.app/Contents/MacOS/TokenwellWatcher"), "/x/Tessavo AI.app");
  EXPECT_EQ(bundleOfExecutable("/usr/local/bin/TokenwellWatcher"), "/usr/local/bin");
  // Both folder names must match: Contents without MacOS, or MacOS without Contents, yields the
  // executable's own folder.
  EXPECT_EQ(bundleOfExecutable("/x/H.app/Contents/w"), "/x/H.app/Contents");
  EXPECT_EQ(bundleOfExecutable("/x/H.app/MacOS/w"), "/x/H.app/MacOS");

  // Run from inside a bundle, the bundle itself is what opens.
  auto exe = "/x/Tessavo AI.app/Contents/MacOS/TokenwellWatcher";
  EXPECT_EQ(resolveAppURL({exe}, bundleOfExecutable(exe), "/"), "/x/Tessavo AI.app");
  // Needs a readable /proc/self/exe, since an error there gives an empty path.
  EXPECT_FALSE(mainBundleURL().empty());
}

}  // namespace
}  // namespace velmora::watcher
