#pragma once
// What `velmora` prints without a command: a five-row header (the mark beside
// the title, a tagline and the working directory) and a fixed summary.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/cmd/context.hpp"

namespace velmora::cmd {

inline constexpr int kLogoRows = 5;
inline constexpr int compactLogoWidth = 10;
inline constexpr int kLogoCells = 38;
inline constexpr int kCompactHelpBodyLines = 30;

// The mark: Braille cells, rows 5, 9, 10, 10 and 9 characters wide.
inline constexpr std::array<std::string_view, kLogoRows> logoRows{
    "⢀⣴⣾⣷⣦",
    "⣰⣿⡿⠛⠛⢿⣿⣆⡀",
    "⣿⣿⡇⢸⣿⡇⢸⣿⣿⡄",
    "⠹⣿⣷⣼⣿⣧⣾⣿⡿⠁",
    " ⠈⠛⠿⠛    ",
};

inline constexpr std::string_view kCompactTitle = "Velmora CLI";
inline constexpr std::string_view kCompactTagline = "Images, video and Brandloom workflows from your terminal";

struct LogoCell {
  int row;
  int col;
};
// The order in which the animation reveals the mark's non-blank cells.
const std::array<LogoCell, kLogoCells>& logoRevealOrder();

// The five rows of the mark after step cells of the reveal, each exactly
// compactLogoWidth characters.
std::array<std::string, kLogoRows> logoRevealLines(int step);

// The 30 fixed lines below the header.
const std::array<std::string, kCompactHelpBodyLines>& compactHelpBodyLines();

// Colour only without --no-color, with NO_COLOR empty and TERM not "dumb".
bool colorEnabled(const Context& ctx);
// Animate only with colour on and standard output a character device.
bool animateHeader(const Context& ctx);

// The current directory with the home directory shown as "~".
std::string compactWorkingDir(const Context& ctx);
std::string compactWorkingDirOf(const std::optional<std::string>& cwd, const std::optional<std::string>& home);

// Header texts beside the logo rows: "", title, tagline, directory, "".
std::array<std::string, kLogoRows> compactHeaderLines(const Context& ctx);

// Writes the header and the body to ctx.out, animated where the rules say.
// Write errors are ignored.
void printCompactHelp(Context& ctx);

}  // namespace velmora::cmd
