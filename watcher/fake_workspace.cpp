/*
 * Plays the desktop for the watcher's tests. Launches go through the loop each observer named, so
 * a callback waits until that loop runs. Opens are recorded first, then answered inside the call
 * or, when deferred, queued until a test takes the completion.
 */
#include "watcher/fake_workspace.hpp"

namespace velmora::watcher {

void FakeWorkspace::launch(const std::optional<RunningApplication>& app) {
  for (auto& o : observers_) {
    // Copied into the task, which runs later and so must not refer to an entry of observers_ that
    // may have moved.
    auto fn = o.fn;
    o.loop->post([fn, app] { fn(app); });
  }
}

std::function<void(errs::Err)> FakeWorkspace::takeDeferred() {
  if (deferred_.empty()) return {};
  auto fn = std::move(deferred_.front());
  deferred_.pop_front();
  return fn;
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
  ++listCalls_;
  return apps_;
}

ObserverToken FakeWorkspace::addDidLaunchObserver(RunLoop& deliverOn,
                                                  std::function<void(const std::optional<RunningApplication>&)> fn) {
  observers_.push_back(Observer{&deliverOn, std::move(fn)});
  // Dropping the token leaves the entry in observers_, so later launches still reach the callback.
  return std::make_shared<std::size_t>(observers_.size());
}

void FakeWorkspace::openApplication(const std::filesystem::path& appURL, const OpenConfiguration& config,
                                    std::function<void(errs::Err)> completion) {
  opens_.push_back(OpenCall{appURL, config.activates});
  switch (outcome_) {
    case Outcome::Success:
      completion(nullptr);
      break;
    case Outcome::Error:
      completion(errs::Plain("the application could not be opened"));
      break;
    case Outcome::Deferred:
      deferred_.push_back(std::move(completion));
      break;
  }
}

}  // namespace velmora::watcher
