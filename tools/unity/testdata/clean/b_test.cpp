// The other source of the pair, a test.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace fixture {
namespace {

using Clock = std::chrono::steady_clock;
using std::to_string;

// Named apart from the other source's point, so both unnamed namespaces can end up in one
// translation unit without a redefinition.
struct PointB {
  int y = 0;
  static int count;
  int norm() const;
};

int PointB::count = 0;
int PointB::norm() const { return y < 0 ? -y : y; }

bool operator==(PointB l, PointB r) { return l.y == r.y; }

}  // namespace

int runB() { return static_cast<int>(to_string(PointB{}.norm()).size()) + (Clock::now() == Clock::now()); }

}  // namespace fixture

// Has to follow the complete PointB, whose y it reads; equal points have equal y and so equal
// hashes, as std::hash requires.
template <>
struct std::hash<fixture::PointB> {
  std::size_t operator()(const fixture::PointB& p) const { return static_cast<std::size_t>(p.y); }
};
