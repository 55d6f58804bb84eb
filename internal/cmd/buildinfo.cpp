/*
 * Holds the process-wide version, commit and date in one function-local static, created on first
 * use and read by the getters and PrintVersion.
 */
#include "internal/cmd/buildinfo.hpp"

namespace velmora::cmd {

namespace {
struct BuildInfo {
  std::string version = "dev";
  std::string commit = "none";
  std::string date = "unknown";
};

BuildInfo& info() {
  static BuildInfo b;
  return b;
}
}  // namespace

void SetBuildInfo(std::string_view version, std::string_view commit, std::string_view date) {
  // An empty argument keeps the current value, so a partly stamped build still shows "none" or
  // "unknown" for the rest.
  if (!version.empty()) info().version = version;
  if (!commit.empty()) info().commit = commit;
  if (!date.empty()) info().date = date;
}

const std::string& Version() { return info().version; }
const std::string& Commit() { return info().commit; }
const std::string& Date() { return info().date; }

void PrintVersion(std::ostream& out) {
  out << "velmora " << info().version << " (" << info().commit << ") built " << info().date << "\n";
}

}  // namespace velmora::cmd
