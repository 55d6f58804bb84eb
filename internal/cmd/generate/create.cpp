/*
 * Submits a generation job and hands its id to the shared output step, which prints it or waits
 * for the result. Client, input and job are obtained in that order, and a failure returns at once,
 * so parameters that buildGenerationInput refuses never reach the creation request. The words come
 * unparsed from the command and reach runGenerateCreate through runModelWords as ParsedArgs.
 */
#include "internal/cmd/generate/generate.hpp"
#include "internal/cmd/shared/clients.hpp"

namespace velmora::cmd {

errs::Err runGenerateCreate(Context& ctx, genargs::ParsedArgs& args) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto setup = buildGenerationInput(ctx, *client->client, args.jst, args.params, args.media);
  if (!setup) return setup.error();
  // The model type found while building the input picks the creation endpoint: "video" posts under
  // videos, "n3d" under 3d. An unsupported type such as "text" fails here without a generation
  // request.
  auto job = createGenerationJob(ctx, *client->client, setup->modelType, setup->input);
  if (!job) return mapSDKErrorIfNeeded(job.error());
  // A reply without "id" decodes to the nil UUID.
  if (job->Id.IsNil()) return errs::New(errs::KindAPI, "Velmora API did not return a job id.");
  return outputSDKGeneratedIDsOrWait(ctx, *client->client, {job->Id.String()}, args);
}

// The handler captures ctx by reference, so the context must outlive the command tree.
void addGenerateCreate(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "create <job_type> [--param value]...",
      .Short = "Create a generation job",
      .Long = "Create an image, video, audio, or 3D job.\n"
              "Pass params as --name value.\n"
              "Media flags: --image-references, --video-references, --audio-references, --start-image, --end-image.\n"
              "Short aliases: --image, --video, --audio.\n"
              "Media flags accept a UUID (upload id or job id) or a local file path \xe2\x80\x94 paths are "
              "auto-uploaded.\n"
              "Run `velmora model get <job_type>` to inspect accepted params.\n"
              "Use --wait to block until each job finishes and print the result URL(s).",
      .Example = "  velmora generate create seedance_2_0 --prompt \"cinematic product photo\" --image-references "
                 "./photo.png\n"
                 "  velmora generate create <video_model> --prompt \"...\" --video-references ./reference.mp4 --wait "
                 "--wait-timeout 20m --wait-interval 5s",
      .DisableFlagParsing = true,
      .Run = [&ctx](cli::Command& cmd, const std::vector<std::string>& words) {
        return runModelWords(ctx, cmd, words, runGenerateCreate);
      },
  });
}

}  // namespace velmora::cmd
