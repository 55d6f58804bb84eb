/*
 * Registers the create command and runs it: the flags fill one shared options object, and the
 * handler either prints help or resolves the images, posts the request and prints the new
 * reference. Local files are uploaded before the reference is requested, so a bad image ends the
 * command with no reference made. Plain output is the bare ID on its own line, while --json prints
 * the whole record.
 */
#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct MirraCreateOptions {
  std::string Name;
  std::vector<std::string> Images;
  bool Mirra2 = false;
  bool MirraCinematic = false;
};

errs::Err runMirraCreate(Context& ctx, const MirraCreateOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  // How many images are enough is the service's rule.
  auto images = resolveMirraImages(ctx, *sdk->client, opts.Images);
  if (!images) return images.error();

  sdk::api::CreateMirraRequest body;
  body.Images = std::move(*images);
  body.Name = opts.Name;
  // Mirra2 is not read here. The handler has made sure that at least one type flag is set, so a
  // false MirraCinematic can only mean Mirra 2.
  body.Type = sdk::api::CreateMirraRequestType(opts.MirraCinematic ? sdk::api::CreateMirraRequestType::MirraCinematic
                                                                   : sdk::api::CreateMirraRequestType::Mirra2);
  auto created = sdk->client->Mirras.Create(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());
  mirraRef ref = mirraRefFromCreated(*created);
  if (ctx.json) return render::JSONTo(ctx.out, ref);
  ctx.out << ref.ID << "\n";
  return nullptr;
}

void addMirraCreate(cli::Command& group, Context& ctx) {
  // The flags write into this object and the handler reads it after this function has returned, so
  // the handler's copy of the pointer keeps it alive.
  auto opts = std::make_shared<MirraCreateOptions>();
  auto& cmd = group.AddCommand({
      .Use = "create",
      .Short = "Create a custom Mirra reference",
      .Example = "  velmora mirra-id create --name Demo --mirra-2 --image ./demo1.png --image ./demo2.jpg --image "
                 "./demo3.png --image ./demo4.jpg --image ./demo5.png\n"
                 "  velmora mirra-id create --name Demo --mirra-cinematic --image <upload_id> --image ./demo2.jpg",
      .Run = [&ctx, opts](cli::Command& cmd, const std::vector<std::string>&) -> errs::Err {
        if (opts->Name.empty() || opts->Images.empty() || (!opts->Mirra2 && !opts->MirraCinematic)) {
          cmd.PrintHelp(ctx.out);
          return nullptr;
        }
        return runMirraCreate(ctx, *opts);
      },
  });
  cmd.Flags().StringVar(&opts->Name, "name", "", "character name (required)");
  cmd.Flags().StringArrayVar(&opts->Images, "image", {}, "upload UUID or local image path (repeatable, 5\xe2\x80\x93" "20)");
  cmd.Flags().BoolVar(&opts->Mirra2, "mirra-2", false, "train Mirra 2.0 model");
  cmd.Flags().BoolVar(&opts->MirraCinematic, "mirra-cinematic", false, "train Mirra Cinematic model");
  cmd.MarkFlagsMutuallyExclusive({"mirra-2", "mirra-cinematic"});
}

}  // namespace velmora::cmd
