// The one-pass reader against the Document and its View decoders: over
// every text here, both accept the same texts, fail with the same syntax
// error at the same offset, and decode the same records or fail with the
// same type error.
#include "internal/json/read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// What a reader of each kind makes of a text: the error's text and offset,
// or the value read, written out.
struct Outcome {
  std::string error;
  std::size_t offset = 0;
  std::string value;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Outcome& x) {
  return o << "{error: " << x.error << " @" << x.offset << ", value: " << x.value << "}";
}

Outcome failed(const errs::Err& e) {
  Outcome o{e->text()};
  if (auto s = errs::As<json::SyntaxError>(e)) o.offset = s->offset();
  return o;
}

// The text checked and stepped over in one pass.
Outcome skipped(std::string_view text, json::ParseOptions opts = {}) {
  json::Reader r(text, opts);
  const std::string_view value = r.skip();
  r.end();
  if (!r.ok()) return failed(r.error());
  return Outcome{"", 0, std::string(value)};
}

// The same with a Document: the text of its root.
Outcome parsed(std::string_view text, json::ParseOptions opts = {}) {
  auto doc = json::Document::Parse(text, opts);
  if (!doc) return failed(doc.error());
  return Outcome{"", 0, std::string(doc->root().rawText())};
}

// Records read both ways: a View decoder as the generated records have
// (every field found in one pass, then read in declared order with its
// path), and a field table.
template <class R>
errs::Err decodeFields(json::DecodeContext& c, json::View v, R& rec, std::string_view type,
                       std::initializer_list<std::string_view> keys) {
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, type);
  std::vector<json::View> f(keys.size());
  if (auto e = c.fields(v, keys, f.data())) return e;
  errs::Err err;
  std::size_t i = 0;
  rec.eachField([&](auto& field) {
    if (!err && f[i]) {
      auto scope = c.field(keys.begin()[i]);
      err = json::Decode(c, f[i], field);
    }
    ++i;
  });
  return err;
}

struct Sub {
  std::string label;
  std::optional<std::int64_t> count;
  template <class F>
  void eachField(F&& f) {
    f(count);
    f(label);
  }
  errs::Err decode(json::DecodeContext& c, json::View v) {
    return decodeFields(c, v, *this, "Sub", {"count", "label"});
  }
  errs::Err read(json::Reader& r) {
    static constexpr json::Field kFields[] = {json::FieldOf<&Sub::count>("count"),
                                              json::FieldOf<&Sub::label>("label")};
    static constexpr json::KeyIndex kIndex(kFields);
    return json::ReadRecord(r, this, "Sub", kFields, kIndex);
  }
  void encode(json::Writer& w) const {
    w.beginObject().key("count");
    json::Encode(w, count);
    w.key("label").string(label).endObject();
  }
};

struct Rec {
  bool active = false;
  double amount = 0;
  float credits = 0;
  std::int64_t id = 0;
  std::vector<Sub> inners;
  int level = 0;
  std::string name;
  std::optional<Sub> nested;
  json::Value params;
  json::RawMessage raw;
  std::vector<std::string> tags;
  std::map<std::string, bool> flags;
  std::uint64_t total = 0;
  template <class F>
  void eachField(F&& f) {
    f(active), f(amount), f(credits), f(id), f(inners), f(level), f(name), f(nested), f(params), f(raw), f(tags),
        f(flags), f(total);
  }
  errs::Err decode(json::DecodeContext& c, json::View v) {
    return decodeFields(c, v, *this, "Rec",
                        {"active", "amount", "credits", "id", "inners", "level", "name", "nested", "params", "raw",
                         "tags", "flags", "total"});
  }
  errs::Err read(json::Reader& r) {
    static constexpr json::Field kFields[] = {
        json::FieldOf<&Rec::active>("active"), json::FieldOf<&Rec::amount>("amount"),
        json::FieldOf<&Rec::credits>("credits"), json::FieldOf<&Rec::id>("id"),
        json::FieldOf<&Rec::inners>("inners"), json::FieldOf<&Rec::level>("level"),
        json::FieldOf<&Rec::name>("name"), json::FieldOf<&Rec::nested>("nested"),
        json::FieldOf<&Rec::params>("params"), json::FieldOf<&Rec::raw>("raw"),
        json::FieldOf<&Rec::tags>("tags"), json::FieldOf<&Rec::flags>("flags"),
        json::FieldOf<&Rec::total>("total"),
    };
    static constexpr json::KeyIndex kIndex(kFields);
    return json::ReadRecord(r, this, "Rec", kFields, kIndex);
  }
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("active").boolean(active).key("amount").float64(amount).key("credits").float32(credits);
    w.key("id").int64(id).key("inners");
    json::Encode(w, inners);
    w.key("level").int64(level).key("name").string(name).key("nested");
    json::Encode(w, nested);
    w.key("params").value(params).key("raw");
    json::Encode(w, raw);
    w.key("tags");
    json::Encode(w, tags);
    w.key("flags");
    json::Encode(w, flags);
    w.key("total").uint64(total).endObject();
  }
};

template <class T>
Outcome written(const T& v) {
  json::Writer w;
  json::Encode(w, v);
  return Outcome{"", 0, w.ok() ? w.take() : "<" + w.error()->text() + ">"};
}

template <class T>
Outcome readOnce(std::string_view text) {
  T out{};
  if (auto e = json::ReadText(text, out)) return failed(e);
  return written(out);
}

template <class T>
Outcome decodedWhole(std::string_view text) {
  auto out = json::Unmarshal<T>(text);
  if (!out) return failed(out.error());
  return written(*out);
}

const char* const kRec =
    R"({"id":7,"name":"Ops \u00e9 \"q\"","active":true,"amount":1.5,"credits":2.25,"level":3,)"
    R"("inners":[{"label":"a","count":1},{"label":"b"}],"nested":{"label":"n","count":null},)"
    R"("params":{"b":[1,2.50,"x"],"a":null},"raw":[ 1 , {"z":1} ],"tags":["x","y"],"flags":{"on":true},)"
    R"("total":18446744073709551615,"extra":{"deep":[[[]]]}})";

// Every kind of JSON value, numbers at the edges of the integer and float
// ranges, and texts with escapes and invalid UTF-8.
const std::vector<std::string>& values() {
  static const std::vector<std::string> v = {
      "null", "true", "false", "0", "-0", "1.5", "1e2", "-7", "2147483648", "-2147483649", "9223372036854775807",
      "9223372036854775808", "18446744073709551616", "1e39", "3.4028235e38", "1e400", "1e-400", R"("")",
      R"("text")", R"("\u00e9\ud800\"")", "\"\xff\xfe\"", "{}", "[]", R"([{"label":1}])", R"([{"count":"x"}])",
      R"({"label":[]})", R"([1,"a"])", R"({"k":true,"K":false})", R"({"k":1})", "[null]",
  };
  return v;
}

}  // namespace

TEST(OnePassReader, ChecksTextsAsTheDocumentDoes) {
  std::vector<std::string> texts = {
      "", " ", "{", "[", "{}", "[]", " [ 1 , 2 ] ", "{\"a\":1,}", "[1,]", "[1 2]", "{\"a\" 1}", "{1:2}", "01",
      "1.x", "-x", "1ex", "+1", "trux", "nul", "\"\\x\"", "\"\\u12g4\"", "\"a\nb\"", "[1] [2]", "\xff",
      "\x85", "{\"a\":1}x", "\"abc", "\"\\u12", "-", "1.", "1e", "1e+", "[\"\\", "{\"a\":", "{\"a\"",
      "\"\\ud800\"", "[[[[[]]]]]", "{\"a\":{\"b\":[true,false,null,-1.5e+3]}}", std::string("\"a\0b\"", 5),
      std::string(1001, '[') + std::string(1001, ']'), std::string(1000, '[') + std::string(1000, ']'),
      std::string(2000, '{'), kRec,
  };
  // Every text cut short, and with a byte replaced at each place.
  const std::string item = kRec;
  for (std::size_t i = 0; i < item.size(); ++i) {
    texts.push_back(item.substr(0, i));
    for (char c : {'"', '}', ']', ',', ':', 'x', ' ', '\\', '\n', '\x01'}) {
      std::string t = item;
      t[i] = c;
      texts.push_back(t);
    }
  }
  for (const auto& t : texts) {
    EXPECT_EQ(skipped(t), parsed(t)) << t;
    for (auto opts : {json::ParseOptions{json::Trailing::Ignore, 1000}, json::ParseOptions{json::Trailing::Refuse, 3}}) {
      EXPECT_EQ(skipped(t, opts), parsed(t, opts)) << t;
    }
  }
}

TEST(OnePassReader, ReadsRecordsAsTheirViewDecoders) {
  // The item, each of its members given each value in turn, left out,
  // repeated (after itself, and in another letter case before and after),
  // and texts around it.
  std::vector<std::string> texts = {kRec, "null", "{}", "[]", "\"x\"", "1", "", R"({"ID":1,"id":2,"Id":"x"})",
                                    R"({"id":"x","id":2})", R"({"id":2,"id":"x"})", R"({"level":"x","id":"y"})",
                                    R"({"nested":{"label":1},"nested":{"count":2}})", R"({"inners":[{},null,{"label":5}]})"};
  auto base = json::Document::Parse(kRec);
  ASSERT_TRUE(base);
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& m : base->root().members()) members.emplace_back(std::string(m.key), std::string(m.value.rawText()));
  auto object = [](const std::vector<std::pair<std::string, std::string>>& ms) {
    std::string out = "{";
    for (const auto& [k, v] : ms) out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
    return out + "}";
  };
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (const auto& v : values()) {
      auto ms = members;
      ms[i].second = v;
      texts.push_back(object(ms));
      // The same value in an inner record and in a list of them.
      texts.push_back(R"({"nested":{"label":)" + v + "}}");
      texts.push_back(R"({"inners":[{"count":1},{"count":)" + v + "}]}");
    }
    auto without = members;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    texts.push_back(object(without));
    std::string upper = members[i].first;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto twice = members;
    twice.push_back({upper, "\"again\""});
    texts.push_back(object(twice));
    twice.insert(twice.begin(), {members[i].first, "[]"});
    texts.push_back(object(twice));
  }
  for (const auto& t : texts) {
    EXPECT_EQ(readOnce<Rec>(t), decodedWhole<Rec>(t)) << t;
    EXPECT_EQ(readOnce<std::vector<Rec>>("[" + t + "]"), decodedWhole<std::vector<Rec>>("[" + t + "]")) << t;
  }
}

// Keys no field takes are known again by their text where they stand, in
// any order and number; a key that only looks like one of them, written
// with escapes or followed by something else, is read as it is.
TEST(OnePassReader, KeysNoFieldTakesAreKnownAgain) {
  std::vector<std::string> items = {
      R"({"x":1,"id":1,"y":2,"name":"a"})",     R"({"x":1,"id":2,"y":2,"name":"b"})",
      R"({"y":1,"id":3,"x":2,"name":"c"})",     R"({"x":{"id":5},"id":4,"x":[1]})",
      R"({"\\u0069d":7,"id":8})",               R"({"\u0069d":9,"x":1})",
      R"({"\\u0069d":7,"id":8})",               R"({"\\u0069d":7,"\u0069d":10})",
      R"({"a\"b":1,"id":11})",                  R"({"a\"b":1,"\u0061\"b":2,"id":12})",
      R"({"x":1,"ID":13,"x":2})",               R"({"x ":1,"x":2,"id":14})",
      R"({"xy":1,"x":2,"id":15})",              R"({"x":1,"xy":2,"id":16,"level":"bad"})",
  };
  std::string many = "{";
  for (int k = 0; k < 12; ++k) many += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",\"id\":" + std::to_string(k) + ",";
  many += "\"name\":\"m\"}";
  items.push_back(many);
  items.push_back(many);
  std::string all = "[";
  for (const auto& t : items) {
    all += (all.size() > 1 ? "," : "") + t;
    EXPECT_EQ(readOnce<std::vector<Rec>>(all + "]"), decodedWhole<std::vector<Rec>>(all + "]")) << all;
  }
  for (const std::string broken : {R"({"x":tru})", R"({"x"1})", "{\"x\u0001\":1}", R"({"x":1,"id":"z"})"}) {
    EXPECT_EQ(readOnce<std::vector<Rec>>(all + "," + broken + "]"), decodedWhole<std::vector<Rec>>(all + "," + broken + "]"))
        << broken;
  }
}

// A text read while another thread adds to it a few bytes at a time reads
// as the whole text does: the same records, the same errors at the same
// offsets; one given up halfway fails.
TEST(OnePassReader, GrowingTextsReadAsTheWholeText) {
  const auto grown = [](const std::string& text, std::size_t chunk, bool giveUp = false) {
    std::string buf;
    buf.reserve(text.size() + 1);
    json::GrowingText growing(buf.data());
    std::thread writer([&] {
      for (std::size_t at = 0; at < text.size(); at += chunk) {
        if (giveUp && at >= text.size() / 2) {
          growing.ended(false);
          return;
        }
        buf.append(text, at, chunk);
        growing.grew(buf.size());
      }
      growing.ended(true);
    });
    json::Reader r(growing);
    Rec out{};
    errs::Err e = json::Read(r, out);
    r.end();
    writer.join();
    if (!r.ok()) return failed(r.error());
    if (e) return failed(e);
    return written(out);
  };
  std::vector<std::string> texts = {kRec, "", " ", "{", "null", "{}", "[]", "1", "tru", "{\"id\":12", "{\"id\":12}",
                                    R"({"id":1,"name":"a\u00e9\ud800","raw":[1, {"z":[true,false,null]}]})",
                                    R"({"level":"x","id":"y"})", R"({"nested":{"label":1},"nested":{"count":2}})"};
  const std::string rec = kRec;
  for (std::size_t i = 0; i < rec.size(); i += 7) texts.push_back(rec.substr(0, i));
  for (const auto& t : texts) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      EXPECT_EQ(grown(t, chunk), readOnce<Rec>(t)) << t << " in chunks of " << chunk;
    }
  }
  EXPECT_NE(grown(rec, 5, /*giveUp=*/true).error, "");
}

TEST(OnePassReader, RandomTextsReadAsTheDocumentReadsThem) {
  // Pieces of JSON put together at random: mostly valid, often mistyped,
  // sometimes broken.
  const std::vector<std::string> pieces = {"{", "}", "[", "]", ",", ":", "\"id\"", "\"name\"", "\"inners\"",
                                           "\"nested\"", "\"label\"", "\"count\"", "\"tags\"", "\"NAME\"", "1",
                                           "-2.5", "\"s\"", "null", "true", " ", "\"\\u00e9\"", "1e5"};
  std::mt19937 rng(1234);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(1, 24);
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    for (std::size_t k = len(rng); k > 0; --k) t += pieces[pick(rng)];
    ASSERT_EQ(skipped(t), parsed(t)) << t;
    ASSERT_EQ(readOnce<Rec>(t), decodedWhole<Rec>(t)) << t;
  }
}

}  // namespace velmora
