/*
 * Changes a website's subdomain: the flag text is trimmed and lower-cased, refused if nothing is
 * left, and sent as the new slug. The reply is then printed either as JSON or as a sentence
 * followed by a one-row table. The options are filled by flag parsing and read by the handler
 * later.
 */
#include <ostream>

#include "internal/cmd/website/website.hpp"
#include "internal/text/terminal.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

struct WebsiteRenameOptions {
  // Holds the flag as typed; " My-Site " becomes "my-site" only in runWebsiteRename.
  std::string Subdomain;
};

errs::Err runWebsiteRename(Context& ctx, const std::string& id, const WebsiteRenameOptions& opts) {
  // Unlike create, the new subdomain is lower-cased.
  const std::string slug = text::ToLower(text::TrimSpaceView(opts.Subdomain));
  // A flag of blanks counts as given but trims to nothing, so it is caught here before a request
  // goes out.
  if (slug.empty()) {
    return errs::New(errs::KindUserInput, "--subdomain is required (the new subdomain for the website)");
  }
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) {
    return w.Rename(ctx.http, id, sdk::api::RenameWebsiteRequest{.NewSlug = slug});
  });
  if (!reply) return reply.error();
  const auto& r = *reply;
  // Returning here keeps the sentence below out of the JSON output.
  if (ctx.json) return render::JSONTo(ctx.out, r);
  // These slugs come from the service and go straight to the stream, hence TerminalText round each
  // of them.
  ctx.out << "Renamed " << text::TerminalText(cell(r.OldSlug)) << " \xe2\x86\x92 " << text::TerminalText(r.Slug)
          << " \xe2\x80\x94 the old URL no longer works.\n";
  return render::TableTo(ctx.out, {{"Slug"}, {"Old Slug"}, {"URL"}}, {{r.Slug, cell(r.OldSlug), cell(r.Url)}});
}

void addWebsiteRename(cli::Command& group, Context& ctx) {
  // Flag parsing writes through a pointer into this object after the function has returned. The
  // handler's copy of the shared pointer keeps it alive until then.
  auto opts = std::make_shared<WebsiteRenameOptions>();
  auto& cmd = group.AddCommand({
      .Use = "rename <website_id>",
      .Short = "Rename a website's subdomain \xe2\x80\x94 the old URL stops working",
      .Long = "Rename the website's subdomain (the slug in its public URL). The site is re-deployed under\n"
              "the new subdomain and the OLD subdomain STOPS WORKING \xe2\x80\x94 anyone holding the old URL must be\n"
              "given the new one. Storage (database, files, config) and the code repo are KEPT; only the\n"
              "public address changes.\n"
              "\n"
              "This runs a full re-deploy and can take a couple of minutes; the command returns once the\n"
              "site is live at the new URL. Fails if the new subdomain is already taken or reserved, or if\n"
              "a deploy is already in flight \xe2\x80\x94 pick another subdomain or retry later.",
      .Example = "  velmora website rename <website_id> --subdomain my-new-name",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(
          ctx, [&ctx, opts](cli::Command&, const std::string& id) { return runWebsiteRename(ctx, id, *opts); }),
  });
  cmd.Flags().StringVar(&opts->Subdomain, "subdomain", "",
                        "the new subdomain (lowercase, DNS-safe; reserved or taken labels are rejected) (required)");
  (void)cmd.MarkFlagRequired("subdomain");
}

}  // namespace velmora::cmd
