/*
 * Lists one page of credit transactions as a table or as JSON. The flags fill a shared options
 * object, which Run turns into query parameters once a workspace client has loaded. printListing
 * then does the output, using a view that says how to show an item and a callback that fetches the
 * page.
 */
#include <memory>

#include "internal/cmd/account/account.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/cursor_page.hpp"
#include "internal/cmd/shared/dates.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct AccountTransactionsOptions {
  std::int64_t Size = 20;
  std::string Cursor;
};

namespace {

// Size is always set, while Cursor is set only when it has text. The defaults therefore give the
// query size=20, with no empty cursor parameter.
sdk::api::ListTransactionsParams transactionsParams(const AccountTransactionsOptions& opts) {
  sdk::api::ListTransactionsParams params;
  params.Size = opts.Size;
  if (!opts.Cursor.empty()) params.Cursor = opts.Cursor;
  return params;
}

}  // namespace

errs::Err runAccountTransactions(Context& ctx, const AccountTransactionsOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  const auto params = transactionsParams(opts);
  using sdk::api::Transaction;
  using sdk::api::TransactionsResponse;
  // One view serves both outputs: columns and row describe the table, while item writes a
  // transaction back through its own encoder.
  const ListView<Transaction, TransactionsResponse> view{
      .columns = {{"Date"}, {"Model"}, {"Credits"}, {"Action"}},
      .row =
          [](const Transaction& t, const Emit& row) {
            const std::string date = listedDate(t.CreatedAt), credits = render::formatCredits(t.Credits);
            row({date, t.DisplayName, credits, t.Action});
          },
      .item = [](json::Writer& out, const Transaction& t) { t.encode(out); },
      .page = cursorPage<TransactionsResponse>(),
  };
  // The callback refers to sdk and params, both locals of this function, so it may run only while
  // printListing is still active. SDK errors are mapped here, before printListing sees them.
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<TransactionsResponse>> {
    auto page = sdk->client->Account.ListTransactions(http::Context(), items, &params);
    if (!page) return errs::Fail(service::MapSDKError(page.error()));
    return page;
  });
}

void addAccountTransactions(cli::Command& group, Context& ctx) {
  // The flags write through raw pointers into this object after this function has returned. The
  // copy of the shared pointer held by Run keeps it alive until then.
  auto opts = std::make_shared<AccountTransactionsOptions>();
  auto& cmd = group.AddCommand({
      .Use = "transactions",
      .Short = "List recent credit transactions",
      .Example = "  velmora account transactions\n  velmora account transactions --size 100 --cursor <cursor>",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runAccountTransactions(ctx, *opts); },
  });
  // The default 20 also stands in AccountTransactionsOptions; keep the two equal.
  cmd.Flags().IntVar(&opts->Size, "size", 20, "page size (max 100)");
  cmd.Flags().StringVar(&opts->Cursor, "cursor", "", "pagination cursor");
}

}  // namespace velmora::cmd
