#include <algorithm>
#include <set>

#include "internal/cmd/project/project.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

namespace {

// The reply as the service's tooling decodes it: every number floating-point.
json::Value withFloatNumbers(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Number: {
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

std::string projectValueText(const json::Value& v) { return gotext::ValueText(withFloatNumbers(v)); }

std::vector<render::Row> mapRows(const json::Value* object) {
  std::vector<render::Row> rows;
  if (!object || !object->isObject()) return rows;
  std::vector<const json::Member*> order;
  for (const auto& m : object->members()) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->key < b->key; });
  rows.reserve(order.size());
  for (const auto* m : order) rows.push_back({m->key, projectValueText(m->value)});
  return rows;
}

errs::Err printProjectResult(Context& ctx, const json::Value& value, const std::vector<render::Column>& headers,
                             const std::vector<render::Row>& rows) {
  if (ctx.json) return render::JSONTo(ctx.out, value);
  return render::TableTo(ctx.out, headers, rows);
}

namespace {

// An item's cell: a text as it is, nothing for null, else compact JSON.
std::string itemCell(json::View v) {
  std::string out;
  if (!v || v.isNull()) return out;
  if (v.isString()) {
    json::AssignString(v, out);
    return out;
  }
  json::Writer w(json::Body());
  w.view(v);
  return w.take();
}

bool keyLess(const json::MemberView& a, const json::MemberView& b) { return a.key < b.key; }

}  // namespace

errs::Err printProjectItems(Context& ctx, json::View reply) {
  if (ctx.json) {
    render::JSONStream js(ctx.out);
    js.writer().view(reply);
    return js.finish();
  }
  json::View items = reply.isObject() ? reply.find("items") : json::View();
  if (!items.isArray()) items = json::View();

  // One column per key of any item, in byte order; the keys are the reply's.
  std::set<std::string_view> keys;
  for (json::View item : items.items()) {
    for (const auto& m : item.members()) keys.insert(m.key);
  }
  std::vector<render::Column> cols;
  for (auto k : keys) cols.push_back({std::string(k)});
  const bool bare = cols.empty();
  if (bare) cols.push_back({"Items"});

  // Each item's cells, its members matched to the sorted keys in one walk.
  render::Table table(cols);
  std::vector<json::MemberView> members;
  std::vector<std::string> cells;
  std::vector<std::string_view> views;
  auto rows = [&](auto&& use) {
    for (json::View item : items.items()) {
      members.clear();
      for (const auto& m : item.members()) members.push_back(m);
      std::sort(members.begin(), members.end(), keyLess);
      cells.clear();
      auto m = members.begin();
      for (auto k : keys) {
        while (m != members.end() && m->key < k) ++m;
        cells.push_back(m != members.end() && m->key == k ? itemCell(m->value) : std::string());
      }
      if (bare) cells.emplace_back();
      views.assign(cells.begin(), cells.end());
      use(views.data(), views.size());
    }
  };
  rows([&](const std::string_view* c, std::size_t n) { table.measure(c, n); });
  rows([&](const std::string_view* c, std::size_t n) { table.write(ctx.out, c, n); });
  if (auto err = table.finish(ctx.out)) return err;

  json::View cursor = reply.isObject() ? reply.find("cursor") : json::View();
  if (cursor.isString() && !cursor.str().empty()) {
    std::string text;
    json::AssignString(cursor, text);
    printNextCursor(ctx, "results", true, &text);
  }
  return nullptr;
}

void printNextCursor(Context& ctx, std::string_view noun, bool more, const std::string* cursor) {
  if (ctx.json || !more || !cursor || cursor->empty()) return;
  ctx.out << "\nMore " << noun << " available. Continue with --cursor " << text::TerminalText(*cursor) << "\n";
}

void ProjectActionResponse::encode(json::Writer& w) const {
  w.beginObject();
  w.key("project_root_id").string(ProjectRootID);
  w.key("results");
  if (Results) {
    json::Encode(w, *Results);
  } else {
    w.null();
  }
  w.key("all_succeeded").boolean(AllSucceeded);
  w.endObject();
}

errs::Err ProjectActionResponse::decode(json::DecodeContext& c, const json::Value& v) {
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "object");
  if (auto e = decodeMember(c, v, "project_root_id", ProjectRootID)) return e;
  if (const auto* f = json::Find(v, "results")) {
    auto scope = c.field("results");
    if (f->isNull()) {
      Results.reset();
    } else {
      std::vector<json::Value> list;
      auto e = json::DecodeArray(c, *f, list, [](json::DecodeContext& ctx, const json::Value& item, json::Value& out) {
        if (!item.isObject() && !item.isNull()) return ctx.mismatch(item, "map[string]interface {}");
        out = item;
        return errs::Err();
      });
      if (e) return e;
      Results = std::move(list);
    }
  }
  return decodeMember(c, v, "all_succeeded", AllSucceeded);
}

errs::Err printActionReceipt(Context& ctx, const ProjectActionResponse& receipt, bool succeeded) {
  if (auto err = render::JSONTo(ctx.out, receipt)) return err;
  if (succeeded) return nullptr;
  return errs::New(errs::KindAPI,
                   "Project action did not fully succeed. The JSON receipt above contains per-action status; inspect "
                   "uncertain results before retrying.");
}

}  // namespace velmora::cmd
