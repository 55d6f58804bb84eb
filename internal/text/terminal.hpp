#pragma once
#include <string>
#include <string_view>

namespace velmora::text {

// Shows control, bidirectional-control and line/paragraph-separator code
// points in escaped form so text from outside cannot act on the terminal.
std::string TerminalText(std::string_view s);
// TerminalText per line, keeping the line feeds.
std::string TerminalLines(std::string_view s);

}  // namespace velmora::text
