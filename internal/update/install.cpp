// How the client was installed, and the upgrade that fits it.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/config/config.hpp"
#include "internal/fileutil/fileutil.hpp"
#include "internal/json/json.hpp"
#include "internal/update/internal.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::update {

namespace {

constexpr std::array<std::string_view, 8> kInstallTokens = {"bun",  "npm",  "pnpm",   "yarn",
                                                            "brew", "curl", "manual", "unknown"};

struct InstallMetadata {
  std::string InstallMethod;
  std::string PackageManager;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return c.mismatch(v, "update.installMetadata");
    if (const json::Value* m = json::Find(v, "install_method")) {
      auto scope = c.field("install_method");
      if (auto e = json::Decode(c, *m, InstallMethod)) return e;
    }
    if (const json::Value* m = json::Find(v, "package_manager")) {
      auto scope = c.field("package_manager");
      if (auto e = json::Decode(c, *m, PackageManager)) return e;
    }
    return nullptr;
  }
};

std::string readLink(const char* path) {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path, buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string workingDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return fileutil::Clean(p);
  const std::string wd = workingDir();
  return wd.empty() ? "" : fileutil::Join(wd, p);
}

// argv[0] as the process was started with it.
std::string invokedName() {
  auto cmdline = fileutil::ReadAll("/proc/self/cmdline");
  if (!cmdline) return "";
  return std::string(cmdline->c_str());
}

bool sameFile(const std::string& a, const char* b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

ExePaths executablePaths(const env::Env& env) {
  // The kernel's record has every link resolved; the name the program was
  // started by keeps the link a package manager put on the search path, and
  // metadata may lie beside that link.
  ExePaths out;
  std::string path;
  const std::string argv0 = invokedName();
  if (argv0.find('/') != std::string::npos) {
    path = absolute(argv0);
  } else if (!argv0.empty()) {
    if (auto found = lookPath(argv0, env.Get("PATH"))) path = absolute(*found);
  }
  if (path.empty() || !sameFile(path, "/proc/self/exe")) path = readLink("/proc/self/exe");
  if (path.empty()) return out;
  out.path = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    out.resolved = real;
    std::free(real);
  }
  return out;
}

std::string cleanToken(std::string_view s) {
  std::string t = text::ToLower(text::TrimSpaceView(s));
  for (std::string_view token : kInstallTokens)
    if (t == token) return t;
  return "";
}

std::vector<std::string> metadataCandidates(std::string_view dir) {
  return {fileutil::Join(dir, "install.json"), fileutil::Join(dir, "velmora.install.json")};
}

std::optional<InstallInfo> readInstallMetadata(const ExePaths& exe) {
  if (exe.path.empty()) return std::nullopt;
  std::vector<std::string> candidates = metadataCandidates(fileutil::Dir(exe.path));
  if (!exe.resolved.empty() && exe.resolved != exe.path) {
    for (auto& c : metadataCandidates(fileutil::Dir(exe.resolved))) candidates.push_back(std::move(c));
  }
  for (const std::string& path : candidates) {
    auto data = fileutil::ReadRegularFile(path, fileutil::kMaxSettingsFileBytes);
    if (!data) continue;
    auto meta = json::Unmarshal<InstallMetadata>(*data);
    if (!meta || meta->InstallMethod.empty()) continue;
    return InstallInfo{meta->InstallMethod, meta->PackageManager};
  }
  return std::nullopt;
}

bool isBrewInstall(const ExePaths& exe) {
  static constexpr std::string_view kCellars[] = {"/Cellar/velmora/", "/Homebrew/Cellar/velmora/",
                                                  "/homebrew/Cellar/velmora/", "/linuxbrew/.linuxbrew/Cellar/velmora/"};
  for (const std::string* p : {&exe.path, &exe.resolved}) {
    for (std::string_view cellar : kCellars)
      if (p->find(cellar) != std::string::npos) return true;
  }
  return false;
}

InstallInfo detectInstall(const env::Env& env, const ExePaths& exe) {
  if (std::string method = cleanToken(env.Get("VELMORA_INSTALL_METHOD")); !method.empty()) {
    return {method, cleanToken(env.Get("VELMORA_PACKAGE_MANAGER"))};
  }
  if (auto meta = readInstallMetadata(exe)) return {cleanToken(meta->method), cleanToken(meta->packageManager)};
  if (isBrewInstall(exe)) return {"brew", ""};
  return {"unknown", ""};
}

InstallInfo DetectInstall(const env::Env& env) { return detectInstall(env, executablePaths(env)); }

UpdateCommand CommandForInstall(std::string_view installMethod, std::string_view packageManager) {
  auto single = [](std::vector<std::string> words) {
    std::string display;
    for (const auto& w : words) display += (display.empty() ? "" : " ") + w;
    return UpdateCommand{display, {std::move(words)}};
  };
  if (installMethod == "npm") {
    if (packageManager == "bun") return single({"bun", "add", "-g", "@velmora/cli@latest"});
    if (packageManager == "pnpm") return single({"pnpm", "add", "-g", "@velmora/cli@latest"});
    if (packageManager == "yarn") return single({"yarn", "global", "add", "@velmora/cli@latest"});
    return single({"npm", "install", "-g", "@velmora/cli@latest"});
  }
  if (installMethod == "brew") {
    return {"brew update && brew upgrade velmora", {{"brew", "update"}, {"brew", "upgrade", "velmora"}}};
  }
  if (installMethod == "curl") {
    // The one command that needs a shell: the script is fetched over HTTPS
    // only and runs only after the user said yes.
    const std::string display = "curl --proto '=https' --tlsv1.2 -fsSL " +
                                std::string(buildsettings::InstallScriptURL()) + " | sh";
    return {display, {{"sh", "-c", display}}};
  }
  return {std::string(buildsettings::UpdatePageURL()), {}};
}

}  // namespace velmora::update
