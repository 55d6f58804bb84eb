#pragma once
// Command lines printed for a person or an agent to paste into a POSIX shell
// (recovery and observation commands): the shell parses each back into
// exactly the words it was made from, whatever they hold.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::cmd {

// A non-empty word of ASCII letters, digits and "_-./:@,=+" as it is; any
// other word in single quotes, each "'" written as '"'"'.
std::string ShellQuote(std::string_view word);
// The quoted words joined by single spaces.
std::string ShellCommandLine(const std::vector<std::string>& words);

// A word that the program's own parser must read as a positional argument
// (an id or a path), never as a flag.
struct Positional {
  std::string word;
};
using CommandWord = std::variant<std::string, Positional>;

// A command line of the program itself, as ShellCommandLine writes it. When a
// positional word begins with "-", the parser would take it for a flag, so
// then the positional words move, in their order, after a "--" at the end.
std::string ProgramCommandLine(const std::vector<CommandWord>& words);

}  // namespace velmora::cmd
