/*
 * Exchanges a video-explainer preset id for the media id to use in a generation. The command
 * checks the type, loads the workspace gateway, posts to the service and decodes the reply into a
 * small record, which is then printed as JSON or as a one-row table. An error at any step is
 * returned before output is written.
 */
#include "internal/cmd/preset/preset.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/decode.hpp"
#include "internal/http/url.hpp"
#include "internal/render/output.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

struct VideoExplainerPresetResolution {
  std::string PresetID, Name, MediaID;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    // The braces run all three decodes before the loop looks at any result, so a failed key does
    // not stop the later ones; the error returned is the first in this order.
    for (auto e : {decodeKey(c, v, "preset_id", PresetID), decodeKey(c, v, "name", Name),
                   decodeKey(c, v, "media_id", MediaID)}) {
      if (e) return e;
    }
    return nullptr;
  }
  // Writes just these three keys in fixed order, so further keys of the reply do not show up in
  // --json.
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("preset_id").string(PresetID);
    w.key("name").string(Name);
    w.key("media_id").string(MediaID);
    w.endObject();
  }
};

}  // namespace

struct PresetResolveOptions {
  std::string Family;  // as typed
  std::string PresetID;
};

errs::Err runPresetResolve(Context& ctx, const PresetResolveOptions& opts) {
  // An unknown name gives an empty optional, which is unequal to any string, so it is refused by
  // the same test as the other families. Aliases such as "explainer" pass. Being ahead of the
  // gateway, the refusal needs no readable configuration.
  if (presetFamily(opts.Family) != "video-explainer") {
    return errs::New(errs::KindUserInput,
                     "Preset type " + text::Quote(opts.Family) + " cannot be resolved. Available: video-explainer.");
  }
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();
  VideoExplainerPresetResolution res;
  // The reply is decoded into res through the reference passed as Out, so res must stay alive for
  // the call.
  if (auto err = gw->client.Do(ctx.http, {.Method = "POST",
                                          .Path = "/developer/v2alpha/video-explainer/presets/" +
                                                  http::PathSegment(opts.PresetID) + "/resolve",
                                          .Out = service::Into(res)})) {
    return err;
  }
  if (ctx.json) return render::JSONTo(ctx.out, res);
  return render::TableTo(ctx.out, {{"Preset ID"}, {"Name"}, {"Media ID"}}, {{res.PresetID, res.Name, res.MediaID}});
}

void addPresetResolve(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "resolve <type> <preset_id>",
      .Short = "Resolve a preset into a generation input",
      .Long = "Resolve a video-explainer preset into its workspace-scoped style media input.",
      .Example = "  velmora preset resolve video-explainer <preset_id>\n"
                 "  velmora preset resolve video-explainer <preset_id> --json",
      .Args = cli::ExactArgs(2),
      .Run = [&ctx](cli::Command&, const std::vector<std::string>& args) {
        // ExactArgs(2) has already refused other counts, so both indexes exist.
        return runPresetResolve(ctx, {.Family = args[0], .PresetID = args[1]});
      },
  });
}

}  // namespace velmora::cmd
