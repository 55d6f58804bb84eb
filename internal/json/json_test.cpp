#include <gtest/gtest.h>

#include "internal/json/json.hpp"

using namespace velmora;

TEST(JSON, Smoke) {
  auto v = json::Parse(R"({"a":1})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*json::Marshal(*v), R"({"a":1})");
}
