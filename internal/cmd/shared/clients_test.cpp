/*
 * Drives loadWorkspaceSDKClient through one fixture in three states, in order: no workspace
 * selected, a config file that does not parse, and a selected workspace. Each run hands the
 * loader's error out of withContext for inspection.
 */
#include "internal/cmd/shared/clients.hpp"

#include <gtest/gtest.h>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;

TEST(WorkspaceLoader, NoSelectionIsAUserInputErrorWithHint) {
  CommandFixture f;
  auto r = f.withContext([](Context& ctx) -> errs::Err {
    auto got = loadWorkspaceSDKClient(ctx);
    return got ? nullptr : got.error();
  });
  auto rec = errs::As<errs::Error>(r.error);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->kind, errs::KindUserInput);
  EXPECT_EQ(rec->Msg, "No workspace selected.");
  EXPECT_EQ(rec->Hint, "Run: " + errs::BinName() + " workspace set <workspace_id>");
  EXPECT_EQ(r.code, 4);

  // A load failure passes through unchanged.
  testsupport::WriteFile(f.configPath(), "{");
  r = f.withContext([](Context& ctx) -> errs::Err {
    auto got = loadWorkspaceSDKClient(ctx);
    return got ? nullptr : got.error();
  });
  ASSERT_NE(r.error, nullptr);
  // As finds no errs::Error to match, so the loader neither wraps the failure nor mistakes it for
  // a missing selection.
  EXPECT_EQ(errs::As<errs::Error>(r.error), nullptr) << "a decoding error, not an error record";

  f.selectWorkspace("ws-1");
  r = f.withContext([](Context& ctx) -> errs::Err {
    auto got = loadWorkspaceSDKClient(ctx);
    if (!got) return got.error();
    EXPECT_EQ(got->cfg.WorkspaceID, "ws-1");
    return nullptr;
  });
  EXPECT_EQ(r.error, nullptr);
  // Building the client needs no call to the service, even when it succeeds.
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
