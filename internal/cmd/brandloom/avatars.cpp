/*
 * Lists marketing avatars and creates one at a time from the command line. Parsed flags land in an
 * options struct that the command's callback shares, and the run functions turn that struct into
 * an SDK request. Avatars that come back pass through blAvatarFromSDK, so the table, the JSON and
 * the printed ids all read the same converted record. SDK failures are mapped by
 * service::MapSDKError before they are returned.
 */
#include <ostream>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/ids.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

void blAvatar::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("name").string(Name);
  w.key("type").string(Type);
  w.key("gender").string(Gender);
  w.key("preview_url").string(PreviewURL);
  w.endObject();
}

// Gender and PreviewURL are optional in the SDK record and collapse to "" here, so encode writes
// both keys as strings, and an absent value can no longer be told from an empty one.
blAvatar blAvatarFromSDK(const sdk::api::MarketingAvatar& a) {
  return {
      .ID = a.Id.String(),
      .Name = a.Name,
      .Type = a.Type,
      .Gender = a.Gender.value_or(""),
      .PreviewURL = a.PreviewUrl.value_or(""),
  };
}

struct BLAvatarsListOptions {
  std::int64_t Size = 20;
};

errs::Err runBLAvatarsList(Context& ctx, const BLAvatarsListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMarketingAvatarsParams params;
  params.Size = opts.Size;
  using sdk::api::MarketingAvatar;
  // The table leaves out the preview URL, which only the JSON item carries. An empty gender
  // becomes a dash in the row but stays "" in JSON.
  const ListView<MarketingAvatar, sdk::api::MarketingAvatarList> view{
      .columns = {{"ID"}, {"Name"}, {"Type"}, {"Gender"}},
      .row =
          [](const MarketingAvatar& m, const Emit& row) {
            const blAvatar a = blAvatarFromSDK(m);
            const std::string gender = render::StringOrDash(a.Gender);
            row({a.ID, a.Name, a.Type, gender});
          },
      .item = [](json::Writer& w, const MarketingAvatar& a) { blAvatarFromSDK(a).encode(w); },
  };
  // The request sits in a callback so that printListing supplies items. It runs before this
  // function returns, which keeps the captured client and params alive.
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<sdk::api::MarketingAvatarList>> {
    auto page = client->client->Brandloom.ListAvatars(ctx.http, &params, items);
    if (!page) return errs::Fail(service::MapSDKError(page.error()));
    return page;
  });
}

struct BLAvatarsCreateOptions {
  std::string Name;
  std::string Image;
  std::string ImageURL;
  bool Pinned = false;
};

// Without a name the registration prints the help instead.
errs::Err runBLAvatarsCreate(Context& ctx, const BLAvatarsCreateOptions& opts) {
  // This check runs first, so --image-url on its own reports the missing --image; the second
  // message appears only when both flags are given.
  if (opts.Image.empty()) {
    return errs::New(errs::KindUserInput, "--image is required by the current SDK avatar create spec.");
  }
  if (!opts.ImageURL.empty()) {
    return errs::New(errs::KindUserInput,
                     "--image-url is not exposed by the current SDK avatar create spec; pass --image upload id.");
  }
  // The id is converted before the client is loaded, so a rejected value ends the command without
  // needing a workspace.
  auto image = sdkMediaInput(opts.Image, "media_input");
  if (!image) return image.error();
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();

  sdk::api::MarketingAvatarCreateItem item;
  item.Name = opts.Name;
  item.ImageReferences = std::vector<sdk::api::MediaInput>{*image};
  item.IsPinned = opts.Pinned;
  sdk::api::MarketingAvatarBatchCreateRequest body;
  // The endpoint takes a batch, so the single avatar is wrapped in a one-element vector and the
  // reply is read as a list.
  body.Avatars = std::vector<sdk::api::MarketingAvatarCreateItem>{std::move(item)};
  auto created = client->client->Brandloom.CreateAvatars(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());

  std::vector<blAvatar> avatars;
  for (const auto& a : *created) avatars.push_back(blAvatarFromSDK(a));
  if (ctx.json) return render::JSONTo(ctx.out, avatars);
  // Plain output is one id per line, passed through TerminalText because it comes from the
  // service; the JSON branch prints the whole records as an array.
  for (const auto& a : avatars) ctx.out << text::TerminalText(a.ID) << "\n";
  return nullptr;
}

void addBLAvatars(cli::Command& parent, Context& ctx) {
  auto& group = parent.AddCommand({
      .Use = "avatars",
      .Short = "Manage Brandloom avatars",
      .Example = "  velmora brandloom avatars list\n"
                 "  velmora brandloom avatars create --name Demo --image <upload_id>",
  });

  // The callback's copy of the shared pointer keeps the options alive after this function returns,
  // while the flags write into the same object through raw pointers. ctx is captured by reference
  // and must outlive the command.
  auto listOpts = std::make_shared<BLAvatarsListOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List Brandloom avatars",
      .Example = "  velmora brandloom avatars list\n  velmora brandloom avatars list --size 50",
      .Run = [&ctx, listOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLAvatarsList(ctx, *listOpts);
      },
  });
  // The default 20 is also the initial value of Size in the struct, so change both together.
  list.Flags().IntVar(&listOpts->Size, "size", 20, "page size");

  auto createOpts = std::make_shared<BLAvatarsCreateOptions>();
  auto& create = group.AddCommand({
      .Use = "create",
      .Short = "Create a Brandloom avatar",
      .Example = "  velmora brandloom avatars create --name Demo\n"
                 "  velmora brandloom avatars create --name Demo --image <upload_id> --pinned",
      .Run = [&ctx, createOpts](cli::Command& cmd, const std::vector<std::string>&) -> errs::Err {
        // A missing name prints the help and returns success, before the other flags are looked
        // at.
        if (createOpts->Name.empty()) {
          cmd.PrintHelp(ctx.out);
          return nullptr;
        }
        return runBLAvatarsCreate(ctx, *createOpts);
      },
  });
  create.Flags().StringVar(&createOpts->Name, "name", "", "avatar name (required)");
  create.Flags().StringVar(&createOpts->Image, "image", "", "uploaded image id");
  create.Flags().StringVar(&createOpts->ImageURL, "image-url", "", "uploaded image cloudfront url");
  create.Flags().BoolVar(&createOpts->Pinned, "pinned", false, "pin avatar");
}

}  // namespace velmora::cmd
