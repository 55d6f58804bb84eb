#pragma once
// What the family's in-process tests share: the command fixture with a
// workspace selected, and a few texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd::bltest {

using testing::CommandFixture;
using testing::Reply;

inline constexpr const char* kBrandloomWorkspace = "00000000-0000-4000-8000-00000000000a";
inline constexpr const char* kUploadID = "11111111-2222-4333-8444-555555555555";
inline constexpr const char* kNoWorkspace =
    "Error: No workspace selected.\nHint: Run: velmora workspace set <workspace_id>\n";
inline const std::string kDash = "\xe2\x80\x94";

// The words of one invocation: a command path and its flags.
inline std::vector<std::string> words(std::vector<std::string> path, const std::vector<std::string>& flags) {
  path.insert(path.end(), flags.begin(), flags.end());
  return path;
}

class BrandloomTest : public ::testing::Test {
 protected:
  void SetUp() override { f.selectWorkspace(kBrandloomWorkspace); }
  CommandFixture f;
};

}  // namespace velmora::cmd::bltest
