/*
 * Counts the processors the calling thread may run on; a failed query answers no.
 */
#include "sdk/listing.hpp"

#include <sched.h>

namespace velmora::sdk::detail {

bool SecondProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

}  // namespace velmora::sdk::detail
