#pragma once
// The list commands written the plain way, for lists_test.cpp to hold the
// commands to: the SDK decodes the whole reply into records, which are then
// printed as one JSON value or one table. Each takes the options of the
// invocation its test runs.
#include <string>
#include <string_view>

#include "internal/cmd/context.hpp"

namespace velmora::cmd::reference {

errs::Err workspaceList(Context& ctx);
errs::Err workspaceStatus(Context& ctx);
errs::Err generateListVideo(Context& ctx);
errs::Err uploadListAudio(Context& ctx);
errs::Err mirraList(Context& ctx);
errs::Err voicesList(Context& ctx);
errs::Err accountTransactions(Context& ctx);
// type "" for every format.
errs::Err adFormatsList(Context& ctx, std::string_view type);
errs::Err adReferencesList(Context& ctx);
errs::Err brandKitsList(Context& ctx);
errs::Err avatarsList(Context& ctx);
// kind "hooks" or "settings".
errs::Err setupList(Context& ctx, std::string_view kind);
errs::Err productsList(Context& ctx);
errs::Err webproductsList(Context& ctx);
errs::Err projectList(Context& ctx);
errs::Err projectFoldersList(Context& ctx, const std::string& project);
errs::Err projectAssetsList(Context& ctx, const std::string& project);
errs::Err modelList(Context& ctx);
errs::Err workflowList(Context& ctx);
errs::Err websiteList(Context& ctx);

}  // namespace velmora::cmd::reference
