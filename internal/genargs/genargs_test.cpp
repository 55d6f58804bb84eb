/*
 * Tests the word parser and its value typing by turning results into short texts and comparing
 * them with tables of expected ones. The describe helpers write the type in front of each scalar,
 * so an integer 7 and a floating-point 7 differ in the comparison. parse() runs the real parser
 * with an in-memory file table, which keeps the rule and error tables off the disk; the last test
 * alone reads real paths. Failing rows are identified by the words or input they carry.
 */
#include "internal/genargs/genargs.hpp"

#include <gtest/gtest.h>

#include <map>

#include "internal/gotext/gotext.hpp"

namespace velmora::genargs {
namespace {

using namespace std::chrono_literals;

// A value as "int 7", "float 7", "text 9:16", "null", "bool true", or its
// compact JSON for lists and objects; numbers shown with their value texts.
std::string describe(const json::Value& v) {
  // Scalars return at once; the default branch serves both lists and objects. An empty out marks
  // the first element, which gets the opening bracket where later ones get a space, so [1, 2] from
  // JSON becomes "[float 1 float 2]". If out is still empty after both loops the container had no
  // elements, and the bracket pair is chosen by type.
  switch (v.type()) {
    case json::Type::Null:
      return "null";
    case json::Type::Bool:
      return std::string("bool ") + (v.asBool() ? "true" : "false");
    case json::Type::Number:
      // ValueText gives "7" for both 7 and 7.0, so the prefix from IsInt is what separates them.
      return (gotext::IsInt(v) ? "int " : "float ") + gotext::ValueText(v);
    case json::Type::String:
      return "text " + v.str();
    default: {
      std::string out;
      for (const auto& item : v.items()) out += (out.empty() ? "[" : " ") + describe(item);
      for (const auto& m : v.members()) out += (out.empty() ? "{" : " ") + m.key + ":" + describe(m.value);
      return out.empty() ? (v.isArray() ? "[]" : "{}") : out + (v.isArray() ? "]" : "}");
    }
  }
}

// Follows the order of members(), so the expected texts check the order of parameters as well as
// their values. An empty name shows as "=text word".
std::string describeParams(const json::Value& params) {
  std::string out;
  for (const auto& m : params.members()) out += (out.empty() ? "" : "; ") + m.key + "=" + describe(m.value);
  return out;
}

// The id is appended without trimming or quoting, so " @b " appears with its spaces and shows that
// the parser left it alone.
std::string describeMedia(const std::vector<MediaRef>& media) {
  std::string out;
  for (const auto& m : media) out += (out.empty() ? "" : "; ") + m.kind + "/" + m.role + " " + m.id;
  return out;
}

// Files served to "@path" values.
ReadFileFunc files(std::map<std::string, std::string> contents) {
  // The map is moved into the closure, so the returned function stays usable after files() has
  // returned.
  return [contents = std::move(contents)](const std::string& path) -> errs::Result<std::string> {
    auto it = contents.find(path);
    // This text matters: the error table expects it as the cause behind "Failed to read
    // missing.json."
    if (it == contents.end()) return errs::Fail(errs::Plain("open " + path + ": no such file or directory"));
    return it->second;
  };
}

// Keeps the switches beside the result, because they must be checked even when the result holds an
// error and no ParsedArgs.
struct Parsed {
  errs::Result<ParsedArgs> result;
  OutputSwitches switches;
};

Parsed parse(const std::vector<std::string>& words, std::string_view positional = "job_type") {
  // The result starts as an empty ParsedArgs only to have a value until the real one is assigned;
  // the switches start false for each call.
  Parsed p{ParsedArgs{}, {}};
  // One served file is valid JSON and the other is cut off after "{", which gives the decode
  // failure; a path outside the table gives the read failure.
  p.result = parseParameterizedArgs(words, positional, jstAlias, p.switches,
                                    files({{"params.json", R"({"n": 3, "tags": ["a"]})"}, {"bad.json", "{"}}));
  return p;
}

// Fields that a row leaves out stay empty, zero or false and are still compared, so each row also
// proves that its words set nothing else. In the row with two timeouts, "0" replaces the earlier
// 1h30m, and the interval of -5s shows that negative durations are accepted.
TEST(ParseParameterizedArgs, Rules) {
  const struct {
    std::vector<std::string> words;
    std::string jst, params, media;
    bool help = false, wait = false;
    cli::Duration timeout{0}, interval{0};
    bool json = false, noColor = false;
  } cases[] = {
      // Control words in their exact forms, anywhere on the line.
      {.words = {"--json", "nano", "--no-color", "--wait", "--wait-timeout", "20m", "--wait-interval", "5s", "-h"},
       .jst = "nano", .help = true, .wait = true, .timeout = 20min, .interval = 5s, .json = true, .noColor = true},
      {.words = {"--help", "x"}, .jst = "x", .help = true},
      {.words = {"--wait-timeout", "1h30m", "--wait-interval", "-5s", "--wait-timeout", "0"},
       .wait = false, .timeout = 0s, .interval = -5s},
      // The value after a name is taken whatever it looks like.
      {.words = {"x", "--prompt", "--wait"}, .jst = "x", .params = "prompt=text --wait"},
      {.words = {"--prompt", "a", "--prompt", "b"}, .params = "prompt=text b"},
      {.words = {"--seed", "--json"}, .params = "seed=text --json"},
      // Control words joined to a value are parameters.
      {.words = {"--json=true", "--wait=true", "--wait-timeout=20m", "--help=1", "--no-color="},
       .params = "json=bool true; wait=bool true; wait_timeout=text 20m; help=int 1; no_color=text "},
      // Names: "-" becomes "_", except mirra-id; "=" splits at the first one.
      {.words = {"--aspect-ratio", "9:16", "--mirra-id", "m1", "--mirra_id", "m2", "--a=b=c", "--x-y_z=1"},
       .params = "aspect_ratio=text 9:16; custom_reference_id=text m1; mirra_id=text m2; a=text b=c; x_y_z=int 1"},
      // The bare "--" names the empty parameter.
      {.words = {"--", "word"}, .params = "=text word"},
      // Single-dash words and negative numbers are positional.
      {.words = {"-5"}, .jst = "-5"},
      {.words = {"-"}, .jst = "-"},
      {.words = {"adforge"}, .jst = "bl_image"},
      {.words = {"Adforge"}, .jst = "Adforge"},
      // Media flags in their order, every alias, ids unchanged.
      {.words = {"--image", "./a.png", "--image", " @b ", "--start-image", "s", "--end_image", "e"},
       .media = "image/image ./a.png; image/image  @b ; image/start_image s; image/end_image e"},
      {.words = {"--image_reference", "1", "--image-references=2", "--video-reference", "3", "--audio_references", "4",
                 "--video", "5", "--audio", "6", "--start_image", "7", "--end-image", "8"},
       .media = "image/image_references 1; image/image_references 2; video/video_references 3; "
                "audio/audio_references 4; video/video 5; audio/audio 6; image/start_image 7; image/end_image 8"},
      // A media name in another case is a parameter.
      {.words = {"--Image", "x"}, .params = "Image=text x"},
      // Value typing.
      {.words = {"--n", "7", "--f", "7.0", "--l", "[1, 2]", "--broken", "[1,", "--o", " {\"a\": {\"b\": 1}} ",
                 "--nul", "null", "--file", "@params.json"},
       .params = "n=int 7; f=float 7; l=[float 1 float 2]; broken=text [1,; o={a:{b:float 1}}; nul=null; "
                 "file={n:float 3 tags:[text a]}"},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += " " + w;
    SCOPED_TRACE(words);
    auto p = parse(c.words);
    // Stops the whole test on failure, since the lines below dereference the result.
    ASSERT_TRUE(p.result.has_value()) << p.result.error()->text();
    EXPECT_EQ(p.result->jst, c.jst);
    EXPECT_EQ(describeParams(p.result->params), c.params);
    EXPECT_EQ(describeMedia(p.result->media), c.media);
    EXPECT_EQ(p.result->help, c.help);
    EXPECT_EQ(p.result->wait, c.wait);
    EXPECT_EQ(p.result->waitTimeout, c.timeout);
    EXPECT_EQ(p.result->waitInterval, c.interval);
    EXPECT_EQ(p.switches.json, c.json);
    EXPECT_EQ(p.switches.noColor, c.noColor);
    // The parser never marks a reference as a job, so these two fields must keep their defaults in
    // every row.
    for (const auto& m : p.result->media) {
      EXPECT_FALSE(m.isJob);
      EXPECT_EQ(m.subtype, "");
    }
  }
}

// Each row pairs words with the message and the cause kept under it. The positional name varies
// because it is printed inside the angle brackets of the usage text. In the "a", "-x" row the
// single-dash word counts as a second positional rather than an unknown flag.
TEST(ParseParameterizedArgs, Errors) {
  const struct {
    std::vector<std::string> words;
    std::string positional;
    std::string message;
    std::string cause;  // "" when none is kept
    bool json = false;
  } cases[] = {
      {{"x", "--wait-timeout"}, "job_type", "Flag --wait-timeout needs a value."},
      {{"--wait-timeout", "20"}, "job_type", "Invalid --wait-timeout duration.",
       "time: missing unit in duration \"20\""},
      {{"--wait-interval"}, "job_type", "Flag --wait-interval needs a value."},
      {{"--wait-interval", "soon"}, "job_type", "Invalid --wait-interval duration.", "time: invalid duration \"soon\""},
      {{"x", "--prompt"}, "job_type", "Flag --prompt needs a value."},
      {{"--"}, "job_type", "Flag -- needs a value."},
      {{"a", "b"}, "job_type", "Too many positional args. Use: <job_type> [--param value]..."},
      {{"a", "-x"}, "workflow_name", "Too many positional args. Use: <workflow_name> [--param value]..."},
      {{"--file", "@missing.json"}, "job_type", "Failed to read missing.json.",
       "open missing.json: no such file or directory"},
      {{"--file", "@"}, "job_type", "Failed to read .", "open : no such file or directory"},
      {{"--file", "@bad.json"}, "job_type", "Invalid JSON in bad.json.", "unexpected end of JSON input"},
      // Help asked for does not stop the parse; switches seen before an
      // error stay set.
      {{"--help", "--json", "x", "--wait-timeout"}, "job_type", "Flag --wait-timeout needs a value.", "", true},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += " " + w;
    SCOPED_TRACE(words);
    auto p = parse(c.words, c.positional);
    ASSERT_FALSE(p.result.has_value());
    // Message, hint and cause are separate fields of the record, so it has to be found in the
    // error before they can be compared one by one.
    auto rec = errs::As<errs::Error>(p.result.error());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->kind, errs::KindUserInput);
    EXPECT_EQ(rec->Msg, c.message);
    EXPECT_EQ(rec->Hint, "");
    // A missing cause reads as "", which lets rows without one leave the field out.
    EXPECT_EQ(rec->Cause ? rec->Cause->text() : "", c.cause);
    // Compared although the parse failed: in the last row "--json" comes before the broken flag
    // and must still be set.
    EXPECT_EQ(p.switches.json, c.json);
  }
}

// The rows sit on the borders between the types. 9223372036854775807 is the largest int64, so one
// more becomes floating-point. "1_000" is a float because only the floating-point form takes
// underscores, while "0x10" stays text because a hexadecimal float needs a "p" exponent. Overflow
// and underflow differ: "1e400" stays text and "1e-400" becomes 0. Surrounding spaces turn a
// number into text.
TEST(ParseScalar, GoNumberSyntax) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"true", "bool true"},
      {"false", "bool false"},
      {"True", "text True"},
      {"null", "null"},
      {"7", "int 7"},
      {"007", "int 7"},
      {"+7", "int 7"},
      {"-9223372036854775808", "int -9223372036854775808"},
      {"9223372036854775807", "int 9223372036854775807"},
      {"9223372036854775808", "float 9.223372036854776e+18"},
      {"7.0", "float 7"},
      {"7.5", "float 7.5"},
      {"1e3", "float 1000"},
      {"1e6", "float 1e+06"},
      {".5", "float 0.5"},
      {"0x1p-2", "float 0.25"},
      {"0x10", "text 0x10"},
      {"1_000", "float 1000"},
      {"1__000", "text 1__000"},
      {"_1", "text _1"},
      {"Inf", "float +Inf"},
      {"-infinity", "float -Inf"},
      {"+INF", "float +Inf"},
      {"NaN", "float NaN"},
      {"nan", "float NaN"},
      {"+nan", "text +nan"},
      {"1e400", "text 1e400"},
      {"1e-400", "float 0"},
      {" 7", "text  7"},
      {"7 ", "text 7 "},
      {"9:16", "text 9:16"},
      {"1080p", "text 1080p"},
      {"", "text "},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parseScalar(c.in)), c.want) << c.in;
}

// The first input starts with "[" once trimmed, but 1e400 does not fit a double, so decoding fails
// and the text comes back with its spaces.
TEST(ParseParamValue, JSONFallsThroughToTheUntrimmedScalar) {
  // Trimmed for the JSON test only; a failed decode keeps the text as typed.
  EXPECT_EQ(describe(*parseParamValue("  [1e400] ")), "text   [1e400] ");
  // A complete object followed by more text is not valid JSON as a whole, so this stays text.
  EXPECT_EQ(describe(*parseParamValue("{} x")), "text {} x");
  EXPECT_EQ(describe(*parseParamValue(" [] ")), "[]");
  // "@" is read only at the very start.
  EXPECT_EQ(describe(*parseParamValue(" @x")), "text  @x");
}

// The real file system behind "@path".
TEST(ParseParamValue, ReadsFiles) {
  // No reader is passed in this test, so the null default selects the file system.
  auto dir = ::testing::TempDir();
  std::string path = dir + "/genargs_value.json";
  {
    // The file must be closed before the parse below, as the buffered text may not reach the disk
    // until then.
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The blanks and the newline around the list check that whitespace around a file's JSON is
    // accepted.
    std::fputs(" [\"a\", 2] \n", f);
    std::fclose(f);
  }
  auto v = parseParamValue("@" + path);
  ASSERT_TRUE(v.has_value()) << v.error()->text();
  EXPECT_EQ(describe(*v), "[text a float 2]");
  // A directory exists but cannot be read as a file. Only the message is compared here, not the
  // cause.
  auto dirValue = parseParamValue("@" + dir);
  ASSERT_FALSE(dirValue.has_value());
  EXPECT_EQ(dirValue.error()->text(), "Failed to read " + dir + ".");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace velmora::genargs
