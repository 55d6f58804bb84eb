/*
 * Prints the short help page: a logo with a few texts beside it, then a fixed body. The logo is
 * split into cells and given a diagonal reveal order at compile time. With colour on and stdout a
 * character device, printCompactHelp draws the page once and then redraws the logo rows in place,
 * one more cell per frame; otherwise it writes the finished page in one pass. The cursor moves of
 * the animation rely on the exact line counts of the logo and the body, so those constants must
 * match what is printed.
 */
#include "internal/cmd/compact_help.hpp"

#include <ostream>

#include "internal/text/terminal.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cmd {

namespace {

constexpr std::string_view kAccent = "\x1b[38;2;209;254;23m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kMuted = "\x1b[38;2;156;163;175m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Returns to column one and erases the line, so nothing of the earlier frame shows through.
constexpr std::string_view kLineReset = "\r\x1b[2K";

// Waited after each frame but the last, which is followed by the tail pause instead; the whole
// animation takes kLogoCells - 1 frame pauses plus that one.
constexpr std::chrono::milliseconds kFramePause{34};
constexpr std::chrono::milliseconds kTailPause{80};

// The mark's characters, split per cell.
struct LogoGrid {
  // The cells are views into logoRows, not copies. Beyond a row's width they remain empty views.
  std::array<std::array<std::string_view, compactLogoWidth>, kLogoRows> cell{};
  std::array<int, kLogoRows> width{};
};

constexpr LogoGrid makeGrid() {
  LogoGrid g;
  for (int r = 0; r < kLogoRows; r++) {
    std::string_view row = logoRows[r];
    std::size_t i = 0;
    int c = 0;
    while (i < row.size() && c < compactLogoWidth) {
      // Stepping by the decoded width puts a multi-byte character into a single cell, so columns
      // count characters and not bytes. A row longer than compactLogoWidth is cut there.
      std::size_t w = text::DecodeRune(row, i).width;
      g.cell[r][c++] = row.substr(i, w);
      i += w;
    }
    g.width[r] = c;
  }
  return g;
}

constexpr LogoGrid kGrid = makeGrid();

constexpr std::array<LogoCell, kLogoCells> makeRevealOrder() {
  // Diagonal sweep from the top-left corner, top row first on each diagonal.
  std::array<LogoCell, kLogoCells> order{};
  int n = 0;
  for (int d = 0; d < kLogoRows + compactLogoWidth; d++) {
    for (int r = 0; r < kLogoRows; r++) {
      // On diagonal d the row and column add up to d, so d = 2 visits (0,2), (1,1) and (2,0).
      // Blank cells are skipped, as revealing them would spend a frame with no visible change.
      int c = d - r;
      if (c < 0 || c >= kGrid.width[r] || kGrid.cell[r][c] == " ") continue;
      // kLogoCells should equal the number of non-blank cells: surplus cells are dropped here and
      // would stay hidden during the reveal.
      if (n < kLogoCells) order[n] = {r, c};
      n++;
    }
  }
  return order;
}

constexpr std::array<LogoCell, kLogoCells> kRevealOrder = makeRevealOrder();

struct Style {
  bool color;

  // With colour off the text comes back bare, so callers need no check of their own. One reset at
  // the end undoes all the sequences in front.
  std::string colorize(std::string_view text, std::initializer_list<std::string_view> seqs) const {
    if (!color) return std::string(text);
    std::string out;
    for (auto s : seqs) out += s;
    out += text;
    out += kReset;
    return out;
  }
  std::string accent(std::string_view t) const { return colorize(t, {kAccent}); }
  std::string title(std::string_view t) const { return colorize(t, {kAccent, kBold}); }
  std::string muted(std::string_view t) const { return colorize(t, {kMuted}); }

  std::string formatHeaderLine(const std::string& logoPart, const std::string& text) const {
    if (text.empty()) return logoPart;
    // The title is recognised by comparing its text, so the header must pass kCompactTitle
    // unchanged to get the bold style.
    return logoPart + "    " + (text == kCompactTitle ? title(text) : muted(text));
  }

  std::string headerLine(int row, const std::string& text) const {
    std::string logo(logoRows[row]);
    // Short rows are padded to full width so that the texts beside the logo start in one column.
    // The animated rows arrive at full width already.
    for (int w = kGrid.width[row]; w < compactLogoWidth; w++) logo += ' ';
    return formatHeaderLine(accent(logo), text);
  }
};

// Path cleaning and relative paths, lexically, as Go's path/filepath does
// them on Unix.
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the part before it, unless that is itself an unresolved "..". At the root
      // it has nothing to remove and is dropped, so "/a/../../b" becomes "/b", while "../a" stays
      // as it is.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); k++) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// Gives the way from basepath to targpath, or nothing if one is absolute and the other is not, or
// if the base has a ".." that can't be resolved by text alone.
std::optional<std::string> relPath(std::string_view basepath, std::string_view targpath) {
  std::string base = cleanPath(basepath), targ = cleanPath(targpath);
  if (base == targ) return ".";
  if (base == ".") base = "";
  if ((!base.empty() && base[0] == '/') != (!targ.empty() && targ[0] == '/')) return std::nullopt;
  std::size_t bl = base.size(), tl = targ.size(), b0 = 0, bi = 0, t0 = 0, ti = 0;
  // Compares one path part at a time and leaves b0 and t0 at the first parts that differ. It must
  // end, since equal paths returned above: once one side runs out, its empty part differs from the
  // other's. For "/home/u" and "/home/v" both stop at 6.
  while (true) {
    while (bi < bl && base[bi] != '/') bi++;
    while (ti < tl && targ[ti] != '/') ti++;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) bi++;
    if (ti < tl) ti++;
    b0 = bi;
    t0 = ti;
  }
  if (base.compare(b0, bi - b0, "..") == 0) return std::nullopt;
  if (b0 != bl) {
    std::string out = "..";
    // One ".." stands for the first leftover part of the base and one more for each slash after
    // it; in the example above this gives "../v".
    for (std::size_t k = b0; k < bl; k++) {
      if (base[k] == '/') out += "/..";
    }
    if (t0 != tl) out += "/" + targ.substr(t0);
    return out;
  }
  return targ.substr(t0);
}

void printHeader(std::ostream& out, const Style& st, const std::array<std::string, kLogoRows>& texts) {
  std::string s;
  for (int r = 0; r < kLogoRows; r++) s += st.headerLine(r, texts[r]) + "\n";
  out << s;
}

void printHelpBody(std::ostream& out) {
  std::string s;
  for (const auto& line : compactHelpBodyLines()) s += line + "\n";
  out << s;
}

void printAnimatedHeaderFrame(std::ostream& out, const Style& st, const std::array<std::string, kLogoRows>& texts,
                              int step) {
  auto rows = logoRevealLines(step);
  std::string s;
  for (int r = 0; r < kLogoRows; r++) {
    s += kLineReset;
    s += st.formatHeaderLine(st.accent(rows[r]), texts[r]) + "\n";
  }
  out << s;
}

void printAnimatedHelp(Context& ctx, const Style& st, const std::array<std::string, kLogoRows>& texts) {
  std::ostream& out = ctx.out;
  // The cursor comes back however this ends.
  struct ShowCursor {
    std::ostream& out;
    ~ShowCursor() {
      out << kShowCursor;
      out.flush();
    }
  } showCursor{out};
  out << kHideCursor;
  printAnimatedHeaderFrame(out, st, texts, 0);
  printHelpBody(out);
  // After the blank frame and the body the cursor is below the page; this takes it back to the
  // first logo row for the redraw.
  out << "\x1b[" << (kCompactHelpBodyLines + kLogoRows) << "A";
  for (int step = 1; step <= kLogoCells; step++) {
    printAnimatedHeaderFrame(out, st, texts, step);
    if (step < kLogoCells) {
      out.flush();
      ctx.sleep(kFramePause);
      // Skipped after the last frame, which leaves the cursor on the first body line, so the move
      // down after the loop ends just below the body.
      out << "\x1b[" << kLogoRows << "A";
    }
  }
  out << "\x1b[" << kCompactHelpBodyLines << "B";
  out.flush();
  ctx.sleep(kTailPause);
}

}  // namespace

const std::array<LogoCell, kLogoCells>& logoRevealOrder() { return kRevealOrder; }

std::array<std::string, kLogoRows> logoRevealLines(int step) {
  std::array<std::array<std::string_view, compactLogoWidth>, kLogoRows> grid;
  for (auto& row : grid) row.fill(" ");
  // The step is clamped, so zero or less gives blank rows and anything from kLogoCells up the full
  // logo. Each call builds its rows from scratch, so frames do not depend on each other.
  const int shown = step < 0 ? 0 : (step > kLogoCells ? kLogoCells : step);
  for (int k = 0; k < shown; k++) {
    const LogoCell& c = kRevealOrder[k];
    if (c.col < kGrid.width[c.row]) grid[c.row][c.col] = kGrid.cell[c.row][c.col];
  }
  std::array<std::string, kLogoRows> rows;
  for (int r = 0; r < kLogoRows; r++) {
    for (auto cell : grid[r]) rows[r] += cell;
  }
  return rows;
}

const std::array<std::string, kCompactHelpBodyLines>& compactHelpBodyLines() {
  static const std::array<std::string, kCompactHelpBodyLines> lines = [] {
    struct Row {
      std::string_view name, desc;
    };
    // Fixed text: a summary for newcomers, not a listing of the tree.
    constexpr Row commands[] = {
        {"auth", "Login, logout, token"},
        {"model", "List models, inspect params"},
        {"upload", "Upload media and documents"},
        {"generate", "Create, cost, list, wait jobs"},
        {"workflow", "List workflows, inspect params"},
        {"preset", "Browse and resolve presets"},
        {"game", "Deploy and publish browser games"},
        {"product-photoshoot", "Brand image gen with mode-specific enhancement"},
        {"marketplace-cards", "Marketplace image cards with prompt enhancement"},
        {"mirra-id", "Train and manage Mirra refs"},
        {"brandloom", "Brandloom assets"},
        {"account", "Credits and transactions"},
        {"workspace", "Select billing workspace"},
        {"version", "Print build info"},
    };
    // Five lines before the commands, fourteen commands and eleven lines after them make 30
    // entries. kCompactHelpBodyLines must be changed along with any added or removed line, because
    // it sizes this array and drives the cursor moves.
    std::array<std::string, kCompactHelpBodyLines> l;
    std::size_t i = 0;
    l[i++] = "";
    l[i++] = "Usage:";
    l[i++] = "  velmora <command> [flags]";
    l[i++] = "";
    l[i++] = "Commands:";
    for (const auto& c : commands) {
      std::string name(c.name);
      // Descriptions start in one column as long as a name has at most 20 characters; a longer one
      // would push its own description right.
      if (name.size() < 20) name.append(20 - name.size(), ' ');
      l[i++] = "  " + name + " " + std::string(c.desc);
    }
    l[i++] = "";
    l[i++] = "Examples:";
    l[i++] = "  velmora auth login";
    l[i++] = "  velmora model list --video";
    l[i++] = "  velmora workflow list";
    l[i++] = "  velmora generate create <model> --prompt \"...\" --image <upload_id>";
    l[i++] = "";
    l[i++] = "Flags:";
    l[i++] = "  --json      raw JSON output";
    l[i++] = "  -v, --version, --v  print build info";
    l[i++] = "  -h, --help  command help";
    return l;
  }();
  return lines;
}

bool colorEnabled(const Context& ctx) {
  // NO_COLOR counts only when it has a value; setting it to an empty string leaves colour on.
  return !ctx.noColor && ctx.Getenv("NO_COLOR").empty() && ctx.Getenv("TERM") != "dumb";
}

// printCompactHelp makes the same test inline, so a change to the rule belongs in both places.
bool animateHeader(const Context& ctx) { return colorEnabled(ctx) && ctx.stdoutKind.charDevice; }

std::string compactWorkingDirOf(const std::optional<std::string>& cwd, const std::optional<std::string>& home) {
  if (!cwd) return ".";
  if (home && !home->empty()) {
    // Only a directory below home is shortened: with home "/home/u", "/home/u/src" gives "~/src",
    // while "/home/v" yields "../v" and is shown in full.
    if (auto rel = relPath(*home, *cwd); rel && *rel != "." && !rel->starts_with("..")) return "~/" + *rel;
    // Compares the raw strings, so "/home/u/" with a trailing slash is not folded to "~".
    if (*cwd == *home) return "~";
  }
  return *cwd;
}

std::string compactWorkingDir(const Context& ctx) {
  std::optional<std::string> home;
  // An empty HOME is treated as unset, so no path is shortened against it.
  if (std::string h = ctx.Getenv("HOME"); !h.empty()) home = h;
  return compactWorkingDirOf(ctx.workingDir ? ctx.workingDir() : std::nullopt, home);
}

std::array<std::string, kLogoRows> compactHeaderLines(const Context& ctx) {
  // A directory name is outside text like any other: it must not act on the terminal.
  return {"", std::string(kCompactTitle), std::string(kCompactTagline), text::TerminalText(compactWorkingDir(ctx)),
          ""};
}

// Colour alone is not enough for the animation: with stdout redirected to a file the page is
// written once, without cursor moves, though the colour sequences remain.
void printCompactHelp(Context& ctx) {
  const Style st{colorEnabled(ctx)};
  const auto texts = compactHeaderLines(ctx);
  if (st.color && ctx.stdoutKind.charDevice) {
    printAnimatedHelp(ctx, st, texts);
    return;
  }
  printHeader(ctx.out, st, texts);
  printHelpBody(ctx.out);
  ctx.out.flush();
}

}  // namespace velmora::cmd
