/*
 * Pins down the number and text rules of gotext with fixed inputs and expected results. The tests
 * share no state and can run in any order. Several cases sit right on a limit, such as the
 * exponents where FormatFloat changes style and the ends of the 64-bit ranges, so a bound moved by
 * one shows up here.
 */
#include "internal/gotext/gotext.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::gotext {
namespace {

// Both edges are covered: 0.0001 and 123456 (exponents -4 and 5) stay plain, while 0.00001 and
// 1000000 switch to exponent form.
TEST(FormatFloat, ShortestWithExponentOutsideMinus4To5) {
  const struct {
    double in;
    const char* want;
  } cases[] = {
      {7.5, "7.5"},         {5.0, "5"},           {1000000.0, "1e+06"}, {0.00001, "1e-05"},
      {0.0001, "0.0001"},   {123456.0, "123456"}, {1234567.0, "1.234567e+06"},
      {-0.0, "-0"},         {1e100, "1e+100"},    {0.1, "0.1"},         {-2.5e-7, "-2.5e-07"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.in), c.want) << c.want;
}

TEST(ValueText, ScalarsListsAndSortedMaps) {
  auto obj = json::Parse(R"({"b":[1,"x",null],"a":true})");
  ASSERT_TRUE(obj.has_value());
  // The input has "b" before "a", so this order can only come from sorting. The list keeps its own
  // order.
  EXPECT_EQ(ValueText(*obj), "map[a:true b:[1 x <nil>]]");
  EXPECT_EQ(ValueText(json::Value()), "<nil>");
  EXPECT_EQ(ValueText(json::Value("a b")), "a b");
  EXPECT_EQ(ValueText(json::Value(int64_t{-42})), "-42");
  // The integer 1000000 and the float 1000000.0 have different texts.
  EXPECT_EQ(ValueText(json::Value(int64_t{1000000})), "1000000");
  EXPECT_EQ(ValueText(Float(1000000.0)), "1e+06");
  EXPECT_EQ(ValueText(Float(5.0)), "5");
  // An integer text beyond int64 is a float.
  auto big = json::Value::numberText("99999999999999999999");
  ASSERT_TRUE(big.has_value());
  // Twenty digits exceed int64, so AsInt gives nothing and the text comes from FormatFloat.
  EXPECT_EQ(ValueText(*big), "1e+20");
}

TEST(Numbers, IntegerAndFloatKinds) {
  EXPECT_TRUE(IsInt(json::Value(int64_t{7})));
  // Holds only because Float stores "7.0"; with the text "7" the value would count as an integer.
  EXPECT_FALSE(IsInt(Float(7.0)));
  EXPECT_EQ(*AsFloat(Float(7.0)), 7.0);
  EXPECT_TRUE(std::isnan(*AsFloat(Float(std::nan("")))));
  EXPECT_FALSE(AsFloat(json::Value("7")).has_value());
  EXPECT_TRUE(IsWholeInt64(-9223372036854775808.0));
  // 2^63 is one more than the largest int64, while -2^63 above is exactly the smallest.
  EXPECT_FALSE(IsWholeInt64(9223372036854775808.0));
  EXPECT_FALSE(IsWholeInt64(2.5));
  EXPECT_FALSE(IsWholeInt64(std::nan("")));
  // The writer shows a float-marked whole number as the usual decoder would.
  auto text = json::Marshal(Float(7.0));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "7");
}

TEST(DecodeAny, EveryNumberIsFloatingPoint) {
  auto v = DecodeAny(R"({"n":[3, 2.5, -0], "s":"x"})");
  ASSERT_TRUE(v.has_value());
  const auto& n = v->find("n")->items();
  EXPECT_FALSE(IsInt(n[0]));
  EXPECT_EQ(*AsFloat(n[0]), 3.0);
  EXPECT_EQ(*AsFloat(n[1]), 2.5);
  // An equality check would not do, since -0.0 == 0.0; the sign bit shows that the minus survived
  // decoding.
  EXPECT_TRUE(std::signbit(*AsFloat(n[2])));
  EXPECT_EQ(v->find("s")->str(), "x");
  // Well-formed JSON that parses but fails in the float conversion, unlike the unclosed object
  // below.
  EXPECT_FALSE(DecodeAny("[1e400]").has_value());
  EXPECT_FALSE(DecodeAny("{").has_value());
}

TEST(ParseFloat, GoSyntax) {
  const struct {
    const char* in;
    double want;
    NumError err;
  } cases[] = {
      {"1.5", 1.5, NumError::None},
      {"+.5e1", 5, NumError::None},
      {"5.", 5, NumError::None},
      {"1_000.5", 1000.5, NumError::None},
      {"0x1p-2", 0.25, NumError::None},
      {"0x1.8P1", 3, NumError::None},
      {"-Inf", -std::numeric_limits<double>::infinity(), NumError::None},
      {"infinity", std::numeric_limits<double>::infinity(), NumError::None},
      {"1e-400", 0, NumError::None},
      {"1e400", std::numeric_limits<double>::infinity(), NumError::Range},
      {"0x10", 0, NumError::Syntax},
      {"+nan", 0, NumError::Syntax},
      {"1__0", 0, NumError::Syntax},
      {"_1", 0, NumError::Syntax},
      {"1_", 0, NumError::Syntax},
      {"1e", 0, NumError::Syntax},
      {"", 0, NumError::Syntax},
      {".", 0, NumError::Syntax},
      {"1.2.3", 0, NumError::Syntax},
      {"infi", 0, NumError::Syntax},
      {" 1", 0, NumError::Syntax},
  };
  for (const auto& c : cases) {
    ParsedFloat f = ParseFloat(c.in);
    EXPECT_EQ(f.err, c.err) << c.in;
    // For syntax errors only the error code is compared, so the zeros in those rows are fillers.
    // Range rows do check the value: "1e400" must give infinity.
    if (c.err != NumError::Syntax) {
      EXPECT_EQ(f.value, c.want) << c.in;
    }
  }
  EXPECT_TRUE(std::isnan(ParseFloat("NaN").value));
  // 3e-324 is below the smallest denormal, about 4.94e-324, but above half of it, so correct
  // rounding goes up to it and not down to zero.
  EXPECT_EQ(ParseFloat("3e-324").value, std::numeric_limits<double>::denorm_min());
}

TEST(ParseInt, Base10WithSignAndRange) {
  EXPECT_EQ(ParseInt("007").value, 7);
  EXPECT_EQ(ParseInt("+5").value, 5);
  // The magnitude 2^63 is accepted only with the minus sign; the next line has the same digits
  // without it.
  EXPECT_EQ(ParseInt("-9223372036854775808").value, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ParseInt("9223372036854775808").err, NumError::Range);
  // ParseFloat allows underscores between digits, but the integer parsers take digits alone after
  // the optional sign.
  EXPECT_EQ(ParseInt("1_000").err, NumError::Syntax);
  EXPECT_EQ(ParseInt("0x10").err, NumError::Syntax);
  EXPECT_EQ(ParseInt("").err, NumError::Syntax);
  EXPECT_EQ(ParseUint("18446744073709551615").value, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseUint("18446744073709551616").err, NumError::Range);
  // ParseUint refuses even a plus sign; ParseInt strips the sign before calling it.
  EXPECT_EQ(ParseUint("+1").err, NumError::Syntax);
  EXPECT_EQ(ParseUint("-1").err, NumError::Syntax);
}

}  // namespace
}  // namespace velmora::gotext
