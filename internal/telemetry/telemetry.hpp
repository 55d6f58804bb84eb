#pragma once
// Crash reporting. The entry point starts it, names the command, offers the
// command's error and flushes on the way out; HTTP clients record their
// exchanges; commands add a few tags. None of these fails or prints: a
// switched-off, misconfigured or unreachable reporter only means no report.
#include <chrono>
#include <string_view>

#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"

namespace velmora::telemetry {

// Starts reporting unless the environment switches it off or no valid DSN
// is known (VELMORA_SENTRY_DSN, else the build's dsn). Sends nothing.
void Init(const env::Env& env, std::string_view dsn, std::string_view version, std::string_view commit,
          std::string_view date);
// The command path of this run ("workspace set"); forgets the last exchange.
void SetCommandName(std::string_view name);
// A tag for every later report (only allow-listed keys ever leave).
void SetTag(std::string_view key, std::string_view value);
// Reports the error that ends a command when its kind is reported; sends
// synchronously (bounded by the transport's 30-second time-out).
void CaptureError(const errs::Err& err);
// Records that an HTTP request starts; the URL is not kept.
void AddHTTPBreadcrumb(std::string_view method, std::string_view url);
// Records the outcome of the last HTTP exchange (status 0: no reply); kept
// even while reporting is off. The URL is not kept.
void SetLastHTTP(std::string_view method, std::string_view url, int status, std::chrono::nanoseconds duration);
// Called from inside a catch block while a fault unwinds the entry point:
// reports the fault and flushes. The caller rethrows afterwards.
void RecoverPanic();
// Waits for reports still being sent, at most timeout.
void Flush(std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace velmora::telemetry
