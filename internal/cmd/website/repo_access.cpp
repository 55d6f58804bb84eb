/*
 * Fetches a website's clone URL, branch, slug and scoped token and prints them as one row. The
 * output therefore holds a credential in full.
 */
#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

// Handing out the scoped token is what this command is for.
errs::Err runWebsiteRepoAccess(Context& ctx, const std::string& id) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.RepoAccess(ctx.http, id); });
  // A failed call ends here, before a row is printed.
  if (!reply) return reply.error();
  const auto& r = *reply;
  // The token is passed on unmasked, so a caller can copy it from the table or read it from the
  // JSON.
  return printWebsiteReply(ctx, r, {{"Repo URL"}, {"Branch"}, {"Slug"}, {"Token"}},
                           {{r.RepoUrl, r.Branch, cell(r.Slug), r.Token}});
}

void addWebsiteRepoAccess(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "repo-access <website_id>",
      .Short = "Get the website's git clone URL, branch, and a scoped token",
      .Example = "  velmora website repo-access <website_id>",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx,
                           [&ctx](cli::Command&, const std::string& id) { return runWebsiteRepoAccess(ctx, id); }),
  });
}

}  // namespace velmora::cmd
