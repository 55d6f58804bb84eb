/*
 * Registers the account group under the root with its acc alias, and hands Defer a callback that
 * adds status first and transactions second; the callback holds ctx by reference, so ctx must
 * outlive it.
 */
#include "internal/cmd/account/account.hpp"

namespace velmora::cmd {

void addAccount(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "account",
      .Aliases = {"acc"},
      .Short = "Credits and transactions",
      .Long = "View the signed-in account's balance, subscription plan, and recent credit transactions.",
      .Example = "  velmora account status\n  velmora account transactions --size 50",
  }).Defer([&ctx](cli::Command& group) {
    addAccountStatus(group, ctx);
    addAccountTransactions(group, ctx);
  });
}

}  // namespace velmora::cmd
