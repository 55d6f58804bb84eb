/*
 * Pins the behaviour of the generated union types, which hold one JSON text and interpret it only
 * when asked. UnmarshalJSON, the From methods and the Merge methods put text in; Raw,
 * Discriminator, the As methods, ValueByDiscriminator and MarshalJSON look at it or hand it out.
 * The tests build a union by one of the first routes and inspect it by the second, mostly by
 * comparing exact text, so key order and number spelling count. JsonMerge, MergeUnionText and
 * ReplaceUnionText are also called directly, to reach failures that held text cannot produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "sdk/api/generated/models.hpp"
#include "sdk/api/test_support.hpp"
#include "sdk/api/runtime.hpp"

namespace velmora::sdk::api {
namespace {

using testing::errText;

using testing::kId;
// Differs from kId so that two id fields exchanged by mistake would show in the result.
const char* kId2 = "9b2e4c7e-1f2a-4d3b-8c9d-0a1b2c3d4e5f";

ProjectFolderActions_Actions_Item folderItem(std::string_view text) {
  ProjectFolderActions_Actions_Item u;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(u.UnmarshalJSON(text), nullptr) << text;
  return u;
}

// The key is matched in any letter case and the last duplicate wins, so "a" followed by "b" gives
// "b". The value keeps its own case. A missing or null discriminator, or a null union, gives empty
// text without an error; an array, a string or a numeric discriminator is an error.
TEST(UnionDiscriminator, Lookups) {
  struct Case {
    const char* held;
    const char* want;     // discriminator, when there is no error
    bool fails;
  } cases[] = {
      {R"({"operation":"move","id":"x"})", "move", false},
      {R"({"Operation":"rename"})", "rename", false},
      {R"({"operation":"a","OPERATION":"b"})", "b", false},
      {R"({"operation":"Move"})", "Move", false},
      {R"({})", "", false},
      {R"({"operation":null})", "", false},
      {"null", "", false},
      {R"([1,2])", "", true},
      {R"("move")", "", true},
      {R"({"operation":5})", "", true},
  };
  for (const auto& c : cases) {
    auto d = folderItem(c.held).Discriminator();
    EXPECT_EQ(!d.has_value(), c.fails) << c.held;
    if (d) {
      EXPECT_EQ(*d, c.want) << c.held;
    }
  }
  // An empty union has no JSON to look in.
  EXPECT_FALSE(ProjectFolderActions_Actions_Item().Discriminator().has_value());
}

TEST(UnionDiscriminator, ValueByDiscriminator) {
  auto move = folderItem(std::string(R"({"operation":"move","id":")") + kId + R"(","target_parent_id":")" + kId2 +
                         R"("})");
  auto [member, err] = move.ValueByDiscriminator();
  ASSERT_EQ(err, nullptr);
  ASSERT_TRUE(member.has_value());
  ASSERT_TRUE(std::holds_alternative<ReelixProjectMove>(*member));
  EXPECT_EQ(std::get<ReelixProjectMove>(*member).TargetParentId.String(), kId2);

  // The exact value decides: another letter case names no member.
  auto upper = folderItem(R"({"operation":"Move"})").ValueByDiscriminator();
  // With an unknown discriminator there is no member at all, unlike a member that was only partly
  // read. Callers must therefore test value as well as err.
  EXPECT_FALSE(upper.value.has_value());
  EXPECT_EQ(errText(upper.err), "unknown discriminator value: Move");
  auto missing = folderItem(R"({"id":"x"})").ValueByDiscriminator();
  EXPECT_EQ(errText(missing.err), "unknown discriminator value: ");

  // The member is returned as far as it was read, with the reading error.
  auto bad = folderItem(std::string(R"({"operation":"move","target_parent_id":")") + kId2 + R"(","id":"nope"})");
  auto [badMember, badErr] = bad.ValueByDiscriminator();
  // Both halves are set: the move member was chosen, then its id "nope" failed. An error does not
  // mean that the value is absent.
  ASSERT_TRUE(badMember.has_value());
  EXPECT_NE(badErr, nullptr);
  EXPECT_TRUE(std::holds_alternative<ReelixProjectMove>(*badMember));
  EXPECT_NE(errText(badErr).find("invalid UUID length: 4"), std::string::npos) << errText(badErr);

  // A discriminator that is not text is the reading error, unchanged.
  auto num = folderItem(R"({"operation":1})").ValueByDiscriminator();
  EXPECT_FALSE(num.value.has_value());
  EXPECT_EQ(errText(num.err), "json: cannot unmarshal number into field operation of type string");
}

TEST(UnionFrom, ForcesTheDiscriminatorAndReplaces) {
  ProjectPlacementActions_Actions_Item u;
  ReelixAssetRemove rm;
  // This value must not survive: the From method writes the discriminator that belongs to the
  // member's type, here "remove", whatever the field held.
  rm.Operation = "anything";
  rm.Confirmed = true;
  ASSERT_EQ(u.FromReelixAssetRemove(rm), nullptr);
  EXPECT_EQ(u.Raw(), std::string(R"({"confirmed":true,"id":"00000000-0000-0000-0000-000000000000","operation":"remove"})"));
  auto back = u.AsReelixAssetRemove();
  EXPECT_EQ(back.err, nullptr);
  EXPECT_EQ(back.value.Operation, "remove");

  ConfirmBillingPurchaseRequest buy;
  ASSERT_EQ(buy.FromCreditTopupPurchase(CreditTopupPurchase{.TopupId = "t1"}), nullptr);
  EXPECT_EQ(*buy.MarshalJSON(), R"({"action":"topup","topup_id":"t1"})");
  EXPECT_EQ(*buy.Discriminator(), "topup");

  // From replaces whatever was held.
  ProjectFolderActions_Actions_Item f = folderItem(R"({"operation":"delete","cascade":true})");
  ASSERT_EQ(f.FromProjectFolderCreate(ProjectFolderCreate{}), nullptr);
  // Nothing of the delete action remains, "cascade" included. This is the difference from a merge.
  EXPECT_EQ(f.Raw(), R"({"name":"","operation":"create"})");
}

// The attach action supplies folder_id and source, which the move lacks, so they stay. The move
// adds id and target_folder_id, and the discriminator changes from "attach" to that of the merged
// member. Keys come out sorted.
TEST(UnionMerge, KeepsWhatThePatchLacks) {
  ProjectPlacementActions_Actions_Item u;
  ProjectPlacementAttach attach;
  ASSERT_EQ(attach.FolderId.IsNil(), true);
  attach.FolderId = *UUID::Parse(kId);
  attach.Source = AssetReference{.Id = *UUID::Parse(kId2), .Type = AssetReferenceType::Job};
  ASSERT_EQ(u.FromProjectPlacementAttach(attach), nullptr);

  ProjectPlacementMove move;
  move.Id = *UUID::Parse(kId2);
  move.TargetFolderId = *UUID::Parse(kId);
  ASSERT_EQ(u.MergeProjectPlacementMove(move), nullptr);
  EXPECT_EQ(u.Raw(), std::string(R"({"folder_id":")") + kId + R"(","id":")" + kId2 +
                         R"(","operation":"move","source":{"id":")" + kId2 + R"(","type":"job"},"target_folder_id":")" +
                         kId + R"("})");
  EXPECT_EQ(*u.Discriminator(), "move");
}

// Objects merge key by key and at depth. A patch object is also applied to an array, with its keys
// as indices; "9" (past the end) and "z" (not a number) are ignored. An array in the patch
// replaces the held one whole. A held object is not replaced by a number or null, though a plain
// value is. An empty text on one side yields the other side, and numbers keep their spelling, such
// as 1.50.
TEST(UnionMerge, Rule) {
  struct Case {
    const char* data;
    const char* patch;
    const char* want;  // null: the merge fails
  } cases[] = {
      {"", R"({"a":1})", R"({"a":1})"},
      {R"({"a":1})", "", R"({"a":1})"},
      {R"({"b":1,"a":{"x":1,"y":2}})", R"({"a":{"x":3},"c":4})", R"({"a":{"x":3,"y":2},"b":1,"c":4})"},
      {R"({"a":{"x":1}})", R"({"a":2})", R"({"a":{"x":1}})"},
      {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":{"x":1}})"},
      {R"({"a":1})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":"s"})", R"({"a":{"k":1}})", R"({"a":{"k":1}})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":[1,{"x":1},3]})", R"({"a":{"1":{"y":2},"2":7,"9":0,"z":1}})", R"({"a":[1,{"x":1,"y":2},7]})"},
      {R"([{"x":1},2])", R"({"0":{"x":5},"1":{"k":1}})", R"([{"x":5},{"k":1}])"},
      {"5", R"({"a":1})", "5"},
      {R"({"a":1})", "7", R"({"a":1})"},
      {"null", R"({"a":1})", "null"},
      {R"({"b":1.50,"a":1e2,"c":[0.10]})", "{}", R"({"a":1e2,"b":1.50,"c":[0.10]})"},
      {R"({"a":1})", R"({"a":-0.0})", R"({"a":-0.0})"},
      {"{bad", R"({"a":1})", nullptr},
      {R"({"a":1})", "[", nullptr},
  };
  for (const auto& c : cases) {
    auto got = JsonMerge(c.data, c.patch);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.data << " + " << c.patch;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.data << " + " << c.patch << ": " << errText(got.error());
    EXPECT_EQ(*got, c.want) << c.data << " + " << c.patch;
  }
}

TEST(UnionMerge, FailuresEmptyOrKeepTheUnion) {
  // Held text can only be valid JSON here, so a merge that fails is forced
  // through the runtime directly.
  std::string held = "{bad";
  // The outcome depends on which side failed: unreadable held text is cleared, while a patch that
  // could not be written leaves the held text as it was.
  EXPECT_NE(MergeUnionText(held, std::string("{}")), nullptr);
  EXPECT_EQ(held, "");
  held = R"({"a":1})";
  EXPECT_NE(MergeUnionText(held, errs::Fail(errs::Plain("write failed"))), nullptr);
  EXPECT_EQ(held, R"({"a":1})");
  // From with a member that cannot be written empties the union.
  EXPECT_NE(ReplaceUnionText(held, errs::Fail(errs::Plain("write failed"))), nullptr);
  EXPECT_EQ(held, "");
}

TEST(DurationUnion, IntegerOrFloat32) {
  PublicationMediaDisplay_Duration d;
  ASSERT_EQ(d.FromPublicationMediaDisplayDuration1(2.0f), nullptr);
  // A whole float is written without a fraction, so the text "2" can be read back as the integer
  // member as well. 2.5 can be read only as the float.
  EXPECT_EQ(d.Raw(), "2");
  auto i = d.AsPublicationMediaDisplayDuration0();
  EXPECT_EQ(i.err, nullptr);
  EXPECT_EQ(i.value, 2);

  ASSERT_EQ(d.FromPublicationMediaDisplayDuration1(2.5f), nullptr);
  EXPECT_EQ(d.Raw(), "2.5");
  EXPECT_NE(d.AsPublicationMediaDisplayDuration0().err, nullptr);
  EXPECT_EQ(d.AsPublicationMediaDisplayDuration1().value, 2.5f);

  ASSERT_EQ(d.FromPublicationMediaDisplayDuration0(-7), nullptr);
  EXPECT_EQ(d.Raw(), "-7");
  // A number patch is not an object: the held number stays, an empty
  // duration becomes the empty object.
  ASSERT_EQ(d.MergePublicationMediaDisplayDuration0(5), nullptr);
  EXPECT_EQ(d.Raw(), "-7");
  PublicationMediaDisplay_Duration empty;
  ASSERT_EQ(empty.MergePublicationMediaDisplayDuration0(5), nullptr);
  EXPECT_EQ(empty.Raw(), "{}");
  // An empty union holds no text to read, so asking for a member is an error and not a zero.
  EXPECT_NE(PublicationMediaDisplay_Duration().AsPublicationMediaDisplayDuration0().err, nullptr);
}

TEST(UnionJSON, HeldTextWrittenBackAndEmptyAsNull) {
  // Each action keeps its own text (key order, number text) and is written
  // back compacted and escaped.
  auto acts = json::Unmarshal<ProjectFolderActions>(
      R"({"actions":[ {"operation": "create", "name": "<a>", "n": 1.50}, null ]})");
  ASSERT_TRUE(acts.has_value());
  ASSERT_EQ(acts->Actions->size(), 2u);
  // Raw gives the element exactly as it stood in the input, inner spaces included, but without the
  // space before it in the array.
  EXPECT_EQ((*acts->Actions)[0].Raw(), R"({"operation": "create", "name": "<a>", "n": 1.50})");
  EXPECT_EQ((*acts->Actions)[1].Raw(), "null");
  EXPECT_EQ(*(*acts->Actions)[1].Discriminator(), "");
  // Writing removes the spaces and escapes the angle brackets, but does not sort the keys or turn
  // 1.50 into 1.5.
  EXPECT_EQ(*json::Marshal(*acts),
            R"({"actions":[{"operation":"create","name":"\u003ca\u003e","n":1.50},null]})");

  ProjectFolderActions one;
  one.Actions = std::vector<ProjectFolderActions_Actions_Item>(1);
  EXPECT_EQ(*json::Marshal(one), R"({"actions":[null]})");
  EXPECT_EQ(*ProjectFolderActions_Actions_Item().MarshalJSON(), "null");
}

TEST(UnionJSON, InvalidTextIsNeverHeld) {
  auto u = folderItem(R"({"operation":"delete"})");
  // Covers empty text, a cut-off object, stray text after a value, a cut-off literal and two
  // values in a row. After each refusal the earlier text must still be held.
  for (const char* bad : {"", "{", R"({"a":1} x)", "nul", R"({"a":1}{"b":2})"}) {
    EXPECT_NE(u.UnmarshalJSON(bad), nullptr) << bad;
    EXPECT_EQ(u.Raw(), R"({"operation":"delete"})") << bad;
  }
  EXPECT_EQ(u.UnmarshalJSON("  [1, 2]\n"), nullptr);
  // Whitespace around the value is dropped, whitespace inside it is kept.
  EXPECT_EQ(u.Raw(), "[1, 2]");
}

}  // namespace
}  // namespace velmora::sdk::api
