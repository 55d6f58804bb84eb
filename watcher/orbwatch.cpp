/*
 * Three triggers lead to reconcile: the start, a target's launch and a repeating timer. It
 * compares the first target in the running list with lastPID_ and opens the host when they differ,
 * so repeated triggers for one process open it once.
 */
#include "watcher/orbwatch.hpp"

namespace velmora::watcher {

namespace {
constexpr double kRecheckSeconds = 3.0;
}  // namespace

Orbwatch::Orbwatch(std::filesystem::path appURL, Workspace& workspace, RunLoop& mainLoop)
    : appURL_(std::move(appURL)), workspace_(workspace), mainLoop_(mainLoop) {}

std::shared_ptr<Orbwatch> Orbwatch::Make(std::filesystem::path appURL, Workspace& workspace, RunLoop& mainLoop) {
  return std::shared_ptr<Orbwatch>(new Orbwatch(std::move(appURL), workspace, mainLoop));
}

void Orbwatch::start() {
  std::weak_ptr<Orbwatch> weak = weak_from_this();
  token_ = workspace_.addDidLaunchObserver(mainLoop_, [weak](const std::optional<RunningApplication>& app) {
    auto self = weak.lock();
    if (!self || !app) return;
    // A missing identifier becomes "", which is not among the targets.
    if (self->targets_.contains(app->bundleIdentifier.value_or(""))) self->reconcile();
  });
  // Comes after the observer is registered, so a target starting in between is caught by the list
  // or by its launch.
  reconcile();
  mainLoop_.scheduleRepeating(kRecheckSeconds, [weak] {
    if (auto self = weak.lock()) self->reconcile();
  });
}

void Orbwatch::reconcile() {
  for (const auto& app : workspace_.runningApplications()) {
    if (!targets_.contains(app.bundleIdentifier.value_or(""))) continue;
    if (lastPID_ == app.processIdentifier) return;
    lastPID_ = app.processIdentifier;
    std::weak_ptr<Orbwatch> weak = weak_from_this();
    RunLoop* loop = &mainLoop_;
    // The completion may come on any thread; lastPID is touched on the loop only.
    // Clearing it makes the next tick or target launch try again.
    workspace_.openApplication(appURL_, OpenConfiguration{.activates = false}, [weak, loop](errs::Err err) {
      if (!err) return;
      loop->post([weak] {
        if (auto self = weak.lock()) self->lastPID_.reset();
      });
    });
    return;
  }
  // Reached when no target runs; forgetting the pid lets a later process that reuses it count as
  // new.
  lastPID_.reset();
}

}  // namespace velmora::watcher
