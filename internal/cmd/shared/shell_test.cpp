#include "internal/cmd/shared/shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.hpp"

namespace velmora::cmd {
namespace {

TEST(ShellQuote, Forms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"assets", "assets"},
      {"--file", "--file"},
      {"a_b-c.d/e:f@g,h=i+j", "a_b-c.d/e:f@g,h=i+j"},
      {"", "''"},
      {"it's", "'it'\"'\"'s'"},
      {"a b", "'a b'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"$(x)", "'$(x)'"},
      {"~", "'~'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(ShellQuote(word), quoted) << word;
  EXPECT_EQ(ShellCommandLine({"velmora", "project", "x y", ""}), "velmora project 'x y' ''");
}

// The shell reads every line back into exactly the words it was made from,
// and nothing in the words runs.
TEST(ShellQuote, RoundTripsThroughTheShell) {
  testsupport::TempDir dir;
  const std::vector<std::string> words = {
      "plain",   "",          "it's",        "''",      "\"double\"", "$(touch pwned)", "`touch pwned`",
      "; touch pwned", "a\nb",   "-odd name's.txt", "--file", "-",  "\\", "*",  "~root", "$HOME", "tab\there",
      "caf\xc3\xa9", "!x", "#c", "a&b|c>d<e", "\xff\xfe",
  };
  const auto back = testsupport::ShellWords(ShellCommandLine(words), dir.path());
  EXPECT_EQ(back, words);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Positional words stay where they are until one of them begins with "-";
// then all of them follow a "--", in their order, after the flags.
TEST(ProgramCommandLine, PositionalsThatLookLikeFlags) {
  struct Case {
    std::vector<CommandWord> words;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"velmora", "get", Positional{"abc"}, "--file", "-f"}, "velmora get abc --file -f"},
      {{"velmora", "get", Positional{""}, Positional{"a b"}}, "velmora get '' 'a b'"},
      {{"velmora", "get", Positional{"--help"}}, "velmora get -- --help"},
      {{"velmora", "add", Positional{"p"}, "--file", "-x", Positional{"-"}}, "velmora add --file -x -- p -"},
      {{"velmora", "add", Positional{"--workspace=evil"}, "--folder", "--"}, "velmora add --folder -- -- --workspace=evil"},
      {{"velmora", "add", Positional{"-it's"}}, "velmora add -- '-it'\"'\"'s'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramCommandLine(c.words), c.line) << c.line;
}

}  // namespace
}  // namespace velmora::cmd
