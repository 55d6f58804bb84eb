#pragma once
// The parts of crash reporting below its public operations: the switches,
// the reporting rules and the allow-list rebuild of outgoing events. Used by
// the package itself and its tests.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::http {
class RoundTripper;
}

namespace velmora::telemetry {

bool isTruthy(std::string_view value);
bool isFalsy(std::string_view value);
bool telemetryDisabled(const env::Env& env);

std::string emptyAs(std::string_view value, std::string_view fallback);
std::string releaseName(std::string_view version, std::string_view commit);

std::string errorKind(const errs::Err& err);
bool shouldSkip(const errs::Err& err);

std::string httpMethod(std::string_view method);
bool validIdentifier(std::string_view s);
bool validCommand(std::string_view s);

// home: the user's home directory ("" when unknown).
std::string sanitizeText(std::string_view text, std::string_view home);
// Null for a missing (or null) stack trace.
json::Value scrubStacktrace(const json::Value* stacktrace, std::string_view home);
json::Value scrubEvent(const json::Value& event, std::string_view home);

// Init with its transport supplied (tests).
struct InitOptions {
  std::shared_ptr<http::RoundTripper> transport;  // null: libcurl, made on the first send
};
void initWith(const env::Env& env, std::string_view dsn, std::string_view version, std::string_view commit,
              std::string_view date, const InitOptions& opts);
bool enabled();
// Back to the state before Init (tests only).
void resetForTest();

}  // namespace velmora::telemetry
