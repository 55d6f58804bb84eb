/*
 * Drives RunWidgetHost in-process with string streams and a memory log, and compares exit code,
 * output and log. State comes either from a record written to a temporary directory or from a
 * fixed test file, and --at pins the clock wherever the expected output contains times.
 */
#include "widget/host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/process.hpp"
#include "widget/test_util.hpp"

namespace velmora::widget {
namespace {

const std::string kState = WIDGET_TESTDATA "/state-full.json";

struct Run {
  int code;
  std::string out, err;
  std::vector<std::string> log;
};

Run run(std::vector<std::string> args) {
  std::ostringstream out, err;
  auto sink = std::make_shared<MemoryLogSink>();
  int code = RunWidgetHost(args, out, err, sink);
  return {code, out.str(), err.str(), sink->messages()};
}

TEST(WidgetHost, PrintsTheTimelineAndTheCurrentTree) {
  // Captured a minute before, planned reset in ten minutes: three entries.
  testsupport::TempDir dir;
  auto d = testing::fullRecord();
  d.capturedAt = testing::at("2026-03-01T09:59:00Z");
  d.plannedReset = testing::at("2026-03-01T10:10:00Z");
  testsupport::WriteFile(dir / "state.json", testing::encoded(d));
  auto r = run({"--state", dir / "state.json", "--at", "2026-03-01T10:00:00Z", "--timeline", "--render",
                "tree", "--family", "medium"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The second entry is 5 min 1 s after the capture and the third 1 s after the planned reset; the
  // reload is 5 min after --at. The cut at VStack leaves out the tree.
  EXPECT_EQ(r.out.substr(0, r.out.find("VStack")),
            "timeline of 3 entries, reload after 2026-03-01T10:05:00Z\n"
            "  2026-03-01T10:00:00Z with data\n"
            "  2026-03-01T10:04:01Z with data\n"
            "  2026-03-01T10:10:01Z with data\n");
  EXPECT_NE(r.out.find("Text verbatim \"Вход\""), std::string::npos);
  EXPECT_EQ(r.log, std::vector<std::string>{"Tessavo AI ?; timeline snapshot available: true"});

  // Without a file: one entry and no data.
  r = run({"--state", dir / "missing.json", "--at", "2026-03-01T10:00:00Z", "--timeline"});
  EXPECT_EQ(r.code, 0);
  // With --timeline and no --render the tree is left out, so the whole output can be compared.
  EXPECT_EQ(r.out, "timeline of 1 entry, reload after 2026-03-01T10:05:00Z\n  2026-03-01T10:00:00Z without data\n");
}

TEST(WidgetHost, Taps) {
  auto r = run({"--state", kState, "--at", "2026-03-01T09:32:00Z", "--tap", "refresh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ran RefreshUsageIntent; timeline reloaded\n");
  // The first and last lines come from the two timeline requests, the middle one from the intent
  // performed between them.
  EXPECT_EQ(r.log, (std::vector<std::string>{"Tessavo AI ?; timeline snapshot available: true",
                                             "User refresh; exported data available: true",
                                             "Tessavo AI ?; timeline snapshot available: true"}));

  r = run({"--state", kState, "--tap", "widget"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "would open tokenwell://show\n");
}

TEST(WidgetHost, WritesThePicture) {
  testsupport::TempDir dir;
  auto r = run({"--state", kState, "--family", "medium", "--render", "png", "--out", dir / "w.png"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Two pixels to the point, so 364x170 points.
  EXPECT_NE(r.out.find("728x340 pixels"), std::string::npos) << r.out;
  std::ifstream png(dir / "w.png", std::ios::binary);
  // Filled with zero bytes, so a file shorter than the eight-byte PNG signature fails the
  // comparison.
  std::string head(8, '\0');
  png.read(head.data(), 8);
  EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");

  // Rendering succeeds here and only the open fails, which is exit code 1, not the 2 of bad usage.
  r = run({"--render", "png", "--out", dir / "no-such-dir/w.png"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos);
}

TEST(WidgetHost, RefusesBadUsage) {
  // large passes parsing and is refused by the widget's own list of families; the others fail in
  // parse. Either way nothing has been written to out yet.
  const std::vector<std::vector<std::string>> bad{
      {"--family", "large"}, {"--family", "huge"}, {"--at", "yesterday"}, {"--render", "svg"},
      {"--render", "png"},   {"--out", "x.png"},  {"--tap", "twice"},     {"--state"},
      {"extra"},
  };
  for (const auto& args : bad) {
    auto r = run(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("TokenwellWidget: ", 0), 0u) << r.err;
  }
  auto r = run({"--family", "large"});
  EXPECT_EQ(r.err, "TokenwellWidget: the widget does not offer the large family\n");
}

}  // namespace
}  // namespace velmora::widget
