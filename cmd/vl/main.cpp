#include <iostream>
#include <string_view>

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/cmd/buildinfo.hpp"
#include "internal/errs/errs.hpp"

int main(int argc, char** argv) {
  using namespace velmora;
  errs::SetProgramName(argc > 0 ? argv[0] : nullptr);
  cmd::SetBuildInfo(buildsettings::Version(), buildsettings::Commit(), buildsettings::Date());

  errs::Err err;
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "version" || first == "-v" || first == "--version" || first == "--v") {
    cmd::PrintVersion(std::cout);
  } else if (!first.empty()) {
    err = errs::Plain("unknown command \"" + std::string(first) + "\" for \"velmora\"");
  } else {
    cmd::PrintVersion(std::cout);
  }
  std::cout.flush();
  if (err) {
    int code = errs::ExitCode(err);
    errs::Print(err);
    return code;
  }
  return 0;
}
