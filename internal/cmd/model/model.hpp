#pragma once
// `model`: the models and apps of the job-type catalogue, and one model's
// parameters, defaults, command-line hints and constraints.
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/catalog.hpp"

namespace velmora::cmd {

// One model by job type; needs a selected workspace.
errs::Result<Model> loadModel(const Context& ctx, std::string_view jobType);

void addModel(cli::Command& root, Context& ctx);
void addModelList(cli::Command& group, Context& ctx);
void addModelGet(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
