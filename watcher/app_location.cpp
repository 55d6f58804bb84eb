#include "watcher/app_location.hpp"

#include <system_error>

namespace velmora::watcher {

namespace {
namespace fs = std::filesystem;

// Absolute against cwd and with "." and ".." resolved, without a trailing separator.
fs::path standardized(const fs::path& p, const fs::path& cwd) {
  fs::path abs = p.is_absolute() ? p : cwd / p;
  auto s = abs.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

fs::path parentOf(const fs::path& p) {
  if (p == p.root_path()) return p;
  return p.parent_path();
}
}  // namespace

fs::path resolveAppURL(const std::vector<std::string>& args, const fs::path& mainBundle, const fs::path& cwd) {
  if (args.size() == 2) {
    // Taken as given: a wrong path shows only as failing opens.
    fs::path p(args[1]);
    return p.is_absolute() ? p : cwd / p;
  }
  if (mainBundle.extension() == ".app") return mainBundle;
  // The program's own path, from its first word even when that has no slash.
  fs::path self = standardized(args.empty() ? fs::path() : fs::path(args[0]), cwd);
  for (int i = 0; i < 3; ++i) self = parentOf(self);
  return self;
}

fs::path bundleOfExecutable(const fs::path& executable) {
  fs::path dir = executable.parent_path();
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") return dir.parent_path().parent_path();
  return dir;
}

fs::path mainBundleURL() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return bundleOfExecutable(exe);
}

}  // namespace velmora::watcher
