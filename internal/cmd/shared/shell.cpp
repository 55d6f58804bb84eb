/*
 * Builds a command line as text that a POSIX shell splits back into the same words.
 * ProgramCommandLine puts the words in order, ShellCommandLine joins them with spaces, and
 * ShellQuote quotes those that plainWord does not let stand bare.
 */
#include "internal/cmd/shared/shell.hpp"

namespace velmora::cmd {

namespace {

bool plainWord(std::string_view word) {
  // An empty word has to be written as '' or the shell would drop it.
  if (word.empty()) return false;
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("_-./:@,=+").find(ch) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string ShellQuote(std::string_view word) {
  if (plainWord(word)) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds the quote inside double quotes and opens them again: it's becomes
      // 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string ShellCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) {
    if (!line.empty()) line += ' ';
    line += ShellQuote(w);
  }
  return line;
}

std::string ProgramCommandLine(const std::vector<CommandWord>& words) {
  // One positional with a leading dash moves all of them behind "--", which keeps their order
  // among themselves.
  bool dashed = false;
  for (const auto& w : words) {
    if (const auto* p = std::get_if<Positional>(&w); p && p->word.starts_with('-')) dashed = true;
  }
  std::vector<std::string> line;
  std::vector<std::string> positionals;
  line.reserve(words.size() + 1);
  for (const auto& w : words) {
    if (const auto* p = std::get_if<Positional>(&w)) {
      (dashed ? positionals : line).push_back(p->word);
    } else {
      line.push_back(std::get<std::string>(w));
    }
  }
  if (dashed) {
    line.emplace_back("--");
    line.insert(line.end(), positionals.begin(), positionals.end());
  }
  return ShellCommandLine(line);
}

}  // namespace velmora::cmd
