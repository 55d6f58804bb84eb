// TokenwellWatcher: opens the host application in the background whenever an
// assistant application starts. Prints nothing and runs until stopped.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "watcher/app_location.hpp"
#include "watcher/orbwatch.hpp"
#include "watcher/run_loop.hpp"
#include "watcher/unsupported_workspace.hpp"

int main(int argc, char** argv) {
  using namespace velmora::watcher;
  std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) cwd = "/";
  // Both live for the whole run; nothing frees them.
  static const auto appURL = resolveAppURL(args, mainBundleURL(), cwd);
  static MainRunLoop loop;
  static UnsupportedWorkspace workspace;
  static const auto watcher = Orbwatch::Make(appURL, workspace, loop);
  watcher->start();
  loop.run();
  return 0;
}
