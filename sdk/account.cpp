/*
 * Carries out the account calls by turning per-call options into request editors and wrapping the
 * client's raw operation in a lambda for Do or DoList, whose result, reply or error, goes straight
 * back to the caller. The overloads taking an ItemSink also pass the sink and the name of the
 * reply's list field. Paging sits on top: the pager's callback goes through the plain
 * ListTransactions. The only state is a borrowed client pointer, so the client must stay alive
 * while calls are made.
 */
#include "sdk/account.hpp"

#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::Balance> AccountResource::GetBalance(const http::Context& ctx,
                                                       const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The lambda holds ctx and editors by reference, so it is valid only while this method runs;
  // keeping it for later would leave both dangling.
  return Do<api::Balance>([&] { return c->Raw.GetBalance(ctx, editors); });
}

errs::Result<api::TransactionsResponse> AccountResource::ListTransactions(const http::Context& ctx,
                                                                          const api::ListTransactionsParams* params,
                                                                          const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::TransactionsResponse>([&] { return c->Raw.ListTransactions(ctx, params, editors); });
}

errs::Result<ListReply<api::TransactionsResponse>> AccountResource::ListTransactions(
    const http::Context& ctx, ItemSink<api::Transaction>& items, const api::ListTransactionsParams* params,
    const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The raw call takes its editors from the argument e, not from the capture, so DoList decides
  // which list the request gets. "items" is the reply's array field, as in {"items":[...]}.
  return DoList<api::TransactionsResponse>(
      [&](const api::Editors& e) { return c->Raw.ListTransactions(ctx, params, e); }, editors, "items", items);
}

errs::Result<api::WorkspaceList> AccountResource::ListWorkspaces(const http::Context& ctx,
                                                                 const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::WorkspaceList>([&] { return c->Raw.ListWorkspaces(ctx, editors); });
}

errs::Result<ListReply<api::WorkspaceList>> AccountResource::ListWorkspaces(const http::Context& ctx,
                                                                            ItemSink<api::Workspace>& items,
                                                                            const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return DoList<api::WorkspaceList>([&](const api::Editors& e) { return c->Raw.ListWorkspaces(ctx, e); }, editors,
                                    "items", items);
}

errs::Result<api::PlansAndCreditsResponse> AccountResource::GetPlans(const http::Context& ctx,
                                                                     const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::PlansAndCreditsResponse>([&] { return c->Raw.GetPlansAndCredits(ctx, editors); });
}

errs::Result<api::BillingPurchaseResponse> AccountResource::ConfirmPurchase(
    const http::Context& ctx, const api::ConfirmBillingPurchaseRequest& body, const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The null goes where the raw call accepts optional extras, so only body and the caller's
  // options shape this request.
  return Do<api::BillingPurchaseResponse>(
      [&] { return c->Raw.ConfirmBillingPurchase(ctx, nullptr, body, editors); });
}

errs::Result<api::ConsentsResponse> AccountResource::GetConsents(const http::Context& ctx,
                                                                 const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::ConsentsResponse>([&] { return c->Raw.GetConsents(ctx, editors); });
}

errs::Result<api::ConsentsResponse> AccountResource::AcceptConsent(const http::Context& ctx,
                                                                   const api::AcceptConsentRequest& body,
                                                                   const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The reply has the same type as GetConsents, so one handler can read both.
  return Do<api::ConsentsResponse>([&] { return c->Raw.AcceptConsent(ctx, body, editors); });
}

AutoPager<api::Transaction> AccountResource::ListTransactionsAutoPaging(const http::Context& ctx,
                                                                        const api::ListTransactionsParams* params,
                                                                        const std::vector<Option>& opts) const {
  using P = api::ListTransactionsParams;
  // The lambda copies opts because it can run after this method has returned, when a defaulted or
  // temporary vector is gone. It keeps this as a plain pointer, so the resource must outlive the
  // pager too. Options become editors afresh on each callback.
  return ItemsCursorPager<P, api::TransactionsResponse>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListTransactions(x, p, opts); });
}

}  // namespace velmora::sdk
