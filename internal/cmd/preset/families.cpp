// The Brandloom v2, Mirra v2 and video-explainer preset listings.
#include "internal/cmd/shared/decode.hpp"
#include "internal/cmd/preset/preset.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

struct BrandloomV2Preset {
  std::string ID, Name, Type, JobSetType;
  json::Value Params;  // an object of values whose numbers are floating-point, or null
  json::RawMessage PreviewMedia;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    json::Value params;
    for (auto e : {decodeKey(c, v, "id", ID), decodeKey(c, v, "name", Name), decodeKey(c, v, "type", Type),
                   decodeKey(c, v, "job_set_type", JobSetType), decodeKey(c, v, "params", params),
                   decodeKey(c, v, "preview_media", PreviewMedia)}) {
      if (e) return e;
    }
    if (params.isNull()) return nullptr;
    auto scope = c.field("params");
    if (!params.isObject()) return c.mismatch(params, "map[string]interface {}");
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

// {"items": [...]}, as the service sends the lists and as --json shows them.
template <class T>
struct ItemList {
  std::optional<std::vector<T>> Items;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    return decodeKey(c, v, "items", Items);
  }
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("items");
    json::Encode(w, Items);
    w.endObject();
  }
};

bool contains(std::string_view haystack, const std::string& needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

errs::Err runBrandloomV2PresetList(Context& ctx, const PresetListOptions& opts) {
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();
  ItemList<BrandloomV2Preset> list;
  service::Call call{.Path = "/developer/v2alpha/brandloom-v2/presets", .Out = service::Into(list)};
  if (!opts.Type.empty()) call.Query.Set("type", opts.Type);
  if (auto err = gw->client.Do(ctx.http, call)) return err;

  const std::string q = text::ToLower(text::TrimSpaceView(opts.Query));
  ItemList<BrandloomV2Preset> kept{.Items = std::vector<BrandloomV2Preset>{}};
  for (auto& p : list.Items.value_or(std::vector<BrandloomV2Preset>{})) {
    if (q.empty() || contains(text::ToLower(p.ID + " " + p.Name + " " + p.Type + " " + p.JobSetType), q)) {
      kept.Items->push_back(std::move(p));
    }
  }
  if (ctx.json) return render::JSONTo(ctx.out, kept);
  std::vector<render::Row> rows;
  for (const auto& p : *kept.Items) {
    rows.push_back({p.ID, p.Name, p.Type, p.JobSetType, p.Params.contains("mode_id") ? "mode_id" : "preset_id"});
  }
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Type"}, {"Workflow"}, {"Parameter"}}, rows);
}

errs::Err runMirraV2PresetList(Context& ctx, const PresetListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto resp = client->client->Presets.List(ctx.http, nullptr);
  if (!resp) return service::MapSDKError(resp.error());

  const std::string q = text::ToLower(text::TrimSpaceView(opts.Query));
  std::vector<sdk::api::Preset> kept;
  for (auto& p : resp->Items.value_or(std::vector<sdk::api::Preset>{})) {
    if (q.empty() || contains(text::ToLower(p.Name + " " + p.Id.String() + " " + p.Category.value_or("")), q)) {
      kept.push_back(std::move(p));
    }
  }
  if (ctx.json) {
    resp->Items = std::move(kept);
    return render::JSONTo(ctx.out, *resp);
  }
  std::vector<render::Row> rows;
  for (const auto& p : kept) rows.push_back({p.Id.String(), p.Name, render::StringOrDash(p.Category.value_or(""))});
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Category"}}, rows);
}

errs::Err runVideoExplainerPresetList(Context& ctx) {
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();
  ItemList<VideoExplainerPreset> list;
  if (auto err = gw->client.Do(ctx.http, {.Path = "/developer/v2alpha/video-explainer/presets",
                                          .Out = service::Into(list)})) {
    return err;
  }
  if (ctx.json) return render::JSONTo(ctx.out, list);
  std::vector<render::Row> rows;
  for (const auto& p : list.Items.value_or(std::vector<VideoExplainerPreset>{})) {
    rows.push_back({p.ID, p.Name, p.VideoURL, p.ThumbnailURL});
  }
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Preview"}, {"Thumbnail"}}, rows);
}

}  // namespace velmora::cmd
