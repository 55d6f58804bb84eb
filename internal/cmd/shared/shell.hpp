#pragma once
// Command lines printed for a person or an agent to paste into a POSIX shell
// (recovery and observation commands): the shell parses each back into
// exactly the words it was made from, whatever they hold.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cmd {

// A non-empty word of ASCII letters, digits and "_-./:@,=+" as it is; any
// other word in single quotes, each "'" written as '"'"'.
std::string ShellQuote(std::string_view word);
// The quoted words joined by single spaces.
std::string ShellCommandLine(const std::vector<std::string>& words);

}  // namespace velmora::cmd
