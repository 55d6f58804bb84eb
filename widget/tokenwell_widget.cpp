/*
 * Fills in the widget's declaration for a host, with one set of services handed to the provider,
 * the view content and the refresh action.
 */
#include "widget/tokenwell_widget.hpp"

#include "widget/usage_widget_view.hpp"

namespace velmora::widget {

WidgetConfiguration TokenwellWidget::body(const WidgetServices& services) {
  WidgetConfiguration c;
  c.kind = std::string(UsageWidgetData::kind);
  c.provider = std::make_shared<UsageProvider>(services);
  // Captured by value because the host calls this after body() has returned, when the reference
  // parameter may be gone.
  c.content = [services](const UsageEntry& entry, WidgetFamily family) {
    return UsageWidgetView(entry, family, [services] { return std::make_unique<RefreshUsageIntent>(services); })
        .body();
  };
  c.configurationDisplayName = "Tessavo AI";
  c.description = "Расход открытого чата, остаток лимита и ближайший сброс. Данные из Tessavo AI.";
  c.supportedFamilies = {WidgetFamily::systemSmall, WidgetFamily::systemMedium};
  c.containerBackgroundRemovable = false;
  return c;
}

}  // namespace velmora::widget
