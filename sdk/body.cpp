/*
 * Writes the request object key by key in a fixed order and checks the main writer's error once,
 * after the object is closed.
 */
#include "sdk/body.hpp"

namespace velmora::sdk {

errs::Result<std::string> GenerationBody(const std::optional<ParamMap>& params,
                                         const std::optional<api::Pricing>& pricing,
                                         const std::optional<api::GenerationMeta>& meta, const std::string& folderId) {
  json::Writer w(json::Body());
  w.beginObject();
  w.key("params");
  json::Encode(w, params);
  if (pricing) {
    w.key("pricing");
    json::Encode(w, *pricing);
  }
  if (meta) {
    // Meta is encoded apart because only the finished text shows whether any field was set: an
    // empty record gives "{}" and the key is dropped.
    json::Writer m(json::Body());
    json::Encode(m, *meta);
    if (m.error()) return errs::Fail(m.error());
    if (m.str() != "{}") {
      w.key("meta");
      w.raw(m.str());
    }
  }
  if (!folderId.empty()) {
    w.key("folder_id");
    w.string(folderId);
  }
  w.endObject();
  if (w.error()) return errs::Fail(w.error());
  return w.take();
}

}  // namespace velmora::sdk
