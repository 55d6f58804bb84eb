#include "internal/text/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace velmora::text {
namespace {

TEST(TrimSpace, TrimsUnicodeWhiteSpaceOnly) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"  a b\t\r\n", "a b"},
      {"\xc2\xa0\xc3\x89V\xc3\x89NEMENTS\xe3\x80\x80", "\xc3\x89V\xc3\x89NEMENTS"},  // U+00A0, U+3000
      {"\xe3\x80\x80", ""},
      {"\xc2\x85x\xe2\x80\xa9", "x"},                          // NEL, paragraph separator
      {"\xe1\x9a\x80\xe2\x80\x8a\xe2\x80\xafx\xe2\x81\x9f", "x"},  // U+1680, U+200A, U+202F, U+205F
      {"\xe2\x80\x8bx\xef\xbb\xbf", "\xe2\x80\x8bx\xef\xbb\xbf"},  // zero-width space and BOM are not white space
      {"\xe1\xa0\x8ex", "\xe1\xa0\x8ex"},                      // nor is U+180E any more
      // Invalid bytes are not white space, also where they look like the
      // tail of one.
      {"\xa0x\xa0", "\xa0x\xa0"},
      {"x\xe3\x80", "x\xe3\x80"},
      {"\xff \xc2\xa0", "\xff"},
      {" \x80\x80\x80\x80", "\x80\x80\x80\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
    EXPECT_EQ(TrimSpaceView(c.in), c.want) << c.in;
  }
  static_assert(TrimSpaceView("\xc2\xa0x ") == "x");
}

TEST(ToLower, SimpleMappingsOfEveryScript) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"ABC xyz 09", "abc xyz 09"},
      {"\xc3\x89V\xc3\x89NEMENTS", "\xc3\xa9v\xc3\xa9nements"},                      // ÉVÉNEMENTS
      {"\xc3\x9c" "BER", "\xc3\xbc" "ber"},                                        // ÜBER
      {"\xc4\xb0", "i"},                                                           // İ: one code point, not i + dot
      {"\xe2\x84\xaa\xe2\x84\xa6", "k\xcf\x89"},                                   // Kelvin and ohm signs
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83"},                    // ΣΑΣ: no final-sigma rule
      {"\xc3\x9f\xe1\xba\x9e", "\xc3\x9f\xc3\x9f"},                                // ß stays, ẞ becomes ß
      {"\xc7\x85", "\xc7\x86"},                                                    // title-case Dž
      {"\xc4\x80\xc4\x81\xc4\x82", "\xc4\x81\xc4\x81\xc4\x83"},                    // alternating pairs
      {"\xe2\x85\xab\xe2\x92\xb6", "\xe2\x85\xbb\xe2\x93\x90"},                    // Ⅻ, Ⓐ
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                                    // Deseret, four bytes
      {"\xe1\xb2\x90", "\xe1\x83\x90"},                                            // Georgian Mtavruli
      {"\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {"a\xff" "B\xc3", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},                          // invalid bytes: U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(ToUpper, SimpleMappingsOfEveryScript) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"abc XYZ 09", "ABC XYZ 09"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},                                  // été
      {"\xc3\x9f", "\xc3\x9f"},                                                  // ß has no one-letter capital
      {"\xc4\xb1\xc5\xbf", "IS"},                                                // dotless i, long s
      {"\xc7\x85\xc7\x86", "\xc7\x84\xc7\x84"},                                    // Dž, dž
      {"\xcf\x82\xcf\x83", "\xce\xa3\xce\xa3"},                                    // final and plain sigma
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},                                    // Deseret, four bytes
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2"},
      {"a\xff", "A\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUpper(c.in), c.want) << c.in;
}

// The tables are generated from the Unicode library this machine has; every
// code point must map as that library maps it.
TEST(CaseTables, AgreeWithTheUnicodeLibraryOnEveryCodePoint) {
  const struct {
    const char* name;
    char32_t (*ours)(char32_t);
    UChar32 (*library)(UChar32);
  } mappings[] = {{"lower", ToLower, u_tolower}, {"upper", ToUpper, u_toupper}};
  for (const auto& m : mappings) {
    int differences = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
      const auto want = static_cast<char32_t>(m.library(static_cast<UChar32>(cp)));
      if (m.ours(cp) != want && ++differences <= 5) {
        ADD_FAILURE() << m.name << std::hex << " U+" << static_cast<unsigned>(cp) << " gives U+"
                      << static_cast<unsigned>(m.ours(cp)) << ", want U+" << static_cast<unsigned>(want);
      }
    }
    EXPECT_EQ(differences, 0) << m.name;
  }
}

}  // namespace
}  // namespace velmora::text
