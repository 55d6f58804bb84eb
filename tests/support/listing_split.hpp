#pragma once
// Long listings are split for their check only on machines with several
// processors and past a few thousand items; tests split short ones too.
#include <cstddef>
#include <utility>

#include "sdk/listing.hpp"

namespace velmora::testsupport {

// While it lives, every listing of at least `parts` items is seen in that
// many parts (parts 1: none is split).
class SplitListings {
 public:
  explicit SplitListings(std::size_t parts)
      : saved_(std::exchange(sdk::listingSplit(), sdk::ListingSplit{parts, 1})) {}
  SplitListings(const SplitListings&) = delete;
  SplitListings& operator=(const SplitListings&) = delete;
  ~SplitListings() { sdk::listingSplit() = saved_; }

 private:
  sdk::ListingSplit saved_;
};

}  // namespace velmora::testsupport
