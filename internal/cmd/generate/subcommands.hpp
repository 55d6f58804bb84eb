#pragma once
// The subcommands of `generate` that follow jobs (list, get, wait) and run
// workflows (workflow, cost workflow).
#include <vector>
#include <string>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

void addGenerateWorkflow(cli::Command& group, Context& ctx);
void addGenerateGet(cli::Command& group, Context& ctx);
void addGenerateWait(cli::Command& group, Context& ctx);
void addGenerateList(cli::Command& group, Context& ctx);

// The words after `generate cost workflow`: a workflow's cost, its help or
// the help of workflow costs.
errs::Err runGenerateWorkflowCost(Context& ctx, const std::vector<std::string>& words);

}  // namespace velmora::cmd
