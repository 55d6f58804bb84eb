#pragma once
// Where the host application lies, from the command line or from where this
// program itself lies.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::watcher {

// args is the whole command line, program name first (it may be empty).
// mainBundle is the location of the bundle this program belongs to.
std::filesystem::path resolveAppURL(const std::vector<std::string>& args, const std::filesystem::path& mainBundle,
                                    const std::filesystem::path& cwd);

// The bundle an executable belongs to: the bundle around Contents/MacOS, else
// the executable's own folder.
std::filesystem::path bundleOfExecutable(const std::filesystem::path& executable);

// bundleOfExecutable for the running program (empty when it cannot be found).
std::filesystem::path mainBundleURL();

}  // namespace velmora::watcher
