#include "sdk/account.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::Balance> AccountResource::GetBalance(const http::Context& ctx,
                                                       const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::Balance>([&] { return c->Raw.GetBalance(ctx, editors); });
}

errs::Result<api::TransactionsResponse> AccountResource::ListTransactions(const http::Context& ctx,
                                                                          const api::ListTransactionsParams* params,
                                                                          const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::TransactionsResponse>([&] { return c->Raw.ListTransactions(ctx, params, editors); });
}

errs::Result<api::WorkspaceList> AccountResource::ListWorkspaces(const http::Context& ctx,
                                                                 const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::WorkspaceList>([&] { return c->Raw.ListWorkspaces(ctx, editors); });
}

}  // namespace velmora::sdk
