// One of two sources that must not share a batch: each name it keeps to
// itself is written in a form a line-by-line reading misses, and b_test.cpp
// keeps the same name to itself.
#include <string>

extern "C" {
static int onSignal(int sig) { return sig; }
}

namespace fixture {
namespace {

[[gnu::always_inline]] inline int scaled(int v) { return v * 2; }

std::string
describe(int v) {
  return std::to_string(v);
}

struct [[maybe_unused]] Cursor {
  int at = 0;
};

enum Mode { kQuiet, kLoud };

}  // namespace

constexpr int kLimit = 3;

int use() { return scaled(kLimit) + Cursor{}.at + kQuiet + static_cast<int>(describe(kLoud).size()) + onSignal(0); }

}  // namespace fixture
