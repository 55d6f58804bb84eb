#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

// Shows control, bidirectional-control and line/paragraph-separator code
// points in escaped form so text from outside cannot act on the terminal.
std::string TerminalText(std::string_view s);
// Appends TerminalText(s) to out; returns its width in code points.
std::size_t AppendTerminalText(std::string& out, std::string_view s);
// The width in code points of TerminalText(s), without building it.
std::size_t TerminalTextWidth(std::string_view s);
// TerminalText per line, keeping the line feeds.
std::string TerminalLines(std::string_view s);

// How much of a reply or other outside text a message quotes.
inline constexpr std::size_t kMaxDetailBytes = 2048;
// s cut at a character boundary to at most maxBytes bytes, with "…" after it
// when anything was cut.
std::string Shorten(std::string_view s, std::size_t maxBytes = kMaxDetailBytes);

}  // namespace velmora::text
