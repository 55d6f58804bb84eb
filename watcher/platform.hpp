#pragma once
// The few desktop services the watcher needs: the running applications, a
// launch observer, opening an application, and a main-thread loop with timers.
// The watcher sees only these interfaces, so tests drive it with fakes and
// each platform supplies its own backend.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"

namespace velmora::watcher {

struct RunningApplication {
  std::optional<std::string> bundleIdentifier;  // some processes have none
  std::int32_t processIdentifier = 0;
};

struct OpenConfiguration {
  bool activates = true;  // bring the opened application to the front
};

// Opaque; keeping it keeps the registration.
using ObserverToken = std::shared_ptr<void>;

// The main thread's loop, doubling as its task queue.
class RunLoop {
 public:
  virtual ~RunLoop() = default;
  // Runs fn on the loop's thread, after what is already queued. Safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // A repeating timer on this loop; the loop keeps it for its lifetime.
  virtual void scheduleRepeating(double seconds, std::function<void()> fn) = 0;
  virtual void run() = 0;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // In the order the system gives.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // fn runs on deliverOn for every application launch; the argument is empty
  // when the notification carried no application.
  virtual ObserverToken addDidLaunchObserver(RunLoop& deliverOn,
                                             std::function<void(const std::optional<RunningApplication>&)> fn) = 0;
  // completion may run on any thread; a null error means the open succeeded.
  virtual void openApplication(const std::filesystem::path& appURL, const OpenConfiguration& config,
                               std::function<void(errs::Err)> completion) = 0;
};

}  // namespace velmora::watcher
