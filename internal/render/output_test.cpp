#include "internal/render/output.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <random>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <streambuf>

using namespace velmora;
using render::Column;
using render::Row;

namespace {

std::string table(const std::vector<Column>& cols, const std::vector<Row>& rows) {
  std::ostringstream out;
  EXPECT_EQ(render::TableTo(out, cols, rows), nullptr);
  return out.str();
}

// Accepts `room` bytes, then fails every write.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(std::size_t room) : room_(room) {}
  std::string data;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (data.size() >= room_) return traits_type::eof();
    data += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize i = 0;
    for (; i < n && data.size() < room_; ++i) data += s[i];
    return i;
  }

 private:
  std::size_t room_;
};

}  // namespace

TEST(Table, AlignsColumnsAndLeavesTheLastUnpadded) {
  EXPECT_EQ(table({{"Name"}, {"Plan"}}, {{"a", "x"}, {"longer name", "y"}}),
            "NAME         PLAN\n"
            "a            x\n"
            "longer name  y\n");
  // An empty last cell still leaves the separator after the padded cell.
  EXPECT_EQ(table({{"id"}, {"note"}}, {{"1", ""}, {"22", "n"}}),
            "ID  NOTE\n"
            "1   \n"
            "22  n\n");
}

TEST(Table, EdgeShapes) {
  EXPECT_EQ(table({}, {{"ignored"}}), "");
  EXPECT_EQ(table({{"Plan"}, {"Credits"}}, {}), "PLAN  CREDITS\n");
  // Short rows are filled with empty cells; extra cells are dropped and do
  // not widen anything.
  EXPECT_EQ(table({{"a"}, {"b"}}, {{"1"}, {"2", "3", "a very long extra cell"}}),
            "A  B\n"
            "1  \n"
            "2  3\n");
}

// A header padded to a column wider than the blocks lines go out in leaves
// before the first row, which still follows it whole.
TEST(Table, AColumnWiderThanABlock) {
  const std::string wide(100000, 'w');
  EXPECT_EQ(table({{"name"}, {"n"}}, {{wide, "1"}, {"b", "2"}}),
            "NAME" + std::string(wide.size() - 4, ' ') + "  N\n" + wide + "  1\n" + "b" +
                std::string(wide.size() - 1, ' ') + "  2\n");
}

TEST(Table, CellsAreTerminalSafeAndCountedInCodePoints) {
  EXPECT_EQ(table({{"c"}, {"d"}}, {{"a\nb", "x"}, {"\xc3\xa9", "y"}}),
            "C     D\n"
            "a\\nb  x\n"
            "\xc3\xa9     y\n");
  EXPECT_EQ(table({{"c"}, {"d"}}, {{"\xe2\x80\xae", "x"}, {"a\xff", "y"}}),
            "C       D\n"
            "\\u202e  x\n"
            "a\xef\xbf\xbd      y\n");
  // Headers are upper-cased letter by letter, then escaped.
  EXPECT_EQ(table({{"a\tb"}}, {}), "A\\tB\n");
  EXPECT_EQ(table({{"\xc3\xa9t\xc3\xa9"}, {"x"}}, {{"1", "2"}}),
            "\xc3\x89T\xc3\x89  X\n"
            "1    2\n");
}

TEST(Table, StopsAtTheFirstWriteError) {
  LimitedBuf buf(8);
  std::ostream out(&buf);
  auto err = render::TableTo(out, {{"name"}}, {{"first"}, {"second"}});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(buf.data, "NAME\nfir");
}

// Two passes over rows that are never held: the cells of each call are
// overwritten before the next, and the table is still the one TableTo makes.
TEST(Table, TwoPassesOverTransientCells) {
  const std::vector<Column> cols{{"id"}, {"name"}, {"n"}};
  const std::vector<Row> rows{{"1", "\xc3\xa9t\xc3\xa9\x1b", "7"}, {"22", "a", "12345"}, {"333"}, {}};
  render::Table t(cols);
  std::string scratch[3];
  auto pass = [&](auto&& use) {
    for (const auto& row : rows) {
      std::string_view cells[3];
      for (std::size_t i = 0; i < row.size(); ++i) cells[i] = scratch[i] = row[i];
      use(cells, row.size());
      for (auto& s : scratch) s.assign(s.size(), '#');  // what the cells looked at is gone
    }
  };
  pass([&](const std::string_view* c, std::size_t n) { t.measure(c, n); });
  std::ostringstream out;
  pass([&](const std::string_view* c, std::size_t n) { t.write(out, c, n); });
  ASSERT_EQ(t.finish(out), nullptr);
  EXPECT_EQ(out.str(), table(cols, rows));
  EXPECT_EQ(out.str(),
            "ID   NAME     N\n"
            "1    \xc3\xa9t\xc3\xa9\\x1b  7\n"
            "22   a        12345\n"
            "333           \n"
            "              \n");

  // No rows: the header alone; a failing stream: its error, once.
  render::Table empty(cols);
  std::ostringstream head;
  ASSERT_EQ(empty.finish(head), nullptr);
  EXPECT_EQ(head.str(), "ID  NAME  N\n");
  LimitedBuf buf(6);
  std::ostream small(&buf);
  render::Table failing({{"name"}});
  std::string big(100000, 'x');
  for (int i = 0; i < 3; ++i) failing.measure({big});
  for (int i = 0; i < 3; ++i) failing.write(small, {big});
  EXPECT_NE(failing.error(), nullptr);
  EXPECT_NE(failing.finish(small), nullptr);
  EXPECT_EQ(buf.data, "NAME\nx");
}

TEST(Table, PadRightCountsCodePoints) {
  EXPECT_EQ(render::padRight("ab", 4), "ab  ");
  EXPECT_EQ(render::padRight("\xc3\xa9", 2), "\xc3\xa9 ");
  EXPECT_EQ(render::padRight("abcdef", 3), "abcdef");
}

namespace {

struct Rec {
  std::string name;
  double credits = 0;
  void encode(json::Writer& w) const {
    w.beginObject().key("name").string(name).key("credits").float64(credits).endObject();
  }
};

}  // namespace

TEST(JSONOutput, IndentedUnescapedWithOneNewline) {
  json::Value v = json::Value::object();
  v.set("text", "a<b>&c");
  v.set("n", 12.0);
  std::ostringstream out;
  ASSERT_EQ(render::JSONTo(out, v), nullptr);
  EXPECT_EQ(out.str(), "{\n  \"n\": 12,\n  \"text\": \"a<b>&c\"\n}\n");

  // Records keep their field order; maps are sorted; lists of records.
  std::ostringstream recs;
  std::map<std::string, std::vector<Rec>> m{{"z", {{"x", 1.5}}}, {"a", {}}};
  ASSERT_EQ(render::JSONTo(recs, m), nullptr);
  EXPECT_EQ(recs.str(),
            "{\n"
            "  \"a\": [],\n"
            "  \"z\": [\n"
            "    {\n"
            "      \"name\": \"x\",\n"
            "      \"credits\": 1.5\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(JSONOutput, EncodingAndWriteErrors) {
  std::ostringstream out;
  auto err = render::JSONTo(out, std::vector<Rec>{{"a", 1}, {"b", std::nan("")}});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "json: unsupported value: NaN");
  EXPECT_EQ(out.str(), "");  // nothing half-written

  // Also when the output is far past one piece before the bad value.
  std::vector<Rec> many(100000, Rec{"a name of some length", 1});
  std::string whole;
  ASSERT_EQ(render::JSONTo(out, many), nullptr);
  whole = out.str();
  EXPECT_GT(whole.size(), std::size_t{4} << 20);
  json::Writer w(json::Terminal());
  json::Encode(w, many);
  EXPECT_EQ(whole, w.str() + "\n");  // the same bytes as the output held whole
  many.push_back({"b", std::nan("")});
  std::ostringstream none;
  EXPECT_NE(render::JSONTo(none, many), nullptr);
  EXPECT_EQ(none.str(), "");

  LimitedBuf buf(3);
  std::ostream small(&buf);
  EXPECT_NE(render::JSONTo(small, json::Value("text")), nullptr);
}

// Streamed JSON is the bytes JSONTo writes, handed out before the end; a
// failing stream stops it.
TEST(JSONOutput, StreamWritesAsItGoes) {
  std::vector<Rec> many(60000, Rec{"a name of some length", 2.5});
  std::ostringstream whole;
  ASSERT_EQ(render::JSONTo(whole, many), nullptr);

  std::ostringstream out;
  render::JSONStream js(out);
  js.writer().beginArray();
  for (const auto& r : many) r.encode(js.writer());
  EXPECT_GT(out.str().size(), std::size_t{1} << 20);  // pieces left before the end
  js.writer().endArray();
  ASSERT_EQ(js.finish(), nullptr);
  EXPECT_EQ(out.str(), whole.str());

  LimitedBuf buf(10);
  std::ostream small(&buf);
  render::JSONStream failing(small);
  failing.writer().beginArray();
  for (const auto& r : many) r.encode(failing.writer());
  EXPECT_NE(failing.error(), nullptr);
  EXPECT_NE(failing.finish(), nullptr);
  EXPECT_EQ(buf.data, "[\n  {\n    ");
}

TEST(Formatters, Credits) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {12, "12"},
      {12.5, "12.5"},
      {3.14159, "3.14"},
      {0.999, "1"},
      {100.001, "100"},
      {-0.5, "-0.5"},
      {-0.001, "-0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      // Two decimals rounded from the exact binary value, ties to even.
      {0.125, "0.12"},
      {-0.125, "-0.12"},
      {0.375, "0.38"},
      {2.675, "2.67"},
      {1.005, "1"},
      {1234.565, "1234.57"},
      {99.995, "100"},
      {4012.85, "4012.85"},
      {5e-324, "0"},
      {1e20, "100000000000000000000"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9223372036854775808"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(render::formatCredits(c.in), c.want) << c.in;
  EXPECT_EQ(render::formatCredits(-std::numeric_limits<double>::max()).size(), 310u);
  // Binary fractions of every size, the values of floats among them, as
  // printf rounds them to two places (its trailing zeros dropped).
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    double d = std::ldexp(static_cast<double>(rng() % (std::uint64_t{1} << 44)), -static_cast<int>(rng() % 26));
    if (i % 2) d = static_cast<float>(d);
    if (rng() % 2) d = -d;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.2f", d);
    std::string want = buf;
    if (d == std::trunc(d)) want = std::to_string(static_cast<long long>(d));
    while (want.find('.') != std::string::npos && (want.back() == '0' || want.back() == '.')) want.pop_back();
    ASSERT_EQ(render::formatCredits(d), want) << d;
  }
}

TEST(Formatters, Date) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"2025-03-04T09:05:59Z", "2025-03-04 09:05"},
      {"2025-03-04T09:05:59+02:00", "2025-03-04 09:05"},
      {"2025-03-04T23:59:59.123456789-07:30", "2025-03-04 23:59"},
      {"2024-02-29T00:00:00Z", "2024-02-29 00:00"},
      {"2025-03-04", "2025-03-04"},
      {"2025-02-29T00:00:00Z", "2025-02-29T00:00:00Z"},
      {"2025-13-01T00:00:00Z", "2025-13-01T00:00:00Z"},
      {"2025-03-04T24:00:00Z", "2025-03-04T24:00:00Z"},
      {"2025-03-04T09:05:60Z", "2025-03-04T09:05:60Z"},
      {"2025-03-04t09:05:59z", "2025-03-04t09:05:59z"},
      {"2025-03-04T09:05:59", "2025-03-04T09:05:59"},
      {"2025-03-04T09:05:59+0200", "2025-03-04T09:05:59+0200"},
      {"2025-03-04 09:05:59Z", "2025-03-04 09:05:59Z"},
      {"not a date", "not a date"},
      {"", "\xe2\x80\x94"},
  };
  for (const auto& c : cases) EXPECT_EQ(render::Date(c.in), c.want) << c.in;
}

TEST(Formatters, BoolAndDash) {
  EXPECT_EQ(render::Bool(true), "\xe2\x9c\x93");
  EXPECT_EQ(render::Bool(false), "");
  EXPECT_EQ(render::StringOrDash(""), "\xe2\x80\x94");
  EXPECT_EQ(render::StringOrDash("x"), "x");
}
