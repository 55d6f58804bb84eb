// TokenwellWidget: the usage widget in a small host of its own. See host.hpp.
#include <iostream>
#include <string>
#include <vector>

#include "widget/host.hpp"
#include "widget/png_renderer.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  int code = velmora::widget::RunWidgetHost(args, std::cout, std::cerr,
                                           std::make_shared<velmora::widget::StandardErrorLogSink>());
  velmora::widget::ReleaseFontCaches();
  return code;
}
