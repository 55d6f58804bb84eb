#pragma once
#include <ostream>
#include <string>
#include <string_view>

namespace velmora::cmd {

// Process-wide build information ("dev", "none", "unknown" until set).
void SetBuildInfo(std::string_view version, std::string_view commit, std::string_view date);
const std::string& Version();
const std::string& Commit();
const std::string& Date();

// "velmora <version> (<commit>) built <date>\n"
void PrintVersion(std::ostream& out);

}  // namespace velmora::cmd
