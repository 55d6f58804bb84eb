/*
 * Shows one voice, found by paging through the voice references and comparing ids, not by a
 * request for that id. The lookup returns the whole element, which the command prints as JSON or
 * as a heading with a table of fields. Service errors are mapped inside the lookup, so the command
 * hands them on unchanged.
 */
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/voices/voices.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

namespace {

using sdk::api::ListReferenceElementsParams;
using sdk::api::ReferenceElement;
using sdk::api::ReferenceElementList;

}  // namespace

errs::Result<ReferenceElement> findVoiceReference(const Context& ctx, const sdk::Velmora& client, std::string_view id) {
  ListReferenceElementsParams params;
  params.Category = sdk::api::ReferenceElementType(sdk::api::ReferenceElementType::Voice);
  // Larger pages mean fewer requests, since a voice near the end costs a request for each page
  // before it.
  params.Size = 100;
  // The SDK's pager ends on a repeated cursor and after its page cap; an
  // empty cursor ends the scan like a missing one.
  auto pager = sdk::ListPager<ReferenceElement, ListReferenceElementsParams, ReferenceElementList>(
      ctx.http, &params,
      [&client](const http::Context& x, const ListReferenceElementsParams* p) { return client.References.List(x, p); },
      [](const ReferenceElementList& r) { return r.Items.value_or(std::vector<ReferenceElement>{}); },
      [](ListReferenceElementsParams& p, const ReferenceElementList& r) {
        // The cursor goes into the same parameters the next request reads; returning false ends
        // the scan after this page.
        p.Cursor = r.Cursor;
        return r.Cursor && !r.Cursor->empty();
      });
  while (pager.Next()) {
    ReferenceElement v = pager.Current();
    // The first match returns at once, so later pages are not fetched. The comparison is exact, so
    // a partial id finds nothing.
    if (v.Id.String() == id) return v;
  }
  // The loop ends the same way on a failure as after the last page. Without this check, a failed
  // request would be reported as a voice that does not exist.
  if (auto err = pager.Err()) return errs::Fail(service::MapSDKError(err));
  return errs::Fail(errs::New(errs::KindUserInput, "Voice " + std::string(id) + " not found."));
}

struct VoicesGetOptions {
  std::string ID;
};

errs::Err runVoicesGet(Context& ctx, const VoicesGetOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  auto voice = findVoiceReference(ctx, *sdk->client, opts.ID);
  if (!voice) return voice.error();
  // JSON gets the element as the service described it; the name and type helpers and the dash
  // serve only the text form.
  if (ctx.json) return render::JSONTo(ctx.out, *voice);

  ctx.out << text::TerminalText(voiceName(*voice)) << " (" << text::TerminalText(voiceType(*voice)) << ")\n\n";
  // A missing description and an empty one look alike here: both become a dash.
  return render::TableTo(ctx.out, {{"Field"}, {"Value"}},
                         {
                             {"id", voice->Id.String()},
                             {"voice_type", voiceType(*voice)},
                             {"category", voice->Category.value},
                             {"status", voice->Status.value},
                             {"description", render::StringOrDash(voice->Description.value_or(""))},
                         });
}

void addVoicesGet(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "get <voice_id>",
      .Short = "Show a single voice",
      .Example = "  velmora voices get <voice_id>\n  velmora voices get <voice_id> --json",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runVoicesGet(ctx, {.ID = id}); }),
  });
}

}  // namespace velmora::cmd
