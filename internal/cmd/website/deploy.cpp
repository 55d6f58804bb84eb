/*
 * Sends a deploy request for one website and prints the reply as a single Status, URL and Error
 * row. The handler is wrapped in withWebsiteID, which supplies the id, so runWebsiteDeploy holds
 * only the call and its output.
 */
#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

errs::Err runWebsiteDeploy(Context& ctx, const std::string& id) {
  // No environment: every deploy ships the live site.
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) {
    return w.Deploy(ctx.http, id, sdk::api::DeployWebsiteRequest{});
  });
  if (!reply) return reply.error();
  const auto& r = *reply;
  // The Error cell comes from a reply that did arrive; a call that failed has returned above and
  // prints no row.
  return printWebsiteReply(ctx, r, {{"Status"}, {"URL"}, {"Error"}},
                           {{render::StringOrDash(r.Status), cell(r.Url), cell(r.Error)}});
}

void addWebsiteDeploy(cli::Command& group, Context& ctx) {
  auto& cmd = group.AddCommand({
      .Use = "deploy <website_id>",
      .Short = "Build and deploy a website \xe2\x80\x94 ships the live site",
      .Example = "  velmora website deploy <website_id>",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx, [&ctx](cli::Command&, const std::string& id) { return runWebsiteDeploy(ctx, id); }),
  });
  // No variable is bound to the flag and the handler ignores its command argument, so passing
  // --env cannot change the request.
  cmd.Flags().String("env", "", "deprecated: ignored \xe2\x80\x94 every deploy ships the live site");
  (void)cmd.Flags().MarkDeprecated("env", "the preview stage was removed; every deploy ships the live site");
}

}  // namespace velmora::cmd
