#pragma once
// Crash reporting. The entry point starts it, names the command, offers the
// command's error and flushes on the way out.
#include <chrono>
#include <string_view>

#include "internal/errs/errs.hpp"

namespace velmora::telemetry {

void Init(std::string_view dsn, std::string_view version, std::string_view commit, std::string_view date);
void SetCommandName(std::string_view name);
void CaptureError(const errs::Err& err);
// Called from inside a catch block while a fault unwinds the entry point; the
// caller rethrows afterwards.
void RecoverPanic();
void Flush(std::chrono::milliseconds timeout);

}  // namespace velmora::telemetry
