#include "internal/text/terminal.hpp"

#include <gtest/gtest.h>

#include "internal/text/utf8.hpp"

namespace velmora::text {
namespace {

TEST(TerminalText, EscapesEachClass) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
      {std::string("\x00", 1), "\\x00"},
      {"\x1b[31m", "\\x1b[31m"},
      {"\x7f", "\\x7f"},
      {"\xc2\x85", "\\u0085"},                      // NEL
      {"\xc2\x9f", "\\u009f"},
      {"a\xe2\x80\xae" "b", "a\\u202eb"},              // right-to-left override
      {"\xd8\x9c", "\\u061c"},
      {"\xe2\x80\x8e\xe2\x80\x8f", "\\u200e\\u200f"},
      {"\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"caf\xc3\xa9 \\ ok", "caf\xc3\xa9 \\ ok"},   // é and backslash unchanged
      {"\xe2\x80\x8d", "\xe2\x80\x8d"},             // zero-width joiner is not escaped
      {"a\xffz", "a\xef\xbf\xbdz"},                 // invalid byte -> U+FFFD
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},     // overlong: two bad bytes
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},     // truncated sequence
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},     // emoji unchanged
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},             // a U+FFFD that was sent stays
      {"", ""},
      {"\xd0\x9b\x1b\xd0\xb0\xff", "\xd0\x9b\\x1b\xd0\xb0\xef\xbf\xbd"},  // runs around escapes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalText(c.in), c.want) << c.in;
    // The appending form and the width agree with the text shown.
    std::string out = "ab";
    EXPECT_EQ(AppendTerminalText(out, c.in), RuneCount(c.want)) << c.in;
    EXPECT_EQ(out, "ab" + c.want) << c.in;
    EXPECT_EQ(TerminalTextWidth(c.in), RuneCount(c.want)) << c.in;
  }
}

// Printable runs are stepped over in words, the last few bytes of a text
// too: any byte at any place of a run of any length, after plain text or
// after what is escaped, is still seen, as it is when it stands alone.
TEST(TerminalText, EveryByteAtEveryPlaceOfARun) {
  const std::string text = "Plain text, 24 bytes ok.";
  for (const std::string before : {"", "\xc3\xa9", "\x01", "\xff"}) {
    for (std::size_t len : {0, 1, 3, 6, 7, 8, 9, 15, 24}) {
      const std::string run = text.substr(0, len);
      for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at <= run.size(); ++at) {
          const std::string in = before + run.substr(0, at) + static_cast<char>(b) + run.substr(at);
          const std::string want = TerminalText(before) + run.substr(0, at) +
                                   TerminalText(std::string(1, static_cast<char>(b))) + run.substr(at);
          ASSERT_EQ(TerminalText(in), want) << b << " at " << at << " of " << len;
          ASSERT_EQ(TerminalTextWidth(in), RuneCount(want)) << b << " at " << at << " of " << len;
        }
      }
    }
  }
}

// Every two-byte sequence, and every lead byte with a byte that does not
// continue it: shown as it is unless it is a terminal control (escaped) or
// not UTF-8 (U+FFFD for each byte that starts nothing).
TEST(TerminalText, EveryTwoByteSequence) {
  static const char* hex = "0123456789abcdef";
  for (int lead = 0xC0; lead <= 0xDF; ++lead) {
    for (int next = 0; next < 256; ++next) {
      const std::string in = {'a', static_cast<char>(lead), static_cast<char>(next), 'z'};
      std::string want = "a";
      if (lead >= 0xC2 && (next & 0xC0) == 0x80) {
        const char32_t cp = static_cast<char32_t>((lead & 0x1F) << 6 | (next & 0x3F));
        if (IsTerminalControl(cp)) {
          want += std::string("\\u0") + hex[(cp >> 8) & 0xF] + hex[(cp >> 4) & 0xF] + hex[cp & 0xF];
        } else {
          want += in.substr(1, 2);
        }
      } else {
        want += "\xef\xbf\xbd" + TerminalText(std::string(1, static_cast<char>(next)));
      }
      want += "z";
      ASSERT_EQ(TerminalText(in), want) << lead << " " << next;
      ASSERT_EQ(TerminalTextWidth(in), RuneCount(want)) << lead << " " << next;
    }
  }
}

TEST(TerminalLines, KeepsLineFeedsEscapesTheRest) {
  EXPECT_EQ(TerminalLines("one\ntwo\r\n\x1b"), "one\ntwo\\r\n\\x1b");
  EXPECT_EQ(TerminalLines("\n"), "\n");
  EXPECT_EQ(TerminalLines(""), "");
}

// Valid exactly when no byte decodes as an error, whatever comes before
// and after a byte: long ASCII runs, letters of two bytes and of more.
TEST(UTF8, ValidWhereEveryRuneDecodes) {
  const auto decodes = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const Rune r = DecodeRune(s, i);
      if (r.cp == kRuneError && r.width == 1) return false;
      i += r.width;
    }
    return true;
  };
  for (const std::string around : {"", "plain ascii text", "\xd0\xa1\xd0\xb5", "\xe2\x9c\x93", "\xf0\x9f\x99\x82"}) {
    for (int b = 0; b < 256; ++b) {
      for (int c : {-1, 0x41, 0x80, 0x9f, 0xa0, 0xbf, 0xc0}) {
        std::string mid(1, static_cast<char>(b));
        if (c >= 0) mid += static_cast<char>(c);
        for (const std::string& in : {around + mid, mid + around, around + mid + around}) {
          ASSERT_EQ(ValidUTF8(in), decodes(in)) << b << " " << c << " " << around;
        }
      }
    }
  }
}

TEST(UTF8, RuneCountCountsBadBytesAsOne) {
  EXPECT_EQ(RuneCount("caf\xc3\xa9"), 4u);
  EXPECT_EQ(RuneCount("a\xff\xfe"), 3u);
}

// Unicode spaces split like ASCII ones; a no-break space inside a word too,
// but not a zero-width space (U+200B) or an invalid byte.
TEST(UTF8, FieldsSplitAtUnicodeSpaceRuns) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Fields(""), V{});
  EXPECT_EQ(Fields(" \t\n\xe3\x80\x80"), V{});
  EXPECT_EQ(Fields("  a\tb\r\n\xc2\x85" "c\xe2\x80\x8a" "d\xc2\xa0" "e  "), (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(Fields("x\xe2\x80\x8by\xff z"), (V{"x\xe2\x80\x8by\xff", "z"}));
}

}  // namespace
}  // namespace velmora::text
