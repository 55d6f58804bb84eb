/*
 * Pins how UUIDs, date-times, email addresses and 32-bit floats are read from text and written
 * back, and how a decoding error tells where it arose. Several tests run a table of inputs through
 * a parser or through json::Unmarshal and json::Marshal, and stream the input into the message so
 * that a failing row can be found. Where an input is not in canonical form, the expected output
 * shows what normalising does to it. The tests share no state and can run in any order. In the
 * table loops ASSERT comes before a result is dereferenced, while EXPECT lets the remaining rows
 * run.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/json/read.hpp"
#include "sdk/api/generated/models.hpp"
#include "sdk/api/test_support.hpp"

namespace velmora::sdk::api {
namespace {

using testing::errText;

// The inputs have 36, 38, 45 and 32 characters, one length for each branch of UUID::Parse, in
// lower, upper and mixed case. They name the same identifier, so a single canonical text serves as
// the expected result for every row.
TEST(UUIDParse, AcceptedForms) {
  const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
  for (const char* in : {
           "0f8fad5b-d9cb-469f-a165-70867728950e",
           "0F8FAD5B-D9CB-469F-A165-70867728950E",
           "{0f8fad5b-d9cb-469f-a165-70867728950e}",
           "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
           "URN:UUID:0F8FAD5B-d9cb-469f-a165-70867728950e",
           "0f8fad5bd9cb469fa16570867728950e",
           "0F8FAD5BD9CB469FA16570867728950E",
       }) {
    auto u = UUID::Parse(in);
    ASSERT_TRUE(u.has_value()) << in << ": " << errText(u.error());
    EXPECT_EQ(u->String(), canonical) << in;
  }
}

// The message shows which check refused the text. Length is looked at first, so a leading space
// gives "length: 37" and not a format error. The row with misplaced hyphens is 36 characters long
// on purpose: it passes the length check and fails on the hyphen places.
TEST(UUIDParse, RefusedForms) {
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {"", "invalid UUID length: 0"},
      {"abc", "invalid UUID length: 3"},
      {"0f8fad5b-d9cb-469f-a165-70867728950", "invalid UUID length: 35"},
      {"0f8fad5bd9cb-469f-a165-70867728950e-", "invalid UUID format"},    // hyphens misplaced
      {"0f8fad5g-d9cb-469f-a165-70867728950e", "invalid UUID format"},    // not hex
      {"(0f8fad5b-d9cb-469f-a165-70867728950e)", "invalid UUID format"},  // not braces
      {"urn:uid::0f8fad5b-d9cb-469f-a165-70867728950e", "invalid urn prefix: \"urn:uid::\""},
      {"0f8fad5bd9cb469fa16570867728950g", "invalid UUID format"},
      {"gf8fad5bd9cb469fa16570867728950e", "invalid UUID format"},
      {"0f8fad5b-d9cb-469f-a165-70867728950\xff", "invalid UUID format"},  // above ASCII
      {"{0f8fad5b-d9cb-469f-a165-7086772895/e}", "invalid UUID format"},
      {" 0f8fad5b-d9cb-469f-a165-70867728950e", "invalid UUID length: 37"},
  };
  for (const auto& c : cases) {
    auto u = UUID::Parse(c.in);
    ASSERT_FALSE(u.has_value()) << c.in;
    EXPECT_EQ(errText(u.error()), c.err) << c.in;
  }
}

// Every byte value in every place is written as its two lower-case digits,
// with the hyphens after the 4th, 6th, 8th and 10th byte, and read back.
TEST(UUIDCodec, EveryByteInEveryPlace) {
  // Tries 16 places times 256 values. ASSERT is used inside so that one broken digit stops the
  // test instead of printing thousands of failures.
  for (std::size_t at = 0; at < 16; ++at) {
    for (int b = 0; b < 256; ++b) {
      UUID u;
      // The filler differs in every place (3, 20, 37 and so on up to 241, then 258 cut to 2), so
      // bytes written in the wrong order would change the text.
      for (std::size_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<std::uint8_t>(i * 17 + 3);
      u.bytes[at] = static_cast<std::uint8_t>(b);
      std::string want;
      for (std::size_t i = 0; i < 16; ++i) {
        // The hyphen goes in before the byte at index i, so i == 4 puts it after four bytes, which
        // is eight digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) want += '-';
        // The high four bits come first: 0xa5 picks index 10 and then 5, giving "a5".
        want += "0123456789abcdef"[u.bytes[i] >> 4];
        want += "0123456789abcdef"[u.bytes[i] & 0xf];
      }
      ASSERT_EQ(u.String(), want) << at << " " << b;
      ASSERT_EQ(UUID::Parse(want).value(), u) << want;
    }
  }
}

// Read from a reply, any byte in any place of the hyphenated form is taken
// or refused as Parse takes or refuses it.
TEST(UUIDCodec, ReadFromATextAsParseReadsIt) {
  // One group has an upper-case A, so the reading path also meets upper-case input while the other
  // places are being varied.
  const std::string base = "0f8fad5b-d9cb-469f-A165-70867728950e";
  for (std::size_t at = 0; at < base.size(); ++at) {
    // Starts at 0x20 because JSON does not allow raw control characters inside a string; they
    // would be refused by the JSON syntax and say nothing about UUIDs.
    for (int b = 0x20; b < 0x80; ++b) {
      // A quote would end the JSON string early and a backslash would begin an escape, so the
      // reader and Parse would no longer be looking at the same text.
      if (b == '"' || b == '\\') continue;
      std::string text = base;
      text[at] = static_cast<char>(b);
      UUID got;
      const errs::Err err = json::ReadText("\"" + text + "\"", got);
      const auto want = UUID::Parse(text);
      // Agreement is checked both ways: a text that one side takes and the other refuses fails
      // here. The values can be compared only when both accepted.
      ASSERT_EQ(err == nullptr, want.has_value()) << text;
      if (want) {
        ASSERT_EQ(got, *want) << text;
      }
    }
  }
}

// A default UUID has sixteen zero bytes and is written as zeros, not as null or an empty text. The
// braced upper-case input shows that JSON takes the same forms as Parse but writes just the
// canonical one.
TEST(UUIDCodec, NilAndJSON) {
  UUID nil;
  EXPECT_TRUE(nil.IsNil());
  EXPECT_EQ(*json::Marshal(nil), R"("00000000-0000-0000-0000-000000000000")");
  auto u = json::Unmarshal<UUID>(R"("{0F8FAD5B-D9CB-469F-A165-70867728950E}")");
  ASSERT_TRUE(u.has_value());
  EXPECT_FALSE(u->IsNil());
  EXPECT_EQ(*json::Marshal(*u), R"("0f8fad5b-d9cb-469f-a165-70867728950e")");
  // The empty text is not a UUID, in a reply as anywhere.
  auto empty = json::Unmarshal<UUID>(R"("")");
  ASSERT_FALSE(empty.has_value());
  // Searches for the message instead of comparing the whole text, which leaves room for context
  // around it.
  EXPECT_NE(errText(empty.error()).find("invalid UUID length: 0"), std::string::npos);
  EXPECT_FALSE(json::Unmarshal<UUID>("12").has_value());
}

// A zero offset is written as Z whichever sign it was read with, while other offsets are kept.
// Fractions lose their trailing zeros (.120000 becomes .12, .000 disappears) and hold at most nine
// digits. Years 0000 and 9999 are the outermost ones accepted.
TEST(DateTimeCodec, RoundTrips) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30-00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+05:30", "2024-05-01T10:20:30+05:30"},
      {"2024-05-01T10:20:30-08:00", "2024-05-01T10:20:30-08:00"},
      {"2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30.5Z"},
      {"2024-05-01T10:20:30.120000Z", "2024-05-01T10:20:30.12Z"},
      {"2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.123456789-01:00", "2024-05-01T10:20:30.123456789-01:00"},
      {"2024-05-01T10:20:30.1234567891234Z", "2024-05-01T10:20:30.123456789Z"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999+23:59", "9999-12-31T23:59:59.999999999+23:59"},
  };
  for (const auto& c : cases) {
    // The quotes make the input a JSON string, so the codec is tested here and not DateTime::Parse
    // on its own.
    auto t = json::Unmarshal<DateTime>("\"" + std::string(c.in) + "\"");
    ASSERT_TRUE(t.has_value()) << c.in << ": " << errText(t.error());
    auto out = json::Marshal(*t);
    ASSERT_TRUE(out.has_value()) << c.in;
    EXPECT_EQ(*out, "\"" + std::string(c.out) + "\"") << c.in;
  }
}

// 10:20:30 at +02:00 and 08:20:30Z are the same instant. Equal compares instants, whereas == also
// tells the offsets apart, so the two are not interchangeable.
TEST(DateTimeCodec, OffsetKeptInstantCompared) {
  auto a = *DateTime::Parse("2024-05-01T10:20:30+02:00");
  auto b = *DateTime::Parse("2024-05-01T08:20:30Z");
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.Unix(), 1714551630);
  // The third argument is the offset in minutes: 120 gives +02:00, and the wall clock is moved by
  // it while the instant stays the same.
  EXPECT_EQ(*DateTime::FromUnix(1714551630, 0, 120).Format(), "2024-05-01T10:20:30+02:00");
}

TEST(DateTimeCodec, ZeroValue) {
  DateTime zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(*json::Marshal(zero), R"("0001-01-01T00:00:00Z")");
  // IsZero goes by the instant: 02:00 at +02:00 is midnight UTC of the first day of year 1,
  // although its fields differ from those of the default value.
  EXPECT_TRUE(DateTime::Parse("0001-01-01T02:00:00+02:00")->IsZero());
}

TEST(DateTimeCodec, RefusedInput) {
  for (const char* in : {
           "",
           "2024-05-01",
           "2024-05-01 10:20:30Z",
           "2024-05-01t10:20:30Z",
           "2024-05-01T10:20:30z",
           "2024-05-01T10:20:30",
           "2024-05-01T1:20:30Z",
           "2024-5-01T10:20:30Z",
           "2024-02-30T10:20:30Z",
           "2023-02-29T10:20:30Z",
           "2024-13-01T10:20:30Z",
           "2024-00-01T10:20:30Z",
           "2024-05-01T24:00:00Z",
           "2024-05-01T10:60:00Z",
           "2024-05-01T10:20:60Z",
           "2024-05-01T10:20:30,5Z",
           "2024-05-01T10:20:30.Z",
           "2024-05-01T10:20:30+24:00",
           "2024-05-01T10:20:30+05:60",
           "2024-05-01T10:20:30+0530",
           "2024-05-01T10:20:30Z ",
           "10000-01-01T00:00:00Z",
           "+2024-05-01T10:20:30Z",
       }) {
    // The rows cover separators and letter case, missing digits, days that the month or year lacks
    // (29 February 2023), fields one past their range such as hour 24 or second 60, malformed
    // offsets, and text before or after the value.
    EXPECT_FALSE(DateTime::Parse(in).has_value()) << in;
  }
  // Not a string, or a string with an escape in it.
  EXPECT_FALSE(json::Unmarshal<DateTime>("20240501").has_value());
  // The escape stands for the digit 2, so the unescaped text would be a valid date-time. It is
  // refused for containing an escape at all.
  EXPECT_FALSE(json::Unmarshal<DateTime>(R"("\u0032024-05-01T10:20:30Z")").has_value());
  // Null leaves the value alone.
  EXPECT_TRUE(json::Unmarshal<DateTime>("null")->IsZero());
}

TEST(DateTimeCodec, YearOutOfRangeIsAWriteError) {
  auto late = DateTime::FromUnix(253402300800);  // 10000-01-01T00:00:00Z
  EXPECT_FALSE(json::Marshal(late).has_value());
  // Wall-clock fields carry over: 9999-12-31T23:00-02:00 is fine, but moving
  // past the year's end by the fields is refused too.
  DateTime t{9999, 12, 31, 23, 0, 0, 0, -120};
  // In UTC this is already 01:00 on the first day of year 10000. It can still be written because
  // the local year, the one that appears in the text, is 9999.
  EXPECT_EQ(*json::Marshal(t), R"("9999-12-31T23:00:00-02:00")");
  // Hour 24 carries into the next day and so into year 10000, which has no four-digit form.
  t.hour = 24;
  EXPECT_FALSE(json::Marshal(t).has_value());
  // Year -1 lies just below year 0000, the lowest that can be written.
  DateTime before{-1, 12, 31};
  EXPECT_FALSE(json::Marshal(before).has_value());
}

// Display names, angle brackets, comments and outer spaces are dropped. Quotes around the local
// part stay only where it needs them: "john doe" holds a space and keeps them, "plain" loses them.
TEST(EmailAddress, AcceptedEntriesKeepTheAddressPart) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ann@example.com", "ann@example.com"},
      {"Ann <ann@example.com>", "ann@example.com"},
      {"\"Ann Lee\" <ann.lee@example.com>", "ann.lee@example.com"},
      {"<ann@example.com>", "ann@example.com"},
      {"  ann@example.com  ", "ann@example.com"},
      {"ann@example.com (Ann)", "ann@example.com"},
      {"Ann (the (nested) boss) <ann@example.com>", "ann@example.com"},
      {"first.last+tag@sub.example.co", "first.last+tag@sub.example.co"},
      {"\"john doe\"@example.com", "\"john doe\"@example.com"},
      {"\"plain\"@example.com", "plain@example.com"},
      {"ann@[192.0.2.1]", "ann@[192.0.2.1]"},
      {"Jörg <jörg@exämple.de>", "jörg@exämple.de"},
  };
  for (const auto& c : cases) {
    auto a = ParseEmailAddress(c.in);
    ASSERT_TRUE(a.has_value()) << c.in;
    EXPECT_EQ(*a, c.out) << c.in;
    // What is kept parses again to itself.
    EXPECT_EQ(*ParseEmailAddress(*a), *a) << c.in;
  }
}

TEST(EmailAddress, RefusedEntries) {
  for (const char* in : {
           "",
           "ann",
           "ann@",
           "@example.com",
           "ann@@example.com",
           ".ann@example.com",
           "ann.@example.com",
           "an..n@example.com",
           "ann@example..com",
           "Ann <ann@example.com",
           "Ann ann@example.com",
           "ann@example.com, bob@example.com",
           "ann@example.com bob",
           "group: ann@example.com;",
           "ann@example.com (unclosed",
           "\"\"@example.com",
           "a n@example.com",
       }) {
    auto a = ParseEmailAddress(in);
    ASSERT_FALSE(a.has_value()) << in;
    // Whatever the reason for refusal, the message is the same, so callers cannot learn from it
    // which part was wrong.
    EXPECT_EQ(errText(a.error()), "email: failed to pass regex validation") << in;
  }
}

TEST(EmailAddress, CodecReadsAndWritesTheAddressPart) {
  WebsiteSharingRequest r;
  // Assigning to the list does not check or shorten the entries. That happens on writing, so a bad
  // entry first shows up as an error from Marshal. The empty RemoveEmails list is left out of the
  // output.
  r.AddEmails = {"Ann <ann@example.com>", "bob@example.com"};
  EXPECT_EQ(*json::Marshal(r), R"({"add_emails":["ann@example.com","bob@example.com"]})");

  r.RemoveEmails = {"not an address"};
  auto bad = json::Marshal(r);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(errText(bad.error()).find("email: failed to pass regex validation"), std::string::npos);

  auto read = json::Unmarshal<WebsiteSharingRequest>(R"({"add_emails":["Bob <bob@example.com>"]})");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->AddEmails.size(), 1u);
  EXPECT_EQ(read->AddEmails[0].value, "bob@example.com");
  auto readBad = json::Unmarshal<WebsiteSharingRequest>(R"({"remove_emails":["bob"]})");
  ASSERT_FALSE(readBad.has_value());
  EXPECT_EQ(errText(readBad.error()), "email: failed to pass regex validation");
}

TEST(Float32, ParsedFromTheTextWrittenShortest) {
  auto b = json::Unmarshal<Balance>(R"({"credits":0.1,"subscription_plan_type":"alpha"})");
  ASSERT_TRUE(b.has_value());
  // 0.1 has no exact binary form. The value must be the nearest 32-bit float, and writing must use
  // the fewest digits that lead back to it, not the longer digits of its 64-bit expansion.
  EXPECT_EQ(b->Credits, 0.1f);
  EXPECT_EQ(*json::Marshal(*b), R"({"credits":0.1,"email":null,"subscription_plan_type":"alpha"})");
  b = json::Unmarshal<Balance>(R"({"credits":12.5})");
  EXPECT_EQ(*json::Marshal(*b), R"({"credits":12.5,"email":null,"subscription_plan_type":""})");
  // The nearest 32-bit value, written back in its shortest form.
  b = json::Unmarshal<Balance>(R"({"credits":16777217})");
  // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold; it lies midway
  // between two floats and goes to the even one, 16777216.
  EXPECT_EQ(*json::Marshal(*b), R"({"credits":16777216,"email":null,"subscription_plan_type":""})");
  EXPECT_FALSE(json::Unmarshal<Balance>(R"({"credits":"12.5"})").has_value());
  // The largest 32-bit float is about 3.4e38, so 1e39 is refused instead of becoming infinity.
  EXPECT_FALSE(json::Unmarshal<Balance>(R"({"credits":1e39})").has_value());
}

TEST(DecodeContext, LenientAndStrictWithPath) {
  // Lenient: unknown keys ignored, keys matched case-insensitively.
  auto m = json::Unmarshal<MediaInput>(R"({"ID":"0f8fad5bd9cb469fa16570867728950e","Type":"image","x":1})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Id.String(), "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(m->Type, "image");
  // Strict: the unknown key is refused with where it was.
  auto s = json::Unmarshal<MediaInput>(R"({"id":"0f8fad5bd9cb469fa16570867728950e","x":1})", json::Mode::Strict);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(errText(s.error()), "json: unknown field \"x\"");
  // A type mismatch names the path in both modes.
  auto t = json::Unmarshal<JobsResponse>(R"({"items":[{},{"id":"nope"}]})");
  ASSERT_FALSE(t.has_value());
  // The index counts from zero: the empty first item decodes without error, and the failure is in
  // the second one. The path stands before the message that UUID::Parse gave.
  EXPECT_EQ(errText(t.error()), "json: items[1].id: invalid UUID length: 4");
}

}  // namespace
}  // namespace velmora::sdk::api
