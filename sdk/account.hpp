#pragma once
// The account area of the service: balance, transactions, the workspaces the
// signed-in user can bill to, billing plans and purchases, and consents.
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_account.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

class AccountResource {
 public:
  explicit AccountResource(Velmora* client) : c(client) {}

  errs::Result<api::Balance> GetBalance(const http::Context& ctx, const std::vector<Option>& opts = {}) const;
  // A null params pointer sends no query parameters.
  errs::Result<api::TransactionsResponse> ListTransactions(const http::Context& ctx,
                                                           const api::ListTransactionsParams* params,
                                                           const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::TransactionsResponse>> ListTransactions(const http::Context& ctx,
                                                                      ItemSink<api::Transaction>& items,
                                                                      const api::ListTransactionsParams* params,
                                                                      const std::vector<Option>& opts = {}) const;
  // Every transaction, page by page; the pager must not outlive the client.
  AutoPager<api::Transaction> ListTransactionsAutoPaging(const http::Context& ctx,
                                                         const api::ListTransactionsParams* params,
                                                         const std::vector<Option>& opts = {}) const;
  errs::Result<api::WorkspaceList> ListWorkspaces(const http::Context& ctx,
                                                  const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::WorkspaceList>> ListWorkspaces(const http::Context& ctx, ItemSink<api::Workspace>& items,
                                                             const std::vector<Option>& opts = {}) const;
  errs::Result<api::PlansAndCreditsResponse> GetPlans(const http::Context& ctx,
                                                      const std::vector<Option>& opts = {}) const;
  // Sends no idempotency key of its own.
  errs::Result<api::BillingPurchaseResponse> ConfirmPurchase(const http::Context& ctx,
                                                             const api::ConfirmBillingPurchaseRequest& body,
                                                             const std::vector<Option>& opts = {}) const;
  errs::Result<api::ConsentsResponse> GetConsents(const http::Context& ctx, const std::vector<Option>& opts = {}) const;
  errs::Result<api::ConsentsResponse> AcceptConsent(const http::Context& ctx, const api::AcceptConsentRequest& body,
                                                    const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
