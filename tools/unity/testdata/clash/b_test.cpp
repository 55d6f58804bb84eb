// The other source: a test that keeps the same names to itself, two of them
// as overloads in the same namespace, and opens a helper namespace to the
// code of every source after it.
#include <string>

namespace fixture {
namespace helpers {
inline int twice(int v) { return v * 2; }
}  // namespace helpers

namespace {

using namespace helpers;

long scaled(long v) { return twice(static_cast<int>(v)); }
const char* describe(const char* s) { return s; }

}  // namespace
}  // namespace fixture

namespace fixture_test {
namespace {

class Cursor {};
constexpr int kQuiet = 0;
void onSignal(int) {}

}  // namespace

static int kLimit = 4;

}  // namespace fixture_test
