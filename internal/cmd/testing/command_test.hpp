#pragma once
// The start most command tests share: a fixture signed in, with the usual
// workspace selected.
#include <gtest/gtest.h>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd::testing {

inline constexpr const char* kWorkspace = "00000000-0000-4000-8000-000000000009";
// A workspace other than the usual one.
inline constexpr const char* kOtherWorkspace = "00000000-0000-4000-8000-000000000002";
// Ids of a job, a project and a site that several command tests use.
inline constexpr const char* kJobID = "6f1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
inline constexpr const char* kProject = "6b1c0e0a-1111-4222-8333-944445555666";
inline constexpr const char* kSite = "6b1c0e0a-1111-4222-8333-944445555666";

class WorkspaceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { f.selectWorkspace(kWorkspace); }
  CommandFixture f;
};

}  // namespace velmora::cmd::testing
