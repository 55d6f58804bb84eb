/*
 * Prints project replies, either as JSON or as text tables, and converts action receipts between
 * JSON and their C++ form. Single objects become one row per member, while item lists go through
 * the shared listing code with columns taken from the items' own keys. Receipts are always printed
 * as JSON, whatever the output mode, and are printed before any failure is reported.
 */
#include <algorithm>

#include "internal/cmd/project/project.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

namespace {

// The reply as the service's tooling decodes it: every number floating-point.
json::Value withFloatNumbers(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Number: {
      // A number with no double value is kept as it is. Large integers lose their last digits in
      // this form: 9007199254740993 is taken as 9007199254740992.
      auto d = v.asDouble();  // keeps the sign of -0
      return d ? gotext::Float(*d) : v;
    }
    case json::Type::Array: {
      json::Value out = json::Value::array();
      for (const auto& item : v.items()) out.push_back(withFloatNumbers(item));
      return out;
    }
    case json::Type::Object: {
      json::Value out = json::Value::object();
      for (const auto& m : v.members()) out.set(m.key, withFloatNumbers(m.value));
      return out;
    }
    default:
      return v;
  }
}

}  // namespace

// For table cells only; JSON output is written from the unconverted value.
std::string projectValueText(const json::Value& v) { return gotext::ValueText(withFloatNumbers(v)); }

// A null pointer or a value that is not an object gives no rows, so the table has just its header.
std::vector<render::Row> mapRows(const json::Value* object) {
  std::vector<render::Row> rows;
  if (!object || !object->isObject()) return rows;
  std::vector<const json::Member*> order;
  for (const auto& m : object->members()) order.push_back(&m);
  // Sorting pointers avoids copying the values. Byte order puts "B" before "a", and the stable
  // sort leaves members with equal keys in the order of the reply.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->key < b->key; });
  rows.reserve(order.size());
  for (const auto* m : order) rows.push_back({m->key, projectValueText(m->value)});
  return rows;
}

errs::Err printProjectResult(Context& ctx, const json::Value& value, const std::vector<render::Column>& headers,
                             const std::vector<render::Row>& rows) {
  // In JSON mode the rows are ignored and the whole value is written, so rows may show less than
  // the reply holds.
  if (ctx.json) return render::JSONTo(ctx.out, value);
  return render::TableTo(ctx.out, headers, rows);
}

namespace {

// An item's cell: a text as it is, nothing for null, else compact JSON.
std::string itemCell(const json::Value& v) {
  // The text ab appears without quotes, null as an empty cell, and the list ["a"] with its
  // brackets and quotes.
  if (v.isNull()) return {};
  if (v.isString()) return v.str();
  json::Writer w(json::Body());
  w.value(v);
  return w.take();
}

using ProjectReplyView = ListView<json::Value, json::Value>;

// The reply as the writer writes a free object (keys in byte order), its
// item array where the listing's items go.
void writeProjectReply(json::Writer& w, const sdk::ListReply<json::Value>& reply, const std::function<void()>& items) {
  // No item array was found, so the reply is written whole, whatever its type. Past this point it
  // is an object, because the flag is set just for a reply that has an "items" array.
  if (!reply.items) {
    w.value(reply.rest);
    return;
  }
  std::vector<const json::Member*> members;
  for (const auto& m : reply.rest.members()) members.push_back(&m);
  std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key < b->key; });
  w.beginObject();
  for (const auto* m : members) {
    w.key(m->key);
    // The array keeps its sorted place among the keys: a reply with "items" and "cursor" is
    // written cursor first.
    if (m->key == "items") {
      items();
    } else {
      w.value(m->value);
    }
  }
  w.endObject();
}

}  // namespace

errs::Err printProjectItems(Context& ctx, const json::Value& reply) {
  const ProjectReplyView view{
      // One column per key of any item, in byte order; the keys are the
      // reply's.
      .keyedRow =
          [](const json::Value& item, const EmitKeyed& cell) {
            // An item that is not an object adds no cells and so no columns.
            if (!item.isObject()) return;
            for (const auto& m : item.members()) cell(m.key, itemCell(m.value));
          },
      .keyedHeader = "Items",
      .item = [](json::Writer& w, const json::Value& item) { w.value(item); },
      .page = writeProjectReply,
      .after =
          [](Context& c, const sdk::ListReply<json::Value>& r) {
            const json::Value* cursor = r.rest.isObject() ? r.rest.find("cursor") : nullptr;
            // These replies are not asked for a separate flag that says more pages exist; a
            // non-empty cursor is taken as that sign, hence the fixed true.
            if (cursor && cursor->isString() && !cursor->str().empty()) printNextCursor(c, "results", true, &cursor->str());
          },
  };
  return printListing(ctx, view, [&](sdk::ItemSink<json::Value>& items) -> errs::Result<sdk::ListReply<json::Value>> {
    // The full reply goes along, with its item array still inside, because the page writer looks
    // for that key to place the items and the last step reads the cursor.
    sdk::ListReply<json::Value> out{reply};
    const json::Value* list = reply.isObject() ? reply.find("items") : nullptr;
    // Called before the check, so the sink is started even when the reply has no items to deliver.
    items.start(false);
    if (list && list->isArray()) {
      out.items = true;
      for (const auto& item : list->items()) items.item(item);
    }
    return out;
  });
}

void printNextCursor(Context& ctx, std::string_view noun, bool more, const std::string* cursor) {
  // In JSON mode the hint would spoil the output as a single document, and the cursor is already
  // part of the reply there.
  if (ctx.json || !more || !cursor || cursor->empty()) return;
  ctx.out << "\nMore " << noun << " available. Continue with --cursor " << text::TerminalText(*cursor) << "\n";
}

void ProjectActionResponse::encode(json::Writer& w) const {
  w.beginObject();
  w.key("project_root_id").string(ProjectRootID);
  w.key("results");
  // An absent list is written as null and an empty one as [], so a decoded receipt keeps that
  // difference when it is printed.
  if (Results) {
    json::Encode(w, *Results);
  } else {
    w.null();
  }
  w.key("all_succeeded").boolean(AllSucceeded);
  w.endObject();
}

errs::Err ProjectActionResponse::decode(json::DecodeContext& c, const json::Value& v) {
  // A null document is accepted and leaves the fields as they were.
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "object");
  if (auto e = decodeMember(c, v, "project_root_id", ProjectRootID)) return e;
  if (const auto* f = json::Find(v, "results")) {
    auto scope = c.field("results");
    // A null list clears the field, while a missing member does not touch it.
    if (f->isNull()) {
      Results.reset();
    } else {
      std::vector<json::Value> list;
      auto e = json::DecodeArray(c, *f, list, [](json::DecodeContext& ctx, const json::Value& item, json::Value& out) {
        // Entries may be objects or null. They are stored undecoded, so members unknown to this
        // type reach the printed receipt.
        if (!item.isObject() && !item.isNull()) return ctx.mismatch(item, "map[string]interface {}");
        out = item;
        return errs::Err();
      });
      if (e) return e;
      // Assigned after the whole list has been decoded, so a bad entry leaves the earlier value in
      // place.
      Results = std::move(list);
    }
  }
  return decodeMember(c, v, "all_succeeded", AllSucceeded);
}

// The caller decides whether the receipt proves success. It is printed first in both cases because
// the error text points to it; if printing fails, that error is returned instead.
errs::Err printActionReceipt(Context& ctx, const ProjectActionResponse& receipt, bool succeeded) {
  if (auto err = render::JSONTo(ctx.out, receipt)) return err;
  if (succeeded) return nullptr;
  return errs::New(errs::KindAPI,
                   "Project action did not fully succeed. The JSON receipt above contains per-action status; inspect "
                   "uncertain results before retrying.");
}

}  // namespace velmora::cmd
