#include <gtest/gtest.h>

#include "internal/cel/cel.hpp"

namespace velmora::cel {
namespace {
TEST(Placeholder, Builds) { SUCCEED(); }
}  // namespace
}  // namespace velmora::cel
