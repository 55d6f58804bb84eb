/*
 * Pins down how records that accept undeclared JSON keys are written, read and queried. Declared
 * keys fill ordinary fields, while the others go into the optional AdditionalProperties, reached
 * through Set and Get. MarshalJSON joins both into one object and UnmarshalJSON splits an object
 * again. Some tests read twice into the same record, because what survives from before is part of
 * the behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sdk/api/generated/models.hpp"
#include "sdk/api/test_support.hpp"

namespace velmora::sdk::api {
namespace {

using testing::errText;

TEST(ExtraProperties, DeclaredAndExtraKeysSortedTogether) {
  GenerationMeta m;
  // The id is parsed without hyphens but is expected with them in the output.
  m.ChatId = *UUID::Parse("0f8fad5bd9cb469fa16570867728950e");
  m.ToolUseId = "t";
  m.Set("agent", "a");
  m.Set("zeta", 1);
  EXPECT_EQ(*m.MarshalJSON(),
            R"({"agent":"a","chat_id":"0f8fad5b-d9cb-469f-a165-70867728950e","tool_use_id":"t","zeta":1})");
  EXPECT_EQ(*GenerationMeta{}.MarshalJSON(), "{}");
}

TEST(ExtraProperties, DeclaredKeysMatchOnlyInTheirOwnCase) {
  MarketingBrandColor c;
  // The declared key is "hex", so "Hex" becomes an extra and leaves the field unset. It also sorts
  // before "usage", as upper-case letters have lower byte values.
  ASSERT_EQ(c.UnmarshalJSON(R"({"Hex":"#fff","usage":"text"})"), nullptr);
  EXPECT_FALSE(c.Hex.has_value());
  EXPECT_EQ(c.Usage, "text");
  ASSERT_TRUE(c.Get("Hex").has_value());
  EXPECT_EQ(c.Get("Hex")->str(), "#fff");
  EXPECT_FALSE(c.Get("usage").has_value());
  EXPECT_EQ(*c.MarshalJSON(), R"({"Hex":"#fff","usage":"text"})");
}

// The extra wins only in the output, where the key appears once; the field itself is not changed.
TEST(ExtraProperties, AnExtraKeyOverridesTheDeclaredField) {
  MarketingBrandImage img;
  img.Url = "declared";
  img.Set("url", "extra");
  EXPECT_EQ(*img.MarshalJSON(), R"({"url":"extra"})");
  EXPECT_EQ(img.Url, "declared");
}

TEST(ExtraProperties, ExtrasReplacedOnlyWhenTheInputHasUndeclaredKeys) {
  MarketingBrandFont f;
  f.Set("a", 1);
  f.Set("b", 2);
  // This input holds only a declared key, so the extras "a" and "b" stay.
  ASSERT_EQ(f.UnmarshalJSON(R"({"name":"Inter"})"), nullptr);
  EXPECT_EQ(f.Name, "Inter");
  EXPECT_EQ(f.AdditionalProperties->size(), 2u);
  // One undeclared key is enough to replace the whole set rather than add to it: "a" and "b" go,
  // and of the two weights the later 800 remains.
  ASSERT_EQ(f.UnmarshalJSON(R"({"weight":700,"weight":800})"), nullptr);
  ASSERT_EQ(f.AdditionalProperties->size(), 1u);
  EXPECT_EQ(f.Get("weight")->numberText(), "800");
  EXPECT_FALSE(f.Get("a").has_value());
  EXPECT_EQ(f.Name, "Inter");  // a declared key the input lacks keeps its value
}

TEST(ExtraProperties, NullChangesNothingOtherKindsFailUnprefixed) {
  MarketingSocialLinks s;
  s.Youtube = "y";
  ASSERT_EQ(s.UnmarshalJSON("null"), nullptr);
  EXPECT_EQ(s.Youtube, "y");
  for (const char* in : {"[]", "3", R"("text")"}) {
    errs::Err e = s.UnmarshalJSON(in);
    ASSERT_NE(e, nullptr) << in;
    // Comparing rfind(prefix, 0) with 0 is a starts-with test, which shows that no "error reading"
    // text comes first.
    EXPECT_EQ(errText(e).rfind("json: cannot unmarshal", 0), 0u) << errText(e);
  }
  EXPECT_EQ(s.Youtube, "y");
  EXPECT_FALSE(s.AdditionalProperties.has_value());
}

TEST(ExtraProperties, ReadingErrorNamesTheKeyAndKeepsEarlierFields) {
  VideoAnalysisScene sc;
  // A text "3" does not pass for the number 3. Fields filled before the failure are not rolled
  // back, so a failed read can leave a record half updated.
  errs::Err e = sc.UnmarshalJSON(R"({"audio":"a","label":"L","scene_number":"3","visual":"v"})");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(errText(e).rfind("error reading 'scene_number': ", 0), 0u) << errText(e);
  ASSERT_NE(errs::As<json::TypeError>(e), nullptr);  // the cause is kept
  EXPECT_EQ(sc.Audio, "a");
  EXPECT_EQ(sc.Label, "L");
  EXPECT_EQ(sc.Visual, "");  // read after the failure: untouched

  GenerationMeta m;
  e = m.UnmarshalJSON(R"({"chat_id":"nope"})");
  EXPECT_EQ(errText(e).rfind("error reading 'chat_id': ", 0), 0u) << errText(e);
}

TEST(ExtraProperties, PresenceOfDeclaredFields) {
  VideoAnalysisScene sc;
  // Some unset fields are written as null and others as their zero value, whereas the record below
  // leaves its unset row_id out and still writes a list that is set but empty.
  EXPECT_EQ(*sc.MarshalJSON(),
            R"({"audio":null,"label":"","scene_number":0,"shot_type":null,"timestamp_end":"","timestamp_start":"","visual":""})");
  WebsiteDbResult r;
  r.Operation = "select";
  r.Rows = std::vector<json::Value>{};
  EXPECT_EQ(*r.MarshalJSON(), R"({"operation":"select","rows":[]})");
  // Free objects in rows must be objects.
  EXPECT_NE(r.UnmarshalJSON(R"({"rows":[1]})"), nullptr);
}

TEST(ExtraProperties, LargeIntegersSurviveARoundTrip) {
  // Kept exact, where rounding through a double would change the last digits.
  WebsiteDbResult r;
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992;
  // 12345678901234567890 is also too large for a signed 64-bit integer.
  ASSERT_EQ(r.UnmarshalJSON(R"({"operation":"select","row_id":9007199254740993,"rows":[{"id":12345678901234567890}]})"),
            nullptr);
  EXPECT_EQ(*r.MarshalJSON(),
            R"({"operation":"select","row_id":9007199254740993,"rows":[{"id":12345678901234567890}]})");
}

TEST(ExtraProperties, AlwaysHTMLEscapedEvenInTerminalOutput) {
  WebsiteDbResult r;
  r.Operation = "<op>";
  r.Set("note", "a&b");
  // Terminal output is indented and leaves '<' alone in plain records, but a record with extras
  // escapes its own text regardless.
  auto out = json::Marshal(r, json::Terminal());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "{\n  \"note\": \"a\\u0026b\",\n  \"operation\": \"\\u003cop\\u003e\"\n}");
  // A plain record around it is written with the output's own escaping.
  MarketingBrandKit kit;
  kit.Status = "<s>";
  kit.Data.BrandName = "<b>";
  auto k = json::Marshal(kit, json::Terminal());
  ASSERT_TRUE(k.has_value());
  EXPECT_NE(k->find(R"("brand_name": "\u003cb\u003e")"), std::string::npos) << *k;
  EXPECT_NE(k->find(R"("status": "<s>")"), std::string::npos) << *k;
}

TEST(ExtraProperties, NestedRecordsUseTheirOwnCodecAndWritingErrorsNameTheKey) {
  MarketingBrandKitData d;
  ASSERT_EQ(d.UnmarshalJSON(R"({"colors":[{"hex":"#000","Name":"black"}],"social_links":{"x":"@v"},"mood":"calm"})"),
            nullptr);
  ASSERT_TRUE(d.Colors.has_value());
  EXPECT_EQ((*d.Colors)[0].Get("Name")->str(), "black");
  EXPECT_EQ(d.SocialLinks->Get("x")->str(), "@v");
  EXPECT_EQ(*d.MarshalJSON(),
            R"({"colors":[{"Name":"black","hex":"#000"}],"mood":"calm","social_links":{"x":"@v"}})");

  (*d.Colors)[0].Set("bad", std::numeric_limits<double>::quiet_NaN());
  auto out = d.MarshalJSON();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(errText(out.error()).rfind("error marshaling 'colors': error marshaling 'bad': ", 0), 0u)
      << errText(out.error());
  // Removes the NaN first, so that the next failure can only come from "inf".
  d.Colors.reset();
  d.Set("inf", std::numeric_limits<double>::infinity());
  out = d.MarshalJSON();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(errText(out.error()).rfind("error marshaling 'inf': ", 0), 0u) << errText(out.error());
}

TEST(ExtraProperties, GetWithoutAnyExtras) {
  GenerationMeta m;
  // Looking up a key must not create the extras as a side effect.
  EXPECT_FALSE(m.Get("x").has_value());
  EXPECT_FALSE(m.AdditionalProperties.has_value());
  ASSERT_EQ(m.UnmarshalJSON(R"({"tool_use_id":"t"})"), nullptr);
  EXPECT_FALSE(m.AdditionalProperties.has_value());
}

}  // namespace
}  // namespace velmora::sdk::api
