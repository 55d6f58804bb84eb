#pragma once
// The widget host on Linux: asks the widget for its timeline, picks the entry
// for the moment given, and shows that entry's view as a text tree or a PNG.
// It also stands in for a person's taps: on the refresh button (the intent
// runs, then the timeline is reloaded) or elsewhere on the widget (the URL the
// widget would open is printed, never opened).
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "widget/system_log.hpp"

namespace velmora::widget {

// args without the program name; returns the exit code (2 for bad usage, 1
// when the picture cannot be written).
int RunWidgetHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  std::shared_ptr<LogSink> logSink);

}  // namespace velmora::widget
