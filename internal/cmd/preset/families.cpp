// The Brandloom v2, Mirra v2 and video-explainer preset listings.
#include <functional>

#include "internal/cmd/preset/preset.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/decode.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

// One preset as the service sends it and as JSON output repeats it, under the same keys. The table
// shows less: of the parameters it tells only whether mode_id is among them.
struct BrandloomV2Preset {
  std::string ID, Name, Type, JobSetType;
  json::Value Params;  // an object of values whose numbers are floating-point, or null
  json::RawMessage PreviewMedia;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    // Decoded into a local first, so that the member takes only the converted form.
    json::Value params;
    // The list is complete before the loop looks at it: all six fields are decoded, and the first
    // error in this order is returned.
    for (auto e : {decodeKey(c, v, "id", ID), decodeKey(c, v, "name", Name), decodeKey(c, v, "type", Type),
                   decodeKey(c, v, "job_set_type", JobSetType), decodeKey(c, v, "params", params),
                   decodeKey(c, v, "preview_media", PreviewMedia)}) {
      if (e) return e;
    }
    if (params.isNull()) return nullptr;
    // Entered before the object check, so that a mismatch is reported under params and not for the
    // record as a whole.
    auto scope = c.field("params");
    if (!params.isObject()) return c.mismatch(params, "map[string]interface {}");
    // The trip through text is what makes the numbers floating-point. Moving the decoded value
    // straight into Params would keep the numbers as they were first read and break the rule
    // stated at the field.
    auto text = json::Marshal(params);
    if (!text) return text.error();
    auto floats = gotext::DecodeAny(*text);
    if (!floats) return floats.error();
    Params = std::move(*floats);
    return nullptr;
  }
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("id").string(ID);
    w.key("name").string(Name);
    w.key("type").string(Type);
    w.key("job_set_type").string(JobSetType);
    w.key("params").value(Params);
    w.key("preview_media");
    // Passed on raw, so its shape is neither checked nor changed here.
    PreviewMedia.encode(w);
    w.endObject();
  }
};

struct VideoExplainerPreset {
  std::string ID, Name, VideoURL, ThumbnailURL;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    for (auto e : {decodeKey(c, v, "id", ID), decodeKey(c, v, "name", Name), decodeKey(c, v, "video_url", VideoURL),
                   decodeKey(c, v, "thumbnail_url", ThumbnailURL)}) {
      if (e) return e;
    }
    return nullptr;
  }
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("id").string(ID);
    w.key("name").string(Name);
    w.key("video_url").string(VideoURL);
    w.key("thumbnail_url").string(ThumbnailURL);
    w.endObject();
  }
};

// {"items": [...]}, as the service sends the lists.
template <class T>
struct ItemList {
  // Optional, so that a reply without a list can be told from one with an empty list; the
  // video-explainer listing depends on the difference.
  std::optional<std::vector<T>> Items;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    return decodeKey(c, v, "items", Items);
  }
};

// What these listings hold beyond their items: nothing. With --json they
// show as the service sends them, {"items": [...]}, null for a reply
// without a list.
struct PresetItems {};

// Shared by the three listings as their page writer. reply.items decides between the list and
// null, and items writes the list itself.
void writeItemsRecord(json::Writer& w, const sdk::ListReply<PresetItems>& reply, const std::function<void()>& items) {
  w.beginObject();
  w.key("items");
  itemsOrNull(w, reply.items, items);
  w.endObject();
}

// The items of list that keep holds for, handed to items as the listing's
// one list (which the listing shows even when the reply had none).
template <class T, class Keep>
sdk::ListReply<PresetItems> handPresets(const std::optional<std::vector<T>>& list, Keep&& keep,
                                        sdk::ItemSink<T>& items) {
  // Called outside the check for a list, so that the sink is started even when there is nothing to
  // hand over.
  items.start(false);
  if (list) {
    for (const auto& p : *list) {
      if (keep(p)) items.item(p);
    }
  }
  // True whatever was found, so a search without matches is still a list and not null. A caller
  // that wants null has to reset it afterwards.
  return {.items = true};
}

// Compares bytes, so callers lower-case both sides first. The view may refer to a temporary, since
// it is used only within the call.
bool contains(std::string_view haystack, const std::string& needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

errs::Err runBrandloomV2PresetList(Context& ctx, const PresetListOptions& opts) {
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();
  const ListView<BrandloomV2Preset, PresetItems> view{
      .columns = {{"ID"}, {"Name"}, {"Type"}, {"Workflow"}, {"Parameter"}},
      .row =
          [](const BrandloomV2Preset& p, const Emit& row) {
            // The last column names the parameter a preset id belongs in: mode_id if the preset's
            // parameters have that key, otherwise preset_id.
            row({p.ID, p.Name, p.Type, p.JobSetType, p.Params.contains("mode_id") ? "mode_id" : "preset_id"});
          },
      .item = [](json::Writer& w, const BrandloomV2Preset& p) { p.encode(w); },
      .page = writeItemsRecord,
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<PresetItems>> {
    ItemList<BrandloomV2Preset> list;
    service::Call call{.Path = "/developer/v2alpha/brandloom-v2/presets", .Out = service::Into(list)};
    // The type is filtered by the service, the search text here on what comes back; with both set
    // a preset has to pass both.
    if (!opts.Type.empty()) call.Query.Set("type", opts.Type);
    if (auto err = gw->client.Do(ctx.http, call)) return errs::Fail(err);
    const std::string q = text::ToLower(text::TrimSpaceView(opts.Query));
    const auto matches = [&q](const BrandloomV2Preset& p) {
      // The fields are joined with spaces into one text, so a search can run across them: "Cat
      // IMAGE" becomes "cat image" and finds a preset named Cat of type image.
      return q.empty() || contains(text::ToLower(p.ID + " " + p.Name + " " + p.Type + " " + p.JobSetType), q);
    };
    return handPresets(list.Items, matches, items);
  });
}

// Goes through the SDK client instead of the gateway, and narrows the list only by the search
// text.
errs::Err runMirraV2PresetList(Context& ctx, const PresetListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  using sdk::api::Preset;
  const ListView<Preset, PresetItems> view{
      .columns = {{"ID"}, {"Name"}, {"Category"}},
      .row =
          [](const Preset& p, const Emit& row) {
            // A preset without a category shows the placeholder in the table; JSON encodes the
            // preset itself and doesn't use this text.
            row({p.Id.String(), p.Name, render::StringOrDash(p.Category.value_or(""))});
          },
      .item = [](json::Writer& w, const Preset& p) { p.encode(w); },
      .page = writeItemsRecord,
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<PresetItems>> {
    auto resp = client->client->Presets.List(ctx.http, nullptr);
    // SDK errors are mapped here to the program's own; the gateway listings pass on their errors
    // as they are.
    if (!resp) return errs::Fail(service::MapSDKError(resp.error()));
    const std::string q = text::ToLower(text::TrimSpaceView(opts.Query));
    const auto matches = [&q](const Preset& p) {
      // Name comes before id here, unlike in the Brandloom search, so phrases that run across
      // fields match in this order. A missing category adds only a space at the end.
      return q.empty() || contains(text::ToLower(p.Name + " " + p.Id.String() + " " + p.Category.value_or("")), q);
    };
    return handPresets(resp->Items, matches, items);
  });
}

// Takes no options: there is no search and no type, and the presets appear in the order of the
// reply.
errs::Err runVideoExplainerPresetList(Context& ctx) {
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();
  const ListView<VideoExplainerPreset, PresetItems> view{
      .columns = {{"ID"}, {"Name"}, {"Preview"}, {"Thumbnail"}},
      .row =
          [](const VideoExplainerPreset& p, const Emit& row) {
            row({p.ID, p.Name, p.VideoURL, p.ThumbnailURL});
          },
      .item = [](json::Writer& w, const VideoExplainerPreset& p) { p.encode(w); },
      .page = writeItemsRecord,
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<PresetItems>> {
    ItemList<VideoExplainerPreset> list;
    if (auto err = gw->client.Do(ctx.http, {.Path = "/developer/v2alpha/video-explainer/presets",
                                            .Out = service::Into(list)})) {
      return errs::Fail(err);
    }
    // Unfiltered, the reply is shown as it came: without a list, null.
    auto reply = handPresets(list.Items, [](const VideoExplainerPreset&) { return true; }, items);
    // Overrides the true that handPresets returns, so an empty list stays [] and only a missing
    // one becomes null.
    reply.items = list.Items.has_value();
    return reply;
  });
}

}  // namespace velmora::cmd
