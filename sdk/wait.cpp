#include "sdk/wait.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "internal/text/quote.hpp"
#include "internal/timeutil/timeutil.hpp"
#include "sdk/client.hpp"
#include "sdk/errors.hpp"

namespace velmora::sdk {

using Clock = std::chrono::steady_clock;

struct JobWatch::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<JobUpdate> slot;  // the queue: room for one update
  bool closed = false;
  http::Context pollCtx;  // the caller's context limited to the time-out
  std::thread poller;

  // Puts the update in the queue when there is room, else waits for the
  // reader or the end of the poll context; in the second case the update is
  // dropped and false returned.
  bool deliver(JobUpdate u) {
    std::unique_lock lock(mu);
    while (slot) {
      if (pollCtx.Done()) return false;
      // The context cannot wake this wait; a cancellation shows within a slice.
      cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    slot = std::move(u);
    cv.notify_all();
    return true;
  }

  void close() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
};

namespace detail {
errs::Err JobTimeoutError(std::string_view jobID, const std::optional<std::string>& lastStatus, errs::Err reason) {
  auto e = std::make_shared<VelmoraError>();
  e->Message = "timed out waiting for job " + std::string(jobID);
  if (lastStatus) e->Message += " (last status " + text::Quote(*lastStatus) + ")";
  e->cause = std::move(reason);
  e->sentinel = ErrTimedOut();
  return e;
}
}  // namespace detail

namespace {

errs::Err jobNotCompleted(std::string_view jobID, const Job& job) {
  auto e = std::make_shared<VelmoraError>();
  e->Message = "job " + std::string(jobID) + " ended with status " + text::Quote(job.Status.value);
  e->ErrorType = job.Status.value;
  e->Job = std::make_shared<const Job>(job);
  e->sentinel = ErrJobNotCompleted();
  return e;
}

// Polls at once, then at each tick of a clock of period `interval` started
// just before the first poll. A tick that falls during a poll or a delivery
// is kept (one at most), so the next poll starts at once.
void runPoller(const Velmora& client, JobWatch::Shared& s, const std::string& jobID,
               std::chrono::milliseconds interval) {
  const auto start = Clock::now();
  const auto period = timeutil::Cast<Clock::duration>(interval);
  auto nextTick = timeutil::Add(start, period);
  std::optional<std::string> last;
  for (;;) {
    auto got = client.Jobs.Get(s.pollCtx, jobID);
    if (!got) {
      // A poll cut short by the limit reads as the time-out (the transfer's
      // own clock may stop it a moment before the context ends), without a
      // last status: the poll in flight has none. Other failures end the
      // wait as they are, never retried.
      errs::Err err = got.error();
      if (s.pollCtx.Done() || errs::Is(err, http::ErrDeadlineExceeded())) {
        errs::Err reason = s.pollCtx.Err() ? s.pollCtx.Err() : http::ErrDeadlineExceeded();
        err = detail::JobTimeoutError(jobID, std::nullopt, reason);
      }
      s.deliver({std::nullopt, err});
      break;
    }
    const std::string status = got->Status.value;
    const bool terminal = IsTerminalJobStatus(status);
    errs::Err err = terminal && status != "completed" ? jobNotCompleted(jobID, *got) : nullptr;
    if (!s.deliver({std::move(*got), err}) || terminal) break;
    last = status;

    auto now = Clock::now();
    if (now < nextTick && s.pollCtx.WaitUntil(nextTick)) {
      s.deliver({std::nullopt, detail::JobTimeoutError(jobID, last, s.pollCtx.Err())});
      break;
    }
    if (s.pollCtx.Done()) {
      s.deliver({std::nullopt, detail::JobTimeoutError(jobID, last, s.pollCtx.Err())});
      break;
    }
    // The tick just taken; the next one is the first still to come.
    now = Clock::now();
    nextTick = timeutil::Add(start, timeutil::Mul(period, (now - start) / period + 1));
  }
  s.close();
}

}  // namespace

JobWatch::JobWatch(std::shared_ptr<const Velmora> client, const http::Context& ctx, std::string jobID,
                   std::chrono::milliseconds interval, std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()) {
  shared_->pollCtx = ctx.WithTimeout(timeout);
  Shared* s = shared_.get();
  // The poller keeps the client alive; the watch joins the poller before the
  // shared state goes away.
  shared_->poller = std::thread([client = std::move(client), s, jobID = std::move(jobID), interval] {
    runPoller(*client, *s, jobID, interval);
  });
}

JobWatch::JobWatch(JobWatch&& other) noexcept = default;

JobWatch& JobWatch::operator=(JobWatch&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

JobWatch::~JobWatch() { stop(); }

void JobWatch::stop() {
  if (!shared_) return;
  shared_->pollCtx.Cancel();
  {
    std::lock_guard lock(shared_->mu);
    shared_->cv.notify_all();
  }
  if (shared_->poller.joinable()) shared_->poller.join();
  shared_.reset();
}

std::optional<JobUpdate> JobWatch::Next() {
  if (!shared_) return std::nullopt;
  std::unique_lock lock(shared_->mu);
  shared_->cv.wait(lock, [&] { return shared_->slot.has_value() || shared_->closed; });
  if (!shared_->slot) return std::nullopt;
  JobUpdate u = std::move(*shared_->slot);
  shared_->slot.reset();
  shared_->cv.notify_all();
  return u;
}

JobWatch Velmora::WatchJob(const http::Context& ctx, std::string_view jobID, const WaitForJobOptions& opts) const {
  auto interval = opts.Interval.count() > 0 ? opts.Interval : kDefaultPollInterval;
  auto timeout = opts.Timeout.count() > 0 ? opts.Timeout : kDefaultWaitTimeout;
  return JobWatch(shared_from_this(), ctx, std::string(jobID), interval, timeout);
}

errs::Result<Job> Velmora::WaitForJob(const http::Context& ctx, std::string_view jobID,
                                      const WaitForJobOptions& opts) const {
  JobWatch watch = WatchJob(ctx, jobID, opts);
  while (auto u = watch.Next()) {
    if (u->Job && opts.OnPoll) opts.OnPoll(*u->Job);
    if (u->Err) return errs::Fail(u->Err);
    if (u->Job && IsTerminalJobStatus(u->Job->Status.value)) return std::move(*u->Job);
  }
  // The poller dropped its last update: the caller's context or the limit
  // ended it, and what was dropped is unknown, so no last status is named.
  errs::Err reason = ctx.Err() ? ctx.Err() : http::ErrDeadlineExceeded();
  return errs::Fail(detail::JobTimeoutError(jobID, std::nullopt, reason));
}

}  // namespace velmora::sdk
