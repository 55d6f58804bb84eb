/*
 * Checks the text-based enumeration types: which texts count as listed values, how the types are
 * kept apart at compile time, and how they travel through JSON. Valid() is the only place where
 * membership is decided; construction, reading and writing accept other texts too. The tests
 * therefore pair an unlisted text with a successful conversion.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "sdk/api/generated/models.hpp"

namespace velmora::sdk::api {
namespace {

TEST(EnumValid, ExactBytesOnly) {
  struct Case {
    bool (*valid)(const char*);
    const char* in;
    bool want;
  };
  // The unary plus turns each captureless lambda into a plain function pointer, so different
  // enumeration types fit the one Case table.
  auto currency = +[](const char* s) { return Currency(s).Valid(); };
  auto status = +[](const char* s) { return JobStatus(s).Valid(); };
  auto query = +[](const char* s) { return ProjectFolderQueryOperation(s).Valid(); };
  auto ratio = +[](const char* s) { return RealtimeAspectRatio(s).Valid(); };
  auto category = +[](const char* s) { return ReferenceElementType(s).Valid(); };
  auto viewport = +[](const char* s) { return MarketingProductMediaViewport(s).Valid(); };
  // Near misses guard against prefix, length-only or case-blind matching: "in_progres" is one
  // character short and "in_progress_" one too long, while "item" and "items" are both listed but
  // "ite" is not.
  Case cases[] = {
      {currency, "usd", true},         {currency, "USD", false},      {currency, " usd", false},
      {currency, "usd ", false},       {currency, "", false},         {status, "in_progress", true},
      {status, "in_progres", false},   {status, "in_progress_", false}, {status, "n_progress", false},
      {status, "In_progress", false},  {status, "", false},           {status, "nsfw", true},
      {query, "item", true},           {query, "items", true},        {query, "ite", false},
      {ratio, "16:9", true},           {ratio, "16:90", false},       {ratio, "169", false},
      {category, "auto:prop", true},   {category, "auto:", false},     {viewport, "desktop", true},
      {viewport, "mobile", true},      {viewport, "tablet", false},   {viewport, "Mobile", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid(c.in), c.want) << '"' << c.in << '"';
}

TEST(EnumValid, EmptyIsNeverValid) {
  EXPECT_FALSE(AssetFolderColor().Valid());
  EXPECT_FALSE(FileExtension("").Valid());
  EXPECT_FALSE(SubscriptionPlanType("").Valid());
  EXPECT_FALSE(ProjectAssetModelId("").Valid());
  // Through a reference, the same answer.
  const FileExtension ext = FileExtension::N7z;
  const FileExtension& ref = ext;
  EXPECT_TRUE(ref.Valid());
}

TEST(EnumTypes, DistinctAndConvertedThroughTheirText) {
  static_assert(!std::is_convertible_v<DeveloperProjectDetailSurface, DeveloperProjectCreateSurface>);
  static_assert(!std::is_convertible_v<DeveloperProjectCreateSurface, DeveloperProjectDetailSurface>);
  static_assert(!std::is_convertible_v<DeveloperProjectCreateSurface, std::string>);
  // Text converts implicitly, but going from one enumeration to the other takes an explicit
  // construction from its value.
  DeveloperProjectDetailSurface detail = "cli";
  DeveloperProjectCreateSurface create(detail.value);
  EXPECT_EQ(create, "cli");
  EXPECT_EQ(create, DeveloperProjectCreateSurface::Cli);
  EXPECT_TRUE(create.Valid());
}

TEST(EnumCodec, ValuesOutsideTheSetPassThrough) {
  // The unlisted status must neither fail the read nor be replaced; only Valid() tells it apart.
  auto job = json::Unmarshal<Job>(R"({"status":"archived_later"})");
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->Status, "archived_later");
  EXPECT_FALSE(job->Status.Valid());

  DeveloperProjectCreate req;
  req.Name = "n";
  req.Surface = "not-a-surface";
  EXPECT_EQ(*json::Marshal(req), R"({"name":"n","surface":"not-a-surface"})");
}

TEST(EnumCodec, AbsentOptionalViewportIsLeftOutAndNullReadsAsAbsent) {
  MarketingProductMedia m;
  // The result of find is npos when the key is missing altogether, so a written "viewport":null
  // would fail here.
  EXPECT_EQ(json::Marshal(m)->find("viewport"), std::string::npos);
  m.Viewport = MarketingProductMediaViewport::Mobile;
  EXPECT_NE(json::Marshal(m)->find(R"("viewport":"mobile")"), std::string::npos);
  auto back = json::Unmarshal<MarketingProductMedia>(R"({"viewport":null})");
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->Viewport.has_value());
}

}  // namespace
}  // namespace velmora::sdk::api
