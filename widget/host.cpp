/*
 * Runs one pass of a widget host from the command line. The arguments become an Options, the
 * widget is built over services whose clock is fixed at one moment, and its provider is asked for
 * a timeline from which the entry for that moment is turned into a view. A tap acts on that view,
 * and a refresh replaces both timeline and view, so what is printed or rendered afterwards shows
 * the state after the tap.
 */
#include "widget/host.hpp"

#include <algorithm>
#include <fstream>
#include <optional>

#include "widget/png_renderer.hpp"
#include "widget/rfc3339.hpp"
#include "widget/tokenwell_widget.hpp"

namespace velmora::widget {
namespace {

constexpr std::string_view kUsage =
    "usage: TokenwellWidget [--family small|medium] [--state FILE] [--at TIME] [--timeline]\n"
    "                       [--render tree|png] [--out FILE] [--tap refresh|widget]\n";
constexpr double kPixelsPerPoint = 2;

// Absent optionals mean that the option was not given, which matters for render: its default
// depends on timeline and tap.
struct Options {
  WidgetFamily family = WidgetFamily::systemSmall;
  std::optional<std::string> state;
  std::optional<Instant> at;
  bool timeline = false;
  std::optional<std::string> render;
  std::optional<std::string> out;
  std::optional<std::string> tap;
  bool help = false;
};

// The error text, or none.
std::optional<std::string> parse(const std::vector<std::string>& args, Options& o) {
  // A repeated option overwrites the earlier one, and --help does not end the loop, so a bad
  // argument after it is still refused.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    if (a == "--timeline") {
      o.timeline = true;
      continue;
    }
    const bool takesValue = a == "--family" || a == "--state" || a == "--at" || a == "--render" || a == "--out" ||
                            a == "--tap";
    if (!takesValue) return "unknown argument " + a;
    if (i + 1 == args.size()) return a + " needs a value";
    // Taken as it stands, even when it begins with dashes: --state --timeline names a file called
    // --timeline.
    const std::string& v = args[++i];
    if (a == "--family") {
      auto f = familyNamed(v);
      if (!f) return "unknown family " + v + " (small, medium)";
      o.family = *f;
    } else if (a == "--state") {
      o.state = v;
    } else if (a == "--at") {
      o.at = ParseRFC3339(v);
      if (!o.at) return "--at needs a time such as 2026-03-01T10:00:00Z, not " + v;
    } else if (a == "--render") {
      if (v != "tree" && v != "png") return "--render takes tree or png, not " + v;
      o.render = v;
    } else if (a == "--out") {
      o.out = v;
    } else {
      if (v != "refresh" && v != "widget") return "--tap takes refresh or widget, not " + v;
      o.tap = v;
    }
  }
  // Checked after the loop so that --out and --render may come in either order; an absent render
  // compares unequal to png.
  if (o.render == "png" && !o.out) return "--render png needs --out FILE";
  if (o.out && o.render != "png") return "--out goes with --render png";
  return std::nullopt;
}

// The entry the host shows at now: the last one that has begun.
const UsageEntry& current(const Timeline<UsageEntry>& t, Instant now) {
  // Searches from the back, so the entries must be in ascending date order, and the fallback to
  // the front needs at least one. With entries at 10:00:00, 10:04:01 and 10:10:01, a now of
  // 10:05:00 picks the second.
  auto it = std::find_if(t.entries.rbegin(), t.entries.rend(), [&](const UsageEntry& e) { return e.date <= now; });
  return it == t.entries.rend() ? t.entries.front() : *it;
}

}  // namespace

int RunWidgetHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  std::shared_ptr<LogSink> logSink) {
  Options o;
  if (auto problem = parse(args, o)) {
    err << "TokenwellWidget: " << *problem << "\n" << kUsage;
    return 2;
  }
  if (o.help) {
    out << kUsage;
    return 0;
  }

  // One moment for the whole run, so that the timeline and the entry shown agree.
  const Instant now = o.at.value_or(Instant::now());
  WidgetServices services{o.state ? std::function([path = *o.state] { return UsageWidgetData::loadFrom(path); })
                                  : std::function(&UsageWidgetData::load),
                          [now] { return now; }, WidgetServices::widgetLogger(std::move(logSink)), Bundle::main()};
  const WidgetConfiguration widget = TokenwellWidget::body(services);
  // A name that familyNamed knows can still be one the widget lacks, as large is.
  if (std::find(widget.supportedFamilies.begin(), widget.supportedFamilies.end(), o.family) ==
      widget.supportedFamilies.end()) {
    err << "TokenwellWidget: the widget does not offer the " << familyName(o.family) << " family\n";
    return 2;
  }
  const TimelineProviderContext context{o.family, displaySize(o.family), false};
  auto reload = [&] {
    Timeline<UsageEntry> t;
    // t is returned right after this call, so the provider has to call back before getTimeline
    // returns.
    widget.provider->getTimeline(context, [&](Timeline<UsageEntry> got) { t = std::move(got); });
    return t;
  };

  Timeline<UsageEntry> timeline = reload();
  ui::Node view = widget.content(current(timeline, now), o.family);
  if (o.tap == "refresh") {
    auto buttons = ui::Buttons(view);
    if (buttons.empty()) {
      err << "TokenwellWidget: the widget has no button\n";
      return 1;
    }
    const auto& b = std::get<ui::Button>(buttons.front()->content());
    // Performed before the reload, so that the new timeline is built after it; b refers into view,
    // which is replaced only after b's last use.
    b.makeIntent()->perform();
    out << "ran " << b.intentName << "; timeline reloaded\n";
    timeline = reload();
    view = widget.content(current(timeline, now), o.family);
  } else if (o.tap == "widget") {
    // Printed only: handing a URL to the desktop would start whatever claims it.
    const auto* url = view.find<ui::mod::WidgetURL>();
    out << (url ? "would open " + url->url : std::string("the widget opens nothing")) << "\n";
  }

  if (o.timeline) {
    out << "timeline of " << timeline.entries.size() << (timeline.entries.size() == 1 ? " entry" : " entries")
        << ", reload after " << FormatRFC3339(timeline.policy.after) << "\n";
    for (const auto& e : timeline.entries) {
      out << "  " << FormatRFC3339(e.date) << (e.data ? " with data" : " without data") << "\n";
    }
  }
  // The tree is the default only when neither --timeline nor --tap was given.
  const std::string render = o.render.value_or(o.timeline || o.tap ? "" : "tree");
  if (render == "tree") out << ui::Dump(view);
  if (render == "png") {
    const Size size = displaySize(o.family);
    auto png = RenderPNG(view, size, kPixelsPerPoint);
    if (!png) {
      err << "TokenwellWidget: " << png.error()->text() << "\n";
      return 1;
    }
    std::ofstream file(*o.out, std::ios::binary | std::ios::trunc);
    file << *png;
    // Closing flushes the last bytes, so the one check after it catches a failed open, write or
    // flush.
    file.close();
    if (!file) {
      err << "TokenwellWidget: cannot write " << *o.out << "\n";
      return 1;
    }
    out << "wrote " << *o.out << " (" << size.width * kPixelsPerPoint << "x" << size.height * kPixelsPerPoint
        << " pixels, " << familyName(o.family) << ")\n";
  }
  return 0;
}

}  // namespace velmora::widget
