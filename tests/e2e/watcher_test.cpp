#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

// With no application registry to ask here, the watcher has nothing to open:
// it must stay silent and keep running past its first re-check.
TEST(Watcher, RunsSilentlyUntilStopped) {
  TempDir home;
  for (auto args : {std::vector<std::string>{}, {home / "Tessavo AI.app"}, {"a", "b"}}) {
    RunOptions o;
    o.env = BaseEnv(home.path());
    o.args = args;
    o.timeout = std::chrono::milliseconds(3500);
    auto r = RunProgram(BuiltProgram("../../watcher/TokenwellWatcher"), o);
    EXPECT_TRUE(r.timed_out) << args.size() << " arguments: exit " << r.exit_code << " signal " << r.signal;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace velmora::testsupport
