#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

// The widget's host program: reads a state file, logs on standard error,
// prints the tree of the current entry and writes a picture.
TEST(Widget, ShowsAStateFile) {
  TempDir home;
  {
    std::ofstream(home / "state.json")
        << R"({"schemaVersion":1,"capturedAt":"2026-03-01T09:59:00Z","producerRunning":true,"totalTokens":2500000,)"
           R"("remainingPercent":61.2,"plannedReset":"2026-03-02T07:05:00Z","themeID":"t",)"
           R"("background":{"red":0.1,"green":0.1,"blue":0.1},"surface":{"red":0.2,"green":0.2,"blue":0.2},)"
           R"("text":{"red":1,"green":1,"blue":1},"muted":{"red":0.6,"green":0.6,"blue":0.6},)"
           R"("accent":{"red":0.3,"green":0.6,"blue":1}})";
  }
  RunOptions o;
  o.env = BaseEnv(home.path());
  // The first run may build the font cache, slow on a loaded machine.
  o.timeout = std::chrono::minutes(2);
  o.args = {"--state", home / "state.json", "--at", "2026-03-01T10:00:00Z", "--family", "medium"};
  auto r = RunProgram(BuiltProgram("../../widget/TokenwellWidget"), o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Text verbatim \"2,5\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("argument \"61\""), std::string::npos);
  EXPECT_NE(r.out.find("\"пн, 2 мар., 10:05\""), std::string::npos);
  EXPECT_EQ(r.err, "local.ovex.tokenwell-panel [widget] Tessavo AI ?; timeline snapshot available: true\n");

  o.args = {"--state", home / "state.json", "--render", "png", "--out", home / "w.png"};
  r = RunProgram(BuiltProgram("../../widget/TokenwellWidget"), o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + home / "w.png" + " (340x340 pixels, small)\n");
  EXPECT_GT(ReadFile(home / "w.png").size(), 1000u);
}

}  // namespace
}  // namespace velmora::testsupport
