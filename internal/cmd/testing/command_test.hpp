#pragma once
// The start most command tests share: a fixture signed in, with the usual
// workspace selected.
#include <gtest/gtest.h>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd::testing {

inline constexpr const char* kWorkspace = "00000000-0000-4000-8000-000000000009";

class WorkspaceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { f.selectWorkspace(kWorkspace); }
  CommandFixture f;
};

}  // namespace velmora::cmd::testing
