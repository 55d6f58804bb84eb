#include "internal/cmd/shared/shell.hpp"

#include <gtest/gtest.h>

#include <cstdio>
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
  std::vector<std::string> line = {"printf", "%s\\0"};
  line.insert(line.end(), words.begin(), words.end());
  const std::string command = "cd " + ShellQuote(dir.path()) + " && " + ShellCommandLine(line);

  FILE* p = ::popen(("/bin/sh -c " + ShellQuote(command)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0);

  std::vector<std::string> back;
  for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1) {
    back.push_back(out.substr(start, nul - start));
  }
  EXPECT_EQ(back, words);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velmora::cmd
