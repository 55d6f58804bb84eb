#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

// Code points above ASCII that act on a terminal or reorder what it shows:
// C1 controls, bidirectional formatting marks, and the line and paragraph
// separators.
constexpr bool IsTerminalControl(char32_t cp) {
  if (cp >= 0x80 && cp <= 0x9F) return true;
  if (cp == 0x061C || cp == 0x200E || cp == 0x200F) return true;
  if (cp >= 0x202A && cp <= 0x202E) return true;
  if (cp >= 0x2066 && cp <= 0x2069) return true;
  return cp == 0x2028 || cp == 0x2029;
}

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
