#pragma once
// Waiting for a job: a background poller fetches the job at once and then on
// a fixed period until it ends, a poll fails or the time limit passes, and
// hands each state over through a queue of one update. The poller belongs to
// a JobWatch, which stops and joins it: no thread outlives the watch.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "sdk/jobs.hpp"

namespace velmora::sdk {

class Velmora;

struct WaitForJobOptions {
  std::chrono::milliseconds Interval{0};  // poll period; 0 or less: 3 seconds
  std::chrono::milliseconds Timeout{0};   // limit of the whole wait; 0 or less: 10 minutes
  // Called with every polled job, the last one too, on the waiting thread.
  std::function<void(const Job&)> OnPoll;
};

inline constexpr std::chrono::milliseconds kDefaultPollInterval = std::chrono::seconds(3);
inline constexpr std::chrono::milliseconds kDefaultWaitTimeout = std::chrono::minutes(10);

struct JobUpdate {
  std::optional<sdk::Job> Job;
  errs::Err Err;
};

class JobWatch {
 public:
  JobWatch(JobWatch&&) noexcept;
  JobWatch& operator=(JobWatch&&) noexcept;
  // Stops the poller (as a cancellation) and waits for it.
  ~JobWatch();

  // The next update, waiting for it; nullopt once the poller has stopped and
  // everything it sent was taken. Only one thread reads a watch.
  std::optional<JobUpdate> Next();

  struct Shared;

 private:
  friend class Velmora;
  JobWatch(std::shared_ptr<const Velmora> client, const http::Context& ctx, std::string jobID,
           std::chrono::milliseconds interval, std::chrono::milliseconds timeout);
  void stop();

  std::shared_ptr<Shared> shared_;
};

namespace detail {
// "timed out waiting for job <id>" [" (last status "<status>")"], wrapping
// why the wait ended, with the sentinel ErrTimedOut.
errs::Err JobTimeoutError(std::string_view jobID, const std::optional<std::string>& lastStatus, errs::Err reason);
}  // namespace detail

}  // namespace velmora::sdk
