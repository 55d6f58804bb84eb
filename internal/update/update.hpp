#pragma once
// The update check that runs after a successful command: asks the service
// for its update policy (cached), tells the user on standard error and offers
// to run the upgrade that fits the way the client was installed.
#include "internal/env/env.hpp"
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

// buildVersion is the build setting as it is (empty for a development build).
// Never fails and never changes the exit code.
void MaybePrompt(const env::Env& env, std::string_view apiURL, std::string_view buildVersion, bool jsonOutput);

struct InstallInfo {
  std::string method;          // an install token or ""
  std::string packageManager;  // an install token or ""
};

// How this executable was installed: the environment, then a metadata file
// beside the executable, then a Homebrew cellar path.
InstallInfo DetectInstall(const env::Env& env);

struct UpdateCommand {
  std::string Display;                          // what the user is shown
  std::vector<std::vector<std::string>> Commands;  // word lists, program first
  bool Runnable() const { return !Commands.empty(); }
};

UpdateCommand CommandForInstall(std::string_view installMethod, std::string_view packageManager);

}  // namespace velmora::update
