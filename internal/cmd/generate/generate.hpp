#pragma once
// `generate` (alias `gen`): create generation jobs, estimate their cost and
// follow them. `create`, `cost` and `workflow` read their own words (the
// parameters are free-form) through internal/genargs.
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/genargs/genargs.hpp"

namespace velmora::cmd {

void addGenerate(cli::Command& root, Context& ctx);
void addGenerateCreate(cli::Command& group, Context& ctx);
void addGenerateCost(cli::Command& group, Context& ctx);

// The words of create, cost or workflow through the word parser; the
// --json and --no-color it meets switch the context's output on also when
// the parse fails.
errs::Result<genargs::ParsedArgs> parseGenerateWords(Context& ctx, const std::vector<std::string>& words,
                                                     std::string_view positionalName, const genargs::AliasFunc& alias);

// Standard input is piped or redirected from a file (not a terminal or a
// device such as /dev/null).
bool stdinPiped(const Context& ctx);
// Without a "prompt" key (a null one counts as present) and with piped
// standard input, all of it, trimmed, becomes the prompt when not blank.
errs::Err ensurePromptParam(Context& ctx, json::Value& params);

}  // namespace velmora::cmd
