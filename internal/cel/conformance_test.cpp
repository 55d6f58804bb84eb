// The public CEL conformance cases kept in testdata/conformance (see its
// README), run through the library's own API: each case declares its bindings
// as variables and is compiled with the rule environment's parse limits, cost
// limit and interrupt frequency, checked unless the case says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/cel/cel.hpp"
#include "internal/cel/testutil.hpp"
#include "internal/json/json.hpp"

namespace velmora::cel {
namespace {

// Gathers six bits per character and emits a byte whenever eight are ready. For TWE= the values
// are 19, 22 and 4: after two characters buf is 1238, and 1238 >> 4 is 77, an M; the third leaves
// 97, an a. Padding ends the input, and characters outside the alphabet are skipped.
std::string base64Decode(std::string_view in) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    auto p = kAlphabet.find(c);
    if (p == std::string_view::npos) continue;
    // Bits already emitted are not cleared. They move up and drop off the top of the unsigned
    // value, and the mask at the output hides those that remain.
    buf = (buf << 6) | static_cast<unsigned>(p);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buf >> bits) & 0xFF);
    }
  }
  return out;
}

// The suite's tagged value encoding.
errs::Result<Value> decodeValue(const json::Value& v) {
  // A value is an object with exactly one member, whose key names the kind: {"int": "5"} becomes
  // Int(5).
  if (!v.isObject() || v.members().size() != 1) return errs::Fail(errs::Plain("bad value encoding"));
  const std::string& tag = v.members()[0].key;
  const json::Value& x = v.members()[0].value;
  if (tag == "null") return Value::Null();
  if (tag == "bool") return Value::Bool(x.asBool());
  // Integers arrive as text because a JSON number read as a double is exact just up to 2^53.
  if (tag == "int") return Value::Int(std::stoll(x.str()));
  if (tag == "uint") return Value::Uint(std::stoull(x.str()));
  if (tag == "string") return Value::String(x.str());
  if (tag == "bytes_b64") return Value::Bytes(base64Decode(x.str()));
  if (tag == "double") {
    // JSON has no literals for these values, so they come as strings. Text other than NaN and
    // Infinity is read as negative infinity.
    if (x.isString()) {
      if (x.str() == "NaN") return Value::Double(std::nan(""));
      if (x.str() == "Infinity") return Value::Double(INFINITY);
      return Value::Double(-INFINITY);
    }
    return Value::Double(*x.asDouble());
  }
  if (tag == "list") {
    std::vector<Value> items;
    for (const auto& item : x.items()) {
      auto d = decodeValue(item);
      if (!d) return d;
      items.push_back(*d);
    }
    return Value::List(std::move(items));
  }
  if (tag == "map") {
    std::vector<std::pair<Value, Value>> entries;
    for (const auto& pair : x.items()) {
      // Map entries are two-element arrays, key first. Building the map can still fail, and that
      // failure is returned as it is.
      auto k = decodeValue(pair[0]);
      auto val = decodeValue(pair[1]);
      if (!k) return k;
      if (!val) return val;
      entries.emplace_back(*k, *val);
    }
    return Value::Map(std::move(entries));
  }
  if (tag == "type") {
    // Finds the kind by its printed name. A name that matches none falls through to the error at
    // the end.
    for (Kind k : {Kind::Null, Kind::Bool, Kind::Int, Kind::Uint, Kind::Double, Kind::String, Kind::Bytes, Kind::List,
                   Kind::Map, Kind::Type}) {
      if (TypeName(k) == x.str()) return Value::Type(k);
    }
  }
  return errs::Fail(errs::Plain("unknown value tag " + tag));
}

// An empty text when the case passes, else what went wrong.
std::string runCase(const json::Value& tc) {
  std::string expr = tc.find("expr")->str();
  bool check = !tc.find("disable_check")->asBool();
  Activation act;
  EnvOptions envOpts;
  for (const auto& m : tc.find("bindings")->members()) {
    auto v = decodeValue(m.value);
    if (!v) return "bad binding: " + v.error()->text();
    // Each binding is declared and given a value under the same name, so the check accepts it and
    // the evaluation finds it.
    envOpts.variables.push_back(m.key);
    act.push_back({m.key, *v});
  }
  auto env = Env::New(envOpts);
  if (!env) return "environment: " + env.error()->text();
  CompileOptions opts;
  opts.check = check;
  opts.costLimit = 100000;
  opts.interruptCheckFrequency = 100;
  auto prog = (*env)->Compile(expr, opts);
  // Returns before the expectation is read, so a case that expects an error must still compile and
  // has to fail in Eval.
  if (!prog) return "compile error: " + prog.error()->text();
  auto result = (*prog)->Eval(act);
  const json::Value& expect = *tc.find("expect");
  if (const json::Value* want = expect.find("value")) {
    auto w = decodeValue(*want);
    if (!w) return "bad expectation: " + w.error()->text();
    if (!result) return "evaluation error: " + result.error()->text() + ", want " + Show(*w);
    if (!Same(result->value, *w)) return "got " + Show(result->value) + ", want " + Show(*w);
    return "";
  }
  // Without a wanted value the case passes on any evaluation error; the text of the error is not
  // compared.
  if (result) return "got " + Show(result->value) + ", want an error";
  return "";
}

TEST(Conformance, EveryCasePasses) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_CEL_CONFORMANCE_DIR)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // A directory iterator gives no fixed order, so sorting keeps the failure list the same between
  // runs.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::size_t ran = 0;
  // Failures are gathered first and reported together after the loop, so one bad case does not
  // hide the others.
  std::vector<std::string> failures;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    auto doc = json::Parse(buf.str());
    ASSERT_TRUE(doc.has_value()) << path;
    for (const auto& tc : doc->find("tests")->items()) {
      ++ran;
      std::string msg = runCase(tc);
      if (!msg.empty()) {
        failures.push_back(path.stem().string() + "/" + tc.find("section")->str() + "/" + tc.find("name")->str() +
                           ": " + msg);
      }
    }
  }
  for (const auto& f : failures) ADD_FAILURE() << f;
  // Pins the number of cases, so a file that is lost or read in part cannot pass unnoticed. It has
  // to change whenever cases are added or removed.
  EXPECT_EQ(ran, 698u);
}

}  // namespace
}  // namespace velmora::cel
