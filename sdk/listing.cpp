#include "sdk/listing.hpp"

#include <sched.h>

namespace velmora::sdk {

namespace {

// The processors this program may run on (its affinity, not the machine's).
std::size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace

ListingSplit& listingSplit() {
  // A part of fewer items than this costs more to start than it saves.
  static ListingSplit split{std::min<std::size_t>(usableProcessors(), 4), 2048};
  return split;
}

}  // namespace velmora::sdk
