/*
 * Exercises the expression engine from source text to result: which texts parse, which names and
 * calls the check refuses, what evaluation yields and what it costs. Most value checks go through
 * runTable, which gives each row to run; run compiles the text in a new environment that declares
 * one variable, x, and evaluates the program with the bindings it was given. Tests of limits, cost
 * or interruption call compile or run directly with their own options. Environments are built anew
 * for each compile, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "internal/cel/cel.hpp"
#include "internal/cel/testutil.hpp"

namespace velmora::cel {
namespace {

// Uses EXPECT_TRUE because gtest's ASSERT_ macros return without a value and so do not compile in
// a function that returns one.
std::shared_ptr<const Env> makeEnv(std::vector<std::string> vars = {"x"}) {
  EnvOptions opts;
  opts.variables = std::move(vars);
  auto env = Env::New(opts);
  EXPECT_TRUE(env.has_value());
  return *env;
}

// The environment is a temporary that dies when this statement ends. That works because Compile
// copies the variable names into the program, which then needs nothing from the environment.
errs::Result<std::shared_ptr<const Program>> compile(std::string_view text, CompileOptions opts = {}) {
  return makeEnv()->Compile(text, opts);
}

// Passes a compile error on as its own failure, so a caller sees one result for both stages. With
// the default empty activation x is declared but has no value, and reading it fails.
errs::Result<EvalResult> run(std::string_view text, Activation act = {}, CompileOptions opts = {}) {
  auto prog = compile(text, opts);
  if (!prog) return errs::Fail(prog.error());
  return (*prog)->Eval(act);
}

// One table row. The kind of the wanted value selects the check: an Error value asks for a
// failure, and anything else is compared with Same.
struct Case {
  const char* expr;
  Value want;  // an Error value: the evaluation must fail
};

// A row that wants an error passes whether compiling or evaluating failed, so it does not pin down
// the stage. The message is not compared either.
void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = run(c.expr);
    if (c.want.isError()) {
      EXPECT_FALSE(r.has_value()) << c.expr << " gave " << (r ? Show(r->value) : "");
      continue;
    }
    // ASSERT leaves runTable here, so the rows after an unexpected failure are not run, while a
    // wrong value at the next check lets the table go on.
    ASSERT_TRUE(r.has_value()) << c.expr << ": " << r.error()->text();
    EXPECT_TRUE(Same(r->value, c.want)) << c.expr << " gave " << Show(r->value) << ", want " << Show(c.want);
  }
}

// Just the Error kind of this marker matters to runTable; its text is never compared.
const Value kErr = Value::Error("expected");
Value B(bool b) { return Value::Bool(b); }
Value I(std::int64_t i) { return Value::Int(i); }
Value U(std::uint64_t u) { return Value::Uint(u); }
Value D(double d) { return Value::Double(d); }
Value S(const char* s) { return Value::String(s); }

// ---------------------------------------------------------------------------
// Parsing.

TEST(Parse, LiteralForms) {
  runTable({
      {"0", I(0)},
      {"123", I(123)},
      {"0x1F", I(31)},
      {"-0x10", I(-16)},
      {"-9223372036854775808", I(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775807", I(std::numeric_limits<std::int64_t>::max())},
      {"9223372036854775808", kErr},
      {"-9223372036854775809", kErr},
      {"7u", U(7)},
      {"0xFFFFFFFFFFFFFFFFU", U(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616u", kErr},
      {"1.5", D(1.5)},
      {".5", D(0.5)},
      {"1e3", D(1000)},
      {"1.5e-3", D(0.0015)},
      {"2E+2", D(200)},
      {"-0.0", D(-0.0)},
      {"1e400", kErr},
      {"1.", kErr},
      {"'a\"b'", S("a\"b")},
      {"\"a'b\"", S("a'b")},
      {"'''a\n'b'''", S("a\n'b")},
      {"\"\"\"x\"\"\"", S("x")},
      {"r'\\n'", S("\\n")},
      {"R\"\\d\"", S("\\d")},
      {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\?\\\"\\'\\`'", S("\a\b\f\n\r\t\v\\?\"'`")},
      {"'\\x41\\101\\u00e9\\U0001F600'", S("AA\xC3\xA9\xF0\x9F\x98\x80")},
      {"'\\377'", S("\xC3\xBF")},
      {"b'\\377\\xff'", Value::Bytes("\xff\xff")},
      {"b'\xC3\xBF'", Value::Bytes("\xC3\xBF")},
      {"BR'\\x'", Value::Bytes("\\x")},
      {"true", B(true)},
      {"false", B(false)},
      {"null", Value::Null()},
      {"'\\s'", kErr},
      {"'\\uD800'", kErr},
      {"'\\U00110000'", kErr},
      {"b'\\u0041'", kErr},
      {"'abc", kErr},
      {"'a\nb'", kErr},
      {"'a' // comment\n", S("a")},
  });
}

TEST(Parse, PrecedenceAndAssociativity) {
  // Several rows tell two groupings apart by their result. 10 - 4 - 3 is 3 when grouped from the
  // left and would be 9 from the right. true || false && false is true because && binds tighter;
  // read left to right it would be false. true ? 1 : false ? 2 : 3 must group from the right,
  // since the other way the condition would become the number 1, which is an error.
  runTable({
      {"1 + 2 * 3", I(7)},
      {"(1 + 2) * 3", I(9)},
      {"10 - 4 - 3", I(3)},
      {"100 / 10 / 5", I(2)},
      {"7 % 4 * 2", I(6)},
      {"-2 * 3", I(-6)},
      {"- 2 - 3", I(-5)},
      {"--5", I(5)},
      {"---5", I(-5)},
      {"!!true", B(true)},
      {"!!!true", B(false)},
      {"!!5", I(5)},  // an even run disappears, so no type error
      {"!true == false", B(true)},
      {"1 < 2 == true", B(true)},
      {"2 in [1, 2] == true", B(true)},
      {"false || true && false", B(false)},
      {"true || false && false", B(true)},
      {"true ? 1 : false ? 2 : 3", I(1)},
      {"false ? 1 : false ? 2 : 3", I(3)},
      {"false ? 1 : true ? 2 : 3", I(2)},
      {"1 + 1 == 2 ? 'y' : 'n'", S("y")},
      {"[1, 2, 3][1] + 1", I(3)},
      {"{'a': 2}.a * 2", I(4)},
      {"[1, 2,]", Value::List({I(1), I(2)})},
      {"{'k': 1,}.k", I(1)},
      {"-5.0 < 0.0", B(true)},
  });
}

TEST(Parse, SyntaxRefused) {
  // Nothing is evaluated here, so each text must already fail in Compile. The list mixes broken
  // syntax with macro misuse: has needs a field selection, so has(x) and has(x[0]) are refused,
  // and the first argument of all or map must be a plain name, not 1 or x.y.
  for (const char* bad : {"", "1 +", "(1", "[1", "{1: 2", "size(1,)", "if", "Foo{a: 1}", "x.?y", "x[?0]",
                          "has(x)", "has(x[0])", "[1].all(1, true)", "[1].map(x.y, x)", "1 = 1", "a & b", "#",
                          "\xff", "x.true", "1 2"}) {
    EXPECT_FALSE(compile(bad).has_value()) << bad;
  }
  // Reserved words are fine as field and method names.
  auto r = run("{'if': 1}.if", {}, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(Same(r->value, I(1)));
}

TEST(Parse, LengthLimitCountsCodePoints) {
  // A string literal of 16,382 two-byte characters: 16,384 code points in all.
  std::string body;
  // Each character takes two bytes, so the accepted text is 32,766 bytes long and would be far
  // over a limit of 16,384 counted in bytes. One more character makes 16,385 code points and is
  // refused.
  for (int i = 0; i < 16382; ++i) body += "\xC3\xA9";
  EXPECT_TRUE(compile("'" + body + "'").has_value());
  EXPECT_FALSE(compile("'" + body + "é'").has_value());
}

// With n = 2 this gives ((1)).
std::string nestedParens(int n) { return std::string(n, '(') + "1" + std::string(n, ')'); }
// With n = 2 this gives x.f.f, where each link wraps the one before it, so the tree is as deep as
// the chain is long.
std::string selectChain(int n) {
  std::string s = "x";
  for (int i = 0; i < n; ++i) s += ".f";
  return s;
}
// With n = 2 this gives [[1]].
std::string nestedLists(int n) { return std::string(n, '[') + "1" + std::string(n, ']'); }

TEST(Parse, DepthLimit) {
  // The whole expression is level 1; each nesting or chain link adds one.
  EXPECT_TRUE(compile(nestedParens(63)).has_value());
  // Level 1 plus 63 nestings makes 64, the deepest accepted form; 64 nestings make 65. The pairs
  // below check the same boundary for the other shapes.
  EXPECT_FALSE(compile(nestedParens(64)).has_value());
  EXPECT_TRUE(compile(selectChain(63)).has_value());
  EXPECT_FALSE(compile(selectChain(64)).has_value());
  EXPECT_TRUE(compile(nestedLists(63)).has_value());
  EXPECT_FALSE(compile(nestedLists(64)).has_value());
  std::string sum = "1";
  // Sixty-three plus signs join 64 terms. Addition groups from the left, so every further term
  // puts the earlier sum one level deeper.
  for (int i = 0; i < 63; ++i) sum += " + 1";
  EXPECT_TRUE(compile(sum).has_value());
  EXPECT_FALSE(compile(sum + " + 1").has_value());
  // Logical chains are balanced and unary runs are counted, not nested.
  std::string ors = "false";
  // The 1,501 operands would break the depth limit many times over if each added a level. The text
  // is 13,505 characters long, which keeps it under the length limit, so a refusal here would
  // point to depth.
  for (int i = 0; i < 1500; ++i) ors += " || false";
  EXPECT_TRUE(compile(ors).has_value());
  EXPECT_TRUE(compile(std::string(5000, '!') + "true").has_value());
}

// Builds from the inside out, so v1 belongs to the outermost macro: n = 2 gives [1].all(v1,
// [1].all(v2, true)). With emptyInner the innermost range, made in the first pass when i equals n,
// is [] instead.
std::string nestedAll(int n, bool emptyInner = false) {
  std::string s = "true";
  for (int i = n; i >= 1; --i) {
    std::string range = (emptyInner && i == n) ? "[]" : "[1]";
    s = range + ".all(v" + std::to_string(i) + ", " + s + ")";
  }
  return s;
}

TEST(Parse, ComprehensionNestingLimit) {
  // Eight nested macros are the most that the default limits allow.
  EXPECT_TRUE(compile(nestedAll(8)).has_value());
  EXPECT_FALSE(compile(nestedAll(9)).has_value());
  // A comprehension over an empty list literal is not counted.
  EXPECT_TRUE(compile(nestedAll(9, true)).has_value());
  // Nesting through the range counts too.
  std::string chained = "[1]";
  // Each map has the previous one as its range, so the last one written is the outermost. Nine of
  // them reach level 9 although no macro body contains another macro.
  for (int i = 0; i < 9; ++i) chained += ".map(v, v)";
  EXPECT_FALSE(compile(chained).has_value());
  // Running the deepest accepted form also checks that the evaluator has a slot for each of the
  // eight iteration variables.
  auto ok = run(nestedAll(8));
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(Same(ok->value, B(true)));
}

TEST(Check, UndeclaredNamesAndUnknownFunctions) {
  // The check looks at the whole text, so true || y is refused even though y would never be read.
  // contains has no global form, int has no member form, and size takes one operand, so these
  // calls fail although the names are known.
  for (const char* bad : {"y", "true || y", "x.lowerAscii()", "size(1, 2)", "contains('a', 'b')", "'a'.int()",
                          "timestamp('2020-01-01T00:00:00Z')", "[1].all(v, w)", ".v"}) {
    EXPECT_FALSE(compile(bad).has_value()) << bad;
  }
  // The macro variable x in the exists row hides the declared x, and int used as a plain name
  // stands for a type value.
  for (const char* good : {"x", "size(x)", "x.size()", "[1].all(v, v == x)", "int == type(1)", "[1].exists(x, x == 1)",
                           "matches('a', 'a')", "'a'.matches('a')"}) {
    EXPECT_TRUE(compile(good).has_value()) << good;
  }
  // Without the check the same problems surface only where evaluated.
  CompileOptions unchecked;
  // With the check off, y becomes a node that yields an error when evaluated, and the true on the
  // right of || absorbs it. The call f(1) has nothing to absorb its error, so the run fails.
  unchecked.check = false;
  auto r = run("y || true", {}, unchecked);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(Same(r->value, B(true)));
  EXPECT_FALSE(run("f(1)", {}, unchecked).has_value());
}

// ---------------------------------------------------------------------------
// Evaluation.

TEST(Eval, CheckedIntegerArithmetic) {
  // Results at the edge are errors, not wrapped numbers: 4611686018427387904 is 2^62, so doubling
  // it passes the int maximum by one, and 4294967296u squared is 2^64. Division truncates toward
  // zero, so -7 / 2 is -3 with remainder -1. Operands of different kinds never mix, while a double
  // division by zero gives infinity.
  runTable({
      {"9223372036854775807 + 1", kErr},
      {"-9223372036854775808 - 1", kErr},
      {"-9223372036854775808 / -1", kErr},
      {"-9223372036854775808 % -1", I(0)},
      {"-(-9223372036854775808)", kErr},
      {"4611686018427387904 * 2", kErr},
      {"5 / 0", kErr},
      {"5 % 0", kErr},
      {"-7 / 2", I(-3)},
      {"-7 % 2", I(-1)},
      {"5u - 6u", kErr},
      {"18446744073709551615u + 1u", kErr},
      {"4294967296u * 4294967296u", kErr},
      {"7u / 0u", kErr},
      {"7u % 2u", U(1)},
      {"1 + 1u", kErr},
      {"2.0 * 3", kErr},
      {"1.0 / 0.0", D(INFINITY)},
      {"5.5 % 2.0", kErr},
      {"-(1u)", kErr},
      {"'a' + 'b'", S("ab")},
      {"b'a' + b'b'", Value::Bytes("ab")},
      {"[1] + [2.0]", Value::List({I(1), D(2)})},
  });
}

TEST(Eval, EqualityAndOrdering) {
  // Numbers compare by value across kinds, also inside lists and as map keys. NaN is unequal to
  // itself, yet ordering it is an error. Texts order by their bytes, so 'é', which starts with C3,
  // comes after 'z', which is 7A.
  runTable({
      {"1 == 1.0", B(true)},
      {"1u == 1", B(true)},
      {"dyn(2) == 'a'", B(false)},
      {"null == null", B(true)},
      {"[1, 'a'] == [1.0, 'a']", B(true)},
      {"{1: 'a'} == {1u: 'a'}", B(true)},
      {"{'a': 1} == {'a': 1, 'b': 2}", B(false)},
      {"0.0 / 0.0 == 0.0 / 0.0", B(false)},
      {"0.0 / 0.0 != 0.0 / 0.0", B(true)},
      {"0.0 / 0.0 < 1.0", kErr},
      {"1 >= 0.0 / 0.0", kErr},
      {"-1 < 0u", B(true)},
      {"18446744073709551615u > 9223372036854775807", B(true)},
      {"2 < 2.5", B(true)},
      {"'a' < 'b'", B(true)},
      {"'é' > 'z'", B(true)},
      {"b'a' < b'b'", B(true)},
      {"false < true", B(true)},
      {"null < null", kErr},
      {"[1] < [2]", kErr},
      {"'a' < 1", kErr},
      {"type(1) == int", B(true)},
      {"type(type(1)) == type", B(true)},
      {"type(null) == null_type", B(true)},
  });
}

TEST(Eval, LogicAbsorbsErrors) {
  // The deciding operand may stand on either side of the failing one. When the other operand does
  // not decide, as in 1 / 0 == 1 && true, the error is the result.
  runTable({
      {"false && 1 / 0 == 1", B(false)},
      {"1 / 0 == 1 && false", B(false)},
      {"true || 1 / 0 == 1", B(true)},
      {"1 / 0 == 1 || true", B(true)},
      {"1 / 0 == 1 && true", kErr},
      {"false || 1 / 0 == 1", kErr},
      {"'a' && false", B(false)},
      {"'a' && true", kErr},
      {"!0", kErr},
      {"1 ? 2 : 3", kErr},
      {"true ? 1 : 1 / 0", I(1)},
      {"false ? 1 / 0 : 2", I(2)},
  });
}

TEST(Eval, MembershipIndexingAndSelection) {
  // Index and key lookups accept any number kind with a whole value, so [1, 2][1.0] works and 1.5
  // does not. The keys 1 and 1u are equal and therefore count as duplicates. has gives false for a
  // missing last field, but fails when what it looks into is not a map, as in has({'a': 1}.a.b).
  runTable({
      {"2.0 in [1, 2]", B(true)},
      {"'a' in ['b']", B(false)},
      {"'a' in {'a': 1}", B(true)},
      {"1.0 in {1u: 'x'}", B(true)},
      {"[1] in {1: 2}", kErr},
      {"1 in 1", kErr},
      {"[1, 2][1]", I(2)},
      {"[1, 2][1u]", I(2)},
      {"[1, 2][1.0]", I(2)},
      {"[1, 2][1.5]", kErr},
      {"[1, 2][2]", kErr},
      {"[1, 2][-1]", kErr},
      {"[1]['0']", kErr},
      {"{'a': 1}['a']", I(1)},
      {"{'a': 1}['b']", kErr},
      {"{1: 'x'}[1.0]", S("x")},
      {"{'a': 1}.a", I(1)},
      {"{'a': 1}.b", kErr},
      {"{'a': {'b': [5]}}.a.b[0]", I(5)},
      {"'s'.a", kErr},
      {"has({'a': null}.a)", B(true)},
      {"has({'a': 1}.b)", B(false)},
      {"has({'a': {'b': 1}}.a.b)", B(true)},
      {"has({'a': 1}.a.b)", kErr},
      {"{'a': 1, 'a': 2}", kErr},
      {"{1: 1, 1u: 2}", kErr},
      {"{1.5: 1}", kErr},
  });
}

TEST(Eval, ConversionsAndTextFunctions) {
  // Doubles are cut toward zero, and both ends of the int range are refused, hence the error for
  // int(-9223372036854775808.0). size counts code points in a string and bytes in a bytes value.
  // matches looks for the pattern anywhere in the text unless it is anchored.
  runTable({
      {"int(2.9)", I(2)},
      {"int(-2.9)", I(-2)},
      {"int(9.3e18)", kErr},
      {"int(-9223372036854775808.0)", kErr},
      {"int(0.0 / 0.0)", kErr},
      {"int('-12')", I(-12)},
      {"int('1e3')", kErr},
      {"int(18446744073709551615u)", kErr},
      {"uint(-1)", kErr},
      {"uint(1.9)", U(1)},
      {"uint('42')", U(42)},
      {"double('1e3')", D(1000)},
      {"double('nope')", kErr},
      {"double(2u)", D(2)},
      {"string(1000000.0)", S("1e+06")},
      {"string(1.5)", S("1.5")},
      {"string(-3)", S("-3")},
      {"string(3u)", S("3")},
      {"string(true)", S("true")},
      {"string(b'\\xff')", kErr},
      {"string(b'ok')", S("ok")},
      {"bytes('é')", Value::Bytes("\xC3\xA9")},
      {"bool('TRUE')", B(true)},
      {"bool('f')", B(false)},
      {"bool('yes')", kErr},
      {"dyn([1])", Value::List({I(1)})},
      {"size('héllo')", I(5)},
      {"'héllo'.size()", I(5)},
      {"size(b'h\\xc3\\xa9')", I(3)},
      {"size({'a': 1})", I(1)},
      {"size(null)", kErr},
      {"'hello'.contains('ell')", B(true)},
      {"'hello'.startsWith('he')", B(true)},
      {"'hello'.endsWith('lo')", B(true)},
      {"'hello'.startsWith(1)", kErr},
      {"'abc'.matches('b')", B(true)},
      {"matches('abc', '^b')", B(false)},
      {"'a'.matches('(')", kErr},
      {"'é'.matches('^.$')", B(true)},
  });
}

TEST(Eval, Macros) {
  // In [0, -1].all(v, 1 / v > 0) the first element gives an error and the second gives -1 > 0,
  // which is false and replaces it. exists_one does not absorb errors, so [1, 0] fails although
  // its first element matches. A macro over a map walks its keys.
  runTable({
      {"[1, 2, 3].all(v, v > 0)", B(true)},
      {"[1, 2, 3].all(v, v > 1)", B(false)},
      {"[0, -1].all(v, 1 / v > 0)", B(false)},  // the false absorbs the division error
      {"[1, 2].exists(v, v == 2)", B(true)},
      {"[0, 1].exists(v, 1 / v == 1)", B(true)},
      {"[0].exists(v, 1 / v == 1)", kErr},
      {"[1, 2, 3].exists_one(v, v > 2)", B(true)},
      {"[1, 2, 3].exists_one(v, v > 1)", B(false)},
      {"[].exists_one(v, true)", B(false)},
      {"[1, 0].exists_one(v, 1 / v == 1)", kErr},
      {"[1, 2].map(v, v * 10)", Value::List({I(10), I(20)})},
      {"[1, 2, 3].map(v, v > 1, v * 10)", Value::List({I(20), I(30)})},
      {"[1, 2, 3].filter(v, v % 2 == 1)", Value::List({I(1), I(3)})},
      {"{'a': 1, 'b': 2}.filter(k, k == 'b')", Value::List({S("b")})},
      {"{'a': 1, 'b': 2}.all(k, k in ['a', 'b'])", B(true)},
      {"[[1, 2], [3]].map(l, l.map(v, v + 1))", Value::List({Value::List({I(2), I(3)}), Value::List({I(4)})})},
      {"[1].all(v, [2].all(v, v == 2))", B(true)},  // the inner variable shadows the outer
      {"1.all(v, true)", kErr},
      {"[1, 'a'].all(v, v > 0)", kErr},
  });
}

TEST(Eval, VariablesAreBoundByName) {
  Activation act{{"x", Value::Int(4)}};
  auto r = run("x * x", act);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(Same(r->value, I(16)));
  // Declared but not bound: an error when read.
  EXPECT_FALSE(run("x").has_value());
  // The left operand already decides, so x is never read and its missing value does not matter.
  EXPECT_TRUE(run("true || x").has_value());
}

// ---------------------------------------------------------------------------
// Cost and interruption.

TEST(Cost, ReferencePoints) {
  // In this default binding x is an empty list, so the x.all row costs 1 for reading x and 1 for
  // the result. Rows with useMap get the one-entry map instead.
  Activation act{{"x", Value::List({})}};
  auto m = Value::Map({{S("k"), I(1)}});
  ASSERT_TRUE(m.has_value());
  // The costs add up by hand. For '123'.matches('[0-9]') the text part is (1 + 3) * 0.1 rounded up
  // to 1 and the pattern part is 5 * 0.25 rounded up to 2, which multiply to 2. The two equal
  // texts of 11 characters cost 11 * 0.1, rounded up to 2.
  const struct {
    const char* expr;
    std::uint64_t cost;
    bool useMap;
  } cases[] = {
      {"'Hello World!'", 0, false},
      {"x", 1, false},
      {"x['k']", 2, true},
      {"x.k", 2, true},
      {"has(x.k)", 1, true},
      {"[1, 2, 3]", 10, false},
      {"{'a': 1, 'b': 2, 'c': 3}", 30, false},
      {"[1, 2, 3].all(v, true)", 20, false},
      {"x.all(v, true)", 2, false},
      {"2 in [1, 2, 3]", 13, false},
      {"'123'.matches('[0-9]')", 2, false},
      {"1 < 2", 1, false},
      {"true ? 1 : 2", 0, false},
      {"false ? false : 1 > 3", 1, false},
      {"size('123')", 1, false},
      {"[1, 2].exists_one(v, v == 2)", 10 + (1 + 1 + 1) + (1 + 1 + 2) + 2, false},
      {"[1, 2].map(v, v)", 10 + 2 * (12 + 1) + 1, false},
      {"[1, 2].filter(v, v == 2)", 10 + (2 + 1) + (2 + 13) + 1, false},
      {"'abcdefghijk' == 'abcdefghijk'", 2, false},
  };
  for (const auto& c : cases) {
    Activation a = c.useMap ? Activation{{"x", *m}} : act;
    auto r = run(c.expr, a);
    ASSERT_TRUE(r.has_value()) << c.expr << ": " << r.error()->text();
    EXPECT_EQ(r->cost, c.cost) << c.expr;
  }
  // Four false operands cost one each; the || itself is free.
  auto env = makeEnv({"a", "b", "c", "d"});
  auto prog = env->Compile("a || b || c || d");
  ASSERT_TRUE(prog.has_value());
  auto r = (*prog)->Eval({{"a", B(false)}, {"b", B(false)}, {"c", B(false)}, {"d", B(false)}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->cost, 4u);
}

TEST(Cost, LimitStopsTheEvaluation) {
  // 10 for the literal plus 3 per iteration with a free predicate, plus 1.
  CompileOptions opts;
  // This is 20, exactly what the evaluation costs, and reaching the limit is still allowed. With
  // 19 the last charge of 1 goes over it.
  opts.costLimit = 10 + 3 * 3 + 1;
  auto exact = run("[1, 2, 3].all(v, true)", {}, opts);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->cost, opts.costLimit);
  opts.costLimit -= 1;
  auto over = run("[1, 2, 3].all(v, true)", {}, opts);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error()->text(), kCostLimitExceeded);
  // A cost overrun is not absorbed by || or by a false in all().
  opts.costLimit = 50;
  // The map alone would cost 10 + 6 * 13 + 1 = 89. With a limit of 50 it stops in the fourth
  // iteration, so the same operands fail once their order is reversed.
  auto absorbed = run("true || [1, 2, 3, 4, 5, 6].map(v, v).size() > 0", {}, opts);
  ASSERT_TRUE(absorbed.has_value());  // short-circuited before any cost
  auto notAbsorbed = run("[1, 2, 3, 4, 5, 6].map(v, v).size() > 0 || true", {}, opts);
  ASSERT_FALSE(notAbsorbed.has_value());
  EXPECT_EQ(notAbsorbed.error()->text(), kCostLimitExceeded);
}

TEST(Cost, InterruptCheckedEveryFrequencyIterations) {
  // A thousand elements with a check every 100 iterations give ten calls at most, so a third call
  // that returns true stops the loop at iteration 300.
  std::vector<Value> items(1000, I(1));
  Activation act{{"x", Value::List(items)}};
  CompileOptions opts;
  opts.interruptCheckFrequency = 100;
  auto prog = compile("x.all(v, v == 1)", opts);
  ASSERT_TRUE(prog.has_value());
  int calls = 0;
  EvalOptions eo;
  eo.interrupted = [&] { return ++calls == 3; };
  auto r = (*prog)->Eval(act, eo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error()->text(), kInterrupted);
  EXPECT_EQ(calls, 3);
  // Never interrupted: runs to the end, asked once per 100 iterations.
  calls = 0;
  eo.interrupted = [&] {
    ++calls;
    return false;
  };
  // The same program is evaluated again. The iteration count starts from zero for each Eval, so
  // the earlier interrupted run does not shift the calls.
  auto done = (*prog)->Eval(act, eo);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(calls, 10);
}

}  // namespace
}  // namespace velmora::cel
