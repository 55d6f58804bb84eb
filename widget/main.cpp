// TokenwellWidget: the usage widget in a small host of its own. See host.hpp.
#include <iostream>
#include <string>
#include <vector>

#include "widget/host.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  return velmora::widget::RunWidgetHost(args, std::cout, std::cerr,
                                        std::make_shared<velmora::widget::StandardErrorLogSink>());
}
