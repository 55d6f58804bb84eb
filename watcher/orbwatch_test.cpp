/*
 * Drives the watcher with a fake workspace and a virtual loop, so timer ticks happen when a test
 * advances the clock and no test waits in real time. Each test sets the running list, triggers a
 * reconcile by start, launch or tick, and then reads the recorded opens, the count of list calls
 * and lastPID. The last test swaps in UnsupportedWorkspace to check the watcher where nothing runs
 * and opens fail.
 */
#include "watcher/orbwatch.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "watcher/fake_workspace.hpp"
#include "watcher/unsupported_workspace.hpp"
#include "watcher/virtual_run_loop.hpp"

namespace velmora::watcher {
namespace {

const std::filesystem::path kHost = "/Applications/Tessavo AI.app";

RunningApplication codex(std::int32_t pid) { return {"com.openai.codex", pid}; }
RunningApplication claude(std::int32_t pid) { return {"com.anthropic.claudefordesktop", pid}; }
RunningApplication other(std::int32_t pid) { return {"com.example.editor", pid}; }

class OrbwatchTest : public ::testing::Test {
 protected:
  // Returns with the first reconcile done and its posted work run, so a failed first open has
  // already cleared lastPID.
  std::shared_ptr<Orbwatch> startWith(std::vector<RunningApplication> apps) {
    ws.setApps(std::move(apps));
    auto w = Orbwatch::Make(kHost, ws, loop);
    w->start();
    loop.runPending();
    return w;
  }
  // The watcher keeps references to loop and ws; each test holds it in a local, which goes before
  // these members do.
  VirtualRunLoop loop;
  FakeWorkspace ws;
};

TEST_F(OrbwatchTest, OpensOncePerNewTargetProcessInTheBackground) {
  auto w = startWith({other(1), codex(100)});
  ASSERT_EQ(ws.opens().size(), 1u);
  EXPECT_EQ(ws.opens()[0].appURL, kHost);
  EXPECT_FALSE(ws.opens()[0].activates);
  EXPECT_EQ(w->lastPID(), 100);

  // Each step: the running list before the next tick, then what should hold after it.
  struct Step {
    const char* what;
    std::vector<RunningApplication> apps;
    std::size_t opens;
    std::optional<std::int32_t> lastPID;
  };
  // The counts are running totals that include the open from startWith. Pid 200 opens twice, at
  // totals 2 and 3, because the step without a target cleared lastPID in between.
  const Step steps[] = {
      {"same process", {codex(100)}, 1, 100},
      {"restarted under a new pid", {codex(200)}, 2, 200},
      {"still the same", {other(1), codex(200)}, 2, 200},
      {"no target runs", {other(1)}, 2, std::nullopt},
      {"back with the reused pid", {codex(200)}, 3, 200},
      {"claude replaces codex", {claude(300)}, 4, 300},
  };
  for (const auto& s : steps) {
    // The list changes before the clock moves, so the one tick in these 3 seconds sees the new
    // list.
    ws.setApps(s.apps);
    loop.advance(3.0);
    EXPECT_EQ(ws.opens().size(), s.opens) << s.what;
    EXPECT_EQ(w->lastPID(), s.lastPID) << s.what;
  }
  for (const auto& o : ws.opens()) EXPECT_FALSE(o.activates);
}

TEST_F(OrbwatchTest, ReconcilesAtStartAndEveryThreeSeconds) {
  auto w = startWith({});
  EXPECT_EQ(ws.listCalls(), 1);
  EXPECT_EQ(ws.observerCount(), 1u);
  EXPECT_EQ(loop.timerCount(), 1u);
  loop.advance(2.9);
  EXPECT_EQ(ws.listCalls(), 1);
  loop.advance(0.1);
  EXPECT_EQ(ws.listCalls(), 2);
  // From 3 to 12 seconds the ticks fall at 6, 9 and 12, taking the count from 2 to 5.
  loop.advance(9.0);
  EXPECT_EQ(ws.listCalls(), 5);
  EXPECT_TRUE(ws.opens().empty());
  EXPECT_EQ(w->lastPID(), std::nullopt);
}

TEST_F(OrbwatchTest, OnlyTheFirstTargetInTheListCounts) {
  // The first three entries must be passed over: no identifier, an empty one, and one that differs
  // in case. Codex then ends the search before Claude is looked at.
  auto w = startWith({{std::nullopt, 7}, {"", 8}, {"com.OpenAI.codex", 9}, codex(100), claude(300)});
  ASSERT_EQ(ws.opens().size(), 1u);
  EXPECT_EQ(w->lastPID(), 100);

  ws.setApps({codex(100), claude(301)});  // a new Claude behind an unchanged Codex
  loop.advance(3.0);
  EXPECT_EQ(ws.opens().size(), 1u);

  ws.setApps({claude(301), codex(100)});  // the order the system gives decides
  loop.advance(3.0);
  EXPECT_EQ(ws.opens().size(), 2u);
  EXPECT_EQ(w->lastPID(), 301);
}

TEST_F(OrbwatchTest, OnlyATargetLaunchReconcilesAtOnce) {
  auto w = startWith({});
  const std::optional<RunningApplication> ignored[] = {
      std::nullopt, other(5), RunningApplication{std::nullopt, 6}, RunningApplication{"", 7},
      RunningApplication{"com.openai.Codex", 8}, RunningApplication{"com.openai.codex ", 9}};
  for (const auto& app : ignored) {
    // A target is running all along, so a reconcile wrongly set off by an ignored launch would
    // show as an open as well as a list call.
    ws.setApps({codex(100)});
    ws.launch(app);
    loop.runPending();
    // The single list call is the one made by start.
    EXPECT_EQ(ws.listCalls(), 1) << (app && app->bundleIdentifier ? *app->bundleIdentifier : "(none)");
  }
  EXPECT_TRUE(ws.opens().empty());

  ws.launch(claude(300));  // the list is what counts, not the launched application
  loop.runPending();
  EXPECT_EQ(ws.listCalls(), 2);
  ASSERT_EQ(ws.opens().size(), 1u);
  EXPECT_EQ(w->lastPID(), 100);
  // The clock has not moved, so the launch and not a timer tick caused this open.
  EXPECT_EQ(loop.now(), 0.0);
}

TEST_F(OrbwatchTest, AFailedOpenIsRetriedOnTheNextTick) {
  ws.setOpenOutcome(FakeWorkspace::Outcome::Error);
  // The fake answers inside openApplication, but the clearing is posted and runs in startWith's
  // runPending, hence the empty lastPID below.
  auto w = startWith({codex(100)});
  EXPECT_EQ(ws.opens().size(), 1u);
  EXPECT_EQ(w->lastPID(), std::nullopt);
  loop.advance(3.0);
  EXPECT_EQ(ws.opens().size(), 2u);
  ws.setOpenOutcome(FakeWorkspace::Outcome::Success);
  loop.advance(3.0);
  EXPECT_EQ(ws.opens().size(), 3u);
  EXPECT_EQ(w->lastPID(), 100);
  // With pid 100 now kept after a successful open, this tick finds the same process and opens
  // nothing.
  loop.advance(3.0);
  EXPECT_EQ(ws.opens().size(), 3u);
}

TEST_F(OrbwatchTest, ACompletionFromAnotherThreadTouchesStateOnlyOnTheLoop) {
  ws.setOpenOutcome(FakeWorkspace::Outcome::Deferred);
  auto w = startWith({codex(100)});
  auto failed = ws.takeDeferred();
  ASSERT_TRUE(failed);
  // Joined at once, so the completion has finished on the other thread and its posted clearing is
  // waiting in the loop.
  std::thread([&] { failed(errs::Plain("refused")); }).join();
  EXPECT_EQ(w->lastPID(), 100);  // not yet: the clearing waits for the loop
  loop.runPending();
  EXPECT_EQ(w->lastPID(), std::nullopt);
  loop.advance(3.0);
  EXPECT_EQ(ws.opens().size(), 2u);

  // The first completion was already taken off the queue, so this one belongs to the retry.
  auto succeeded = ws.takeDeferred();
  ASSERT_TRUE(succeeded);
  std::thread([&] { succeeded(nullptr); }).join();
  loop.advance(3.0);
  EXPECT_EQ(w->lastPID(), 100);
  EXPECT_EQ(ws.opens().size(), 2u);
}

TEST_F(OrbwatchTest, CallbacksDoNothingOnceTheWatcherIsGone) {
  ws.setOpenOutcome(FakeWorkspace::Outcome::Deferred);
  auto w = startWith({codex(100)});
  auto pending = ws.takeDeferred();
  // This was the last owner, as the observer, the timer and the pending completion hold weak
  // pointers.
  w.reset();
  ws.setApps({codex(200)});
  ws.launch(codex(200));
  // Covers the posted launch and the ticks at 3, 6 and 9 seconds; each finds the watcher gone, so
  // the list calls stay at 1.
  loop.advance(9.0);
  pending(errs::Plain("refused"));
  loop.runPending();
  EXPECT_EQ(ws.listCalls(), 1);
  EXPECT_EQ(ws.opens().size(), 1u);
}

TEST(UnsupportedWorkspaceTest, NothingRunsAndOpensFail) {
  UnsupportedWorkspace ws;
  VirtualRunLoop loop;
  EXPECT_TRUE(ws.runningApplications().empty());
  bool fired = false;
  auto token = ws.addDidLaunchObserver(loop, [&](const std::optional<RunningApplication>&) { fired = true; });
  EXPECT_TRUE(token);
  errs::Err got;
  bool called = false;
  ws.openApplication(kHost, OpenConfiguration{.activates = false}, [&](errs::Err e) {
    called = true;
    got = e;
  });
  // No loop has run since the open, so the completion must have been called before openApplication
  // returned.
  EXPECT_TRUE(called);
  EXPECT_TRUE(got);

  auto w = Orbwatch::Make(kHost, ws, loop);
  w->start();
  // Ten ticks pass, each with an empty list, so lastPID stays unset.
  loop.advance(30.0);
  EXPECT_FALSE(fired);
  EXPECT_EQ(w->lastPID(), std::nullopt);
}

}  // namespace
}  // namespace velmora::watcher
