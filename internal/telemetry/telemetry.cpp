#include "internal/telemetry/telemetry.hpp"

// Crash reporting is not built yet: every entry point is a no-op.
namespace velmora::telemetry {

void Init(std::string_view, std::string_view, std::string_view, std::string_view) {}
void SetCommandName(std::string_view) {}
void CaptureError(const errs::Err&) {}
void RecoverPanic() {}
void Flush(std::chrono::milliseconds) {}

}  // namespace velmora::telemetry
