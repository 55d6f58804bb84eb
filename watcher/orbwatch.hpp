#pragma once
// Opens the host application, without bringing it to the front, whenever the
// first assistant application found running is a process not yet handled.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "watcher/platform.hpp"

namespace velmora::watcher {

class Orbwatch : public std::enable_shared_from_this<Orbwatch> {
 public:
  // Callbacks hold the watcher weakly, so it must live in a shared_ptr.
  static std::shared_ptr<Orbwatch> Make(std::filesystem::path appURL, Workspace& workspace, RunLoop& mainLoop);

  // Observes launches, reconciles once, then every 3 seconds.
  void start();
  void reconcile();

  const std::set<std::string>& targets() const { return targets_; }
  const std::filesystem::path& appURL() const { return appURL_; }
  std::optional<std::int32_t> lastPID() const { return lastPID_; }

 private:
  Orbwatch(std::filesystem::path appURL, Workspace& workspace, RunLoop& mainLoop);

  const std::set<std::string> targets_{"com.openai.codex", "com.anthropic.claudefordesktop"};
  const std::filesystem::path appURL_;
  std::optional<std::int32_t> lastPID_;
  ObserverToken token_;
  Workspace& workspace_;
  RunLoop& mainLoop_;
};

}  // namespace velmora::watcher
