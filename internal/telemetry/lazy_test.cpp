// Alone in its own program: nothing else may have loaded libcurl or started
// a thread before it looks.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/telemetry/internal.hpp"
#include "internal/telemetry/sentry.hpp"
#include "internal/telemetry/telemetry.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/loaded.hpp"

namespace velmora::telemetry_test {
namespace {

using namespace std::chrono_literals;

bool curlLoaded() { return testsupport::LibraryLoaded("libcurl.so.4"); }

// Linux keeps one entry in /proc/self/task for each thread of the process; "." and ".." are left
// out by their leading dot. If the directory cannot be opened the count is 0, so a check against 1
// fails rather than passing by accident.
int threadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(TelemetryLazy, StartingAndRecordingLoadNothingAndStartNoThread) {
  // A host that never resolves: Init must not look it up.
  const env::Env env{{"VELMORA_SENTRY_DSN", "http://pub@ingest.velmora.invalid/1"}};
  // The baseline: with libcurl or a second thread already present, the checks at the end would
  // prove nothing about the calls in between.
  ASSERT_FALSE(curlLoaded());
  ASSERT_EQ(threadCount(), 1);

  telemetry::Init(env, "", "1.2.3", "abc", "2026-01-02T03:04:05Z");
  ASSERT_TRUE(telemetry::enabled());
  telemetry::SetCommandName("auth token");
  telemetry::SetTag("job_type", "image");
  telemetry::AddHTTPBreadcrumb("GET", "https://api.velmora.invalid/x");
  telemetry::SetLastHTTP("GET", "https://api.velmora.invalid/x", 200, 3ms);
  // No event was captured, so even Flush must not bring in the client.
  telemetry::Flush();
  EXPECT_FALSE(curlLoaded());
  EXPECT_EQ(threadCount(), 1);
}

TEST(TelemetryLazy, TheFirstReportBringsTheHTTPClient) {
  testsupport::FakeService ingest;
  ingest.on("POST", "/api/{project}/envelope/", testsupport::Reply::Json(200, R"({"id":"x"})"));
  // Drops the state the test above left behind, so that the Init below starts afresh with this
  // DSN.
  telemetry::resetForTest();
  const env::Env env{{"VELMORA_SENTRY_DSN", "http://pub@127.0.0.1:" + std::to_string(ingest.port()) + "/7"}};
  telemetry::Init(env, "", "1.2.3", "abc", "2026-01-02T03:04:05Z");
  telemetry::CaptureError(errs::Plain("boom"));
  EXPECT_TRUE(curlLoaded());
  // No Flush comes first: the request must have arrived by the time CaptureError returns.
  auto reqs = ingest.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/7/envelope/");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-sentry-envelope");
}

// The libcurl transport gives up on a slow ingest after its time-out (30
// seconds in the program; shortened here).
TEST(TelemetryLazy, ASlowIngestIsAbandonedAtTheTransportTimeout) {
  // The reply is held back 5 s against a time-out of 300 ms, so the 3 s limit below tells giving
  // up from waiting for the answer.
  testsupport::FakeService ingest;
  ingest.on("POST", "/api/{project}/envelope/", testsupport::Reply::Json(200, "{}").Delay(5s));
  telemetry::sentry::Hub hub;
  telemetry::sentry::Options o;
  o.dsn = "http://pub@127.0.0.1:" + std::to_string(ingest.port()) + "/7";
  o.transportTimeout = 300ms;
  ASSERT_EQ(hub.Init(o), nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(hub.CaptureError(errs::Plain("boom"), hub.CloneScope()), "");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  // Holds even with a zero wait: the abandoned report leaves nothing pending.
  EXPECT_TRUE(hub.Flush(0ms));
  EXPECT_EQ(ingest.request_count(), 1u);
}

}  // namespace
}  // namespace velmora::telemetry_test
