/*
 * Checks the widget at three depths: whole trees against stored dumps, single nodes found by text
 * or modifier, and the pixels of a rendered PNG. Most cases take the full fixture record, change
 * the fields under test and build the view at a fixed instant, so the results do not hang on the
 * current time. Another test goes through the widget's declaration with services of its own, from
 * the placeholder to a press of the refresh button.
 */
#include "widget/usage_widget_view.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <set>

#include "widget/png_renderer.hpp"
#include "widget/test_util.hpp"
#include "widget/tokenwell_widget.hpp"

namespace velmora::widget::view_test {
namespace {

using testing::at;
using namespace ui;

// A file that cannot be opened reads as an empty string, so a missing expected tree shows up as a
// mismatch.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The record of testdata/state-full.json.
UsageWidgetData full() { return testing::fullRecord(); }

// The factory returns a null intent but is not itself empty, so the constructor keeps it and does
// not put in the default. Trees made here are for looking at; their button must not be performed.
Node bodyOf(std::optional<UsageWidgetData> data, Instant date, WidgetFamily family) {
  return UsageWidgetView({date, std::move(data)}, family, [] { return nullptr; }).body();
}

// Every text of a tree in order, with its node.
void collect(const Node& n, std::vector<const Node*>& out) {
  if (std::holds_alternative<TextView>(n.content())) out.push_back(&n);
  if (auto g = std::get_if<GeometryReader>(&n.content())) collect(g->content(kDumpGeometry), out);
  for (const auto& c : n.children()) collect(c, out);
}
// Resolved texts have the argument filled in, so the tests compare what a reader sees, such as
// "Доступно 42% лимита".
std::vector<std::string> texts(const Node& n) {
  std::vector<const Node*> nodes;
  collect(n, nodes);
  std::vector<std::string> out;
  for (auto t : nodes) out.push_back(std::get<TextView>(t->content()).text.resolved());
  return out;
}
// Gives the first match in tree order, or null. The result points into root, so a caller that goes
// on to read the node must keep the tree in a variable.
const Node* textNode(const Node& root, std::string_view text) {
  std::vector<const Node*> nodes;
  collect(root, nodes);
  for (auto t : nodes) {
    if (std::get<TextView>(t->content()).text.resolved() == text) return t;
  }
  return nullptr;
}
bool contains(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(UsageWidgetView, TreesMatchReviewedFiles) {
  struct Case {
    const char* file;
    std::optional<UsageWidgetData> data;
    Instant date;
    WidgetFamily family;
  };
  const Case cases[] = {
      {"tree-no-data-small.txt", std::nullopt, at("2026-03-01T10:00:00Z"), WidgetFamily::systemSmall},
      {"tree-full-medium.txt", full(), at("2026-03-01T09:32:00Z"), WidgetFamily::systemMedium},
      // One second after the planned reset: no quota, the early reset ahead, the data saved long ago.
      {"tree-after-planned-reset-small.txt", full(), at("2026-03-02T07:05:01Z"), WidgetFamily::systemSmall},
  };
  for (const auto& c : cases) {
    // A change in the format of Dump fails here too, even if the view stays as it was. The whole
    // tree is printed on failure, ready to compare with the file.
    const std::string got = Dump(bodyOf(c.data, c.date, c.family));
    EXPECT_EQ(got, readFile(std::string(WIDGET_TESTDATA "/") + c.file)) << c.file << ":\n" << got;
  }
}

TEST(UsageWidgetView, DataTimeInTheHeader) {
  const Instant now = at("2026-03-01T10:00:00Z");
  UsageWidgetData d = full();
  // The two times now differ, 09:59Z for the capture and 09:30Z for the usage, so the 12:30
  // expected below can come only from the usage time, three hours ahead in Moscow.
  d.capturedAt = now - 60;  // usageRecordedAt stays 09:30Z
  auto header = [&](const UsageWidgetData& record) { return bodyOf(record, now, WidgetFamily::systemSmall); };

  Node current = header(d);
  const Node* clock = textNode(current, "12:30");
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->find<mod::AccessibilityLabel>()->label.resolved(), "Данные расхода на 12:30");

  // With the producer stopped the record is no longer current, though its times are unchanged: the
  // word replaces the clock, and the label still says 12:30.
  d.producerRunning = false;
  Node saved = header(d);
  const Node* label = textNode(saved, "Сохранено");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->find<mod::AccessibilityLabel>()->label.resolved(), "Данные расхода на 12:30");

  d.producerRunning = true;
  d.usageRecordedAt = std::nullopt;  // the capture time instead: 09:59Z
  EXPECT_NE(textNode(header(d), "12:59"), nullptr);

  // Without a record the header holds only the mark, the name, the spacer and the button.
  EXPECT_EQ(bodyOf(std::nullopt, now, WidgetFamily::systemSmall).children().at(0).children().size(), 4u);
}

TEST(UsageWidgetView, LimitLineAndBar) {
  const Instant now = at("2026-03-01T10:00:00Z");
  struct Case {
    double percent;
    const char* shown;
  };
  // Covers rounding and limits. Halves go to the even neighbour, 42.5 to 42 and 43.5 to 44. Values
  // outside 0 to 100 show the nearer end, and negative zero must not read "-0". percentText does
  // no limiting, so the share has to reach it already limited.
  const Case cases[] = {{42.4, "42"}, {42.5, "42"}, {43.5, "44"}, {99.6, "100"}, {0, "0"},
                        {100, "100"}, {-0.0, "0"}, {-3, "0"},     {120, "100"}};
  for (const auto& c : cases) {
    UsageWidgetData d = full();
    d.remainingPercent = c.percent;
    // Keeps the planned reset ahead of the entry's date; once it has passed there is no quota to
    // show.
    d.plannedReset = now + 60;
    UsageWidgetView view({now, d}, WidgetFamily::systemSmall);
    Node quota = view.quota();
    // Two children are the line and the bar, while the fallback has one. This is an assert because
    // the code below indexes the children.
    ASSERT_EQ(quota.children().size(), 2u) << c.percent;
    const auto& line = std::get<TextView>(quota.children()[0].content()).text;
    // The number stays out of the key and travels as the argument, so one fixed key serves every
    // percentage.
    EXPECT_EQ(line.key, "Доступно %@% лимита");
    EXPECT_EQ(line.resolved(), std::string("Доступно ") + c.shown + "% лимита");
  }

  // The fill is the offered width times the share.
  for (double q : {0.0, 42.5, 100.0}) {
    UsageWidgetData d = full();
    d.remainingPercent = q;
    // The planned reset is left as in the fixture, 07:05Z on the next day, which is ahead of now.
    Node quota = UsageWidgetView({now, d}, WidgetFamily::systemMedium).quota();
    const auto& reader = std::get<GeometryReader>(quota.children().at(1).content());
    Node bar = reader.content({200, 3});
    // Child 0 is the track and child 1 the fill. At a width of 200 the fill is 200 * q / 100, so
    // 42.5 gives exactly 85.
    EXPECT_EQ(bar.children().at(1).find<mod::Frame>()->width, 2 * q) << q;
    EXPECT_EQ(quota.children().at(1).find<mod::Frame>()->height, 3);
  }
}

TEST(UsageWidgetView, LimitAndResetFollowTheEntryDate) {
  const Instant now = at("2026-03-01T10:00:00Z");
  struct Case {
    const char* name;
    std::optional<double> planned, early;  // seconds after now
    bool quotaShown;
    const char* reset;
  };
  // The quota follows the planned reset alone: an early reset ahead does not bring it back, and
  // one in the past does not take it away. A planned reset exactly at the entry's date counts as
  // past. Times are in Moscow: 3600 seconds after 10:00Z is 11:00Z, shown as 14:00.
  const Case cases[] = {
      {"both past", -60, -10, false, "нет данных"},
      {"both absent", std::nullopt, std::nullopt, false, "нет данных"},
      {"planned past, early ahead", -60, 3600, false, "вс, 1 мар., 14:00"},
      {"early past, planned ahead", 7200, -60, true, "вс, 1 мар., 15:00"},
      {"planned exactly now", 0, std::nullopt, false, "нет данных"},
  };
  for (const auto& c : cases) {
    UsageWidgetData d = full();
    // An absent offset clears the field, so the fixture's own resets cannot leak into a case.
    d.plannedReset = c.planned ? std::optional(now + *c.planned) : std::nullopt;
    d.earlyReset = c.early ? std::optional(now + *c.early) : std::nullopt;
    auto t = texts(bodyOf(d, now, WidgetFamily::systemSmall));
    EXPECT_EQ(contains(t, "Доступно 42% лимита"), c.quotaShown) << c.name;
    EXPECT_EQ(contains(t, "Лимит: нет данных"), !c.quotaShown) << c.name;
    EXPECT_TRUE(contains(t, c.reset)) << c.name;
  }
}

TEST(UsageWidgetView, FamiliesAndColours) {
  const Instant now = at("2026-03-01T09:32:00Z");
  // Works only for a tree with a record: without one the header has no time text, and index 2
  // would be the unit line under the total.
  auto totalFont = [](const Node& body) {
    std::vector<const Node*> nodes;
    collect(body, nodes);
    return nodes.at(2)->find<mod::Font>()->font.size;  // after "Tessavo AI" and the data time
  };
  Node small = bodyOf(full(), now, WidgetFamily::systemSmall);
  Node medium = bodyOf(full(), now, WidgetFamily::systemMedium);
  Node large = bodyOf(full(), now, WidgetFamily::systemLarge);
  EXPECT_EQ(totalFont(small), 29);
  EXPECT_EQ(totalFont(medium), 34);
  EXPECT_EQ(totalFont(large), 34);
  EXPECT_FALSE(contains(texts(small), "Вход"));
  EXPECT_FALSE(contains(texts(large), "Вход"));
  EXPECT_EQ(large.children().size(), small.children().size());  // the small layout
  auto m = texts(medium);
  for (auto want : {"Вход", "9,9 млн", "Кэш", "4,5 млн", "Выход", "1,2 млн"}) EXPECT_TRUE(contains(m, want)) << want;

  // Without a record: dashes and the host's own colours.
  Node none = bodyOf(std::nullopt, now, WidgetFamily::systemMedium);
  auto n = texts(none);
  // Whole texts are compared, so the three metrics match and the total does not: its dash stands
  // alone, with the unit in a text of its own.
  EXPECT_EQ(std::count(n.begin(), n.end(), "— млн"), 3);
  EXPECT_TRUE(contains(n, "—"));
  EXPECT_EQ(none.find<mod::ForegroundStyle>()->color, Color::primary());
  EXPECT_EQ(none.find<mod::ContainerBackground>()->color, Color::windowBackground());
  const std::string dump = Dump(none);
  // The muted and accent colours sit on nodes deeper in the tree, so they are looked for by name
  // in the dump.
  for (auto c : {"secondary", "accent"}) EXPECT_NE(dump.find(std::string("foregroundStyle ") + c), std::string::npos);

  // Components outside 0 to 1 pass through.
  UsageWidgetData odd = full();
  odd.text = {1.5, -0.2, 0.5};
  EXPECT_EQ(bodyOf(odd, now, WidgetFamily::systemSmall).find<mod::ForegroundStyle>()->color,
            Color::srgb(1.5, -0.2, 0.5));
}

TEST(TokenwellWidget, DeclarationAndButton) {
  auto sink = std::make_shared<MemoryLogSink>();
  int loads = 0;
  WidgetServices services{[&] {
                            ++loads;
                            // An empty optional stands for a record that could not be read.
                            return std::optional<UsageWidgetData>();
                          },
                          [] { return at("2026-03-01T10:00:00Z"); }, WidgetServices::widgetLogger(sink), Bundle()};
  const WidgetConfiguration w = TokenwellWidget::body(services);
  EXPECT_EQ(w.kind, "TokenwellDesktop");
  EXPECT_EQ(w.configurationDisplayName, "Tessavo AI");
  EXPECT_EQ(w.description, "Расход открытого чата, остаток лимита и ближайший сброс. Данные из Tessavo AI.");
  // The large family is not offered, although the view can draw it.
  EXPECT_EQ(w.supportedFamilies, (std::vector{WidgetFamily::systemSmall, WidgetFamily::systemMedium}));
  EXPECT_FALSE(w.containerBackgroundRemovable);

  // The placeholder draws exactly as an unreadable file.
  const UsageEntry placeholder = w.provider->placeholder({});
  UsageEntry snapshot;
  // The snapshot is read right after this call, so the provider has to run the callback before it
  // returns.
  w.provider->getSnapshot({}, [&](UsageEntry e) { snapshot = e; });
  EXPECT_EQ(Dump(w.content(placeholder, WidgetFamily::systemMedium)),
            Dump(w.content(snapshot, WidgetFamily::systemMedium)));

  Node view = w.content(placeholder, WidgetFamily::systemSmall);
  EXPECT_EQ(view.find<mod::WidgetURL>()->url, "tokenwell://show");
  auto buttons = Buttons(view);
  ASSERT_EQ(buttons.size(), 1u);
  // Does what a press does: makes a fresh intent from the node's factory and performs it. The log
  // line shows that the intent looked for the record and found none.
  std::get<Button>(buttons[0]->content()).makeIntent()->perform();
  EXPECT_EQ(sink->messages(), std::vector<std::string>{"User refresh; exported data available: false"});
  // Placeholder, snapshot and press together may load only twice, so at least one of them has to
  // do without the record.
  EXPECT_EQ(loads, 2);
}

// Decoded pixels of a PNG.
struct Picture {
  int width = 0, height = 0;
  std::set<std::uint32_t> colours;
};
Picture decode(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  // Captures nothing, so it converts to the plain function pointer Cairo expects; the position in
  // the bytes comes in through closure.
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    // Cairo wants the full length or an error, so a PNG that is cut short ends as a surface in an
    // error state and not as a partial picture.
    if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read, &reader);
  Picture p;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // Rows start a whole stride apart, which may be more than four bytes times the width.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) p.colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x));
    }
  }
  // Needed for a failed decode as well: Cairo then returns an error surface, not null.
  cairo_surface_destroy(s);
  return p;
}

TEST(RenderPNG, EachFamilyAtTwiceItsSize) {
  const Instant now = at("2026-03-01T09:32:00Z");
  struct Case {
    WidgetFamily family;
    int width, height;
  };
  // The expected pixels are twice the display size: 170 by 170 for small and 364 by 170 for
  // medium.
  for (auto c : {Case{WidgetFamily::systemSmall, 340, 340}, Case{WidgetFamily::systemMedium, 728, 340}}) {
    for (const auto& data : {std::optional(full()), std::optional<UsageWidgetData>()}) {
      auto png = RenderPNG(bodyOf(data, now, c.family), displaySize(c.family), 2);
      ASSERT_TRUE(png);
      Picture p = decode(*png);
      EXPECT_EQ(p.width, c.width);
      EXPECT_EQ(p.height, c.height);
      // Background, corners, texts with their smoothed edges, the bar.
      EXPECT_GT(p.colours.size(), 20u) << familyName(c.family) << (data ? " with data" : " without data");
    }
  }
  // A size of zero has to give no picture at all.
  EXPECT_FALSE(RenderPNG(bodyOf(std::nullopt, now, WidgetFamily::systemSmall), {0, 0}, 2));
}

}  // namespace
}  // namespace velmora::widget::view_test
