#pragma once
// The workspace where the desktop has no application registry to ask: no
// application ever runs, no launch is ever reported, and every open fails.
#include "watcher/platform.hpp"

namespace velmora::watcher {

class UnsupportedWorkspace : public Workspace {
 public:
  std::vector<RunningApplication> runningApplications() override { return {}; }
  ObserverToken addDidLaunchObserver(RunLoop& deliverOn,
                                     std::function<void(const std::optional<RunningApplication>&)> fn) override;
  void openApplication(const std::filesystem::path& appURL, const OpenConfiguration& config,
                       std::function<void(errs::Err)> completion) override;
};

}  // namespace velmora::watcher
