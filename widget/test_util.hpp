#pragma once
// Shared by the widget's tests: instants, encoding and a complete state
// record (temporary directories and files come from the shared test support).
#include <string>

#include "internal/json/json.hpp"
#include "widget/rfc3339.hpp"
#include "widget/usage_widget_data.hpp"

namespace velmora::widget::testing {

inline Instant at(const char* rfc3339) { return *ParseRFC3339(rfc3339); }

// The moment the usage tests are read at.
inline const Instant kNow = at("2026-03-01T10:00:00Z");

inline std::string encoded(const UsageWidgetData& d) {
  json::Writer w(json::Body());
  d.encode(w);
  return w.take();
}

// Every field present; colour components include values outside 0 to 1.
inline UsageWidgetData fullRecord() {
  UsageWidgetData d;
  d.capturedAt = at("2026-03-01T09:31:00Z");
  d.producerRunning = true;
  d.chatID = "chat-7f3a";
  d.totalTokens = 12345678;
  d.inputTokens = 9876543;
  d.cachedTokens = 4500000;
  d.outputTokens = 1234567;
  d.remainingPercent = 42.5;
  d.plannedReset = at("2026-03-02T07:05:00Z");
  d.earlyReset = at("2026-03-04T09:00:00Z");
  d.themeID = "graphite";
  d.background = {0.11, 0.12, 0.14};
  d.surface = {0.16, 0.17, 0.2};
  d.text = {0.95, 0.95, 0.97};
  d.muted = {0.6, 0.62, 0.66};
  d.accent = {0.35, 0.7, 1.0};
  d.usageRecordedAt = at("2026-03-01T09:30:00Z");
  d.quotaRecordedAt = at("2026-03-01T09:29:00Z");
  return d;
}

}  // namespace velmora::widget::testing
