// The publication settings reader and the effective settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/cmd/project/publication/publication.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;

// Runs every row twice, from a file and from standard input, and expects the same result, so the
// two sources cannot drift apart in limits or messages.
TEST(PublicationSettings, ReaderTable) {
  CommandFixture f;
  // The braces are left out here and added by the row that uses it.
  const std::string bools = R"("show_prompts":true,"show_canvas":false,"is_discoverable":true)";
  // Exactly 1 MiB: one object padded with blanks.
  std::string mib = R"({"name":"x"})";
  // The object is 12 bytes, so 1,048,564 blanks bring it to 1,048,576. Trailing blanks are valid
  // JSON, so the row tests the size limit alone.
  mib += std::string((1 << 20) - mib.size(), ' ');
  struct Case {
    std::string name;
    std::string text;
    // Passed on as requireBooleans, which makes all three switches mandatory.
    bool publish;
    std::string error;  // "" when accepted
  };
  // Some rows work in pairs. A null show_prompts passes for an update and fails for a publish, and
  // the row without is_discoverable has the first two switches set so that the check reaches the
  // third.
  const std::vector<Case> cases = {
      {"exactly 1 MiB", mib, false, ""},
      {"1 MiB + 1", mib + " ", false, "Publication settings must be at most 1 MiB."},
      {"BOM", "\xef\xbb\xbf{\"name\":\"x\"}", false, "Publication settings must be one JSON object."},
      {"empty object", "{}", false, "At least one publication setting is required."},
      {"list", "[]", false, "Publication settings must be one JSON object."},
      {"null", "null", false, "Publication settings must be one JSON object."},
      {"two objects", "{} {}", false, "Publication settings must be one JSON object."},
      {"not JSON", "{name:1}", false, "Publication settings must be one JSON object."},
      {"empty input", "", false, "Publication settings must be one JSON object."},
      {"unknown key", R"({"name":"x","Name":"y"})", false, "Unsupported publication setting: Name."},
      {"publish without show_prompts", R"({"name":"x"})", true,
       "Publication settings must explicitly set show_prompts to true or false."},
      {"publish with a null switch", R"({"show_prompts":null,"show_canvas":false,"is_discoverable":true})", true,
       "Publication settings must explicitly set show_prompts to true or false."},
      {"publish without is_discoverable", R"({"show_prompts":true,"show_canvas":false})", true,
       "Publication settings must explicitly set is_discoverable to true or false."},
      {"publish with all three", "{" + bools + "}", true, ""},
      {"update with a null switch", R"({"show_prompts":null,"name":null})", false, ""},
      {"update with a text switch", R"({"show_canvas":"yes"})", false,
       "Publication settings must explicitly set show_canvas to true or false."},
  };
  for (const auto& c : cases) {
    const std::string path = f.home / "s.json";
    testsupport::WriteFile(path, c.text);
    for (bool fromStdin : {false, true}) {
      errs::Result<json::Value> got;
      // The result is kept outside the callback, which itself returns null, so an expected error
      // is examined below and not treated as a failure of the fixture.
      f.withContext(
          [&](Context& ctx) {
            got = readPublicationSettings(ctx, fromStdin ? "-" : path, c.publish);
            return nullptr;
          },
          c.text);
      if (c.error.empty()) {
        EXPECT_TRUE(got.has_value()) << c.name << ": " << (got ? "" : got.error()->text());
      } else {
        // This must stop the test on failure, since the next lines read the error, which an
        // accepted input does not have.
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error()->text(), c.error) << c.name;
        // Rejected settings count as user input errors, which map to exit code 4.
        EXPECT_EQ(errs::ExitCode(got.error()), 4) << c.name;
      }
    }
  }

  // Files that cannot be opened or read; a FIFO or a device is refused at
  // once rather than waited on or read without end.
  const std::string fifo = f.home / "settings.fifo";
  // Without the FIFO its row would get the "Could not open" message instead, so the test stops
  // here if it cannot be made.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The missing file fails on opening and has no hint. The directory, the FIFO and the device do
  // exist, so they get the read message and a hint that names the path.
  const struct {
    std::string path, err, hint;
  } failures[] = {
      {f.home / "none.json", "Could not open publication settings.", ""},
      {f.home.path(), "Could not read publication settings.", f.home.path() + " is not a regular file."},
      {fifo, "Could not read publication settings.", fifo + " is not a regular file."},
      {"/dev/zero", "Could not read publication settings.", "/dev/zero is not a regular file."},
  };
  for (const auto& c : failures) {
    errs::Result<json::Value> got;
    f.withContext([&](Context& ctx) {
      got = readPublicationSettings(ctx, c.path, false);
      return nullptr;
    });
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error()->text(), c.err) << c.path;
    EXPECT_EQ(errs::ExitCode(got.error()), 4) << c.path;
    EXPECT_EQ(errs::As<errs::Error>(got.error())->Hint, c.hint) << c.path;
  }
}

// Covers each way a key can merge. The nulls for show_prompts and type keep the current values,
// the null for is_ongoing adds nothing because the state has none, and the null for name replaces
// "Old". The tags list is replaced whole, not joined, and slug is added.
TEST(PublicationSettings, EffectiveSettingsKeepSwitchesOnNull) {
  auto state = json::Parse(R"({"settings":{"show_prompts":true,"type":"film","name":"Old","tags":["a"]}})");
  auto patch = json::Parse(R"({"show_prompts":null,"type":null,"is_ongoing":null,"name":null,"tags":["b"],"slug":"s"})");
  ASSERT_TRUE(state && patch);
  // The comparison is on text, and the expected keys are in alphabetical order, unlike in either
  // input.
  EXPECT_EQ(json::Marshal(effectivePublicationSettings(*state, &*patch)).value_or(""),
            R"({"name":null,"show_prompts":true,"slug":"s","tags":["b"],"type":"film"})");
  // A list under settings is treated as no settings, and a null patch pointer is allowed, so the
  // result is an empty object.
  auto noSettings = json::Parse(R"({"settings":[1]})");
  EXPECT_EQ(json::Marshal(effectivePublicationSettings(*noSettings, nullptr)).value_or(""), "{}");
}

}  // namespace
}  // namespace velmora::cmd
