#include <cstdio>
#include <memory>

#include "internal/cmd/account/account.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct AccountTransactionsOptions {
  std::int64_t Size = 20;
  std::string Cursor;
};

namespace {

// "2024-05-01 13:07" in the stamp's own offset; "—" for the zero time.
std::string transactionDate(const sdk::api::DateTime& t) {
  if (t.IsZero()) return std::string(render::kDash);
  // Normalised through its own text form, so carried-over fields read right.
  auto text = t.Format();
  if (!text) return std::string(render::kDash);
  return render::Date(*text);
}

sdk::api::ListTransactionsParams transactionsParams(const AccountTransactionsOptions& opts) {
  sdk::api::ListTransactionsParams params;
  params.Size = opts.Size;
  if (!opts.Cursor.empty()) params.Cursor = opts.Cursor;
  return params;
}

std::vector<render::Column> transactionColumns() { return {{"Date"}, {"Model"}, {"Credits"}, {"Action"}}; }

}  // namespace

errs::Err runAccountTransactionsBuffered(Context& ctx, const AccountTransactionsOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  auto params = transactionsParams(opts);
  auto page = sdk->client->Account.ListTransactions(http::Context(), &params);
  if (!page) return service::MapSDKError(page.error());
  if (ctx.json) return render::JSONTo(ctx.out, *page);

  std::vector<render::Row> rows;
  if (page->Items) {
    rows.reserve(page->Items->size());
    for (const auto& t : *page->Items) {
      rows.push_back({transactionDate(t.CreatedAt), t.DisplayName, render::formatCredits(static_cast<double>(t.Credits)),
                      t.Action});
    }
  }
  return render::TableTo(ctx.out, transactionColumns(), rows);
}

errs::Err runAccountTransactions(Context& ctx, const AccountTransactionsOptions& opts) {
  if (ctx.bufferedLists) return runAccountTransactionsBuffered(ctx, opts);
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  auto params = transactionsParams(opts);
  auto page = sdk->client->Account.ListTransactionsInPlace(http::Context(), &params);
  if (!page) return service::MapSDKError(page.error());
  using sdk::api::Transaction;
  if (ctx.json) return printCursorPageJSON<Transaction>(ctx, *page);
  return printListingTable<Transaction>(ctx, *page, transactionColumns(), [](const Transaction& t, auto&& row) {
    const std::string date = transactionDate(t.CreatedAt), credits = render::formatCredits(t.Credits);
    row({date, t.DisplayName, credits, t.Action});
  });
}

void addAccountTransactions(cli::Command& group, Context& ctx) {
  auto opts = std::make_shared<AccountTransactionsOptions>();
  auto& cmd = group.AddCommand({
      .Use = "transactions",
      .Short = "List recent credit transactions",
      .Example = "  velmora account transactions\n  velmora account transactions --size 100 --cursor <cursor>",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runAccountTransactions(ctx, *opts); },
  });
  cmd.Flags().IntVar(&opts->Size, "size", 20, "page size (max 100)");
  cmd.Flags().StringVar(&opts->Cursor, "cursor", "", "pagination cursor");
}

}  // namespace velmora::cmd
