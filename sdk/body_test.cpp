/*
 * Compares whole body strings, so key order, omitted keys and escaping are all checked at once,
 * and then tries a value that must fail.
 */
#include "sdk/body.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::sdk {
namespace {

TEST(GenerationBody, KeysInOrderAndOmissions) {
  api::GenerationMeta meta;
  meta.ToolUseId = "t-1";
  ParamMap params{{"prompt", json::Value("a <cat>")}, {"n", json::Value(2.0)}};
  struct Case {
    const char* name;
    std::optional<ParamMap> params;
    std::optional<api::Pricing> pricing;
    std::optional<api::GenerationMeta> meta;
    std::string folder;
    std::string want;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "", R"({"params":null})"},
      {"empty meta and folder left out", ParamMap{}, std::nullopt, api::GenerationMeta{}, "", R"({"params":{}})"},
      {"all", params, api::Pricing{true}, meta, "f-1",
       R"({"params":{"n":2,"prompt":"a \u003ccat\u003e"},"pricing":{"use_unlim":true},"meta":{"tool_use_id":"t-1"},"folder_id":"f-1"})"},
  };
  for (const auto& c : cases) {
    auto got = GenerationBody(c.params, c.pricing, c.meta, c.folder);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.name << ": " << got.error()->text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(GenerationBody, ANumberJSONCannotCarryIsAnError) {
  // NaN has no JSON form, so the result must hold an error, not text.
  ParamMap params{{"x", json::Value(std::numeric_limits<double>::quiet_NaN())}};
  EXPECT_FALSE(GenerationBody(params, std::nullopt, std::nullopt, ""));
}

}  // namespace
}  // namespace velmora::sdk
