/*
 * Draws a view tree into a PNG in two steps: measuring finds the size a node wants for the space
 * offered, and drawing places it in a rectangle and measures its children again to place them.
 * Both walk a node's modifiers from the outermost inwards, then reach its content, and both hand
 * the style down from ancestors. A stack uses the same routine for measuring and drawing, so the
 * two agree. Text goes through one shared Pango layout, which each use must set up afresh.
 * RenderPNG supplies the surface, clip, background and margins around this.
 */
#include "widget/png_renderer.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora::widget {
namespace {

using ui::Alignment, ui::Button, ui::Capsule, ui::Color, ui::Font, ui::FontWeight, ui::GeometryReader, ui::HStack,
    ui::HorizontalAlignment, ui::Modifier, ui::Node, ui::Spacer, ui::SystemImage, ui::TextView, ui::VStack,
    ui::VerticalAlignment, ui::ZStack;
namespace mod = ui::mod;

constexpr double kCornerRadius = 20;
// Close to a desktop system font in width, with Cyrillic and equal-width digits.
constexpr const char* kFontFamily = "Liberation Sans";

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Sizes a parent offers; none means "as large as you like to be".
struct Proposal {
  std::optional<double> width, height;
};

// What a node inherits from its ancestors.
struct Style {
  Font font;
  std::optional<FontWeight> weight;
  Color foreground = Color::primary();
  std::optional<int> lineLimit;
  double minimumScaleFactor = 1;
};

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// The modifiers of a node that pass styles down; the one applied first (the
// innermost) wins.
Style styleFor(const Node& n, Style s) {
  const auto& mods = n.modifiers();
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
    std::visit(Overload{[&](const mod::Font& f) {
                          s.font = f.font;
                          // A font brings its own weight, so a weight set further out, on this
                          // node or an ancestor, is dropped.
                          s.weight.reset();
                        },
                        [&](const mod::FontWeight& w) { s.weight = w.weight; },
                        [&](const mod::ForegroundStyle& f) { s.foreground = f.color; },
                        [&](const mod::LineLimit& l) { s.lineLimit = l.lines; },
                        [&](const mod::MinimumScaleFactor& m) { s.minimumScaleFactor = m.factor; },
                        [](const auto&) {}},
               *it);
  }
  return s;
}

void setColor(cairo_t* cr, const Color& c) {
  // The channels of c count only for srgb; the other kinds replace them. Opacity multiplies the
  // kind's own alpha: secondary at opacity 0.5 is drawn at 0.25.
  double r = c.red, g = c.green, b = c.blue, a = 1;
  switch (c.kind) {
    case Color::Kind::srgb:
      break;
    case Color::Kind::primary:
      r = g = b = 0, a = 0.85;
      break;
    case Color::Kind::secondary:
      r = g = b = 0, a = 0.5;
      break;
    case Color::Kind::accent:
      r = 0, g = 0.478, b = 1;
      break;
    case Color::Kind::windowBackground:
      r = g = b = 0.925;
      break;
  }
  cairo_set_source_rgba(cr, r, g, b, a * c.opacity);
}

void roundedRect(cairo_t* cr, Rect r, double radius) {
  // Half the shorter side is the most a corner can take before the arcs overlap: a 40 by 10 bar
  // asked for 20 gets 5 and rounded ends.
  radius = std::min({radius, r.width / 2, r.height / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  // Starts without a current point, since cairo_arc would otherwise draw a line to its start from
  // wherever the path last ended. The arcs run clockwise from the top right, and cairo joins them
  // with straight edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

double place(double space, double size, HorizontalAlignment a) {
  if (a == HorizontalAlignment::leading) return 0;
  // Negative when size exceeds space, so the excess sticks out: 100 centred in 80 starts at -10.
  return a == HorizontalAlignment::center ? (space - size) / 2 : space - size;
}
double place(double space, double size, VerticalAlignment a) {
  if (a == VerticalAlignment::top) return 0;
  return a == VerticalAlignment::center ? (space - size) / 2 : space - size;
}
Rect aligned(Rect in, Size s, Alignment a) {
  return {in.x + place(in.width, s.width, a.horizontal), in.y + place(in.height, s.height, a.vertical), s.width,
          s.height};
}

// Owns layout_ and only borrows cr_, which must outlive its use here. Each text measurement
// overwrites the layout, so text left in it does not survive the next one.
class Renderer {
 public:
  explicit Renderer(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {
    cairo_font_options_t* opts = cairo_font_options_create();
    // Hinting is off so that text width grows in proportion to font size, which the shrink-to-fit
    // scales rely on. Pango copies the options, so they can be destroyed at once.
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), opts);
    cairo_font_options_destroy(opts);
  }
  ~Renderer() { g_object_unref(layout_); }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  Size measure(const Node& n, const Style& parent, Proposal p) {
    return measureLayer(n, n.modifiers().size(), styleFor(n, parent), p);
  }
  void draw(const Node& n, const Style& parent, Rect r) { drawLayer(n, n.modifiers().size(), styleFor(n, parent), r); }

 private:
  // Layer k is the node with its first k modifiers applied; only frames
  // change the layout, the other modifiers pass the proposal through.
  Size measureLayer(const Node& n, std::size_t k, const Style& s, Proposal p) {
    if (k == 0) return measureContent(n, s, p);
    const Modifier& m = n.modifiers()[k - 1];
    if (auto f = std::get_if<mod::Frame>(&m)) {
      // A fixed side replaces the parent's offer, and the frame reports that side whatever the
      // inside needs: text 25 wide in a frame of 40 counts as 40.
      Size inner = measureLayer(n, k - 1, s, {f->width ? f->width : p.width, f->height ? f->height : p.height});
      return {f->width.value_or(inner.width), f->height.value_or(inner.height)};
    }
    if (std::get_if<mod::FlexibleFrame>(&m)) {
      Size inner = measureLayer(n, k - 1, s, p);
      // Takes the whole width on offer, even when the inside is narrower or wider; with no offer
      // it is as wide as the inside.
      return {p.width.value_or(inner.width), inner.height};
    }
    return measureLayer(n, k - 1, s, p);
  }

  void drawLayer(const Node& n, std::size_t k, const Style& s, Rect r) {
    if (k == 0) return drawContent(n, s, r);
    const Modifier& m = n.modifiers()[k - 1];
    if (auto f = std::get_if<mod::Frame>(&m)) {
      Size inner = measureLayer(n, k - 1, s, {r.width, r.height});
      return drawLayer(n, k - 1, s, aligned(r, inner, f->alignment));
    }
    if (auto f = std::get_if<mod::FlexibleFrame>(&m)) {
      Size inner = measureLayer(n, k - 1, s, {r.width, r.height});
      // Cut to the frame's width, so that text too wide for it is shortened there and does not run
      // past the edge.
      return drawLayer(n, k - 1, s, aligned(r, {std::min(inner.width, r.width), inner.height}, f->alignment));
    }
    drawLayer(n, k - 1, s, r);
  }

  Size measureContent(const Node& n, const Style& s, Proposal p) {
    // Capsule and GeometryReader take what is offered and have length 0 on a side with no offer. A
    // stack first offers its fixed children no length along its axis, so one of these needs a
    // frame to show up there.
    return std::visit(Overload{
                          [&](const VStack&) { return stack(n, s, p, nullptr); },
                          [&](const HStack&) { return stack(n, s, p, nullptr); },
                          [&](const ZStack&) {
                            Size out;
                            for (const auto& c : n.children()) {
                              Size cs = measure(c, s, p);
                              out = {std::max(out.width, cs.width), std::max(out.height, cs.height)};
                            }
                            return out;
                          },
                          [&](const Spacer& sp) { return Size{sp.minLength, sp.minLength}; },
                          [&](const TextView& t) { return textSize(t.text.resolved(), s, p.width); },
                          [&](const SystemImage&) { return Size{s.font.size * 1.2, s.font.size * 1.2}; },
                          [&](const Capsule&) { return Size{p.width.value_or(0), p.height.value_or(0)}; },
                          [&](const GeometryReader&) { return Size{p.width.value_or(0), p.height.value_or(0)}; },
                          [&](const Button&) { return measure(n.children().at(0), s, p); },
                      },
                      n.content());
  }

  void drawContent(const Node& n, const Style& s, Rect r) {
    std::visit(Overload{
                   [&](const VStack&) { stack(n, s, {r.width, r.height}, &r); },
                   [&](const HStack&) { stack(n, s, {r.width, r.height}, &r); },
                   [&](const ZStack& z) {
                     for (const auto& c : n.children()) {
                       draw(c, s, aligned(r, measure(c, s, {r.width, r.height}), z.alignment));
                     }
                   },
                   [](const Spacer&) {},
                   [&](const TextView& t) { drawText(t.text.resolved(), s, r); },
                   [&](const SystemImage& i) { drawSymbol(i.name, s, r); },
                   [&](const Capsule& c) {
                     roundedRect(cr_, r, std::min(r.width, r.height) / 2);
                     setColor(cr_, c.fill);
                     cairo_fill(cr_);
                   },
                   [&](const GeometryReader& g) {
                     // The content is built only now, when the final size is known; measuring
                     // never calls it.
                     Node content = g.content({r.width, r.height});
                     draw(content, s, {r.x, r.y, r.width, r.height});
                   },
                   [&](const Button&) { draw(n.children().at(0), s, r); },
               },
               n.content());
  }

  // Spacers stretch along either axis; flexible frames only in width.
  static bool isFlexible(const Node& n, bool vertical) {
    // Only the last modifier counts: a flexible frame with anything applied over it is treated as
    // fixed, while a Spacer stays flexible under any modifier.
    if (std::holds_alternative<Spacer>(n.content())) return true;
    return !vertical && !n.modifiers().empty() && std::holds_alternative<mod::FlexibleFrame>(n.modifiers().back());
  }
  static bool isText(const Node& n) { return std::holds_alternative<TextView>(n.content()); }

  // Lays out a VStack or HStack for a proposal: measures it, and when `at`
  // is given also draws the children there. Fixed children get their ideal
  // length along the stack; spacers and flexible frames share what is left;
  // when too little is left, the texts give up length first, evenly.
  Size stack(const Node& n, const Style& s, Proposal p, const Rect* at) {
    const bool vertical = std::holds_alternative<VStack>(n.content());
    const double spacing = vertical ? std::get<VStack>(n.content()).spacing : std::get<HStack>(n.content()).spacing;
    const auto& kids = n.children();
    const std::size_t count = kids.size();
    if (count == 0) return {};
    auto along = [&](Size sz) { return vertical ? sz.height : sz.width; };
    auto across = [&](Size sz) { return vertical ? sz.width : sz.height; };
    auto offer = [&](std::optional<double> a) {
      return vertical ? Proposal{p.width, a} : Proposal{a, p.height};
    };
    const std::optional<double> space = vertical ? p.height : p.width;

    std::vector<double> length(count, 0);
    double fixed = 0, flexMin = 0;
    std::size_t flexCount = 0;
    // Fixed children are measured with no offer along the stack, which gives their ideal length. A
    // spacer starts at its minimum; a flexible frame starts at 0, or at its ideal width when the
    // stack itself has no limit.
    for (std::size_t i = 0; i < count; ++i) {
      if (isFlexible(kids[i], vertical)) {
        ++flexCount;
        if (auto sp = std::get_if<Spacer>(&kids[i].content())) {
          length[i] = sp->minLength;
          flexMin += sp->minLength;
        } else if (!space) {
          length[i] = along(measure(kids[i], s, offer(std::nullopt)));
        }
      } else {
        length[i] = along(measure(kids[i], s, offer(std::nullopt)));
        fixed += length[i];
      }
    }
    const double gaps = spacing * static_cast<double>(count - 1);
    if (space) {
      // For a width of 200, spacing 10 and texts of 60 and 40 around a spacer of minimum 8, the
      // gaps take 20 and left is 72, so the spacer ends at 80.
      const double left = *space - gaps - fixed - flexMin;
      if (left >= 0) {
        for (std::size_t i = 0; i < count; ++i) {
          // flexCount is at least 1 whenever this division is reached. Without flexible children
          // the room stays unused and the stack is smaller than the offer.
          if (isFlexible(kids[i], vertical)) length[i] += left / static_cast<double>(flexCount);
        }
      } else if (!vertical) {
        // A vertical stack is not shrunk and may come out taller than its offer. In a row the
        // spacers keep their minimum, which is therefore taken off the room first.
        shrinkTexts(kids, s, length, *space - gaps - flexMin);
      }
    }

    // The size of each child at its length, and of the stack.
    std::vector<Size> sizes(count);
    double total = gaps, cross = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const bool spacerChild = std::holds_alternative<Spacer>(kids[i].content());
      // Measured again at the settled length, because a text that now wraps has a new height
      // across the row.
      Size sz = spacerChild ? Size{} : measure(kids[i], s, offer(length[i]));
      if (vertical) {
        sz.height = spacerChild ? length[i] : sz.height;
      } else {
        // A child may use less than its length, as wrapped text can, but never more; later
        // children move up to close the gap.
        sz.width = spacerChild ? length[i] : std::min(sz.width, length[i]);
      }
      sizes[i] = sz;
      total += along(sz);
      cross = std::max(cross, across(sz));
    }
    const Size self = vertical ? Size{cross, total} : Size{total, cross};
    if (at) {
      double pos = 0;
      for (std::size_t i = 0; i < count; ++i) {
        Rect r;
        if (vertical) {
          const auto a = std::get<VStack>(n.content()).alignment;
          r = {at->x + place(at->width, sizes[i].width, a), at->y + pos, sizes[i].width, sizes[i].height};
        } else {
          const auto a = std::get<HStack>(n.content()).alignment;
          r = {at->x + pos, at->y + place(at->height, sizes[i].height, a), sizes[i].width, sizes[i].height};
        }
        draw(kids[i], s, r);
        pos += along(sizes[i]) + spacing;
      }
    }
    return self;
  }

  // Shares room among the text children: first each gets the least it can
  // show whole at (its longest word, or its smallest scale on one line),
  // then the rest goes evenly to those that want more. When even the least
  // does not fit, the room is split evenly and the texts are cut short.
  void shrinkTexts(const std::vector<Node>& kids, const Style& s, std::vector<double>& length, double room) {
    std::vector<std::size_t> texts;
    std::vector<double> least(kids.size(), 0);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (isText(kids[i])) {
        texts.push_back(i);
        least[i] = leastWidth(std::get<TextView>(kids[i].content()).text.resolved(), styleFor(kids[i], s));
      } else if (!isFlexible(kids[i], false)) {
        room -= length[i];
      }
    }
    room = std::max(room, 0.0);
    double leastTotal = 0;
    for (auto i : texts) leastTotal += least[i];
    auto spread = [&](double extra, auto want) {
      // Smallest want first, so that what one text leaves over passes to those after it. With 60
      // to give and wants of 10, 30 and 50, the first takes 10 and the other two 25 each. Sorting
      // texts is harmless, as every result is stored by child index.
      std::sort(texts.begin(), texts.end(), [&](auto a, auto b) { return want(a) < want(b); });
      std::vector<double> give(kids.size(), 0);
      for (std::size_t k = 0; k < texts.size(); ++k) {
        give[texts[k]] = std::min(want(texts[k]), extra / static_cast<double>(texts.size() - k));
        extra -= give[texts[k]];
      }
      return give;
    };
    if (leastTotal <= room) {
      // Lengths 80 and 60 with leasts 30 and 40 in a room of 100 leave 30 to share, 15 each, which
      // gives 45 and 55.
      auto more = spread(room - leastTotal, [&](std::size_t i) { return length[i] - least[i]; });
      for (auto i : texts) length[i] = least[i] + more[i];
    } else {
      auto share = spread(room, [&](std::size_t i) { return length[i]; });
      for (auto i : texts) length[i] = share[i];
    }
  }

  // The narrowest a text can be and still show every letter.
  double leastWidth(const std::string& text, const Style& s) {
    // A one-line text may scale down as far as its minimum: 100 wide with a factor of 0.7 can go
    // to 70.
    if (s.lineLimit == 1) return layoutText(text, s, 1, std::nullopt).width * s.minimumScaleFactor;
    return longestWord(text, s);
  }

  double longestWord(const std::string& text, const Style& s) {
    double widest = 0;
    std::size_t start = 0;
    // Only plain spaces separate words, so a number grouped with no-break spaces stays whole.
    // Repeated spaces give empty words, which are skipped, and the last word ends at text.size().
    while (start <= text.size()) {
      std::size_t end = std::min(text.find(' ', start), text.size());
      if (end > start) widest = std::max(widest, layoutText(text.substr(start, end - start), s, 1, std::nullopt).width);
      start = end + 1;
    }
    return widest;
  }

  void setFont(const Style& s, double scale) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kFontFamily);
    const FontWeight w = s.weight.value_or(s.font.weight);
    pango_font_description_set_weight(d, w == FontWeight::semibold ? PANGO_WEIGHT_BOLD
                                         : w == FontWeight::medium ? PANGO_WEIGHT_MEDIUM
                                                                   : PANGO_WEIGHT_NORMAL);
    // An absolute size ignores the font map's resolution, so one unit of font size is one point of
    // the drawing.
    pango_font_description_set_absolute_size(d, s.font.size * scale * PANGO_SCALE);
    pango_layout_set_font_description(layout_, d);
    pango_font_description_free(d);
  }

  // One line unless the text may wrap and a width is given.
  Size layoutText(const std::string& text, const Style& s, double scale, std::optional<double> wrapWidth) {
    // Sets every property again, because drawText leaves a width and an ellipsis in the shared
    // layout that would distort the next measurement.
    setFont(s, scale);
    pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
    pango_layout_set_width(layout_, wrapWidth ? static_cast<int>(*wrapWidth * PANGO_SCALE) : -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
  }

  // How much a one-line text shrinks to fit width (never below its minimum).
  double fitScale(Size natural, const Style& s, double width) const {
    if (natural.width <= width || natural.width <= 0) return 1;
    // 120 into 90 needs 0.75; with a minimum of 0.8 it stays 96 wide and is cut by drawText.
    return std::max(s.minimumScaleFactor, width / natural.width);
  }

  Size textSize(const std::string& text, const Style& s, std::optional<double> width) {
    Size natural = layoutText(text, s, 1, std::nullopt);
    if (!width || natural.width <= *width) return natural;
    if (s.lineLimit == 1) {
      const double scale = fitScale(natural, s, *width);
      return {std::min(natural.width * scale, *width), natural.height * scale};
    }
    // Pango wraps only between words here, so wrapping is used when every word fits the width;
    // otherwise the text stays on one line and is cut.
    if (longestWord(text, s) <= *width) return layoutText(text, s, 1, *width);
    return {*width, natural.height};
  }

  void drawText(const std::string& text, const Style& s, Rect r) {
    Size natural = layoutText(text, s, 1, std::nullopt);
    if (s.lineLimit == 1) {
      const double scale = fitScale(natural, s, r.width);
      layoutText(text, s, scale, std::nullopt);
      // The half point of slack keeps text that just fits from being cut over a rounding
      // difference.
      if (natural.width * scale > r.width + 0.5) {
        pango_layout_set_width(layout_, static_cast<int>(r.width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
      }
    } else if (natural.width > r.width + 0.5) {
      // Makes the same choice as textSize, so that the lines drawn match the height measured.
      // longestWord has put a single word into layout_, hence the full text is laid out again in
      // both branches.
      if (longestWord(text, s) <= r.width) {
        layoutText(text, s, 1, r.width);
      } else {
        layoutText(text, s, 1, std::nullopt);
        pango_layout_set_width(layout_, static_cast<int>(r.width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
      }
    }
    setColor(cr_, s.foreground);
    cairo_move_to(cr_, r.x, r.y);
    pango_cairo_show_layout(cr_, layout_);
  }

  // Simple drawings in place of the host's symbols.
  void drawSymbol(const std::string& name, const Style& s, Rect r) {
    // The same factor of 1.2 as in measureContent, or the symbol would not fill the space reserved
    // for it.
    const double size = s.font.size * 1.2;
    const double x = r.x + (r.width - size) / 2, y = r.y + (r.height - size) / 2;
    setColor(cr_, s.foreground);
    if (name == "chart.bar.xaxis") {
      // Each pair is a bar's left edge and height as fractions of size. All stand on 0.8, so the
      // middle one spans 0.1 to 0.8, above the axis line at 0.92.
      const double bars[][2] = {{0.12, 0.42}, {0.41, 0.7}, {0.7, 0.55}};
      for (const auto& b : bars) {
        roundedRect(cr_, {x + b[0] * size, y + (0.8 - b[1]) * size, 0.2 * size, b[1] * size}, 0.05 * size);
        cairo_fill(cr_);
      }
      cairo_set_line_width(cr_, 0.09 * size);
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr_, x + 0.04 * size, y + 0.92 * size);
      cairo_line_to(cr_, x + 0.96 * size, y + 0.92 * size);
      cairo_stroke(cr_);
    } else if (name == "arrow.clockwise") {
      const double cx = x + size / 2, cy = y + size / 2 + 0.04 * size, radius = 0.34 * size;
      cairo_set_line_width(cr_, 0.1 * size);
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
      cairo_new_path(cr_);
      // Angles start at the right and grow clockwise as y points down. The arc runs from -40 to
      // about 258.5 degrees and leaves a gap at the upper right for the arrowhead, whose tip
      // points right.
      cairo_arc(cr_, cx, cy, radius, -40 * M_PI / 180, 1.5 * M_PI - 0.2);
      cairo_stroke(cr_);
      cairo_move_to(cr_, cx + 0.2 * size, cy - radius);
      cairo_line_to(cr_, cx - 0.06 * size, cy - radius - 0.18 * size);
      cairo_line_to(cr_, cx - 0.06 * size, cy - radius + 0.18 * size);
      cairo_close_path(cr_);
      cairo_fill(cr_);
    } else {
      cairo_rectangle(cr_, x, y, size, size);
      cairo_fill(cr_);
    }
  }

  cairo_t* cr_;
  PangoLayout* layout_;
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

errs::Result<std::string> RenderPNG(const ui::Node& view, Size size, double scale) {
  // Written as negations so that NaN is refused too.
  if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return errs::Fail(errs::Plain("empty picture size"));
  const int width = static_cast<int>(std::lround(size.width * scale));
  const int height = static_cast<int>(std::lround(size.height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);

  const Rect whole{0, 0, size.width, size.height};
  // Clipped before anything is painted, so the corners outside the rounding stay transparent in
  // the new surface.
  roundedRect(cr, whole, kCornerRadius);
  cairo_clip(cr);
  // The Renderer ignores this modifier, so the colour is painted here, over the margins too.
  if (auto bg = view.find<mod::ContainerBackground>()) {
    setColor(cr, bg->color);
    cairo_paint(cr);
  }
  {
    // Its block ends before cairo_destroy, so the layout is released while the context still
    // exists.
    Renderer r(cr);
    const Rect content{kContentMargin, kContentMargin, size.width - 2 * kContentMargin,
                       size.height - 2 * kContentMargin};
    Style root;
    Size s = r.measure(view, root, {content.width, content.height});
    r.draw(view, root, {content.x, content.y, std::min(s.width, content.width), std::min(s.height, content.height)});
  }
  cairo_destroy(cr);
  std::string png;
  cairo_status_t st = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_surface_destroy(surface);
  // A surface that cairo could not create carries its error to the write call, so the one check
  // covers creation as well as encoding. The surface is already released, on both paths.
  if (st != CAIRO_STATUS_SUCCESS) {
    return errs::Fail(errs::Plain(std::string("cannot encode the picture: ") + cairo_status_to_string(st)));
  }
  return png;
}

}  // namespace velmora::widget

// The font stack keeps its caches for the life of the process. Freeing them
// at exit (cairo's debug reset, FcFini) races with pango's own font-loading
// thread and can abort the process after its work is done, so a leak checker
// is told about them instead.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its unmangled name and reads one pattern per line, each
  // matched against the modules and functions in a leak's stack.
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n"
         "leak:libfreetype.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}
