/*
 * Creates a website from the command's flags. buildWebsiteCreateRequest normalises and checks them
 * without touching the network, runWebsiteCreate sends the result through callWebsites, and the
 * reply is printed either as JSON with the chosen template added or as a one-row table. The
 * template travels beside the request as a plain string, because both forms of output need it
 * after the call.
 */
#include <algorithm>
#include <ostream>

#include "internal/cmd/shared/errors.hpp"
#include "internal/cmd/website/website.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace api = sdk::api;

// Raw flag text, neither trimmed nor checked; buildWebsiteCreateRequest does both.
struct WebsiteCreateOptions {
  std::string Type;
  std::string Category;
  std::string Template;
  std::string Subdomain;
};

namespace {

// N is deduced, so slug sets of different sizes can share this. The comparison is exact, which is
// why callers pass text already trimmed and lowercased.
template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// The reply's own members in their order, then the template that was sent.
struct websiteCreateOutput {
  // A reference, not a copy: the reply must outlive this object, as it does in runWebsiteCreate,
  // where the object is a temporary within one call.
  const api::WebsiteCreateResponse& reply;
  std::string Template;

  // Encodes the reply into its own string, then splices the template in before the closing brace.
  // With template studio, {"a":1} becomes {"a":1,"template":"studio"}; with no template the
  // reply's text passes through as encoded.
  void encode(json::Writer& w) const {
    json::WriterOptions compact = w.options();
    // The splice relies on compact text: the last character must be the closing brace, and an
    // empty object must be exactly {}.
    compact.indent = "";
    compact.checkOnly = false;
    json::Writer inner(compact);
    reply.encode(inner);
    // A failed inner encoding is reported on the outer writer, and none of its text is passed on.
    if (!inner.ok()) return w.fail(inner.error());
    std::string text = inner.take();
    if (!Template.empty() && text.size() >= 2) {
      text.pop_back();
      // With the brace removed, an empty object is just "{", of size 1, and takes no comma; a
      // longer text already holds a member and needs one.
      if (text.size() > 1) text += ',';
      text += "\"template\":";
      json::AppendQuoted(text, Template, compact);
      text += '}';
    }
    w.raw(text);
  }
};

}  // namespace

// Template repeats the request's template as plain text, and is empty when the request leaves that
// member unset.
struct WebsiteCreateRequest {
  api::CreateWebsiteRequest request;
  std::string Template;
};

// Turns raw flags into a request, or into a user error for the first check that fails, in the
// order type, category, template. Nothing is sent from here, so a bad flag costs no request.
errs::Result<WebsiteCreateRequest> buildWebsiteCreateRequest(const WebsiteCreateOptions& opts) {
  // Case and outer spaces are forgiven: " App " is read as app. Category and template get the same
  // treatment below.
  const std::string type = text::ToLower(text::TrimSpaceView(opts.Type));
  if (type != "app" && type != "website" && type != "game") {
    return errs::Fail(userError(
        "--type must be 'website' (standalone, no Velmora integration), 'app' (Velmora-integrated) or 'game' "
        "(browser game with realtime multiplayer rooms) \xe2\x80\x94 it is the user's choice, so ask them which one "
        "they want if it isn't clear"));
  }
  // Only a blank category is refused here; whether the slug exists is not checked.
  const std::string category = text::ToLower(text::TrimSpaceView(opts.Category));
  if (category.empty()) {
    return errs::Fail(userError(
        "--category is required \xe2\x80\x94 run `vl website categories` to list the valid slugs, then pass the "
        "closest one (e.g. 'cinematic', 'ads-marketing', 'other')"));
  }
  const std::string tmpl = text::ToLower(text::TrimSpaceView(opts.Template));
  // An app's template is looked up even when it is empty, which is how a missing one is caught.
  // For the other types an empty template skips the lookup and is accepted.
  if (type == "app") {
    if (!oneOf(appTemplateSlugs, tmpl)) {
      return errs::Fail(userError(
          "--template is required for apps and must be one of: app-detail, preset, studio, custom (use custom only "
          "when explicitly requested)"));
    }
  } else if (!tmpl.empty() && !oneOf(websiteTemplateSlugs, tmpl)) {
    return errs::Fail(userError(
        "--template for a website must be 'scroll-scrub' (the animated website, whose scroll-scrub engine ships "
        "pre-built) \xe2\x80\x94 omit it for a non-animated site. App templates are not valid for a website."));
  }
  // Trimmed only: unlike the three values above, it keeps its case.
  const std::string subdomain = text::TrimSpace(opts.Subdomain);

  WebsiteCreateRequest out;
  out.request.Category = category;
  out.request.CreatedFrom = "cli";
  // A blank subdomain or template leaves its member unset instead of sending an empty string.
  if (!subdomain.empty()) out.request.Subdomain = subdomain;
  if (!tmpl.empty()) out.request.Template = api::CreateWebsiteRequestTemplate(tmpl);
  out.request.Type = api::CreateWebsiteRequestType(type);
  out.Template = tmpl;
  return out;
}

errs::Err runWebsiteCreate(Context& ctx, const WebsiteCreateOptions& opts) {
  auto built = buildWebsiteCreateRequest(opts);
  if (!built) return built.error();
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.Create(ctx.http, built->request); });
  if (!reply) return reply.error();
  // Returning here keeps the layout line below out of the JSON output.
  if (ctx.json) return render::JSONTo(ctx.out, websiteCreateOutput{*reply, built->Template});

  const auto& r = *reply;
  // Type, category and template cells show the normalised values that were sent; the other cells
  // come from the reply.
  const std::string type = built->request.Type.value;
  if (auto err = render::TableTo(ctx.out,
                                 {{"Website ID"}, {"Type"}, {"Category"}, {"Template"}, {"Slug"}, {"Name"},
                                  {"Preview URL"}, {"Production URL"}},
                                 {{r.WebsiteId.String(), type, built->request.Category, built->Template, cell(r.Slug),
                                   cell(r.Name), cell(r.PreviewUrl), cell(r.ProductionUrl)}})) {
    return err;
  }
  // No line is printed without a template or for custom, which the help describes as a bare
  // scaffold. For studio the path is app/src/layouts/studio.tsx.
  if (!built->Template.empty() && built->Template != "custom") {
    ctx.out << "Layout: app/src/layouts/" << built->Template
            << ".tsx \xe2\x80\x94 adapt this shipped layout in place.\n";
  }
  return nullptr;
}

void addWebsiteCreate(cli::Command& group, Context& ctx) {
  // Owned jointly with the Run callback, so the string addresses given to the flags stay valid
  // when the command line is parsed later.
  auto opts = std::make_shared<WebsiteCreateOptions>();
  auto& cmd = group.AddCommand({
      .Use = "create",
      .Short = "Create a website and its git repo",
      .Long = "Create a website and its git repo.\n"
              "\n"
              "--type is REQUIRED and is the USER'S choice \xe2\x80\x94 agents must ask the user which kind they want\n"
              "when the request doesn't make it obvious:\n"
              "  website  a standalone site with NO Velmora integration (no Sign in with Velmora,\n"
              "           no requests to Velmora); --template is OPTIONAL\n"
              "  app      a product tightly integrated with Velmora \xe2\x80\x94 its users sign in with Velmora\n"
              "           and generate images/videos through the Velmora SDK; --template is REQUIRED\n"
              "  game     a browser game \xe2\x80\x94 realtime multiplayer rooms on the game template;\n"
              "           --category is REQUIRED and must be a game genre (arcade, puzzle, shooter, \xe2\x80\xa6)\n"
              "\n"
              "Website templates:\n"
              "  scroll-scrub  the animated website \xe2\x80\x94 the visitor's scroll plays a generated film. Its\n"
              "                scrub engine ships pre-built, so you generate the film and fill in\n"
              "                app/src/scroll-scrub-scenes.ts instead of writing a controller. Pass this\n"
              "                for an animated site; omit --template for a non-animated one.\n"
              "\n"
              "App templates (pick the closest product shape):\n"
              "  app-detail  a single tool landing page with generator hero and how-it-works\n"
              "  preset      pick-a-style generation, wizards, or upload/configure/iterate flows\n"
              "  studio      a full creative workspace with projects, prompt dock, and generations feed\n"
              "  custom      a bare scaffold; use ONLY when the user explicitly requests it\n"
              "\n"
              "The two sets are NOT interchangeable \xe2\x80\x94 a cross-kind name is rejected. The selected\n"
              "non-custom app layout is shipped at app/src/layouts/<template>.tsx and must be adapted in\n"
              "place, not rebuilt or replaced.",
      .Example = "  velmora website create --type website --template scroll-scrub\n"
                 "  velmora website create --type website\n"
                 "  velmora website create --type app --template app-detail\n"
                 "  velmora website create --type game --category arcade",
      .Args = cli::NoArgs(),
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runWebsiteCreate(ctx, *opts); },
  });
  // Marking the flag required does not rule out an empty value: `--type ""` still reaches
  // buildWebsiteCreateRequest, which rejects it. The same goes for --category.
  cmd.Flags().StringVar(&opts->Type, "type", "",
                        "what to build (required; the user's choice \xe2\x80\x94 ask them): website (standalone, no "
                        "Velmora integration) | app (Velmora-integrated: Sign in with Velmora + SDK generation)");
  cmd.Flags().StringVar(&opts->Category, "category", "",
                        "content category slug the site is filed under (required); run `vl website categories` for "
                        "the valid slugs, then pass the closest (e.g. cinematic, ads-marketing, other)");
  cmd.Flags().StringVar(&opts->Template, "template", "",
                        "starter template; the set depends on --type. website (optional): scroll-scrub = the animated "
                        "website, engine pre-built; omit for non-animated. app (required): app-detail | preset | "
                        "studio | custom (bare scaffold; only when explicitly requested)");
  cmd.Flags().StringVar(&opts->Subdomain, "subdomain", "",
                        "subdomain to use as the site's slug (lowercase, DNS-safe; reserved or taken labels are "
                        "rejected). Recommended: always set one derived from the site's name; omit only for a random "
                        "subdomain.");
  (void)cmd.MarkFlagRequired("type");
  (void)cmd.MarkFlagRequired("category");
}

}  // namespace velmora::cmd
