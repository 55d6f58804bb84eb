#pragma once
// A declarative view tree as a widget host renders it: stacks, spacers,
// texts, symbols, shapes and a button, each with its ordered modifiers. A
// view is a value; the host lays it out and draws it (see png_renderer.hpp),
// and Dump writes it as text.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "widget/app_intent.hpp"
#include "widget/timeline.hpp"

namespace velmora::widget::ui {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;
  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// An sRGB colour (components passed on as given) or one of the host's own.
struct Color {
  enum class Kind { srgb, primary, secondary, accent, windowBackground };
  Kind kind = Kind::srgb;
  double red = 0, green = 0, blue = 0;
  double opacity = 1;

  static Color srgb(double r, double g, double b) { return {Kind::srgb, r, g, b, 1}; }
  static Color primary() { return {Kind::primary}; }
  static Color secondary() { return {Kind::secondary}; }
  static Color accent() { return {Kind::accent}; }
  static Color windowBackground() { return {Kind::windowBackground}; }
  Color withOpacity(double o) const {
    Color c = *this;
    c.opacity = o;
    return c;
  }
  friend bool operator==(const Color&, const Color&) = default;
};

enum class FontWeight { regular, medium, semibold };
enum class FontDesign { standard, rounded };

// The system font.
struct Font {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  FontDesign design = FontDesign::standard;
  friend bool operator==(const Font&, const Font&) = default;
};

// A text shown as given (verbatim) or looked up by key, where "%@" stands for
// the argument. Without translation tables the key itself is shown.
struct Text {
  std::string key;
  bool verbatim = true;
  std::optional<std::string> argument;
  std::string resolved() const;
};

class Node;

struct VStack {
  HorizontalAlignment alignment;
  double spacing;
};
struct HStack {
  VerticalAlignment alignment;
  double spacing;
};
struct ZStack {
  Alignment alignment;
};
struct Spacer {
  double minLength;
};
struct TextView {
  Text text;
};
struct SystemImage {
  std::string name;
};
// A capsule with continuous corners, filled.
struct Capsule {
  Color fill;
};
// Content made for the size offered to it.
struct GeometryReader {
  std::function<Node(Size)> content;
};
// Runs a new intent when pressed; its label is the node's one child.
struct Button {
  std::string intentName;
  std::function<std::unique_ptr<AppIntent>()> makeIntent;
};

namespace mod {
struct Font {
  ui::Font font;
};
struct FontWeight {
  ui::FontWeight weight;
};
struct MonospacedDigit {};
struct ForegroundStyle {
  Color color;
};
struct LineLimit {
  int lines;
};
struct MinimumScaleFactor {
  double factor;
};
struct AccessibilityLabel {
  Text label;
};
// Fixed width and/or height.
struct Frame {
  std::optional<double> width, height;
  Alignment alignment;
};
// As wide as offered.
struct FlexibleFrame {
  double maxWidth = std::numeric_limits<double>::infinity();
  Alignment alignment;
};
struct ContentShapeRectangle {};
struct PlainButtonStyle {};
struct InvalidatableContent {};
struct WidgetURL {
  std::string url;
};
// The widget's background, behind everything and beyond the content margins.
struct ContainerBackground {
  Alignment alignment;
  Color color;
};
}  // namespace mod

using Modifier = std::variant<mod::Font, mod::FontWeight, mod::MonospacedDigit, mod::ForegroundStyle, mod::LineLimit,
                              mod::MinimumScaleFactor, mod::AccessibilityLabel, mod::Frame, mod::FlexibleFrame,
                              mod::ContentShapeRectangle, mod::PlainButtonStyle, mod::InvalidatableContent,
                              mod::WidgetURL, mod::ContainerBackground>;

using Content = std::variant<VStack, HStack, ZStack, Spacer, TextView, SystemImage, Capsule, GeometryReader, Button>;

class Node {
 public:
  Node(Content content, std::vector<Node> children = {})
      : content_(std::move(content)), children_(std::move(children)) {}

  const Content& content() const { return content_; }
  const std::vector<Node>& children() const { return children_; }
  // In the order they were applied: the first is closest to the content.
  const std::vector<Modifier>& modifiers() const { return modifiers_; }

  Node&& with(Modifier m) && {
    modifiers_.push_back(std::move(m));
    return std::move(*this);
  }
  template <class M>
  const M* find() const {
    for (const auto& m : modifiers_) {
      if (auto p = std::get_if<M>(&m)) return p;
    }
    return nullptr;
  }

 private:
  Content content_;
  std::vector<Node> children_;
  std::vector<Modifier> modifiers_;
};

// Builders.
Node vstack(HorizontalAlignment alignment, double spacing, std::vector<Node> children);
Node hstack(VerticalAlignment alignment, double spacing, std::vector<Node> children);
Node zstack(Alignment alignment, std::vector<Node> children);
Node spacer(double minLength);
Node verbatim(std::string text);
Node localized(std::string key, std::optional<std::string> argument = std::nullopt);
Node systemImage(std::string name);
Node capsule(Color fill);
Node geometryReader(std::function<Node(Size)> content);
Node button(std::string intentName, std::function<std::unique_ptr<AppIntent>()> makeIntent, Node label);

// The width a GeometryReader is laid out at in a dump.
inline constexpr Size kDumpGeometry{100, 3};

// One line per node, children indented, each modifier on a line of its own
// below its node ("| font system 10 regular"); texts quoted with escapes.
std::string Dump(const Node& root);

// Every button in the tree, in order.
std::vector<const Node*> Buttons(const Node& root);

}  // namespace velmora::widget::ui
