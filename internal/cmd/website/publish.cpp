/*
 * Asks the service to publish one website and prints the reply as one row. withWebsiteID supplies
 * the id, callWebsites makes the call and printWebsiteReply writes the result.
 */
#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

// Publish is the single call made, with a request that sets no field. Neither the page metadata
// nor the state of the last deploy is checked here, so the steps named in the help text are left
// to the user.
errs::Err runWebsitePublish(Context& ctx, const std::string& id) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) {
    return w.Publish(ctx.http, id, sdk::api::PublishWebsiteRequest{});
  });
  if (!reply) return reply.error();
  const auto& r = *reply;
  // Five headers and five cells, paired by position: the third is a flag shown through checkCell,
  // the others are text.
  return printWebsiteReply(ctx, r, {{"Status"}, {"URL"}, {"On Feed"}, {"Listing"}, {"Error"}},
                           {{render::StringOrDash(r.Status), cell(r.Url), checkCell(r.ListedInCommunity),
                             cell(r.MarketplaceUrl), cell(r.Error)}});
}

// The help text is the place where the order of work is told: metadata, commit and push, deploy,
// then publish. Keep it in step with the service, as the code does not enforce it.
void addWebsitePublish(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "publish <website_id>",
      .Short = "Publish: list the current live deploy on the Velmora community feed",
      .Long = "Publish the website: list it on the Velmora community feed (\"show in feed\"), where other\n"
              "users can discover and remix it.\n"
              "\n"
              "Publishing NO LONGER deploys \xe2\x80\x94 it lists whatever is already live. Run\n"
              "`velmora website deploy` FIRST, and again after ANY later change, to ship it;\n"
              "re-publishing does not re-deploy and won't pick up un-deployed changes.\n"
              "\n"
              "BEFORE publishing, fill the page metadata in app/src/app-meta.json with real values \xe2\x80\x94\n"
              "og_title, og_description, favicon_url, og_image_url \xe2\x80\x94 the feed card renders from them and a\n"
              "website with an empty og_title is INVISIBLE on the feed. Agents: also OFFER the user a cover\n"
              "video for the card (og_video_url) and ask their permission first (video generation costs\n"
              "credits) \xe2\x80\x94 never generate it unprompted.\n"
              "\n"
              "Commit and git push the metadata (and all other changes), then deploy, first \xe2\x80\x94 publish\n"
              "lists what's already live. For a deploy WITHOUT a feed listing, use\n"
              "`velmora website deploy`.",
      .Example = "  velmora website publish <website_id>",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx, [&ctx](cli::Command&, const std::string& id) { return runWebsitePublish(ctx, id); }),
  });
}

}  // namespace velmora::cmd
