/*
 * Checks the hiding of secrets with random spellings and with fixed tables. encode picks one
 * spelling for each character and jsonEscaped adds a further level of escaping; the first test
 * sets the result between two texts that hold escapes of their own. The later tests pin down
 * overlaps, cut texts, marks already present and kept stretches. Comparing the whole output of
 * hide also catches a byte lost beside a mark.
 */
#include "internal/service/secret_echo.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

#include "internal/service/errors.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::service {
namespace {

std::string hex(char32_t v, int digits, bool upper) {
  std::array<char, 16> buf{};
  // The width is a minimum, filled with zeros: hex(0xE4, 4, false) gives 00e4. Callers ask for at
  // most 8 digits, which fit the buffer with the closing zero byte.
  std::snprintf(buf.data(), buf.size(), upper ? "%0*X" : "%0*x", digits, static_cast<unsigned>(v));
  return buf.data();
}

// c as one of the forms an encoder may give it, picked by pick.
std::string encode(char32_t c, unsigned pick) {
  // The lowest bit of pick sets the case of the hex digits and the bits above it choose the form.
  // For U+00E4, pick 5 gives upper case and index 2 of four forms, \xE4.
  const bool upper = pick & 1;
  std::vector<std::string> forms;
  // A bare backslash is not offered, because it would join with the next character into an escape
  // that the secret does not have.
  if (c != '\\') {
    std::string raw;
    text::AppendUTF8(raw, c);
    forms.push_back(raw);
  }
  if (c < 0x10000) {
    forms.push_back("\\u" + hex(c, 4, upper));
  } else {
    // U+1F600 leaves v = 0xF600, so the halves are D83D and DE00. The low half takes the other
    // case, which puts both cases into one pair.
    const char32_t v = c - 0x10000;
    forms.push_back("\\u" + hex(0xD800 + (v >> 10), 4, upper) + "\\u" + hex(0xDC00 + (v & 0x3FF), 4, !upper));
  }
  if (c < 0x100) forms.push_back("\\x" + hex(c, 2, upper));
  forms.push_back("\\U" + hex(c, 8, upper));
  static constexpr std::pair<char, char> kShort[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'\b', 'b'},
                                                     {'\f', 'f'}, {'\n', 'n'},  {'\r', 'r'}, {'\t', 't'}};
  for (auto [from, to] : kShort) {
    if (c == static_cast<char32_t>(from)) forms.push_back(std::string("\\") + to);
  }
  return forms[(pick >> 1) % forms.size()];
}

// s as a JSON string's content.
std::string jsonEscaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Whatever mix of forms a reply writes the secret in, once or twice
// escaped, the mark takes its place and every byte around it stays.
TEST(SecretEcho, EveryMixOfFormsIsFoundAndNothingAroundChanges) {
  const std::string secrets[] = {
      "TOPSECRET-42",
      "p\xc3\xa4ssw\xc3\xb6rd-42",
      "key\xf0\x9f\x98\x80" "42",
      "q\"b\\s<&>\xe2\x80\xa8\n\t/\x01",
      "a\\\\b\\",
  };
  const std::string before = R"({"detail":"bad \"x\\ \u00e4 )", after = R"( \u00e4\n\" y","n":1})";
  std::mt19937 random(42);
  for (const std::string& secret : secrets) {
    // One SecretEcho serves all rounds, as hide is const and keeps nothing between calls.
    const SecretEcho echo(secret);
    for (int round = 0; round < 200; ++round) {
      std::string encoded;
      // Steps by whole code points, so that a character of several bytes is encoded as one and not
      // byte by byte.
      for (std::size_t i = 0; i < secret.size();) {
        const text::Rune r = text::DecodeRune(secret, i);
        encoded += encode(r.cp, random());
        i += r.width;
      }
      for (const std::string& form : {encoded, jsonEscaped(encoded)}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(echo.hide(before + form + after), before + std::string(kHiddenSecret) + after);
      }
    }
  }
}

TEST(SecretEcho, Table) {
  struct Case {
    std::string name;
    std::string secret;
    std::string text;
    bool cutShort;
    std::string want;
  };
  // In "overlapping echoes", aba matches at [1, 4) and [3, 6), which join into [1, 6). In "trimmed
  // and cut", the untrimmed secret also matches the blank before TOPS, so the blank goes under the
  // mark.
  const Case cases[] = {
      {"empty secret", "", "abc", true, "abc"},
      {"longer than the text", "TOPSECRET", "TOPSECRE", false, "TOPSECRE"},
      {"overlapping echoes give one mark", "aba", "xababay", false, "x[REDACTED]y"},
      {"echoes side by side give two", "ab", "abab", false, "[REDACTED][REDACTED]"},
      {"a mark already there stays", "D]x", "[REDACTED]x", false, "[REDACTED][REDACTED]"},
      {"inside a mark", "ACT", "[REDACTED] ACT", false, "[REDACTED] [REDACTED]"},
      {"an escape that is no escape stays as it is", "q\\qz", R"(a q\qz b)", false, "a [REDACTED] b"},
      {"half a surrogate pair is no character", "a\xef\xbf\xbd" "b", R"(a\ud83db a\ude00b)", false,
       "[REDACTED] [REDACTED]"},
      {"three times escaped", "TOPSECRET", R"({"a":"{\"b\":\"{\\\"c\\\":\\\"TOP\\\\u0053ECRET\\\"}\"}"})", false,
       R"({"a":"{\"b\":\"{\\\"c\\\":\\\"[REDACTED]\\\"}\"}"})"},
      {"cut short only where asked", "TOPSECRET", "value TOPSE", false, "value TOPSE"},
      {"cut short", "TOPSECRET", "value TOPSE", true, "value [REDACTED]"},
      {"cut in a surrogate pair", "keys\xf0\x9f\x98\x80" "42", R"(value keys\uD83D\uDE)", true, "value [REDACTED]"},
      {"a whole echo is no cut", "TOPSECRET", "TOPSECRET", true, "[REDACTED]"},
      {"trimmed", " \xe3\x80\x80TOPSECRET\n", "got TOPSECRET.", false, "got [REDACTED]."},
      {"trimmed and cut", " TOPSECRET ", "got TOPS", true, "got[REDACTED]"},
      {"blanks only", "  ", "a  b", false, "a[REDACTED]b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecretEcho(c.secret).hide(c.text, {}, c.cutShort), c.want);
  }
}

// Kept stretches are never touched; the part of an echo outside them is.
TEST(SecretEcho, KeptStretches) {
  const SecretEcho echo("5");
  const std::string text = "HTTP 500: 5";
  const TextSpan status[] = {{0, 8}};
  // The 5 at offset 5 lies within the kept [0, 8) and is dropped; the one at offset 10 remains.
  EXPECT_EQ(echo.find(text, status), (std::vector<TextSpan>{{10, 11}}));
  EXPECT_EQ(echo.hide(text, status), "HTTP 500: [REDACTED]");
  EXPECT_FALSE(echo.foundIn("HTTP 500", status));
  const TextSpan middle[] = {{2, 4}};
  // The echo [0, 6) less the kept [2, 4) leaves [0, 2) and [4, 6), each with a mark of its own.
  EXPECT_EQ(SecretEcho("abcdef").hide("abcdef", middle), "[REDACTED]cd[REDACTED]");
}

}  // namespace
}  // namespace velmora::service
