#include "watcher/unsupported_workspace.hpp"

namespace velmora::watcher {

ObserverToken UnsupportedWorkspace::addDidLaunchObserver(
    RunLoop&, std::function<void(const std::optional<RunningApplication>&)>) {
  return std::make_shared<int>(0);
}

void UnsupportedWorkspace::openApplication(const std::filesystem::path&, const OpenConfiguration&,
                                           std::function<void(errs::Err)> completion) {
  // Never runs the path: on this platform it is not an application we can open.
  if (completion) completion(errs::Plain("opening an application is not supported on this platform"));
}

}  // namespace velmora::watcher
