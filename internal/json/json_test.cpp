#include "internal/json/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "internal/json/doc.hpp"

namespace velmora {

using json::Value;

namespace {

std::string write(const Value& v, json::WriterOptions o = json::Body()) {
  json::Writer w(std::move(o));
  w.value(v);
  EXPECT_EQ(w.error(), nullptr) << w.error()->text();
  return w.take();
}

Value parse(std::string_view s) {
  auto v = json::Parse(s);
  EXPECT_TRUE(v.has_value()) << s << ": " << v.error()->text();
  return v ? *v : Value();
}

std::string parseError(std::string_view s, json::ParseOptions o = {}) {
  auto v = json::Parse(s, o);
  if (v) return "<no error>";
  return v.error()->text();
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer

TEST(Writer, ModesDifferInEscapingAndLayout) {
  Value v = Value::object();
  v.set("a", "<&>");
  EXPECT_EQ(write(v, json::Terminal()), "{\n  \"a\": \"<&>\"\n}");
  EXPECT_EQ(write(v, json::File()), "{\n  \"a\": \"\\u003c\\u0026\\u003e\"\n}");
  EXPECT_EQ(write(v, json::Body()), R"({"a":"\u003c\u0026\u003e"})");
}

TEST(Writer, IndentedLayoutOfNestedAndEmptyContainers) {
  Value v = parse(R"({"b":[1,{"c":[]}],"a":{},"d":[[]]})");
  EXPECT_EQ(write(v, json::Terminal()),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": []\n"
            "    }\n"
            "  ],\n"
            "  \"d\": [\n"
            "    []\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write(v), R"({"a":{},"b":[1,{"c":[]}],"d":[[]]})");
}

TEST(Writer, Float64ShortestWithExponentThresholds) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {12.0, "12"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {0.000001, "0.000001"},
      {1.5e-10, "1.5e-10"},
      {1e-100, "1e-100"},
      {1.5e300, "1.5e+300"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {123456789.125, "123456789.125"},
      // Plain form keeps the shortest digits, not the exact binary value.
      {1.2345678901234568e20, "123456789012345680000"},
      {0.00001234, "0.00001234"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      // Whole numbers up to 2^53 and past it, long fractions.
      {0.0, "0"},
      {-12.0, "-12"},
      {1e15, "1000000000000000"},
      {9007199254740991.0, "9007199254740991"},
      {-9007199254740991.0, "-9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {18014398509481988.0, "18014398509481988"},
      {static_cast<double>(4012.85f), "4012.85009765625"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    json::Writer w;
    w.float64(c.in);
    EXPECT_EQ(w.str(), c.want) << c.in;
  }
}

// A fraction in the plain range is written with the shortest digits that
// read back as it, laid out without an exponent: the digits are those of
// the shortest exponent form.
TEST(Writer, FractionsInPlainFormHaveTheShortestDigits) {
  const auto significant = [](std::string_view t) {
    std::string d;
    for (char c : t) {
      if (c == 'e' || c == 'E') break;
      if (c >= '0' && c <= '9' && !(d.empty() && c == '0')) d += c;
    }
    while (!d.empty() && d.back() == '0') d.pop_back();
    return d;
  };
  std::mt19937_64 rng(42);
  for (int k = 0; k < 300000; ++k) {
    // Long fractions, and short binary ones (a float's value, money in
    // binary steps) whose exact decimal form is short.
    const double d = (k % 3 == 0 ? std::ldexp(static_cast<double>(rng() % (std::uint64_t{2} << (rng() % 40))),
                                              -1 - static_cast<int>(rng() % 24))
                                 : std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 74) - 73)) *
                     (rng() % 2 ? 1 : -1);
    const float f = static_cast<float>(d);
    for (int wide = 0; wide < 2; ++wide) {
      const double v = wide ? d : f;
      if (v == std::trunc(v) || std::fabs(v) < 1e-6) continue;
      json::Writer w;
      if (wide) {
        w.float64(d);
      } else {
        w.float32(f);
      }
      const std::string text = w.str();
      char sci[64];
      auto r = wide ? std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific)
                    : std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific);
      ASSERT_EQ(text.find('e'), std::string::npos) << text;
      ASSERT_EQ(significant(text), significant(std::string_view(sci, static_cast<std::size_t>(r.ptr - sci)))) << text;
      double back = 0;
      std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(wide ? back : static_cast<double>(static_cast<float>(back)), v) << text;
    }
  }
}

TEST(Writer, Float32ShortestForm) {
  struct Case {
    float in;
    const char* want;
  } cases[] = {
      {0.1f, "0.1"},
      {12.5f, "12.5"},
      {2.0f, "2"},
      {16777216.0f, "16777216"},
      {1e-7f, "1e-7"},
      {1e21f, "1e+21"},
      {3.4028235e38f, "3.4028235e+38"},
      {0.3f, "0.3"},
      {1e20f, "100000000000000000000"},
      {123456789.0f, "123456790"},
  };
  for (const auto& c : cases) {
    json::Writer w;
    w.float32(c.in);
    EXPECT_EQ(w.str(), c.want) << c.in;
  }
}

TEST(Writer, NonFiniteNumbersAreRefused) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    Value v = Value::object();
    v.set("x", c.in);
    auto out = json::Marshal(v);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error()->text(), c.want);
    json::Writer w;
    w.float32(static_cast<float>(c.in));
    ASSERT_NE(w.error(), nullptr);
    EXPECT_EQ(w.error()->text(), c.want);
  }
}

TEST(Writer, StringEscapes) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"x\xe2\x80\xa8y\xe2\x80\xa9", R"("x\u2028y\u2029")"},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},         // a real U+FFFD stays
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"/", "\"/\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json::AppendQuoted(out, c.in, json::Body());
    EXPECT_EQ(out, c.want) << c.in;
  }
  // Separators are escaped in every mode; HTML characters only when asked.
  std::string out;
  json::AppendQuoted(out, "<\xe2\x80\xa8>", json::Terminal());
  EXPECT_EQ(out, R"("<\u2028>")");
}

// A text with no data at all (a view of nothing, as a missing member reads)
// is the empty string, as a value and as a key, in every mode.
TEST(Writer, EmptyTextWithoutData) {
  const std::string_view none;
  ASSERT_EQ(none.data(), nullptr);
  for (const auto& opts : {json::Body(), json::Terminal(), json::File()}) {
    std::string quoted = "x";
    json::AppendQuoted(quoted, none, opts);
    EXPECT_EQ(quoted, "x\"\"");
    json::Writer w(opts);
    w.beginObject().key(none).string(none).endObject();
    EXPECT_EQ(w.str(), opts.indent.empty() ? R"({"":""})" : "{\n  \"\": \"\"\n}");
  }
}

// Long runs are scanned several bytes at a time: a character that needs an
// escape is found at every offset, with plain text on both sides.
TEST(Writer, EscapesFoundAtEveryOffset) {
  struct Case {
    std::string in;
    std::string body;      // as written in a request body
    std::string terminal;  // as written for the terminal
  };
  const std::vector<Case> cases = {
      {"\"", "\\\"", "\\\""},
      {"\\", "\\\\", "\\\\"},
      {"\n", "\\n", "\\n"},
      {"\x1f", "\\u001f", "\\u001f"},
      {"<", "\\u003c", "<"},
      {"&", "\\u0026", "&"},
      {"\xff", "\\ufffd", "\\ufffd"},
      {"\xe2\x80\xae", "\xe2\x80\xae", "\\u202e"},
      {"\xe2\x80\xa8", "\\u2028", "\\u2028"},
      {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string before(at, 'a'), after(20 - at, 'z');
      std::string body, terminal;
      json::AppendQuoted(body, before + c.in + after, json::Body());
      json::AppendQuoted(terminal, before + c.in + after, json::Terminal());
      EXPECT_EQ(body, "\"" + before + c.body + after + "\"") << c.body << " at " << at;
      EXPECT_EQ(terminal, "\"" + before + c.terminal + after + "\"") << c.terminal << " at " << at;
    }
  }
}

// C1 controls and bidirectional marks reach a terminal only escaped, through
// strings, keys and raw values alike; their neighbours stay as they are, and
// request bodies keep them as the standard encoder does.
TEST(Writer, TerminalControlsEscapedForTheTerminal) {
  struct Case {
    std::string in;
    std::string want;  // quoted, as written for the terminal
  };
  const std::vector<Case> cases = {
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\x9b" "2J", R"("\u009b2J")"},  // C1 CSI
      {"\xc2\x9f", R"("\u009f")"},
      {"\xd8\x9c", R"("\u061c")"},
      {"\xe2\x80\x8e|\xe2\x80\x8f", R"("\u200e|\u200f")"},
      {"\xe2\x80\xaa|\xe2\x80\xab|\xe2\x80\xac|\xe2\x80\xad|\xe2\x80\xae", R"("\u202a|\u202b|\u202c|\u202d|\u202e")"},
      {"\xe2\x81\xa6|\xe2\x81\xa7|\xe2\x81\xa8|\xe2\x81\xa9", R"("\u2066|\u2067|\u2068|\u2069")"},
      {"txt.\xe2\x80\xaegpj.exe \xd0\xa1\xd0\xb5\xd0\xb2", "\"txt.\\u202egpj.exe \xd0\xa1\xd0\xb5\xd0\xb2\""},
      // Next to the escaped ones, but nothing a terminal acts on.
      {"\xc2\xa0\xd8\x9b\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\x7f",
       "\"\xc2\xa0\xd8\x9b\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\x7f\""},
  };
  for (const auto& c : cases) {
    std::string quoted;
    json::AppendQuoted(quoted, c.in, json::Terminal());
    EXPECT_EQ(quoted, c.want) << c.in;
    EXPECT_EQ(parse(quoted).str(), c.in) << "the same value: " << c.in;

    Value v = Value::object();
    v.set(c.in, c.in);
    EXPECT_EQ(write(v, json::Terminal()), "{\n  " + c.want + ": " + c.want + "\n}") << c.in;
    EXPECT_EQ(write(v, json::File()), "{\n  " + c.want + ": " + c.want + "\n}") << c.in;

    // A raw value holding the characters as they are.
    std::string body;
    json::AppendQuoted(body, c.in, json::Body());
    json::Writer raw(json::Terminal());
    raw.beginArray().raw("{" + body + ":[" + body + "]}").endArray();
    EXPECT_EQ(raw.str(), "[\n  {\n    " + c.want + ": [\n      " + c.want + "\n    ]\n  }\n]") << c.in;
  }

  // Request bodies carry them unescaped, as any standard encoder sends them.
  const std::string rlo = "a\xe2\x80\xae\xc2\x9b";
  EXPECT_EQ(write(Value(rlo)), "\"" + rlo + "\"");
  json::Writer body(json::Body());
  body.raw("\"" + rlo + "\"");
  EXPECT_EQ(body.str(), "\"" + rlo + "\"");

  // Escapes already in a raw value stay as written; bytes that are no UTF-8
  // become U+FFFD, as they would be read.
  json::Writer raw(json::Terminal());
  raw.raw("[\"\\u202e\", \"a\xc2\", \"\x9b[2J\"]");
  EXPECT_EQ(raw.error(), nullptr);
  EXPECT_EQ(raw.str(), "[\n  \"\\u202e\",\n  \"a\\ufffd\",\n  \"\\ufffd[2J\"\n]");
}

TEST(Writer, KeysAreEscapedAndFreeObjectsSortedByBytes) {
  Value v = Value::object();
  v.set("z", 1);
  v.set("\xc3\xa9", 2);
  v.set("<a>", 3);
  v.set("A", 4);
  EXPECT_EQ(write(v), "{\"\\u003ca\\u003e\":3,\"A\":4,\"z\":1,\"\xc3\xa9\":2}");
  json::WriterOptions keep = json::Body();
  keep.sortMapKeys = false;
  EXPECT_EQ(write(v, keep), "{\"z\":1,\"\xc3\xa9\":2,\"\\u003ca\\u003e\":3,\"A\":4}");
}

// Keys take the quoting of string values in every mode, whatever they hold
// and wherever they stand.
TEST(Writer, KeysAreQuotedAsStrings) {
  const std::string keys[] = {"id",       "",       "plan_type", "a b",   "<a>&", "q\"", "back\\slash",
                              "tab\tnew\n", "\x7f~", "caf\xc3\xa9", "\xe2\x80\xa8", "\xc2\x85", "bad\xff"};
  for (const auto& opts : {json::Body(), json::Terminal(), json::File()}) {
    for (const auto& k : keys) {
      json::Writer w(opts);
      w.beginArray().beginObject().key(k).int64(1).key(k).beginObject().key(k).null().endObject().endObject().endArray();
      auto quoted = [&](const std::string& s) {
        std::string out;
        json::AppendQuoted(out, s, opts);
        return out;
      };
      const std::string q = quoted(k);
      const std::string sep = opts.indent.empty() ? ":" : ": ";
      std::string want;
      if (opts.indent.empty()) {
        want = "[{" + q + sep + "1," + q + sep + "{" + q + sep + "null}}]";
      } else {
        want = "[\n  {\n    " + q + sep + "1,\n    " + q + sep + "{\n      " + q + sep + "null\n    }\n  }\n]";
      }
      EXPECT_EQ(w.str(), want) << k;
    }
  }
}

TEST(Writer, RawValuesKeepOrderNumbersAndEscapes) {
  const std::string raw = R"({"b":1.50,"a":1e3, "s":"\u00e9<", "l":[ ]})";
  json::Writer t(json::Terminal());
  t.raw(raw);
  EXPECT_EQ(t.str(),
            "{\n"
            "  \"b\": 1.50,\n"
            "  \"a\": 1e3,\n"
            "  \"s\": \"\\u00e9<\",\n"
            "  \"l\": []\n"
            "}");
  json::Writer b(json::Body());
  b.raw(raw);
  EXPECT_EQ(b.str(), R"({"b":1.50,"a":1e3,"s":"\u00e9\u003c","l":[]})");

  // Inside a free object, at its place in the layout.
  Value v = Value::object();
  v.set("params", Value::raw("[1.0, {\"k\" : null}]"));
  v.set("n", 1);
  EXPECT_EQ(write(v, json::Terminal()),
            "{\n"
            "  \"n\": 1,\n"
            "  \"params\": [\n"
            "    1.0,\n"
            "    {\n"
            "      \"k\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(Writer, RawValueErrors) {
  for (const char* bad : {"{", "[1,]", "1 2", "{\"a\":1}x", "nul"}) {
    json::Writer w;
    w.raw(bad);
    EXPECT_NE(w.error(), nullptr) << bad;
  }
  json::Writer w;
  w.beginArray().raw("").raw(" \n").endArray();
  EXPECT_EQ(w.error(), nullptr);
  EXPECT_EQ(w.str(), "[null,null]");
}

// The checking pass before a command prints must fail exactly where the
// writing pass would, and pass wherever it passes.
TEST(Writer, CheckOnlyFailsWhereWritingFails) {
  auto nested = Value::object();
  nested.set("a", Value::array());
  nested.set("b", 1.5);
  const std::function<void(json::Writer&)> cases[] = {
      [](json::Writer& w) { w.beginArray().string("<a>\n").int64(-3).float64(0.1).null().boolean(true).endArray(); },
      [&](json::Writer& w) { w.beginObject().key("v").value(nested).key("r").raw(R"({"x":[1,2]})").endObject(); },
      [](json::Writer& w) { w.beginArray().float64(std::nan("")).endArray(); },
      [](json::Writer& w) { w.beginObject().key("x").float32(INFINITY).endObject(); },
      [](json::Writer& w) { w.beginArray().raw("[1,]").endArray(); },
      [](json::Writer& w) { w.beginObject().string("no key").endObject(); },
      [](json::Writer& w) { w.beginArray().endObject(); },
      [](json::Writer& w) { w.key("outside"); },
      [](json::Writer& w) { w.beginArray().number("01").endArray(); },
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    json::Writer real(json::Terminal());
    json::WriterOptions o = json::Terminal();
    o.checkOnly = true;
    json::Writer check(o);
    cases[i](real);
    cases[i](check);
    ASSERT_EQ(real.error() == nullptr, check.error() == nullptr) << "case " << i;
    if (real.error()) {
      EXPECT_EQ(check.error()->text(), real.error()->text()) << "case " << i;
    }
  }
}

TEST(Writer, ForcedEscapingForASubtree) {
  json::Writer w(json::Terminal());
  w.beginObject().key("a").string("<");
  bool old = w.setEscapeHTML(true);
  w.key("b").string("<");
  w.setEscapeHTML(old);
  w.key("c").string("<").endObject();
  EXPECT_EQ(w.str(), "{\n  \"a\": \"<\",\n  \"b\": \"\\u003c\",\n  \"c\": \"<\"\n}");
}

TEST(Writer, FreeNumbersIntegersExactOthersAsFloats) {
  Value v = parse(R"([9223372036854775807, 18446744073709551615, -9223372036854775808,
                      123456789012345678901234567890, 1.50, 1e3, -0, 1E-7, 1e400])");
  EXPECT_EQ(write(v),
            "[9223372036854775807,18446744073709551615,-9223372036854775808,"
            "123456789012345678901234567890,1.5,1000,-0,1e-7,1e400]");
}

// ---------------------------------------------------------------------------
// Value

TEST(Value, LargeIntegersSurviveAReadWriteRoundTrip) {
  const std::string in = R"({"max":9223372036854775807,"umax":18446744073709551615,"min":-9223372036854775808})";
  Value v = parse(in);
  EXPECT_EQ(v.find("max")->asInt64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(v.find("umax")->asUint64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(v.find("umax")->asInt64());
  EXPECT_EQ(v.find("min")->asInt64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(write(v), R"({"max":9223372036854775807,"min":-9223372036854775808,"umax":18446744073709551615})");

  Value built = Value::object();
  built.set("u", std::numeric_limits<std::uint64_t>::max());
  built.set("i", std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse(write(built)), built);
}

TEST(Value, NumberConversionsAreExact) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i;
    std::optional<double> d;
  } cases[] = {
      {"2", 2, 2.0},
      {"-0", 0, -0.0},
      {"2.0", std::nullopt, 2.0},
      {"1e2", std::nullopt, 100.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
      {"1e400", std::nullopt, std::nullopt},
      {"-1e400", std::nullopt, std::nullopt},
      {"1e-400", std::nullopt, 0.0},
  };
  for (const auto& c : cases) {
    auto v = Value::numberText(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->asInt64(), c.i) << c.text;
    EXPECT_EQ(v->asDouble(), c.d) << c.text;
  }
  EXPECT_FALSE(Value::numberText("01"));
  EXPECT_FALSE(Value::numberText("NaN"));
  EXPECT_EQ(Value::numberText("1e40")->asFloat32(), std::nullopt);
  EXPECT_EQ(Value::numberText("0.1")->asFloat32(), 0.1f);
  EXPECT_FALSE(Value::numberText("-1")->asUint64());
}

// Short decimal texts are read by a quotient of exact values; every text
// reads as the general reader reads it, in both widths, at the edges of
// that quotient (digits up to 2^24 and 2^53, scales up to 10 and 22), past
// them, and halfway between two floats.
TEST(Value, FloatsReadAsTheGeneralReaderDoes) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::string> texts = {"0", "-0", "0.0", "-0.000", "16777216", "16777217", "0.16777217",
                                    "9007199254740992", "9007199254740993", "0.9007199254740993",
                                    "1.0000000000000000000001", "123456789.0123456789", "3.4028234e38"};
  const std::uint64_t widths[] = {1ull << 24, 1ull << 53, 1ull << 60};
  for (int n = 0; n < 200000; ++n) {
    const std::uint64_t w = next() % widths[n % 3];
    std::string digits = std::to_string(w);
    const int scale = static_cast<int>(next() % 25);
    if (scale > 0) {
      if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, scale + 1 - digits.size(), '0');
      digits.insert(digits.size() - scale, ".");
    }
    texts.push_back((n % 2 ? "-" : "") + digits);
  }
  // Decimals exactly halfway between two floats, and a hair to either side:
  // a float read through the nearest double must not round twice there.
  for (int n = 0; n < 20000; ++n) {
    const int shift = static_cast<int>(next() % 12);
    const double f = std::ldexp(static_cast<double>((next() % (1u << 23)) | (1u << 23)), -shift);
    const double half = f + std::ldexp(1.0, -shift - 1);
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, half, std::chars_format::fixed, shift + 1).ptr;
    const std::string exact(buf, end);
    texts.push_back(exact);
    texts.push_back(exact + "0001");
    texts.push_back(exact.substr(0, exact.size() - 1) + "4999");
  }
  // Within half a double's step of a halfway point, so the nearest double is
  // that point, and the float must be the one the decimal is nearer.
  texts.insert(texts.end(), {"8388608.5", "8388609.5", "33554434", "33554438", "-8388608.5", "16.29455852508545",
                             "48.07483673095703", "13.29819917678833", "26.45456085205078", "42.25456428527832",
                             "-26.41106128692627"});
  for (const auto& t : texts) {
    double d = 0;
    float f = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    std::from_chars(t.data(), t.data() + t.size(), f);
    auto v = Value::numberText(t);
    ASSERT_TRUE(v) << t;
    auto gotD = v->asDouble();
    auto gotF = v->asFloat32();
    ASSERT_TRUE(gotD && gotF) << t;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*gotD), std::bit_cast<std::uint64_t>(d)) << t;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*gotF), std::bit_cast<std::uint32_t>(f)) << t;
  }
}

TEST(Value, BuildersLookupAndEquality) {
  Value v = Value::object();
  v.set("a", 1);
  v.set("b", "x");
  v.set("a", true);  // replaces in place
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.members()[0].key, "a");
  EXPECT_TRUE(v.find("a")->asBool());
  EXPECT_EQ(v.find("B"), nullptr);

  Value other = parse(R"({"b":"x","a":true})");
  EXPECT_EQ(v, other);  // objects compare as maps
  EXPECT_EQ(parse("[1.0]"), parse("[1]"));
  EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
  EXPECT_NE(parse("18446744073709551615"), parse("18446744073709551614"));
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.contains("a"));

  Value list;
  list.push_back(1);
  list.push_back(nullptr);
  EXPECT_EQ(write(list), "[1,null]");
}

TEST(Value, ParsedValuesKeepTheirRawSpanUntilChanged) {
  Value v = parse(R"( {"x": {"b":1.50, "a":[1, 2]} , "s" : "\u00e9"} )");
  EXPECT_EQ(v.rawText(), R"({"x": {"b":1.50, "a":[1, 2]} , "s" : "\u00e9"})");
  EXPECT_EQ(v.find("x")->rawText(), R"({"b":1.50, "a":[1, 2]})");
  EXPECT_EQ(v.find("s")->rawText(), R"("\u00e9")");
  EXPECT_EQ(v.find("s")->str(), "\xc3\xa9");

  Value copy = v;
  copy.find("x")->set("c", 1);
  EXPECT_EQ(copy.rawText(), "");
  EXPECT_EQ(copy.find("x")->rawText(), "");
  EXPECT_EQ(v.find("x")->rawText(), R"({"b":1.50, "a":[1, 2]})");
}

// ---------------------------------------------------------------------------
// Reader

TEST(Reader, HostileAndBrokenInputs) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element"},
      {"01", "invalid character '1' after top-level value"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"NaN", "invalid character 'N' looking for beginning of value"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul", "unexpected end of JSON input"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {std::string("\"a\0b\"", 5), "invalid character '\\x00' in string literal"},
      {"{\"a\":1}x", "invalid character 'x' after top-level value"},
      {"[1] [2]", "invalid character '[' after top-level value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
      {"\x85", "invalid character '\\u0085' looking for beginning of value"},
      {"\x1b", "invalid character '\\x1b' looking for beginning of value"},
      {std::string(1001, '[') + std::string(1001, ']'), "exceeded max depth"},
      {std::string(2000, '{'), "invalid character '{' looking for beginning of object key string"},
      {std::string(600, '[') + [] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "{\"a\":";
         return s;
       }(),
       "exceeded max depth"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.in), c.want) << c.in.substr(0, 40);
}

TEST(Reader, DepthLimitIsInclusiveAndConfigurable) {
  std::string deep = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_TRUE(json::Parse(deep));
  EXPECT_EQ(parseError("[[[]]]", json::ParseOptions{json::Trailing::Refuse, 2}), "exceeded max depth");
  EXPECT_TRUE(json::Parse("[[]]", json::ParseOptions{json::Trailing::Refuse, 2}));
}

TEST(Reader, StringsDecodeLikeTheUsualDecoder) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},
      {R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},
      {R"("\udc00\ud800")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {R"("\u00e9\/\b\f\n\r\t\"\\")", "\xc3\xa9/\b\f\n\r\t\"\\"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xff\xfe\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"caf\xc3\xa9 \x7f\"", "caf\xc3\xa9 \x7f"},
  };
  for (const auto& c : cases) {
    Value v = parse(c.in);
    EXPECT_EQ(v.str(), c.want) << c.in;
  }
  // Invalid UTF-8 in a key is replaced too, and writes back as \ufffd.
  Value v = parse("{\"k\xff\":1}");
  EXPECT_EQ(v.members()[0].key, "k\xef\xbf\xbd");
}

TEST(Reader, DuplicateKeysLastWinsAtItsPosition) {
  Value v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.members()[0].key, "b");
  EXPECT_EQ(v.members()[1].key, "a");
  EXPECT_EQ(v.find("a")->asInt64(), 3);

  // A larger object takes the hashed path.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k5\":\"last\"}";
  Value b = parse(big);
  EXPECT_EQ(b.size(), 40u);
  EXPECT_EQ(b.find("k5")->str(), "last");
  EXPECT_EQ(b.members().back().key, "k5");
}

// Elements of a list mostly repeat the keys of the one before: a repeated
// key is still found in any of them, whatever the others hold.
TEST(Reader, RepeatedKeysFoundInListsOfLikeObjects) {
  struct Case {
    const char* in;
    std::vector<std::size_t> sizes;  // of each element
  } cases[] = {
      {R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"a":6},{"a":7,"b":8}])", {2, 2, 1, 2}},
      {R"([{"a":1,"a":2},{"a":3,"a":4},{"a":5,"b":6}])", {1, 1, 2}},
      {R"([{"a":1,"b":2},{"b":3,"a":4},{"b":5,"b":6}])", {2, 2, 1}},
      {R"([{"a":1,"b":2},{"a":3,"b":4,"a":5},{"a":1,"\u0061":2}])", {2, 2, 1}},
      {R"([{"a":1,"b":2},{"a":{"a":1,"b":2},"b":{"a":1,"a":2}}])", {2, 2}},
  };
  for (const auto& c : cases) {
    Value v = parse(c.in);
    ASSERT_EQ(v.size(), c.sizes.size()) << c.in;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(v[i].size(), c.sizes[i]) << c.in << " [" << i << "]";
    auto doc = json::Document::Parse(c.in);
    ASSERT_TRUE(doc) << c.in;
    std::size_t i = 0;
    for (json::View item : doc->root().items()) {
      EXPECT_EQ(item.size(), c.sizes[i]) << c.in << " [" << i << "]";
      std::size_t walked = 0;
      for (const auto& m : item.members()) {
        EXPECT_TRUE(m.value.same(item.find(m.key))) << c.in << " [" << i << "] " << m.key;
        ++walked;
      }
      EXPECT_EQ(walked, c.sizes[i]) << c.in << " [" << i << "]";
      ++i;
    }
  }
  // The last copy of a repeated key wins in a list element too.
  Value v = parse(R"([{"a":1,"b":2},{"a":3,"b":4,"a":5}])");
  EXPECT_EQ(v[1].find("a")->asInt64(), 5);
  EXPECT_EQ(v[1].members().back().key, "a");
}

TEST(Reader, TrailingDataRefusedOrIgnored) {
  json::ParseOptions ignore{json::Trailing::Ignore};
  struct Case {
    const char* in;
    const char* want;  // written form, or "!" + error
  } cases[] = {
      {"{\"a\":1} garbage", R"({"a":1})"},
      {"123abc", "123"},
      {"[1]]", "[1]"},
      {"\"x\"\"y\"", R"("x")"},
      {"  ", "!EOF"},
      {"{\"a\"", "!unexpected EOF"},
      {"1.x", "!invalid character 'x' after decimal point in numeric literal"},
  };
  for (const auto& c : cases) {
    auto v = json::Parse(c.in, ignore);
    if (c.want[0] == '!') {
      ASSERT_FALSE(v) << c.in;
      EXPECT_EQ(v.error()->text(), c.want + 1);
    } else {
      ASSERT_TRUE(v) << c.in;
      EXPECT_EQ(write(*v), c.want);
    }
  }
  EXPECT_EQ(parseError("123abc"), "invalid character 'a' after top-level value");
  EXPECT_EQ(json::Validate(" [1, {\"a\": null}] \n"), nullptr);
  EXPECT_NE(json::Validate("[1] x"), nullptr);
}

// ---------------------------------------------------------------------------
// Decoding helpers

namespace {

struct Item {
  std::int64_t id = 0;
  std::string name;
  std::optional<float> score;

  errs::Err decode(json::DecodeContext& c, const Value& v) {
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return c.mismatch(v, "Item");
    if (auto e = c.checkKnown(v, {"id", "name", "score"})) return e;
    if (auto* f = json::Find(v, "id")) {
      auto s = c.field("id");
      if (auto e = json::Decode(c, *f, id)) return e;
    }
    if (auto* f = json::Find(v, "name")) {
      auto s = c.field("name");
      if (auto e = json::Decode(c, *f, name)) return e;
    }
    if (auto* f = json::Find(v, "score")) {
      auto s = c.field("score");
      if (auto e = json::Decode(c, *f, score)) return e;
    }
    return nullptr;
  }
  void encode(json::Writer& w) const {
    w.beginObject().key("id").int64(id).key("name").string(name);
    if (score) w.key("score").float32(*score);
    w.endObject();
  }
};

struct Page {
  std::vector<Item> items;
  std::map<std::string, bool> flags;
  json::Value params;
  json::RawMessage action;

  errs::Err decode(json::DecodeContext& c, const Value& v) {
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return c.mismatch(v, "Page");
    if (auto e = c.checkKnown(v, {"items", "flags", "params", "action"})) return e;
    if (auto* f = json::Find(v, "items")) {
      auto s = c.field("items");
      if (auto e = json::Decode(c, *f, items)) return e;
    }
    if (auto* f = json::Find(v, "flags")) {
      auto s = c.field("flags");
      if (auto e = json::Decode(c, *f, flags)) return e;
    }
    if (auto* f = json::Find(v, "params")) {
      auto s = c.field("params");
      if (auto e = json::Decode(c, *f, params)) return e;
    }
    if (auto* f = json::Find(v, "action")) {
      auto s = c.field("action");
      if (auto e = json::Decode(c, *f, action)) return e;
    }
    return nullptr;
  }
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("items");
    json::Encode(w, items);
    w.key("flags");
    json::Encode(w, flags);
    w.key("params");
    json::Encode(w, params);
    w.key("action");
    json::Encode(w, action);
    w.endObject();
  }
};

}  // namespace

TEST(Decode, RecordsLenientAndStrict) {
  const char* in =
      R"({"ITEMS":[{"id":1,"Name":"a","name":"b"},{"id":2,"score":0.1}],"flags":{"z":true,"a":false},)"
      R"("params":{"n":12345678901234567890},"action":{"op":"move","x":1.50}})";
  auto p = json::Unmarshal<Page>(in);
  ASSERT_TRUE(p) << p.error()->text();
  ASSERT_EQ(p->items.size(), 2u);
  EXPECT_EQ(p->items[0].name, "b");  // the last key matching apart from case
  EXPECT_EQ(p->items[1].score, 0.1f);
  EXPECT_EQ(p->action.text, R"({"op":"move","x":1.50})");
  EXPECT_EQ(*json::Marshal(*p),
            R"({"items":[{"id":1,"name":"b"},{"id":2,"name":"","score":0.1}],"flags":{"a":false,"z":true},)"
            R"("params":{"n":12345678901234567890},"action":{"op":"move","x":1.50}})");

  auto strict = json::Unmarshal<Page>(R"({"items":[{"id":1},{"id":2,"extra":1}]})", json::Mode::Strict);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error()->text(), R"(json: unknown field "extra" in items[1])");
  auto top = json::Unmarshal<Page>(R"({"Items":[],"other":1})", json::Mode::Strict);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error()->text(), R"(json: unknown field "other")");
  // Free values below a record are not checked.
  EXPECT_TRUE(json::Unmarshal<Page>(R"({"params":{"anything":1}})", json::Mode::Strict));
  EXPECT_TRUE(json::Unmarshal<Page>(R"({"ignored":1})"));
}

TEST(Decode, ScalarTypeChecksCarryThePath) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"items":[{"id":2.0}]})", "json: cannot unmarshal number 2.0 into field items[0].id of type int64"},
      {R"({"items":[{"id":1e2}]})", "json: cannot unmarshal number 1e2 into field items[0].id of type int64"},
      {R"({"items":[{"id":"2"}]})", "json: cannot unmarshal string into field items[0].id of type int64"},
      {R"({"items":[{},{"id":9223372036854775808}]})",
       "json: cannot unmarshal number 9223372036854775808 into field items[1].id of type int64"},
      {R"({"items":[{"score":1e39}]})", "json: cannot unmarshal number 1e39 into field items[0].score of type float32"},
      {R"({"items":[{"name":true}]})", "json: cannot unmarshal bool into field items[0].name of type string"},
      {R"({"items":{}})", "json: cannot unmarshal object into field items of type array"},
      {R"({"flags":{"a":1}})", "json: cannot unmarshal number into field flags.a of type bool"},
      {R"([])", "json: cannot unmarshal array into value of type Page"},
  };
  for (const auto& c : cases) {
    auto p = json::Unmarshal<Page>(c.in);
    ASSERT_FALSE(p) << c.in;
    EXPECT_EQ(p.error()->text(), c.want);
    EXPECT_NE(errs::As<json::TypeError>(p.error()), nullptr);
  }
}

TEST(Decode, NullLeavesScalarsAndResetsContainers) {
  Item it{7, "keep", 1.5f};
  json::DecodeContext c;
  ASSERT_EQ(it.decode(c, parse(R"({"id":null,"name":null,"score":null})")), nullptr);
  EXPECT_EQ(it.id, 7);
  EXPECT_EQ(it.name, "keep");
  EXPECT_EQ(it.score, std::nullopt);

  std::vector<int> list{1, 2};
  ASSERT_EQ(json::Decode(c, parse("null"), list), nullptr);
  EXPECT_TRUE(list.empty());
  std::int64_t min = 0;
  ASSERT_EQ(json::Decode(c, parse("-9223372036854775808"), min), nullptr);
  EXPECT_EQ(min, std::numeric_limits<std::int64_t>::min());
  double tiny = 1;
  ASSERT_EQ(json::Decode(c, parse("1e-400"), tiny), nullptr);
  EXPECT_EQ(tiny, 0.0);
}

TEST(Decode, FindMatchesCaseInsensitivelyLastWins) {
  Value v = parse(R"({"Hex":1,"hex":2,"HEX":3,"other":4})");
  EXPECT_EQ(json::Find(v, "hex")->asInt64(), 3);
  EXPECT_EQ(json::FindExact(v, "hex")->asInt64(), 2);
  EXPECT_EQ(json::Find(v, "missing"), nullptr);
  EXPECT_EQ(json::Find(parse("[1]"), "a"), nullptr);
  EXPECT_TRUE(json::EqualFold("Content-Type", "content-TYPE"));
  EXPECT_FALSE(json::EqualFold("\xc3\xa9", "\xc3\x89"));  // ASCII only
}

// ---------------------------------------------------------------------------
// Document and View

namespace {

// Everything a reader can ask of a View must match the Value Parse gives.
void expectSameAs(json::View got, const Value& want, const std::string& where) {
  ASSERT_EQ(got.type(), want.type()) << where;
  EXPECT_EQ(got.rawText(), want.rawText()) << where;
  EXPECT_EQ(got.size(), want.size()) << where;
  EXPECT_EQ(got.asBool(), want.asBool()) << where;
  EXPECT_EQ(got.str(), want.str()) << where;
  EXPECT_EQ(got.asInt64(), want.asInt64()) << where;
  EXPECT_EQ(got.asUint64(), want.asUint64()) << where;
  if (want.isArray()) {
    std::size_t i = 0;
    for (json::View item : got.items()) {
      ASSERT_LT(i, want.size()) << where;
      expectSameAs(item, want.items()[i], where + "[" + std::to_string(i) + "]");
      ++i;
    }
    EXPECT_EQ(i, want.size()) << where;
  }
  if (want.isObject()) {
    std::size_t i = 0;
    for (const auto& m : got.members()) {
      ASSERT_LT(i, want.size()) << where;
      EXPECT_EQ(m.key, want.members()[i].key) << where;
      expectSameAs(m.value, want.members()[i].value, where + "." + want.members()[i].key);
      EXPECT_TRUE(got.find(m.key)) << where;
      ++i;
    }
    EXPECT_EQ(i, want.size()) << where;
  }
  EXPECT_EQ(got.toValue(), want) << where;
  EXPECT_EQ(got.toValue().rawText(), want.rawText()) << where;
}

// Texts of every kind of value a Document reads.
const std::vector<std::string>& documentTexts() {
  static const std::vector<std::string> texts = {
      R"( {"x": {"b":1.50, "a":[1, 2, [], {}]} , "s" : "\u00e9\n\ud83d\ude00", "n":null, "t":true, "f":false} )",
      R"([-0, 1e400, 18446744073709551615, -9223372036854775808, 0.1, "", "plain", [[["deep"]]]])",
      // Repeated keys, spelled differently or made equal by U+FFFD.
      R"({"a":1,"b":{"z":1,"z":2},"a":3,"\u0061":4,"c":[{"k":1,"k":2}]})",
      "{\"k\xff\":1,\"k\xfe\":2,\"caf\xc3\xa9\":\"\xe2\x82\"}",
      "\"bad \xc0\xaf and \\ud800 alone\"",
      "  42  ",
      "[]",
      "{}",
      // Empty arrays and objects, with white space inside, beside ones that
      // hold something.
      "[ [ ] , { \n } , {\"a\" : [ ], \"b\":{ }, \"c\":[{ }]} , [[ ]], [1, [ ]] ]",
  };
  return texts;
}

}  // namespace

TEST(Document, ViewsReadWhatParseReads) {
  for (const auto& in : documentTexts()) {
    auto doc = json::Document::Parse(in);
    ASSERT_TRUE(doc) << in;
    expectSameAs(doc->root(), parse(in), in);
  }
  // A large object takes the hashed path when keys repeat.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k5\":\"last\"}";
  expectSameAs(json::Document::Parse(big)->root(), parse(big), "big");
}

TEST(Document, ErrorsAndTrailingDataAsParse) {
  for (std::string in : {"", "{\"a\":1,}", "[1 2]", "\"\\x\"", "{\"a\":1}x", "nul"}) {
    auto doc = json::Document::Parse(in);
    ASSERT_FALSE(doc) << in;
    EXPECT_EQ(doc.error()->text(), parseError(in)) << in;
  }
  // The first value ends where its grammar ends.
  struct Case {
    const char* in;
    const char* want;
  } firsts[] = {{"[1] [2]", "[1]"}, {"123-4", "123"}, {"1.5.3", "1.5"}, {"1e5e", "1e5"}, {"-0x", "-0"}, {"01", "0"}, {"truex", "true"}};
  for (const auto& c : firsts) {
    auto first = json::Document::Parse(c.in, json::ParseOptions{json::Trailing::Ignore});
    ASSERT_TRUE(first) << c.in;
    EXPECT_EQ(first->root().rawText(), c.want) << c.in;
    EXPECT_EQ(first->root().toValue().rawText(), c.want) << c.in;
  }
}

namespace {

// v written back compactly in its own key order: for a compact text
// without repeated keys or escapes, the text itself.
std::string rewrite(json::View v) {
  json::WriterOptions o;
  o.escapeHTML = false;
  o.sortMapKeys = false;
  json::Writer w(o);
  w.view(v);
  EXPECT_EQ(w.error(), nullptr);
  return w.take();
}

// n copies of one, separated by commas.
std::string repeated(std::string_view one, int n) {
  std::string s;
  s.reserve((one.size() + 1) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += one;
  }
  return s;
}

// The one-pass walk of a record's fields finds each member where find()
// does (it steps over values its own way).
void expectFieldsAsFind(json::View obj) {
  if (!obj.isObject()) return;
  json::DecodeContext none;
  json::View absent[1];
  ASSERT_EQ(none.fields(obj, {"absent"}, absent), nullptr);
  EXPECT_FALSE(absent[0]);
  for (const auto& m : obj.members()) {
    json::DecodeContext c;
    json::View found[1];
    ASSERT_EQ(c.fields(obj, {m.key}, found), nullptr);
    EXPECT_TRUE(found[0].same(obj.find(m.key))) << m.key;
  }
}

std::string nested(std::string_view inner, int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace

// Empty arrays and objects take no place in the index, and arrays and
// objects too long or too large for its short form take a wide one: every
// way of reading them still finds each value where the text has it.
TEST(Document, EmptyLongAndLargeContainersReadAsWritten) {
#if defined(__SANITIZE_THREAD__)
  // One thread, and a megabyte string copied at each of 600 levels: nothing
  // for ThreadSanitizer to find, at a hundred times the plain build's time.
  GTEST_SKIP() << "single-threaded, and too slow under ThreadSanitizer";
#endif
  const std::string big(1100000, 'x');  // longer than the short form holds
  std::string manyElements = "[";
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    manyElements += (i ? "," : "") + (i % 3 == 0 ? "[]" : i % 3 == 1 ? "[" + n + "]" : R"({"k":[],"n":)" + n + "}");
  }
  manyElements += "]";
  std::string manyMembers = "{";
  for (int i = 0; i < 1100; ++i) {
    manyMembers += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
  }
  const std::string texts[] = {
      R"([[],{},[[]],[{}],{"a":[],"b":{},"c":[1]},[1,[2,[3]],{}],"x"])",
      // Arrays and objects after values that hold others.
      R"({"a":{"b":[[1],[[2]],{}],"c":{}},"d":[3],"e":{"f":[]},"g":[{"h":[4]}],"i":[[[]]]})",
      manyElements,
      manyMembers + "}",
      "[" + nested("\"" + big + "\"", 600) + ",[1],{\"a\":[2]}]",
      R"({"big":")" + big + R"(","after":{"a":[],"b":[5]},"end":[[]]})",
      "[" + repeated(R"({"s":")" + big.substr(0, 400000) + R"(","v":[1]})", 4) + "]",
  };
  for (const auto& in : texts) {
    SCOPED_TRACE(in.substr(0, 60));
    auto doc = json::Document::Parse(in);
    ASSERT_TRUE(doc);
    EXPECT_EQ(rewrite(doc->root()), in);
    EXPECT_EQ(doc->root().rawText(), in);
    expectFieldsAsFind(doc->root());
    for (json::View item : doc->root().items()) expectFieldsAsFind(item);
    expectSameAs(doc->root(), parse(in), "");
  }

  auto doc = json::Document::Parse(manyElements);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().size(), 1500u);
  auto last = *std::next(doc->root().items().begin(), 1499);
  EXPECT_EQ(last.rawText(), R"({"k":[],"n":1499})");
  EXPECT_TRUE(last.find("k").isArray());
  EXPECT_EQ(last.find("k").size(), 0u);

  // A repeated key in a large object: the last copy, at its place.
  const std::string repeats = manyMembers + ",\"k5\":{ }}";
  doc = json::Document::Parse(repeats);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().size(), 1100u);
  EXPECT_EQ(doc->root().find("k5").rawText(), "{ }");
  EXPECT_EQ(doc->root().members().begin()->key, "k0");
  std::string lastKey;
  for (const auto& m : doc->root().members()) lastKey = m.key;
  EXPECT_EQ(lastKey, "k5");
  expectSameAs(doc->root(), parse(repeats), "repeats");

  // White space inside empty ones is part of their text.
  doc = json::Document::Parse(" [ [ ] , { \n } , {\"a\" : [ ]} ] ");
  ASSERT_TRUE(doc);
  std::vector<std::string_view> raw;
  for (json::View item : doc->root().items()) raw.push_back(item.rawText());
  EXPECT_EQ(raw, (std::vector<std::string_view>{"[ ]", "{ \n }", "{\"a\" : [ ]}"}));
  json::View a = std::next(doc->root().items().begin(), 2)->find("a");
  EXPECT_TRUE(a.isArray() && a.empty() && a.items().begin() == a.items().end());
  EXPECT_EQ(a.toValue().rawText(), "[ ]");
  EXPECT_EQ(doc->root().items().begin()->toValue(), Value::array());
}

// A reply of nothing but empty arrays and objects costs the index next to
// nothing, and one of the smallest arrays that hold something (two bytes of
// text each, nested) at most eight bytes for each.
TEST(Document, IndexTakesLittleBesideTheText) {
  const std::string deep = nested("0", 500);
  struct Case {
    const char* name;
    std::string text;
    std::size_t holding;  // arrays and objects that hold something
  } cases[] = {
      {"a million []", R"({"items":[{}],"pad":[)" + repeated("[]", 1000000) + "]}", 3},
      {"a million {}", R"({"items":[)" + repeated("{}", 1000000) + "]}", 2},
      {"a million [0]", "[" + repeated("[0]", 1000000) + "]", 1000001},
      {"a million nested", "[" + repeated(deep, 2000) + "]", 1000001},
  };
  for (const auto& c : cases) {
    auto doc = json::Document::Parse(c.text);
    ASSERT_TRUE(doc) << c.name;
    // Beside what it holds, at most one chunk of the index (1 MiB) not
    // filled yet.
    EXPECT_LE(doc->indexBytes(), c.holding * 8 + (std::size_t{1} << 20) + 4096) << c.name;
  }
}

// Offsets past 4 GiB are kept in 32 bits and a note of where they start:
// a text of that size (a long string, its pages mapped from one small piece
// of memory again and again) reads as a short one. The string is read once,
// by the reader: the array around it is stepped over by its length.
TEST(Document, OffsetsPastFourGiB) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "gigabytes of text are too slow to read under a sanitizer";
#else
  const std::string head = R"([[1,{"a":[2]}],[")";
  const std::string tail = R"("],[3,{"b":[4,[]]}],{"c":[5]}])";
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Small enough to stay in the processor's cache while it is read over.
  const std::size_t piece = std::size_t{1} << 20;
  const std::size_t pieces = (std::size_t{1} << 32) / piece + 1;
  const std::size_t size = 2 * page + pieces * piece;
  void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "no room for 4 GiB of address space";
  char* base = static_cast<char*>(region);
  struct Unmap {
    void* p;
    std::size_t n;
    ~Unmap() { munmap(p, n); }
  } unmap{region, size};
  int fd = memfd_create("json-test", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(piece)), 0);
  {
    void* p = mmap(nullptr, piece, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    std::memset(p, 'x', piece);
    munmap(p, piece);
  }
  for (std::size_t i = 0; i < pieces; ++i) {
    void* at = base + page + i * piece;
    ASSERT_EQ(mmap(at, piece, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0), at);
  }
  close(fd);
  char* first = base;
  char* last = base + page + pieces * piece;
  ASSERT_EQ(mmap(first, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), first);
  ASSERT_EQ(mmap(last, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), last);
  std::memset(first, 'x', page);
  std::memcpy(first, head.data(), head.size());
  std::memset(last, ' ', page);
  std::memcpy(last, tail.data(), tail.size());

  const std::string_view text(base, size);
  auto doc = json::Document::Parse(text);
  ASSERT_TRUE(doc) << doc.error()->text();
  json::View root = doc->root();
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root.rawText().size(), size - page + tail.size());
  std::vector<json::View> items;
  for (json::View item : root.items()) items.push_back(item);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(rewrite(items[0]), R"([1,{"a":[2]}])");
  EXPECT_EQ(items[1].size(), 1u);
  EXPECT_EQ(items[1].rawText().size(), size - page + 2 - (head.size() - 2));
  EXPECT_EQ(items[2].rawText(), R"([3,{"b":[4,[]]}])");
  EXPECT_EQ(static_cast<std::size_t>(items[2].rawText().data() - base), size - page + 3);
  EXPECT_EQ(rewrite(items[2]), R"([3,{"b":[4,[]]}])");
  EXPECT_EQ(items[2].toValue(), parse(R"([3,{"b":[4,[]]}])"));
  EXPECT_EQ(items[3].find("c").rawText(), "[5]");
  EXPECT_EQ(static_cast<std::size_t>(items[3].rawText().data() - base), size - page + tail.size() - 10);
#endif
}

// The index grows in chunks that never move, past a first one made for a
// short text should that be outgrown, and keeps whatever it was told.
TEST(Document, IndexKeepsEveryBoxAcrossItsChunks) {
  json::detail::Boxes boxes;
  boxes.reserve(4);  // room for three
  const std::uint64_t n = 300000;  // past a chunk or two
  for (std::uint64_t k = 0; k < n; ++k) ASSERT_EQ(boxes.open(10 * k), k);
  for (std::uint64_t k = 0; k < n; ++k) {
    // Some too long or too large for the short form.
    const std::uint64_t length = k % 7 == 0 ? (std::uint64_t{1} << 20) + k : 2 + k % 5;
    ASSERT_TRUE(boxes.close(k, 10 * k + length, static_cast<std::uint32_t>(k % 3 == 0 ? 1024 + k : k % 9), k % 4 == 0));
  }
  ASSERT_EQ(boxes.size(), n);
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t length = k % 7 == 0 ? (std::uint64_t{1} << 20) + k : 2 + k % 5;
    ASSERT_EQ(boxes.start(k), 10 * k);
    ASSERT_EQ(boxes.stop(k), 10 * k + length);
    ASSERT_EQ(boxes.count(k), k % 3 == 0 ? 1024 + k : k % 9);
    ASSERT_EQ(boxes.repeats(k), k % 4 == 0);
    ASSERT_EQ(boxes.of(10 * k, k / 2), k);
    ASSERT_EQ(boxes.of(10 * k + 1, k / 2), json::detail::Boxes::kNone);
  }
}

// A text longer than the index can hold is refused before any of it is read.
TEST(Document, TextsTooLongToIndexAreRefused) {
  const char byte = '[';
  auto doc = json::Document::Parse(std::string_view(&byte, std::size_t{1} << 33));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error()->text(), "JSON text too long to read");
}

TEST(Document, DecodedTextsStayPutWhileTheDocumentLives) {
  const std::string in = R"({"plain":"abc","esc":"a\tb","list":["x\"y"]})";
  auto doc = json::Document::Parse(in);
  ASSERT_TRUE(doc);
  json::View root = doc->root();
  // A plain string is the input text itself; one with escapes is decoded
  // once and kept.
  EXPECT_EQ(root.find("plain").str().data(), in.data() + in.find("abc"));
  std::string_view esc = root.find("esc").str();
  EXPECT_EQ(esc, "a\tb");
  EXPECT_EQ(root.find("esc").str().data(), esc.data());
  json::Document moved = std::move(*doc);
  EXPECT_EQ(root.find("list").items().begin()->str(), "x\"y");
  EXPECT_EQ(moved.root().find("esc").str().data(), esc.data());
}

TEST(Decode, FieldsInOnePassMatchFind) {
  const std::string in = R"({"Hex":1,"other":4,"hex":2,"ID":"x","HEX":3})";
  Value tree = parse(in);
  auto doc = json::Document::Parse(in);
  ASSERT_TRUE(doc);
  for (json::View obj : {json::View(tree), doc->root()}) {
    json::DecodeContext lenient;
    json::View f[3];
    ASSERT_EQ(lenient.fields(obj, {"hex", "id", "missing"}, f), nullptr);
    EXPECT_EQ(f[0].asInt64(), 3);
    EXPECT_EQ(f[1].str(), "x");
    EXPECT_FALSE(f[2]);
    EXPECT_EQ(json::Find(obj, "hex").asInt64(), 3);
    EXPECT_EQ(json::FindExact(obj, "hex").asInt64(), 2);

    json::DecodeContext strict(json::Mode::Strict);
    auto e = strict.fields(obj, {"hex", "id"}, f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), R"(json: unknown field "other")");
  }
  // The unknown key reported first is the first one left after repeats
  // are dropped, as checkKnown over a parsed Value reports it.
  auto repeats = json::Document::Parse(R"({"x":1,"y":2,"x":3})");
  json::DecodeContext strict(json::Mode::Strict);
  json::View f[1];
  EXPECT_EQ(strict.fields(repeats->root(), {"z"}, f)->text(), R"(json: unknown field "y")");
  EXPECT_EQ(strict.checkKnown(parse(R"({"x":1,"y":2,"x":3})"), {"z"})->text(), R"(json: unknown field "y")");
}

// Each declared key gets what Find gives it, whatever the order, letter case
// and repeats of the input's keys.
TEST(Decode, FieldsMatchFindInAnyKeyOrder) {
  const std::initializer_list<std::string_view> keys = {"credits", "id", "name", "plan_type", "type"};
  const char* cases[] = {
      R"({"credits":1,"id":2,"name":3,"plan_type":4,"type":5})",
      R"({"type":5,"plan_type":4,"name":3,"id":2,"credits":1})",
      R"({"id":2,"name":3,"x":0,"plan_type":4,"credits":1,"type":5})",
      R"({"ID":1,"id":2})",
      R"({"id":2,"ID":1})",
      R"({"Name":1,"name":2,"NAME":3,"Type":4})",
      R"({"name":1,"id":2,"name":3,"Id":4})",
      R"({"TYPE":1,"type":2,"typ":3,"types":4,"plan_typ":5,"PLAN_TYPE":6})",
      R"({"n\u0061me":1,"\u0049D":2,"credits":{"a":[1,2]},"type":"t"})",
      R"({"id":1,"id":2,"id":3})",
      // Values of every kind, white space everywhere, brackets and quotes
      // inside strings: each value must be stepped over exactly.
      R"( { "id" : "a\"b}" , "name" : [ {"x":"}]"}, [] ] , "type" : -1.5e+3 , "credits" : true , "plan_type" : null } )",
      R"({"credits":false,"id":{"id":1,"name":{}},"name":"\\","x":0,"type":[[1],{"y":[]}],"plan_type":"\u0041"})",
      R"({"credits":12,"id":"café","n\u0061me":"k","type":1e5,"plan_type":{"type":2}})",
      R"({"":1,"x":2})",
      R"({})",
  };
  for (const char* in : cases) {
    Value tree = parse(in);
    auto doc = json::Document::Parse(in);
    ASSERT_TRUE(doc) << in;
    for (json::View obj : {json::View(tree), doc->root()}) {
      json::DecodeContext c;
      json::View f[5];
      ASSERT_EQ(c.fields(obj, keys, f), nullptr) << in;
      std::size_t i = 0;
      for (auto k : keys) {
        json::View want = json::Find(obj, k);
        EXPECT_TRUE(f[i].same(want)) << in << " " << k << ": " << f[i].rawText() << " vs " << want.rawText();
        ++i;
      }
    }
  }
}

TEST(Decode, RecordsReadTheSameFromValuesAndDocuments) {
  const char* in =
      R"({"items":[{"id":1,"name":"a\u00e9","score":1.5},{"ID":2}],"flags":{"b":true,"b":false},)"
      R"("params":{"n":1.50,"m":[1,{"k":null}]},"action":[1, 2.0]})";
  auto fromDocument = json::Unmarshal<Page>(in);
  ASSERT_TRUE(fromDocument) << fromDocument.error()->text();
  Page fromTree;
  json::DecodeContext c;
  ASSERT_EQ(json::Decode(c, parse(in), fromTree), nullptr);
  EXPECT_EQ(*json::Marshal(*fromDocument), *json::Marshal(fromTree));
  EXPECT_EQ(fromDocument->action.text, "[1, 2.0]");
  EXPECT_EQ(fromDocument->params.find("n")->rawText(), "1.50");
  EXPECT_EQ(fromDocument->flags.at("b"), false);
}

// A value written from its text in place is the value written as a Value,
// in every mode.
TEST(Writer, ViewsWriteAsTheirValues) {
  const char* texts[] = {
      R"({"b":1,"a":[true,false,null],"c":{"z":"x","y":{}}})",
      R"({"k":1,"K":2,"k":3,"\u006b":4})",
      R"(["a\u0000b","\ud83d\ude00","\ud800","<&>","\u2028",")"
      "\xff"
      R"(",""])",
      R"([1.50,-0,0.0,1e400,12345678901234567890,-1e-400,1E+2,0.1])",
      R"({"":{"":[[],{}]},"\u00e9":"é","é":2})",
      "\"top\"",
      "17",
      "null",
  };
  for (const char* text : texts) {
    auto doc = json::Document::Parse(text);
    ASSERT_TRUE(doc) << text;
    auto value = json::Parse(text);
    ASSERT_TRUE(value) << text;
    for (const auto& opts : {json::Terminal(), json::Body(), json::File()}) {
      json::Writer fromView(opts), fromValue(opts);
      fromView.view(doc->root());
      fromValue.value(*value);
      EXPECT_EQ(fromView.error(), nullptr) << text;
      EXPECT_EQ(fromView.str(), fromValue.str()) << text;
      json::Writer ofValue(opts);
      ofValue.view(*value);  // a View of a Value
      EXPECT_EQ(ofValue.str(), fromValue.str()) << text;
    }
  }
  json::Writer nothing(json::Body());
  nothing.view(json::View());
  EXPECT_EQ(nothing.str(), "null");
}

TEST(Writer, LargeOutputInPiecesJoinsToTheSameText) {
  Value list = Value::array();
  for (int i = 0; i < 40000; ++i) list.push_back(std::string(40, static_cast<char>('a' + i % 26)));
  json::Writer w(json::Terminal());
  w.value(list);
  auto pieces = w.pieces();
  EXPECT_GT(pieces.size(), 1u);
  std::string joined;
  for (auto p : pieces) joined += p;
  EXPECT_EQ(joined, w.str());
  EXPECT_EQ(parse(w.take()), list);
}

// Output handed to a sink is the text a writer keeps, also for texts
// longer than a piece, which go out in parts cut wherever a rune, an
// invalid byte or something escaped falls.
TEST(Writer, OutputToASinkIsTheKeptText) {
  const std::string units[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8", "\xc2\x85",
                               "\xff", "\x80\x80", "\xe2\x82", "\"", "\\", "\n", "\x1b", "<&>"};
  std::vector<std::string> texts;
  // Each unit just before, on and just after the first cut (a piece, 64
  // KiB, into the text), and among plain bytes all along.
  for (const auto& u : units) {
    for (std::size_t k = 0; k <= 5; ++k) texts.push_back(std::string((1 << 16) - k, 'x') + u + u + "x");
    std::string t;
    for (std::size_t i = 0; t.size() < 140000; ++i) t += i % 7 == 0 ? u : std::string(1 + i % 5, 'x');
    texts.push_back(t);
  }
  // A run of bytes that start no rune, across a cut.
  texts.push_back(std::string(60000, 'y') + std::string(70000, '\x80') + "z");
  for (auto opts : {json::Terminal(), json::File(), json::Body()}) {
    json::Writer kept(opts), sunk(opts);
    std::string out;
    sunk.passPiecesTo([&](std::string_view piece) { out += piece; });
    for (auto* w : {&kept, &sunk}) {
      w->beginArray();
      for (const auto& t : texts) w->string(t);
      w->endArray();
    }
    out += sunk.str();
    const std::string& want = kept.str();
    // Where they part, rather than megabytes of both.
    const auto at = std::mismatch(out.begin(), out.end(), want.begin(), want.end());
    EXPECT_TRUE(out == want) << "differs at " << (at.first - out.begin()) << " of " << out.size() << "/" << want.size();
  }
}

}  // namespace velmora
