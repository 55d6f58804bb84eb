// Job waits against the fake service over real connections: the poller runs
// on its own thread with the client's HTTP client.
#include "sdk/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "sdk/client.hpp"
#include "sdk/errors.hpp"
#include "tests/support/fake_service.hpp"

namespace velmora::sdk {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeService;
using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr const char* kWaitJob = "00000000-0000-4000-8000-0000000000b7";
const std::string kJobPath = std::string("/qel/developer/v2alpha/jobs/") + kWaitJob;

std::string JobPath(const std::string& id) { return "/qel/developer/v2alpha/jobs/" + id; }

Reply JobReply(const std::string& status, const std::string& id = kWaitJob) {
  return Reply::Json(200, R"({"id":")" + id + R"(","job_type":"flux","status":")" + status + "\"}");
}

std::vector<Reply> Statuses(std::initializer_list<const char*> statuses) {
  std::vector<Reply> out;
  for (const char* s : statuses) out.push_back(JobReply(s));
  return out;
}

// Holds replies back until opened: the poll they answer stays in flight until
// the test has seen the wait end, however slow the machine.
class Gate {
 public:
  Reply Hold(Reply r) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
    return r;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto v = New({WithBaseURL(fake.url("/qel")), WithHTTPClient(std::make_shared<http::Client>()),
                  WithAPIKeyFunc([](const http::Context&) -> errs::Result<std::string> { return std::string("tok"); })});
    ASSERT_TRUE(v);
    client = *v;
  }

  // The fake joins its threads on stopping: none may stay held by a gate.
  void TearDown() override {
    for (auto& g : gates) g->Open();
  }

  // Waits with short periods; records the statuses OnPoll saw and whether
  // the last of them reached the caller before the time limit.
  errs::Result<Job> Wait(std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
                         const http::Context& ctx = http::Context(), const std::string& jobID = kWaitJob) {
    WaitForJobOptions o;
    o.Interval = interval;
    o.Timeout = timeout;
    // Taken before the wait sets its own limit, so never later than that.
    const auto limit = std::chrono::steady_clock::now() + timeout;
    o.OnPoll = [this, limit](const Job& j) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      polled.push_back(j.Status.value);
      takenBeforeTheLimit = std::chrono::steady_clock::now() < limit;
    };
    return client->WaitForJob(ctx, jobID, o);
  }

  // Waits for a job that stays in progress until the time limit ends the
  // wait: its first `answered` polls are answered at once, later ones only
  // after the wait. The limit is 500 ms, then twice as long each time while
  // `tookTheCourse` says that the wait went another way than the case is
  // about: on a starved machine a poll may answer only after a short limit,
  // a right end of another case. Each wait is for a job of its own (jobID),
  // so that a request the fake takes late never counts for a later wait.
  errs::Result<Job> WaitOutTheLimit(std::chrono::milliseconds interval, size_t answered,
                                    const std::function<bool()>& tookTheCourse) {
    for (auto limit = 500ms;; limit *= 2) {
      jobID = "00000000-0000-4000-8000-000000000" + std::to_string(100 + gates.size());
      auto gate = gates.emplace_back(std::make_shared<Gate>());
      auto seen = std::make_shared<std::atomic<size_t>>(0);
      fake.on("GET", JobPath(jobID), [gate, seen, answered, id = jobID](const RecordedRequest&) {
        Reply r = JobReply("in_progress", id);
        return seen->fetch_add(1) < answered ? r : gate->Hold(r);
      });
      polled.clear();
      takenBeforeTheLimit = false;
      auto job = Wait(interval, limit, http::Context(), jobID);
      gate->Open();
      if (tookTheCourse()) return job;
      if (limit >= 16s) {
        ADD_FAILURE() << "no limit up to 16 s let the wait take the course under test";
        return job;
      }
    }
  }

  // Requests for the job of the last WaitOutTheLimit.
  size_t Polls() const {
    size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == JobPath(jobID) ? 1 : 0;
    return n;
  }

  FakeService fake;
  std::shared_ptr<Velmora> client;
  std::vector<std::string> polled;
  std::thread::id caller = std::this_thread::get_id();
  bool takenBeforeTheLimit = false;
  std::string jobID;
  std::vector<std::shared_ptr<Gate>> gates;
};

TEST_F(WaitTest, CompletedAtTheFirstPollIsReturnedWithoutWaitingAnInterval) {
  fake.on("GET", kJobPath, JobReply("completed"));
  // An interval longer than the test may run: the wait must not sleep it.
  auto job = Wait(1h, 2h);
  ASSERT_TRUE(job) << job.error()->text();
  EXPECT_EQ(job->Status, "completed");
  EXPECT_EQ(polled, (std::vector<std::string>{"completed"}));
  EXPECT_EQ(fake.request_count(), 1u);

  // No options at all: the defaults (3 s, 10 min) and no progress function.
  fake.clear_journal();
  ASSERT_TRUE(client->WaitForJob(http::Context(), kWaitJob));
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(WaitTest, ANonCompletedEndCarriesTheJobAndItsSentinel) {
  fake.on("GET", kJobPath, Statuses({"queued", "in_progress", "failed"}));
  auto job = Wait(20ms, 1min);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error()->text(), std::string("velmora: job ") + kWaitJob + " ended with status \"failed\"");
  EXPECT_TRUE(errs::Is(job.error(), ErrJobNotCompleted()));
  EXPECT_FALSE(errs::Is(job.error(), ErrTimedOut()));
  auto e = errs::As<VelmoraError>(job.error());
  ASSERT_TRUE(e && e->Job);
  EXPECT_EQ(e->Job->Id.String(), kWaitJob);
  EXPECT_EQ(e->Job->Status, "failed");
  EXPECT_EQ(e->ErrorType, "failed");
  EXPECT_EQ(e->Status, 0);
  EXPECT_EQ(polled, (std::vector<std::string>{"queued", "in_progress", "failed"}));
  EXPECT_EQ(fake.request_count(), 3u);
}

TEST_F(WaitTest, AStatusThatNeverEndsTimesOutWithTheLastStatus) {
  // Once the first state has reached the caller before the limit, the limit
  // can only pass while the poller waits for its next tick, an hour away,
  // and the caller is ready for the time-out.
  auto job = WaitOutTheLimit(1h, 1, [&] { return takenBeforeTheLimit; });
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error()->text(),
            "velmora: timed out waiting for job " + jobID + " (last status \"in_progress\")");
  EXPECT_TRUE(errs::Is(job.error(), ErrTimedOut()));
  EXPECT_TRUE(errs::Is(job.error(), http::ErrDeadlineExceeded()));
  EXPECT_EQ(polled, std::vector<std::string>{"in_progress"});
  EXPECT_EQ(Polls(), 1u);
}

// A limit that passes while a poll is in flight names no last status, also
// when earlier polls answered; one that passes between polls names the last.
TEST_F(WaitTest, ALimitPassingDuringAPollHasNoLastStatus) {
  const struct {
    const char* name;
    size_t answered;  // polls answered at once; the next one is held past the limit
    std::vector<std::string> polled;
  } cases[] = {
      {"the first poll hangs", 0, {}},
      {"a later poll hangs", 1, {"in_progress"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Once the held poll has reached the fake, only the limit ends it.
    auto job = WaitOutTheLimit(20ms, c.answered, [&] { return Polls() > c.answered; });
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error()->text(), "velmora: timed out waiting for job " + jobID);
    EXPECT_TRUE(errs::Is(job.error(), ErrTimedOut()));
    EXPECT_TRUE(errs::Is(job.error(), http::ErrDeadlineExceeded()));
    EXPECT_EQ(polled, c.polled);
  }
}

// The reader is slow: while it is still busy with the first state the caller
// gives up, so the poller drops the update it holds and closes the queue. The
// wait then names no last status, whatever the reader saw.
TEST_F(WaitTest, AWaitWhoseLastUpdateWasDroppedNamesNoStatus) {
  fake.on("GET", kJobPath, JobReply("in_progress"));
  auto ctx = http::Context().WithCancel();
  WaitForJobOptions o{.Interval = 20ms, .Timeout = 10min};
  int calls = 0;
  o.OnPoll = [&](const Job&) {
    if (++calls != 1) return;
    // By the third request the second state waits in the queue and the
    // third can find no room.
    EXPECT_TRUE(fake.wait_for_requests(3, 30s));
    ctx.Cancel();
    // The poller holds the client until it has closed the queue.
    for (int i = 0; client.use_count() > 1 && i < 30000; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(client.use_count(), 1);
  };
  auto job = client->WaitForJob(ctx, kWaitJob, o);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error()->text(), std::string("velmora: timed out waiting for job ") + kWaitJob);
  EXPECT_TRUE(errs::Is(job.error(), ErrTimedOut()));
  EXPECT_TRUE(errs::Is(job.error(), http::ErrCanceled()));
  EXPECT_EQ(calls, 2);
}

TEST_F(WaitTest, AFailedPollEndsTheWaitAtOnce) {
  fake.on("GET", kJobPath,
          std::vector<Reply>{JobReply("in_progress"), Reply::Json(404, R"({"message":"job not found"})"),
                             JobReply("completed")});
  auto job = Wait(20ms, 1min);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error()->text(), "velmora: job not found (status 404)");
  EXPECT_TRUE(errs::Is(job.error(), ErrNotFound()));
  EXPECT_FALSE(errs::Is(job.error(), ErrTimedOut()));
  EXPECT_EQ(fake.request_count(), 2u);

  // An identifier that is not a UUID: nothing is sent.
  fake.clear_journal();
  auto bad = client->WaitForJob(http::Context(), "job-1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()->text(), "velmora: invalid id: job-1");
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(WaitTest, CancellingFromAnotherThreadEndsTheWait) {
  fake.on("GET", kJobPath, JobReply("in_progress"));
  auto ctx = http::Context().WithCancel();
  std::thread canceller([&] {
    fake.wait_for_requests(2, 30s);
    ctx.Cancel();
  });
  // Ten minutes of polling unless the cancellation ends it.
  auto job = Wait(20ms, 10min, ctx);
  canceller.join();
  ASSERT_FALSE(job);
  EXPECT_TRUE(errs::Is(job.error(), ErrTimedOut()));
  EXPECT_TRUE(errs::Is(job.error(), http::ErrCanceled()));
  EXPECT_TRUE(job.error()->text().starts_with(std::string("velmora: timed out waiting for job ") + kWaitJob));
}

TEST_F(WaitTest, TwentyPollsUseOneConnection) {
  // A status the service does not document ("rendering") keeps the wait going.
  std::vector<Reply> replies(10, JobReply("in_progress"));
  replies.insert(replies.end(), 9, JobReply("rendering"));
  replies.push_back(JobReply("completed"));
  fake.on("GET", kJobPath, replies);
  auto job = Wait(20ms, 1min);
  ASSERT_TRUE(job) << job.error()->text();
  EXPECT_EQ(polled.size(), 20u);
  EXPECT_EQ(polled[10], "rendering");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 20u);
  std::set<int> connections;
  for (const auto& r : reqs) connections.insert(r.peer_port);
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(WaitTest, AWatchHandsOverEveryStateAndStopsItsPollerWhenDropped) {
  fake.on("GET", kJobPath, Statuses({"queued", "completed"}));
  {
    auto watch = client->WatchJob(http::Context(), kWaitJob, {.Interval = 20ms, .Timeout = 1min});
    std::vector<std::string> seen;
    while (auto u = watch.Next()) {
      ASSERT_TRUE(u->Job);
      EXPECT_FALSE(u->Err);
      seen.push_back(u->Job->Status.value);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"queued", "completed"}));
  }
  // A watch left unread keeps the client alive while it polls; dropping it
  // cancels and joins the poller, which would otherwise poll for an hour.
  fake.clear_journal();
  fake.on("GET", kJobPath, JobReply("in_progress"));
  std::optional<JobWatch> watch = client->WatchJob(http::Context(), kWaitJob, {.Interval = 20ms, .Timeout = 1h});
  client.reset();
  // One update waits in the queue, the next poll waits for room.
  ASSERT_TRUE(fake.wait_for_requests(2, 30s));
  watch.reset();
}

}  // namespace
}  // namespace velmora::sdk
