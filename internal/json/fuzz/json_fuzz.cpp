// Reader fuzz target: whatever the input, parsing must not crash, Validate
// and Document must agree with Parse (a Document's views reading exactly what
// the parsed Value holds), and every value read must survive the writer in
// each mode (as a value and as raw text) and read back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/json/json.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void roundTrip(const json::Value& v, std::string_view input) {
  for (const auto& opts : {json::Body(), json::Terminal(), json::File()}) {
    json::Writer w(opts);
    w.value(v);
    check(!w.error());
    auto back = json::Parse(w.str());
    check(back.has_value());
    check(*back == v);

    json::Writer r(opts);
    r.raw(input);
    check(!r.error());
    auto backRaw = json::Parse(r.str());
    check(backRaw.has_value());
    check(*backRaw == v);
  }
}

void probe(const json::Value& v, int depth) {
  if (depth > 3) return;
  (void)v.asInt64();
  (void)v.asUint64();
  (void)v.asDouble();
  (void)v.asFloat32();
  json::DecodeContext c(json::Mode::Strict);
  std::string s;
  std::int64_t i = 0;
  float f = 0;
  (void)json::Decode(c, v, s);
  (void)json::Decode(c, v, i);
  (void)json::Decode(c, v, f);
  (void)c.checkKnown(v, {"a", "id"});
  if (v.isObject()) {
    for (const auto& m : v.members()) {
      check(json::Find(v, m.key) != nullptr);
      probe(m.value, depth + 1);
    }
  }
  if (v.isArray()) {
    for (const auto& item : v.items()) probe(item, depth + 1);
  }
}

// Walks a Document's view beside the Value Parse made of the same text.
void same(json::View d, const json::Value& v, int depth) {
  check(d.type() == v.type());
  check(d.rawText() == v.rawText());
  check(d.str() == v.str());
  check(d.size() == v.size());
  check(d.asBool() == v.asBool());
  if (depth > 64) return;
  if (v.isArray()) {
    std::size_t i = 0;
    for (json::View item : d.items()) {
      check(i < v.size());
      same(item, v.items()[i++], depth + 1);
    }
    check(i == v.size());
  }
  if (v.isObject()) {
    std::size_t i = 0;
    for (const auto& m : d.members()) {
      check(i < v.size() && m.key == v.members()[i].key);
      same(m.value, v.members()[i++].value, depth + 1);
      check(json::Find(d, m.key).rawText() == json::Find(v, m.key)->rawText());
    }
    check(i == v.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto v = json::Parse(in);
  check(v.has_value() == (json::Validate(in) == nullptr));
  auto doc = json::Document::Parse(in);
  check(doc.has_value() == v.has_value());
  if (doc) {
    same(doc->root(), *v, 0);
  } else {
    check(doc.error()->text() == v.error()->text());
  }
  auto first = json::Parse(in, json::ParseOptions{json::Trailing::Ignore, 64});
  if (v) {
    roundTrip(*v, in);
    probe(*v, 0);
  }
  if (first) (void)json::Marshal(*first, json::Terminal());
  auto firstDoc = json::Document::Parse(in, json::ParseOptions{json::Trailing::Ignore, 64});
  check(firstDoc.has_value() == first.has_value());
  if (firstDoc) {
    same(firstDoc->root(), *first, 0);
    // The first value's text is a whole value by itself.
    auto alone = json::Parse(first->rawText());
    check(alone.has_value() && *alone == *first);
  }
  return 0;
}
