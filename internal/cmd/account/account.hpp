#pragma once
// `account` (alias `acc`): the signed-in account's balance, plan and recent
// credit transactions, in the selected workspace.
#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

void addAccount(cli::Command& root, Context& ctx);
void addAccountStatus(cli::Command& group, Context& ctx);
void addAccountTransactions(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
