#pragma once
// A scripted workspace for tests: the running list is set by the test, launches
// are announced on demand, and every open is recorded and answered as told.
#include <deque>
#include <mutex>

#include "watcher/platform.hpp"

namespace velmora::watcher {

class FakeWorkspace : public Workspace {
 public:
  enum class Outcome { Success, Error, Deferred };
  struct OpenCall {
    std::filesystem::path appURL;
    bool activates;
  };

  void setApps(std::vector<RunningApplication> apps) { apps_ = std::move(apps); }
  // Tells every observer, through the loop it asked for.
  void launch(const std::optional<RunningApplication>& app);
  // How the opens from now on complete.
  void setOpenOutcome(Outcome o) { outcome_ = o; }
  const std::vector<OpenCall>& opens() const { return opens_; }
  int listCalls() const { return listCalls_; }
  std::size_t observerCount() const { return observers_.size(); }
  // The completion of the oldest open still waiting (empty when none).
  std::function<void(errs::Err)> takeDeferred();

  std::vector<RunningApplication> runningApplications() override;
  ObserverToken addDidLaunchObserver(RunLoop& deliverOn,
                                     std::function<void(const std::optional<RunningApplication>&)> fn) override;
  void openApplication(const std::filesystem::path& appURL, const OpenConfiguration& config,
                       std::function<void(errs::Err)> completion) override;

 private:
  struct Observer {
    RunLoop* loop;
    std::function<void(const std::optional<RunningApplication>&)> fn;
  };
  std::vector<RunningApplication> apps_;
  std::vector<Observer> observers_;
  std::vector<OpenCall> opens_;
  std::deque<std::function<void(errs::Err)>> deferred_;
  Outcome outcome_ = Outcome::Success;
  int listCalls_ = 0;
};

}  // namespace velmora::watcher
