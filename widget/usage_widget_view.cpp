/*
 * Turns one timeline entry into a tree of view nodes. body() gathers the parts, two columns and a
 * row of metrics for the medium family and a single column otherwise, then puts the text colour,
 * the link and the background on the root. The parts read the same optional record in entry_ and
 * have their own fallback when it is empty, so a tree comes out with or without data. Whatever
 * depends on time is asked of the record at the entry's date; no clock is read here.
 */
#include "widget/usage_widget_view.hpp"

#include <cstdio>

#include "widget/formatters.hpp"
#include "widget/usage_display.hpp"

namespace velmora::widget {
namespace {

using ui::Alignment, ui::Color, ui::FontDesign, ui::FontWeight, ui::HorizontalAlignment, ui::Node, ui::VerticalAlignment,
    ui::button, ui::capsule, ui::geometryReader, ui::hstack, ui::localized, ui::spacer, ui::systemImage, ui::verbatim,
    ui::vstack, ui::zstack;
namespace mod = ui::mod;

constexpr FontWeight kMedium = FontWeight::medium;

// The inner braces build the font, the outer ones the modifier that holds it.
mod::Font font(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard) {
  return {{size, weight, design}};
}

mod::ForegroundStyle style(Color c) { return {c}; }

// "%.0f": no grouping, exact halves to the even neighbour.
std::string percentText(double q) {
  // The largest finite double has 309 digits before the point, so the text fits with its sign and
  // terminator.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.0f", q);
  return buf;
}

}  // namespace

ui::Color color(const WidgetRGB& c) { return Color::srgb(c.red, c.green, c.blue); }

UsageWidgetView::UsageWidgetView(UsageEntry entry, WidgetFamily family, IntentFactory makeRefresh)
    : entry_(std::move(entry)), family_(family), makeRefresh_(std::move(makeRefresh)) {
  // An empty factory is replaced here, so the header can hand makeRefresh_ to the button
  // unchecked. The process services are asked for when an intent is made, not when the view is
  // built.
  if (!makeRefresh_) {
    makeRefresh_ = [] { return std::make_unique<RefreshUsageIntent>(WidgetServices::process()); };
  }
}

// The four colour getters share one rule: the record's own colour if there is a record, otherwise
// a named system colour.
Color UsageWidgetView::text() const { return entry_.data ? color(entry_.data->text) : Color::primary(); }
Color UsageWidgetView::muted() const { return entry_.data ? color(entry_.data->muted) : Color::secondary(); }
Color UsageWidgetView::accent() const { return entry_.data ? color(entry_.data->accent) : Color::accent(); }
Color UsageWidgetView::background() const {
  return entry_.data ? color(entry_.data->background) : Color::windowBackground();
}

std::string UsageWidgetView::updatedClock(Instant date) { return formatters::dateText(date, "HH:mm", nullptr); }

std::string UsageWidgetView::resetLabel(Instant date) {
  return formatters::dateText(date, "EEE, d MMM, HH:mm", "ru_RU");
}

ui::Node UsageWidgetView::body() const {
  std::vector<Node> rows;
  rows.push_back(header());
  if (family_ == WidgetFamily::systemMedium) {
    const auto& d = entry_.data;
    rows.push_back(hstack(VerticalAlignment::top, 24,
                          {tokenTotal(), vstack(HorizontalAlignment::leading, 7, {quota(), reset()})
                                             .with(mod::FlexibleFrame{.alignment = Alignment::leading()})}));
    // A missing record and a record without the count both arrive in metric() as nullopt and look
    // the same.
    rows.push_back(hstack(VerticalAlignment::center, 20,
                          {metric("Вход", d ? d->inputTokens : std::nullopt),
                           metric("Кэш", d ? d->cachedTokens : std::nullopt),
                           metric("Выход", d ? d->outputTokens : std::nullopt)}));
  } else {
    // Taken by every family but the medium one, the large one included.
    rows.push_back(tokenTotal());
    rows.push_back(quota());
    rows.push_back(reset());
  }
  // Last in both layouts, so that spare height goes below the rows and not between them.
  rows.push_back(spacer(0));
  return vstack(HorizontalAlignment::leading, 6, std::move(rows))
      .with(style(text()))
      .with(mod::WidgetURL{"tokenwell://show"})
      .with(mod::ContainerBackground{Alignment::center(), background()});
}

ui::Node UsageWidgetView::header() const {
  std::vector<Node> items;
  items.push_back(systemImage("chart.bar.xaxis").with(style(accent())));
  items.push_back(localized("Tessavo AI").with(mod::FontWeight{FontWeight::semibold}));
  items.push_back(spacer(2));
  if (const auto& d = entry_.data) {
    const std::string clock = updatedClock(d->usageDate());
    // A record that is no longer current shows a word in place of its time. The accessibility
    // label names the time in both cases; it is verbatim because the finished time is already in
    // it.
    items.push_back(verbatim(d->isCurrent(entry_.date) ? clock : "Сохранено")
                        .with(font(9))
                        .with(style(muted()))
                        .with(mod::AccessibilityLabel{{"Данные расхода на " + clock, true, std::nullopt}}));
  }
  // The node gets its own copy of the factory, so the tree can outlive this view. Nothing is
  // refreshed until an intent is made and performed. The 20 by 20 frame with a rectangular content
  // shape gives the small glyph a larger area to press.
  items.push_back(button("RefreshUsageIntent", makeRefresh_,
                         systemImage("arrow.clockwise")
                             .with(font(11, kMedium))
                             .with(mod::Frame{20, 20, Alignment::center()})
                             .with(mod::ContentShapeRectangle{}))
                      .with(mod::PlainButtonStyle{})
                      .with(style(accent()))
                      .with(mod::AccessibilityLabel{{"Обновить статистику", false, std::nullopt}}));
  return hstack(VerticalAlignment::center, 5, std::move(items)).with(font(10)).with(style(text()));
}

ui::Node UsageWidgetView::tokenTotal() const {
  const double size = family_ == WidgetFamily::systemSmall ? 29 : 34;
  // A long number may shrink to 0.55 of its size to stay on one line: from 34 down to 18.7.
  return vstack(HorizontalAlignment::leading, 0,
                {verbatim(UsageDisplay::millions(entry_.data ? entry_.data->totalTokens : std::nullopt))
                     .with(font(size, FontWeight::semibold, FontDesign::rounded))
                     .with(mod::MonospacedDigit{})
                     .with(mod::MinimumScaleFactor{0.55})
                     .with(mod::LineLimit{1}),
                 localized("млн токенов").with(font(10)).with(style(muted()))})
      .with(mod::InvalidatableContent{});
}

ui::Node UsageWidgetView::quota() const {
  const auto q = entry_.data ? entry_.data->quota(entry_.date) : std::nullopt;
  // Tests for a value, not for a share above zero: a quota of 0 still gets its line and a bar with
  // an empty fill.
  if (!q) {
    return vstack(HorizontalAlignment::leading, 4, {localized("Лимит: нет данных").with(font(11)).with(style(muted()))});
  }
  // Copied into locals because the reader calls the lambda later, perhaps more than once, and it
  // must not reach back into this view.
  const Color track = text().withOpacity(0.1), fill = accent();
  const double share = *q;
  auto bar = geometryReader([track, fill, share](Size offered) {
    // With 200 offered and a share of 42.5 the fill is 200 * 42.5 / 100 = 85 wide; leading
    // alignment keeps it at the start of the track.
    return zstack(Alignment::leading(), {capsule(track), capsule(fill).with(mod::Frame{offered.width * share / 100,
                                                                                       std::nullopt, Alignment::center()})});
  });
  // The line shows the rounded share while the bar uses the exact one: 42.4 reads as 42 but fills
  // 42.4 percent.
  return vstack(HorizontalAlignment::leading, 4,
                {localized("Доступно %@% лимита", percentText(share)).with(font(11, kMedium)),
                 std::move(bar).with(mod::Frame{std::nullopt, 3, Alignment::center()})});
}

ui::Node UsageWidgetView::reset() const {
  const auto r = entry_.data ? entry_.data->reset(entry_.date) : std::nullopt;
  // The date is already formatted, so it goes in verbatim and may shrink to fit one line; the
  // fallback is a key to be localized.
  Node value = r ? verbatim(resetLabel(*r)).with(font(11, kMedium)).with(mod::LineLimit{1}).with(
                       mod::MinimumScaleFactor{0.8})
                 : localized("нет данных").with(font(11, kMedium));
  return vstack(HorizontalAlignment::leading, 2,
                {localized("Сброс · МСК").with(font(9)).with(style(muted())), std::move(value)});
}

ui::Node UsageWidgetView::metric(std::string title, std::optional<std::int64_t> value) const {
  // The title is shown as passed, without localization. The unit is joined to the number in one
  // text, so a missing value reads "— млн".
  return vstack(HorizontalAlignment::leading, 1,
                {verbatim(std::move(title)).with(font(9)).with(style(muted())),
                 verbatim(UsageDisplay::millions(value) + " млн")
                     .with(font(11, kMedium))
                     .with(mod::MonospacedDigit{})
                     .with(mod::LineLimit{1})
                     .with(mod::MinimumScaleFactor{0.7})})
      .with(mod::FlexibleFrame{.alignment = Alignment::leading()});
}

}  // namespace velmora::widget
