#pragma once
// The widget's declaration: what the host registers and asks for.
#include "widget/usage_provider.hpp"
#include "widget/view_tree.hpp"

namespace velmora::widget {

using WidgetConfiguration = StaticConfiguration<UsageEntry, ui::Node>;

struct TokenwellWidget {
  // Provider, views and refresh button all work over the same services.
  static WidgetConfiguration body(const WidgetServices& services);
};

}  // namespace velmora::widget
