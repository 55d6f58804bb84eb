// One of two sources that may share any batch: what each keeps to itself is
// named apart, and what both declare is one and the same entity or is found
// only through its own class.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace fixture {
namespace {

using Clock = std::chrono::steady_clock;
using std::to_string;
using namespace std::chrono_literals;

struct PointA {
  int x = 0;
  static int count;
  int norm() const;
};

int PointA::count = 0;
int PointA::norm() const { return x < 0 ? -x : x; }

bool operator==(PointA l, PointA r) { return l.x == r.x; }

}  // namespace

namespace a_only {
using namespace std::chrono;
inline seconds wait() { return seconds(1); }
}  // namespace a_only

int runA() {
  using namespace std::string_literals;
  return static_cast<int>(to_string(PointA{}.norm()).size() + (Clock::now().time_since_epoch() > 0s) + "a"s.size());
}

}  // namespace fixture

template <>
struct std::hash<fixture::PointA> {
  std::size_t operator()(const fixture::PointA& p) const { return static_cast<std::size_t>(p.x); }
};
