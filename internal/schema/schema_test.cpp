/*
 * Checks how schema texts become parameter lists and how parameter maps are judged against those
 * lists. Small helpers build the JSON text and unwrap results: the resolution tests compare types,
 * enums, defaults and failure causes, while the validation tests first resolve a schema and then
 * feed its list to validateAgainstSchema. Most expectations sit in tables of rows, looped over so
 * that one mismatch does not hide the next. Each test builds its own input and shares no state
 * with the others, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/gotext/gotext.hpp"
#include "internal/schema/schema.hpp"

namespace velmora::schema {
namespace {

// The body goes inside the braces of "properties" and extra goes after them, so a non-empty extra
// must start with its own comma. For example, body "p":{} with extra ,"required":["p"] gives
// {"properties":{"p":{}},"required":["p"]}.
std::string props(const std::string& body, const std::string& extra = "") {
  return R"({"properties":{)" + body + "}" + extra + "}";
}

// Resolves a single property named "p"; extra carries top-level siblings such as "$defs" that the
// property refers to.
ResolvedParam resolveOne(const std::string& propSchema, const std::string& extra = "") {
  auto r = resolveParams(props(R"("p":)" + propSchema, extra));
  EXPECT_TRUE(r.has_value()) << propSchema << ": " << (r ? "" : r.error()->text());
  // An empty record keeps the index below in range. Its empty Type matches no row of the calling
  // table, so a wrong number of parameters still shows up as a failure there.
  if (!r || r->size() != 1) return {};
  return (*r)[0];
}

// The record and its cause, or nulls when the call succeeded.
struct Failure {
  // Also null when the error is not an errs::Error, so tests assert it before reading its fields.
  std::shared_ptr<errs::Error> rec;
  std::string cause;
};
// The cause is flattened to text here, and a record without a cause gives an empty string. Callers
// can therefore compare causes without testing a second pointer.
Failure resolveFailure(const std::string& schema) {
  auto r = resolveParams(schema);
  if (r) return {};
  auto rec = errs::As<errs::Error>(r.error());
  return {rec, rec && rec->Cause ? rec->Cause->text() : ""};
}

// The rows fix which keyword wins when several are present: enum, then const, $ref, anyOf, oneOf
// and last type. The exception is a type beside an enum, which names the type while the enum keeps
// its values; beside a const, the type is ignored. Joined type names are free of duplicates: [1,
// 2.5, 1.0, "x"] gives integer|number|string, although 1 and 1.0 stay separate enum texts.
TEST(ResolveParams, TypePrecedence) {
  const struct {
    const char* schema;
    // Appended after "properties", normally to supply the definitions a $ref needs.
    const char* extra;
    const char* type;
    std::vector<std::string> enums;
    // False where nothing in the schema names a type and "object" is a mere fallback. A $ref to a
    // missing definition also gives "object" but counts as explicit, which matters because
    // validation then tests the type.
    bool isExplicit;
  } cases[] = {
      {R"({"enum":["a","b",null]})", "", "string|null", {"a", "b", "null"}, true},
      {R"({"enum":["a"],"type":"text"})", "", "text", {"a"}, true},
      {R"({"enum":[1, 2.5, 1.0, "x"]})", "", "integer|number|string", {"1", "2.5", "1.0", "x"}, true},
      {R"({"enum":["a"],"const":5})", "", "string", {"a"}, true},
      {R"({"const":5,"type":"string"})", "", "integer", {"5"}, true},
      {R"({"const":null})", "", "null", {"null"}, true},
      {R"({"const":[1, 2]})", "", "object", {"[1, 2]"}, true},
      {R"({"const":"x","$ref":"#/$defs/D"})", R"(,"$defs":{"D":{"type":"number"}})", "string", {"x"}, true},
      {R"({"$ref":"#/$defs/D","anyOf":[{"type":"string"}]})", R"(,"$defs":{"D":{"type":"number"}})", "number", {},
       true},
      {R"({"$ref":"#/definitions/D"})", R"(,"$defs":{"D":{"enum":[1,2]}})", "integer", {"1", "2"}, true},
      {R"({"$ref":"D"})", R"(,"$defs":{"D":{"type":"boolean"}})", "boolean", {}, true},
      {R"({"$ref":"#/$defs/Missing"})", "", "object", {}, true},
      {R"({"anyOf":[{"type":"string"},{"type":"null"}]})", "", "string|null", {}, true},
      {R"({"anyOf":[{},{"description":"x"}]})", "", "object", {}, false},
      {R"({"anyOf":[{"type":" string | integer"},{"type":"integer||null"}]})", "", "string|integer|null", {}, true},
      {R"({"anyOf":[{"type":"string"},{}]})", "", "string|object", {}, true},
      {R"({"oneOf":[{"enum":["a","b"]},{"enum":["b","c"]},{"const":"a"}]})", "", "string", {"a", "b", "c"}, true},
      {R"({"anyOf":[{"type":"string"}],"oneOf":[{"type":"integer"}]})", "", "string", {}, true},
      {R"({"oneOf":[{"type":"integer"}],"type":"string"})", "", "integer", {}, true},
      {R"({"type":"array","items":{"type":"string"}})", "", "array", {}, true},
      {R"({})", "", "object", {}, false},
      {R"(null)", "", "object", {}, false},
      {R"({"Type":"string"})", "", "string", {}, true},  // keys match regardless of ASCII case
      {R"({"enum":null,"type":"string"})", "", "string", {}, true},
  };
  for (const auto& c : cases) {
    ResolvedParam p = resolveOne(c.schema, c.extra);
    EXPECT_EQ(p.Type, c.type) << c.schema;
    EXPECT_EQ(p.Enum, c.enums) << c.schema;
    EXPECT_EQ(p.ExplicitType, c.isExplicit) << c.schema;
  }
}

TEST(ResolveParams, SortedRequiredAndDefaults) {
  auto r = resolveParams(R"({
    "properties": {
      "steps": {"type": "integer", "default": 3},
      "cfg": {"type": "number", "default": 3},
      "seed": {"type": "integer|null", "default": null},
      "mode": {"anyOf": [{"type": "integer"}, {"type": "null"}], "default": -0},
      "name": {"type": "string", "default": "x"},
      "tags": {"type": "array", "default": [1, "a"]},
      "Zeta": {}
    },
    "required": ["name", "steps"]
  })");
  ASSERT_TRUE(r.has_value()) << r.error()->text();
  std::vector<std::string> names;
  for (const auto& p : *r) names.push_back(p.Name);
  // The order is by byte value, not by schema position or alphabet: the capital in "Zeta" puts it
  // before "cfg".
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "cfg", "mode", "name", "seed", "steps", "tags"}));
  // Returns a reference into the resolved list, so it is valid only while r lives and is
  // unchanged.
  const auto& byName = [&](const char* n) -> const ResolvedParam& {
    for (const auto& p : *r) {
      if (p.Name == n) return p;
    }
    // An unknown name yields the first record merely to return something. The comparison of names
    // above is what reports a missing parameter.
    return r->front();
  };
  EXPECT_TRUE(byName("steps").Required);
  EXPECT_TRUE(byName("name").Required);
  EXPECT_FALSE(byName("cfg").Required);
  ASSERT_TRUE(byName("steps").Default.has_value());
  // The literal 3 becomes an integer or a float according to the parameter's type, as the next
  // checks on "steps" and "cfg" show.
  EXPECT_EQ(gotext::AsInt(*byName("steps").Default), 3);
  ASSERT_TRUE(byName("cfg").Default.has_value());
  EXPECT_FALSE(gotext::IsInt(*byName("cfg").Default));  // a float 3
  EXPECT_EQ(gotext::AsFloat(*byName("cfg").Default), 3.0);
  EXPECT_FALSE(byName("seed").Default.has_value());
  // A union of integer and null still counts as an integer type, and -0 is accepted as the integer
  // 0.
  EXPECT_EQ(gotext::AsInt(*byName("mode").Default), 0);
  EXPECT_EQ(byName("name").Default->str(), "x");
  EXPECT_EQ(gotext::ValueText(*byName("tags").Default), "[1 a]");
  // Numbers inside a list default stay floating-point, even when written as whole numbers, because
  // the parameter's own type is array.
  EXPECT_FALSE(gotext::IsInt(byName("tags").Default->items()[0]));
  EXPECT_FALSE(byName("Zeta").ExplicitType);

  // The text null is a valid schema without parameters, unlike the empty text, which is a parse
  // failure.
  auto empty = resolveParams("null");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  auto noProps = resolveParams("{}");
  ASSERT_TRUE(noProps.has_value());
  EXPECT_TRUE(noProps->empty());
}

TEST(ResolveParams, Failures) {
  std::string many = R"({"properties":{)";
  for (int i = 0; i < 1025; ++i) many += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":{}";
  many += "}}";
  std::string manyDefs = R"({"$defs":{)";
  for (int i = 0; i < 4097; ++i) manyDefs += (i ? "," : "") + std::string("\"d") + std::to_string(i) + "\":{}";
  manyDefs += "}}";
  std::string enums1025 = R"({"enum":[)";
  for (int i = 0; i < 1025; ++i) enums1025 += (i ? "," : "") + std::to_string(i);
  enums1025 += "]}";
  std::string unionEnums = R"({"anyOf":[{"enum":[)";
  // The branches hold 0 to 599 and 400 to 1024, that is 600 and 625 values. They share 200, so the
  // union has 1025 distinct ones: neither branch is too long alone, and the refusal must come from
  // the merged list.
  for (int i = 0; i < 600; ++i) unionEnums += (i ? "," : "") + std::to_string(i);
  unionEnums += R"(]},{"enum":[)";
  for (int i = 400; i < 1025; ++i) unionEnums += (i > 400 ? "," : "") + std::to_string(i);
  unionEnums += "]}]}";

  // The row of 4 MiB plus one space is not valid JSON either, so its size message shows that the
  // length is tested before parsing. Integer defaults are judged by how they are written: 3.0 and
  // 1e3 are refused although their values are whole.
  const struct {
    std::string schema;
    const char* msg;
    const char* cause;  // a part of the cause's text; empty: no check
  } cases[] = {
      {"", "Failed to parse params schema.", "unexpected end of JSON input"},
      {"{", "Failed to parse params schema.", ""},
      {"[]", "Failed to parse params schema.", ""},
      {R"({"properties":[]})", "Failed to parse params schema.", ""},
      {R"({"required":[1]})", "Failed to parse params schema.", ""},
      {R"({"$defs":"x"})", "Failed to parse params schema.", ""},
      {std::string(4 * 1024 * 1024 + 1, ' '), "Params schema exceeds the size limit.", ""},
      {many, "Params schema has too many properties or definitions.", ""},
      {manyDefs, "Params schema has too many properties or definitions.", ""},
      {props(R"("p":{"type":["string","null"]})"), "Failed to resolve params schema.", "invalid schema property: "},
      {props(R"("p":"string")"), "Failed to resolve params schema.", "invalid schema property: "},
      {props(R"("p":{"enum":"a"})"), "Failed to resolve params schema.", "invalid schema property: "},
      {props(R"("p":{"anyOf":[{"$ref":5}]})"), "Failed to resolve params schema.", "invalid schema property: "},
      {props(R"("p":{"$ref":"#/$defs/A"})", R"(,"$defs":{"A":{"$ref":"#/$defs/A"}})"),
       "Failed to resolve params schema.", "schema contains a cyclic reference"},
      {props(R"("p":{"$ref":"A"})", R"(,"$defs":{"A":{"anyOf":[{"$ref":"B"}]},"B":{"$ref":"A"}})"),
       "Failed to resolve params schema.", "schema contains a cyclic reference"},
      {props(R"("p":)" + enums1025), "Failed to resolve params schema.", "schema has too many enum values"},
      {props(R"("p":)" + unionEnums), "Failed to resolve params schema.", "schema has too many enum values"},
      {props(R"("p":{"type":"integer","default":2.5})"), "Invalid integer parameter default.", ""},
      {props(R"("p":{"type":"null|integer","default":3.0})"), "Invalid integer parameter default.", ""},
      {props(R"("p":{"type":"integer","default":1e3})"), "Invalid integer parameter default.", ""},
      {props(R"("p":{"type":"integer","default":"3"})"), "Invalid integer parameter default.", ""},
      {props(R"("p":{"type":"number","default":1e400})"), "Failed to parse parameter default.", ""},
  };
  for (const auto& c : cases) {
    Failure f = resolveFailure(c.schema);
    // Stops the test, since the following lines dereference the record. The schema is cut to 80
    // characters in messages because one row is over 4 MiB long.
    ASSERT_TRUE(f.rec) << c.schema.substr(0, 80) << " resolved";
    EXPECT_EQ(f.rec->Msg, c.msg) << c.schema.substr(0, 80);
    EXPECT_EQ(f.rec->kind, errs::KindAPI);
    EXPECT_TRUE(f.rec->Hint.empty());
    // Searching for an empty string succeeds at position 0, which is how rows without an expected
    // cause pass.
    EXPECT_NE(f.cause.find(c.cause), std::string::npos) << c.schema.substr(0, 80) << ": " << f.cause;
  }
}

std::string refChain(int n) {
  // p refers to D1, D1 to D2, ... and Dn is a plain string.
  std::string defs;
  // Writes D1 to D(n-1), each with a trailing comma, and Dn follows without one to close the list.
  // With n = 2 this is D1 referring to D2, then D2 as the string; with n = 1 the loop writes
  // nothing.
  for (int i = 1; i < n; ++i) {
    defs += "\"D" + std::to_string(i) + R"(":{"$ref":"#/$defs/D)" + std::to_string(i + 1) + "\"},";
  }
  defs += "\"D" + std::to_string(n) + R"(":{"type":"string"})";
  return props(R"("p":{"$ref":"#/$defs/D1"})", ",\"$defs\":{" + defs + "}");
}

TEST(ResolveParams, Limits) {
  // The pair of 64 and 65 references pins the exact edge of the nesting limit, so changing that
  // limit means changing both numbers.
  auto ok = resolveParams(refChain(64));
  ASSERT_TRUE(ok.has_value()) << ok.error()->text();
  EXPECT_EQ((*ok)[0].Type, "string");
  Failure deep = resolveFailure(refChain(65));
  ASSERT_TRUE(deep.rec);
  EXPECT_EQ(deep.rec->Msg, "Failed to resolve params schema.");
  EXPECT_EQ(deep.cause, "schema resolution exceeds the nesting or node limit");

  // Too many nodes: one union of 40,000 alternatives.
  std::string wide = R"({"anyOf":[)";
  for (int i = 0; i < 40000; ++i) wide += i ? ",{}" : "{}";
  wide += "]}";
  EXPECT_EQ(resolveFailure(props(R"("p":)" + wide)).cause, "schema resolution exceeds the nesting or node limit");

  // A definition of 20,000 nodes used by two properties is resolved once:
  // twice would pass the node limit.
  std::string half = R"({"anyOf":[)";
  for (int i = 0; i < 20000; ++i) half += i ? ",{}" : "{}";
  half += "]}";
  // Resolving D separately for "a" and "b" would visit about 40,000 nodes, the amount refused just
  // above. Success therefore depends on keeping D's result for the rest of the call.
  auto shared = resolveParams(props(R"("a":{"$ref":"D"},"b":{"$ref":"D"})", R"(,"$defs":{"D":)" + half + "}"));
  ASSERT_TRUE(shared.has_value()) << shared.error()->text();
  EXPECT_EQ(shared->size(), 2u);

  // Work: nested unions parse their inner text again at every level.
  std::string node = R"({"type":"string","description":")" + std::string(1 << 20, 'a') + "\"}";
  for (int i = 0; i < 20; ++i) node = R"({"anyOf":[)" + node + "]}";
  EXPECT_EQ(resolveFailure(props(R"("p":)" + node)).cause, "schema resolution exceeds the work limit");
}

TEST(JsonScalar, DisplayTextsAndTypes) {
  EXPECT_EQ(jsonScalar(""), "—");
  EXPECT_EQ(jsonScalar(R"("a\"b")"), "a\"b");
  // \x is not a valid JSON escape, so the string cannot be decoded and is shown raw, quotes
  // included.
  EXPECT_EQ(jsonScalar(R"("bad \x")"), R"("bad \x")");
  EXPECT_EQ(jsonScalar("1.0"), "1.0");
  EXPECT_EQ(jsonScalar("[1, 2]"), "[1, 2]");
  EXPECT_EQ(jsonScalar("null"), "null");
  EXPECT_EQ(jsonScalarType("null"), "null");
  EXPECT_EQ(jsonScalarType("true"), "boolean");
  EXPECT_EQ(jsonScalarType(R"("x")"), "string");
  EXPECT_EQ(jsonScalarType("3"), "integer");
  // Here the value decides, not the spelling: 3.0 and 1e3 are integers, although the same
  // spellings are refused as integer defaults.
  EXPECT_EQ(jsonScalarType("3.0"), "integer");
  EXPECT_EQ(jsonScalarType("1e3"), "integer");
  EXPECT_EQ(jsonScalarType("3.5"), "number");
  // This is 2^63, one above the largest int64, so it is whole but no longer an integer. 1e400
  // below does not even fit a double and falls through to "object".
  EXPECT_EQ(jsonScalarType("9223372036854775808"), "number");
  EXPECT_EQ(jsonScalarType("1e400"), "object");
  EXPECT_EQ(jsonScalarType("{}"), "object");
  EXPECT_EQ(jsonScalarType("nope"), "object");
}

TEST(ResolvedParam, JSONForm) {
  auto r = resolveParams(props(R"("a":{"enum":[1,2],"default":1},"b":{"type":"string"})", R"(,"required":["b"])"));
  ASSERT_TRUE(r.has_value());
  auto text = json::Marshal(*r);
  ASSERT_TRUE(text.has_value());
  // An absent default is still written, as null, whereas an empty enum gets no key at all. The key
  // order is part of the expected text.
  EXPECT_EQ(*text,
            R"([{"name":"a","type":"integer","default":1,"required":false,"enum":["1","2"]},)"
            R"({"name":"b","type":"string","default":null,"required":true}])");
}

// ---------------------------------------------------------------------------
// Validation.

std::vector<ResolvedParam> resolved(const std::string& schema) {
  auto r = resolveParams(schema);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error()->text());
  // The failure is already recorded above; an empty list lets the test go on without reading a
  // missing value.
  return r ? *r : std::vector<ResolvedParam>{};
}

// Keys are set in the order given, so a test can pass them unsorted and check that the messages
// come out sorted.
json::Value params(std::initializer_list<std::pair<const char*, json::Value>> kv) {
  json::Value v = json::Value::object();
  for (const auto& [k, val] : kv) v.set(k, val);
  return v;
}

// Gives the message of a rejected map, or an empty string for a valid one. Kind and hint are
// checked here for each rejection, which lets the tests compare messages alone.
std::string problems(const std::vector<ResolvedParam>& list, const json::Value& values) {
  errs::Err err = validateAgainstSchema("jt", list, values);
  if (!err) return "";
  auto rec = errs::As<errs::Error>(err);
  EXPECT_TRUE(rec);
  EXPECT_EQ(rec->kind, errs::KindUserInput);
  EXPECT_EQ(rec->Hint, "Run: velmora model get jt");
  return rec->Msg;
}

// Problems are grouped by kind, one line per kind: missing names, then types, then unknown names.
// A null counts as present, so the required "size" set to null is neither missing nor of a wrong
// type. An integer value is reported as "number".
TEST(ValidateAgainstSchema, OneErrorListsEveryProblem) {
  auto list = resolved(props(R"("prompt":{"type":"string"},"size":{"type":"string"},"z":{"type":"integer"})",
                             R"(,"required":["prompt","size"])"));
  EXPECT_EQ(problems(list, params({{"prompt", json::Value(int64_t{5})}, {"extra", json::Value("x")}})),
            "Missing required params: size\n"
            "Invalid types: prompt should be string, got number\n"
            "Unknown params: extra");
  EXPECT_EQ(problems(list, params({{"prompt", json::Value("p")}, {"size", json::Value("s")}})), "");
  // Several of a kind come in key order.
  EXPECT_EQ(problems(list, params({{"zz", json::Value(1)},
                                   {"z", json::Value("a")},
                                   {"prompt", json::Value(true)},
                                   {"size", json::Value()},
                                   {"aa", json::Value(1)}})),
            "Invalid types: prompt should be string, got boolean; z should be integer, got string\n"
            "Unknown params: aa, zz");
}

// A value passes the enum test when its display text equals one of the schema's texts, so the way
// a number is held matters as well as its size. Enum problems come on a line before type problems.
TEST(ValidateAgainstSchema, EnumsByText) {
  auto list = resolved(props(R"("aspect_ratio":{"enum":["16:9","1:1"]},"n":{"enum":[1000000]},)"
                             R"("q":{"type":"string","enum":["a","b"]},"o":{"type":"string|null","enum":["a"]})"));
  EXPECT_EQ(problems(list, params({{"aspect_ratio", json::Value("4:3")}})),
            "Invalid values: aspect_ratio=4:3 (allowed: 16:9,1:1)");
  // A float 1000000.0 reads "1e+06"; the integer typed on a command line matches.
  EXPECT_EQ(problems(list, params({{"n", gotext::Float(1000000.0)}})),
            "Invalid values: n=1e+06 (allowed: 1000000)");
  EXPECT_EQ(problems(list, params({{"n", json::Value(int64_t{1000000})}})), "");
  // null: accepted where the type allows it, else only the enum test applies.
  EXPECT_EQ(problems(list, params({{"o", json::Value()}})), "");
  // The null reads "<nil>", which is not among a and b. No type problem joins it, because null
  // skips the type test.
  EXPECT_EQ(problems(list, params({{"q", json::Value()}})), "Invalid values: q=<nil> (allowed: a,b)");
  // The type test runs even when the enum test failed.
  EXPECT_EQ(problems(list, params({{"q", json::Value(int64_t{3})}})),
            "Invalid values: q=3 (allowed: a,b)\nInvalid types: q should be string, got number");
}

TEST(ValidateAgainstSchema, TypesAndSpecialNames) {
  // "m" and "u" both resolve to "object", but only "m" has an explicit type, so text is refused
  // for "m" and accepted for "u".
  auto list = resolved(props(R"("i":{"type":"integer"},"m":{"$ref":"#/$defs/Missing"},"u":{},)"
                             R"("input_image":{"type":"string"},"input_images":{},"medias":{"type":"array"},)"
                             R"("x":{"type":"custom|null"},"f":{"type":"number"},"l":{"type":"array"},"s":{"type":"string | null"},)"
                             R"("t":{"type":" integer|string "})"));
  // Some names carry a rule of their own besides the schema type. "input_image" must be an object,
  // so with type string here a string fails the name's rule and an object fails the schema's;
  // "input_images" must be an array though its schema names no type. For "t", the outer spaces do
  // not affect the test but are printed in the message.
  const struct {
    const char* name;
    json::Value value;
    const char* want;
  } cases[] = {
      {"i", gotext::Float(7.0), ""},
      {"i", json::Value(int64_t{7}), ""},
      {"i", gotext::Float(7.5), "Invalid types: i should be integer, got number"},
      {"i", gotext::Float(9223372036854775808.0), "Invalid types: i should be integer, got number"},
      {"i", json::Value(), ""},  // null is not type-tested
      {"m", json::Value("text"), "Invalid types: m should be object, got string"},
      {"m", json::Value::object(), ""},
      {"u", json::Value("anything"), ""},  // no type in the schema: no test
      {"input_image", json::Value("a"), "Invalid types: input_image should be object, got string"},
      {"input_image", json::Value::object(), "Invalid types: input_image should be string, got object"},
      {"input_images", json::Value::object(), "Invalid types: input_images should be array, got object"},
      {"medias", json::Value("a"), "Invalid types: medias should be array, got string"},
      {"x", json::Value(true), ""},  // an unknown type name accepts every value
      {"f", json::Value(int64_t{2}), ""},
      {"f", json::Value("2"), "Invalid types: f should be number, got string"},
      {"l", json::Value::array(), ""},
      {"t", json::Value(true), "Invalid types: t should be  integer|string , got boolean"},
      {"t", json::Value("x"), ""},
      {"s", json::Value(int64_t{5}), ""},  // " null" is not skipped, and no type is named so
  };
  for (const auto& c : cases) {
    // No parameter of this schema is required, so a map with a single key cannot add a "Missing"
    // line to the message.
    EXPECT_EQ(problems(list, params({{c.name, c.value}})), c.want) << c.name << "=" << gotext::ValueText(c.value);
  }
}

}  // namespace
}  // namespace velmora::schema
