// Creating the job for the model's media kind, and what is printed after a
// creation or a cost estimate.
#include <ostream>

#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/shared/jobs.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"
#include "sdk/errors.hpp"

namespace velmora::cmd {

namespace {

struct CostEstimateResp {
  double Credits = 0;
  std::optional<double> CreditsExact;

  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("credits").float64(Credits);
    if (CreditsExact) w.key("credits_exact").float64(*CreditsExact);
    w.endObject();
  }
};

}  // namespace

// Picks the SDK resource from the model's type and sends the same input to it. The comparison is
// exact and case-sensitive, and a type that matches no branch returns a user input error before a
// request is sent.
errs::Result<sdk::GenerationJob> createGenerationJob(Context& ctx, const sdk::Velmora& client,
                                                     std::string_view modelType, const sdk::GenerationInput& input) {
  if (modelType == "image") return client.Images.Create(ctx.http, input);
  if (modelType == "video") return client.Videos.Create(ctx.http, input);
  if (modelType == "audio") return client.Audio.Create(ctx.http, input);
  if (modelType == "data") return client.Data.Create(ctx.http, input);
  // Four spellings of the 3D type lead to the same resource, so "n3d" and "model_3d" create the
  // same kind of job.
  if (modelType == "3d" || modelType == "n3d" || modelType == "model3d" || modelType == "model_3d") {
    return client.Models3d.Create(ctx.http, input);
  }
  return errs::Fail(errs::New(errs::KindUserInput,
                              "Model type " + text::Quote(modelType) + " is not supported by generate create yet."));
}

// Only errors that carry a VelmoraError are translated; the rest come back unchanged and keep
// their own kind and hint.
errs::Err mapSDKErrorIfNeeded(const errs::Err& err) {
  if (errs::As<sdk::VelmoraError>(err)) return service::MapSDKError(err);
  return err;
}

// Text output prefers the exact figure: with credits 3 and exact 2.5 it shows 2.5. JSON carries
// both, and leaves out credits_exact when there is no exact value.
errs::Err printCostEstimate(Context& ctx, std::optional<double> exact, double credits) {
  if (ctx.json) return render::JSONTo(ctx.out, CostEstimateResp{.Credits = credits, .CreditsExact = exact});
  ctx.out << render::formatCredits(exact ? *exact : credits) << " credits\n";
  return nullptr;
}

// Without --wait the ids are printed at once. With it the jobs are awaited one after another in id
// order, so the timeout applies to each job separately and not to the whole batch.
errs::Err outputSDKGeneratedIDsOrWait(Context& ctx, const sdk::Velmora& client, const std::vector<std::string>& ids,
                                      const genargs::ParsedArgs& args) {
  if (!args.wait) {
    if (ctx.json) return render::JSONTo(ctx.out, ids);
    for (const auto& id : ids) ctx.out << id << "\n";
    return nullptr;
  }

  const bool progress = !ctx.json && isStderrTerminal(ctx);
  std::vector<sdk::Job> finished;
  errs::Err first;
  for (const auto& id : ids) {
    auto job = waitForJobWithProgress(
        ctx, client, id, {.timeout = args.waitTimeout, .interval = args.waitInterval, .progress = progress});
    if (job) {
      finished.push_back(std::move(*job));
      continue;
    }
    // Only the first error is kept, and the loop goes on so that the other jobs are still awaited
    // and printed.
    if (!first) first = service::MapSDKError(job.error());
    // An SDK error can carry the job it is about; that job joins the finished ones so that its
    // final status is still shown.
    if (auto sdkErr = errs::As<sdk::VelmoraError>(job.error()); sdkErr && sdkErr->Job) finished.push_back(*sdkErr->Job);
  }

  if (ctx.json) {
    if (auto err = render::JSONTo(ctx.out, finished)) return err;
  } else {
    for (const auto& job : finished) {
      if (job.Status.value == "completed") {
        if (auto err = printCompletedSDKGenerationJob(ctx, job)) return err;
      } else {
        ctx.err << job.Id.String() << " ended with status " << text::Quote(job.Status.value) << "\n";
      }
    }
  }
  // Returned after the output, so the jobs that completed are printed even when another one
  // failed.
  return first;
}

}  // namespace velmora::cmd
