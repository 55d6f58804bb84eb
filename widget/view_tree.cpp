/*
 * Builds view nodes and writes a tree of them as text. Each builder wraps one content value, with
 * its children moved in, and the dump walks the result depth first: a line for the content, a line
 * for each modifier, then the children two spaces deeper. Trees are compared in this text form, so
 * the wording, the number format and the order of the lines are a contract with the stored trees:
 * changing one means changing the other.
 */
#include "widget/view_tree.hpp"

#include <charconv>

#include "internal/text/quote.hpp"

namespace velmora::widget::ui {
namespace {

// Gives the shortest text that reads back as the same double, whatever the locale: 0.55 stays
// "0.55" and 24.0 becomes "24". That takes at most 24 characters, well within the buffer.
std::string number(double v) {
  if (v == std::numeric_limits<double>::infinity()) return "infinity";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

std::string name(HorizontalAlignment a) {
  switch (a) {
    case HorizontalAlignment::leading:
      return "leading";
    case HorizontalAlignment::center:
      return "center";
    case HorizontalAlignment::trailing:
      return "trailing";
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so a
  // compiler can warn when an enumerator is added without a name.
  return "?";
}

std::string name(VerticalAlignment a) {
  switch (a) {
    case VerticalAlignment::top:
      return "top";
    case VerticalAlignment::center:
      return "center";
    case VerticalAlignment::bottom:
      return "bottom";
  }
  return "?";
}

// A centred half is left out: leading with center is "leading", center with center is "center",
// and top with leading is "topLeading".
std::string name(Alignment a) {
  if (a.vertical == VerticalAlignment::center) return name(a.horizontal);
  if (a.horizontal == HorizontalAlignment::center) return name(a.vertical);
  std::string h = name(a.horizontal);
  // The horizontal half is leading or trailing by now, so its first letter is lowercase ASCII and
  // the subtraction gives the capital.
  h[0] = static_cast<char>(h[0] - 'a' + 'A');
  return name(a.vertical) + h;
}

std::string name(const Color& c) {
  std::string s;
  switch (c.kind) {
    case Color::Kind::srgb:
      s = "rgb(" + number(c.red) + ", " + number(c.green) + ", " + number(c.blue) + ")";
      break;
    case Color::Kind::primary:
      s = "primary";
      break;
    case Color::Kind::secondary:
      s = "secondary";
      break;
    case Color::Kind::accent:
      s = "accent";
      break;
    case Color::Kind::windowBackground:
      s = "windowBackground";
      break;
  }
  // Full opacity is left unsaid, so only a faded colour gets the suffix: primary at 0.1 is
  // "primary opacity 0.1".
  if (c.opacity != 1) s += " opacity " + number(c.opacity);
  return s;
}

std::string name(FontWeight w) {
  switch (w) {
    case FontWeight::regular:
      return "regular";
    case FontWeight::medium:
      return "medium";
    case FontWeight::semibold:
      return "semibold";
  }
  return "?";
}

// Says whether the text is verbatim or a key, since both can read the same on screen. The argument
// is written apart from the key, not filled in.
std::string name(const Text& t) {
  std::string s = (t.verbatim ? "verbatim " : "key ") + text::Quote(t.key);
  if (t.argument) s += " argument " + text::Quote(*t.argument);
  return s;
}

// Joins several lambdas into one visitor, with overload resolution picking by the type held. A
// variant alternative that no lambda accepts stops the build, so a new kind of content or modifier
// cannot be left out of the dump. Deducing the template arguments from the braces needs C++20.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string describe(const Content& c) {
  return std::visit(
      Overloaded{
          [](const VStack& v) { return "VStack alignment=" + name(v.alignment) + " spacing=" + number(v.spacing); },
          [](const HStack& h) { return "HStack alignment=" + name(h.alignment) + " spacing=" + number(h.spacing); },
          [](const ZStack& z) { return "ZStack alignment=" + name(z.alignment); },
          [](const Spacer& s) { return "Spacer minLength=" + number(s.minLength); },
          [](const TextView& t) { return "Text " + name(t.text); },
          [](const SystemImage& i) { return "Image systemName " + text::Quote(i.name); },
          [](const Capsule& c) { return "Capsule style=continuous fill=" + name(c.fill); },
          [](const GeometryReader&) {
            // A function has no text form, so the line gives the size the content is laid out at;
            // dump() then writes that content below it.
            return "GeometryReader (content laid out at " + number(kDumpGeometry.width) + "x" +
                   number(kDumpGeometry.height) + ")";
          },
          [](const Button& b) { return "Button intent=" + b.intentName; },
      },
      c);
}

std::string describe(const Modifier& m) {
  return std::visit(
      Overloaded{
          [](const mod::Font& f) {
            return "font system " + number(f.font.size) + " " + name(f.font.weight) +
                   (f.font.design == FontDesign::rounded ? " rounded" : "");
          },
          [](const mod::FontWeight& w) { return "fontWeight " + name(w.weight); },
          [](const mod::MonospacedDigit&) { return std::string("monospacedDigit"); },
          [](const mod::ForegroundStyle& f) { return "foregroundStyle " + name(f.color); },
          [](const mod::LineLimit& l) { return "lineLimit " + std::to_string(l.lines); },
          [](const mod::MinimumScaleFactor& s) { return "minimumScaleFactor " + number(s.factor); },
          [](const mod::AccessibilityLabel& a) { return "accessibilityLabel " + name(a.label); },
          [](const mod::Frame& f) {
            // A dimension left open is not written, so a frame with only a height of 3 reads
            // "frame height=3 alignment=center".
            std::string s = "frame";
            if (f.width) s += " width=" + number(*f.width);
            if (f.height) s += " height=" + number(*f.height);
            return s + " alignment=" + name(f.alignment);
          },
          [](const mod::FlexibleFrame& f) {
            return "frame maxWidth=" + number(f.maxWidth) + " alignment=" + name(f.alignment);
          },
          [](const mod::ContentShapeRectangle&) { return std::string("contentShape rectangle"); },
          [](const mod::PlainButtonStyle&) { return std::string("buttonStyle plain"); },
          [](const mod::InvalidatableContent&) { return std::string("invalidatableContent"); },
          [](const mod::WidgetURL& u) { return "widgetURL " + text::Quote(u.url); },
          [](const mod::ContainerBackground& b) {
            return "containerBackground for=widget alignment=" + name(b.alignment) + " " + name(b.color);
          },
      },
      m);
}

void dump(const Node& n, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent + describe(n.content()) + "\n";
  for (const auto& m : n.modifiers()) out += indent + "  | " + describe(m) + "\n";
  // The content is made for one fixed size, so the dump does not depend on any real layout. It is
  // indented like a child, though it is not among the node's children.
  if (auto g = std::get_if<GeometryReader>(&n.content())) dump(g->content(kDumpGeometry), depth + 1, out);
  for (const auto& c : n.children()) dump(c, depth + 1, out);
}

// Does not look inside geometry readers: their content is a temporary made for one size, and
// pointers into it would not outlive the call.
void collectButtons(const Node& n, std::vector<const Node*>& out) {
  if (std::holds_alternative<Button>(n.content())) out.push_back(&n);
  for (const auto& c : n.children()) collectButtons(c, out);
}

}  // namespace

std::string Text::resolved() const {
  // Verbatim text is returned untouched, even if it happens to contain the placeholder.
  if (verbatim || !argument) return key;
  std::string s = key;
  // Replaces the first placeholder only, two characters long, so the percent sign after it in
  // "%@%" stays: with "42" that part becomes "42%". An argument for a key without a placeholder is
  // dropped.
  if (auto pos = s.find("%@"); pos != std::string::npos) s.replace(pos, 2, *argument);
  return s;
}

Node vstack(HorizontalAlignment alignment, double spacing, std::vector<Node> children) {
  return Node(VStack{alignment, spacing}, std::move(children));
}
Node hstack(VerticalAlignment alignment, double spacing, std::vector<Node> children) {
  return Node(HStack{alignment, spacing}, std::move(children));
}
Node zstack(Alignment alignment, std::vector<Node> children) {
  return Node(ZStack{alignment}, std::move(children));
}
Node spacer(double minLength) { return Node(Spacer{minLength}); }
Node verbatim(std::string text) { return Node(TextView{Text{std::move(text), true, std::nullopt}}); }
Node localized(std::string key, std::optional<std::string> argument) {
  return Node(TextView{Text{std::move(key), false, std::move(argument)}});
}
Node systemImage(std::string name) { return Node(SystemImage{std::move(name)}); }
Node capsule(Color fill) { return Node(Capsule{fill}); }
Node geometryReader(std::function<Node(Size)> content) { return Node(GeometryReader{std::move(content)}); }
Node button(std::string intentName, std::function<std::unique_ptr<AppIntent>()> makeIntent, Node label) {
  // The label is the button's only child, so the tree walks reach it like any other node.
  return Node(Button{std::move(intentName), std::move(makeIntent)}, {std::move(label)});
}

std::string Dump(const Node& root) {
  std::string out;
  dump(root, 0, out);
  return out;
}

// The pointers lead into root, in tree order, and hold only as long as that tree lives unchanged.
std::vector<const Node*> Buttons(const Node& root) {
  std::vector<const Node*> out;
  collectButtons(root, out);
  return out;
}

}  // namespace velmora::widget::ui
