#pragma once
// `generate` (alias `gen`): create generation jobs, estimate their cost and
// follow them. `create`, `cost` and `workflow` read their own words (the
// parameters are free-form) through internal/genargs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/catalog.hpp"
#include "internal/genargs/genargs.hpp"
#include "internal/schema/schema.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

void addGenerate(cli::Command& root, Context& ctx);
void addGenerateCreate(cli::Command& group, Context& ctx);
void addGenerateCost(cli::Command& group, Context& ctx);

// The words of create, cost or workflow through the word parser; the
// --json and --no-color it meets switch the context's output on also when
// the parse fails.
errs::Result<genargs::ParsedArgs> parseGenerateWords(Context& ctx, const std::vector<std::string>& words,
                                                     std::string_view positionalName, const genargs::AliasFunc& alias);

// The words of create or cost: parsed, the command's help when asked for or
// without a job type, else the job type tagged for crash reports and run.
errs::Err runModelWords(Context& ctx, cli::Command& cmd, const std::vector<std::string>& words,
                        errs::Err (*run)(Context&, genargs::ParsedArgs&));

// Standard input is piped or redirected from a file (not a terminal or a
// device such as /dev/null).
bool stdinPiped(const Context& ctx);
// Without a "prompt" key (a null one counts as present) and with piped
// standard input, all of it, trimmed, becomes the prompt when not blank.
errs::Err ensurePromptParam(Context& ctx, json::Value& params);

// ---------------------------------------------------------------------------
// Parameters and media. The caller's map is changed only by the prompt; the
// media references are rewritten in place by the uploads and job detection.

// What a creation or cost estimate sends, and the media kind that picks the
// creation operation.
struct GenerationSetup {
  sdk::GenerationInput input;  // the model's job type and the final parameters
  std::string modelType;
};

// The prompt from standard input, the model of the job type, then
// buildModelGenerationInput.
errs::Result<GenerationSetup> buildGenerationInput(Context& ctx, const sdk::Velmora& client, std::string_view jobType,
                                                   json::Value& params, std::vector<genargs::MediaRef>& media);
// With media: validated once as typed before anything is uploaded, then
// local paths uploaded, earlier jobs recognised, and validated again.
errs::Result<GenerationSetup> buildModelGenerationInput(Context& ctx, const sdk::Velmora& client, const Model& model,
                                                        const json::Value& params,
                                                        std::vector<genargs::MediaRef>& media);
// A copy of params with the media injected (or an empty "medias" list where
// declared and missing), checked against the schema and the rules. The rules
// see the defaults and the schema's number types; the result does not.
errs::Result<json::Value> buildGenerationParams(std::string_view jobType,
                                                const std::vector<schema::ResolvedParam>& resolved,
                                                const std::vector<schema::ContractRule>& rules,
                                                const json::Value& params, const std::vector<genargs::MediaRef>& media,
                                                std::string_view modelType);
// "number" types make any number floating-point; "integer" types make a
// whole floating-point number an integer; anything else is unchanged.
json::Value normalizeCELNumber(std::string_view type, const json::Value& v);
// The references into the parameter the schema offers: a container
// ("input_image", "input_images", "medias") or reference parameters.
errs::Err injectGenerationMedia(std::string_view jobType, const std::vector<schema::ResolvedParam>& resolved,
                                json::Value& params, const std::vector<genargs::MediaRef>& refs,
                                std::string_view modelType);
// {"id", "type"}: the type from the kind, "<kind>_job" for earlier jobs.
json::Value mediaInputMap(const genargs::MediaRef& ref);
// Local paths uploaded once each; ids that are not UUID-shaped must name a
// regular file.
errs::Err uploadPaths(Context& ctx, const sdk::Velmora& client, std::vector<genargs::MediaRef>& media);
// Marks references that name earlier jobs (a job lookup; 404: no job).
errs::Err detectJobs(Context& ctx, const sdk::Velmora& client, std::vector<genargs::MediaRef>& media);

// ---------------------------------------------------------------------------
// Creation, cost and output.

// The creation operation for the model's media type; other types are the
// user-input error "Model type %q is not supported by generate create yet.".
errs::Result<sdk::GenerationJob> createGenerationJob(Context& ctx, const sdk::Velmora& client,
                                                     std::string_view modelType, const sdk::GenerationInput& input);
// SDK errors through MapSDKError, any other unchanged.
errs::Err mapSDKErrorIfNeeded(const errs::Err& err);
// "<credits> credits", or {"credits": n} (and "credits_exact") with --json.
errs::Err printCostEstimate(Context& ctx, std::optional<double> exact, double credits);
// The ids (a JSON list with --json), or with --wait each job awaited in turn
// and its result printed; returns the first failure after printing all.
errs::Err outputSDKGeneratedIDsOrWait(Context& ctx, const sdk::Velmora& client, const std::vector<std::string>& ids,
                                      const genargs::ParsedArgs& args);

}  // namespace velmora::cmd
