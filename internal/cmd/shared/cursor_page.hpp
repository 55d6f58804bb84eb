#pragma once
// --json of a cursor page, for a ListView's page: the service's record
// {"cursor": ..., "items": [...]}, the items null when the reply held no
// item array, as the record itself writes it.
#include <functional>

#include "internal/cmd/shared/listing.hpp"

namespace velmora::cmd {

// more(w, rest) writes members after the items (none when it is empty).
template <class Env>
auto cursorPage(std::function<void(json::Writer&, const Env&)> more = {}) {
  return [more = std::move(more)](json::Writer& w, const sdk::ListReply<Env>& reply,
                                  const std::function<void()>& items) {
    w.beginObject();
    json::Encode(w.key("cursor"), reply.rest.Cursor);
    w.key("items");
    itemsOrNull(w, reply.items, items);
    if (more) more(w, reply.rest);
    w.endObject();
  };
}

}  // namespace velmora::cmd
