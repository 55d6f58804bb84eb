#pragma once
// A small client of the Sentry ingest protocol, only as much as crash
// reporting uses: DSN, a scope with tags, contexts, level, fingerprint and
// breadcrumbs, exception events with stack traces, a before-send hook and
// synchronous delivery of envelopes through the HTTP module. Nothing here
// touches the network (or loads libcurl) before an event is sent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::http {
class RoundTripper;
}

namespace velmora::telemetry::sentry {

using Clock = std::chrono::system_clock;

// {scheme}://{public key}[:{secret}]@{host}[:{port}]{/path prefix}/{project}
struct DSN {
  std::string raw;
  std::string scheme;  // http or https
  std::string publicKey;
  std::string secretKey;
  std::string host;  // host[:port] as written
  std::string pathPrefix;  // "" or "/prefix", no trailing slash
  std::string projectID;

  // Where envelopes go: {scheme}://{host}{prefix}/api/{project}/envelope/
  std::string EnvelopeURL() const;
  // The X-Sentry-Auth value for a client called clientName ("name/version").
  std::string AuthHeader(std::string_view clientName) const;
};
errs::Result<DSN> ParseDSN(std::string_view text);

struct Breadcrumb {
  std::string type;
  std::string category;
  std::string message;
  std::string level;
  Clock::time_point timestamp;
  json::Value data;  // an object, or null for none
};

struct Frame {
  std::string function;
  std::string module;
  std::string filename;
  std::string absPath;
  int line = 0;
  int column = 0;
  bool inApp = false;
  std::uintptr_t instructionAddr = 0;
};

// Frames oldest first, the way events carry them.
using Stacktrace = std::vector<Frame>;

// The calling thread's stack, symbolised where the loaded objects allow;
// frames of the crash-reporting code itself are left out.
Stacktrace CurrentStacktrace();

struct Mechanism {
  std::string type;
  bool handled = true;
};

struct Exception {
  std::string type;
  std::string value;
  std::optional<Stacktrace> stacktrace;
  std::optional<Mechanism> mechanism;
};

// A C++ symbol or type name in its source form; the input when it is not a
// mangled name.
std::string Demangle(const char* mangled);

// The exception currently propagating as ptr describes: its type name and,
// for standard exceptions, what().
Exception DescribeException(const std::exception_ptr& ptr);
// An error value as an exception record: its type name and text.
Exception DescribeError(const errs::Err& err);

class Scope {
 public:
  void SetTag(std::string key, std::string value);
  void SetContext(std::string name, json::Value context);
  void SetLevel(std::string level);
  void SetFingerprint(std::vector<std::string> fingerprint);
  // Keeps the newest max breadcrumbs.
  void AddBreadcrumb(Breadcrumb crumb, std::size_t max);

  const std::map<std::string, std::string>& tags() const { return tags_; }
  const std::map<std::string, json::Value>& contexts() const { return contexts_; }
  const std::string& level() const { return level_; }
  const std::vector<std::string>& fingerprint() const { return fingerprint_; }
  const std::deque<Breadcrumb>& breadcrumbs() const { return breadcrumbs_; }

 private:
  std::map<std::string, std::string> tags_;
  std::map<std::string, json::Value> contexts_;
  std::string level_;
  std::vector<std::string> fingerprint_;
  std::deque<Breadcrumb> breadcrumbs_;
};

struct Options {
  std::string dsn;
  std::string release;
  std::string environment;
  std::string serverName;
  bool attachStacktrace = false;
  std::string sdkName = "velmora.cli";
  std::string sdkVersion = "dev";
  // Component name -> version, sent as the event's module list.
  std::map<std::string, std::string> modules;
  // Receives every event and returns the one to send; null drops it.
  std::function<json::Value(json::Value)> beforeSend;
  // Null: a libcurl client with transportTimeout, made on the first send.
  std::shared_ptr<http::RoundTripper> transport;
  std::chrono::milliseconds transportTimeout{30000};
  std::size_t maxBreadcrumbs = 100;
  std::function<Clock::time_point()> now;
};

// Holds the client settings and the process-wide scope. Safe to use from
// several threads; events are sent on the thread that captures them.
class Hub {
 public:
  Hub() = default;
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Fails (and stays unbound) on a DSN that does not parse.
  errs::Err Init(Options opts);
  bool Bound() const;
  // Unbinds and forgets the scope (tests).
  void Close();

  void ConfigureScope(const std::function<void(Scope&)>& fn);
  // A copy of the current scope, for a capture that adds its own items.
  Scope CloneScope() const;
  void AddBreadcrumb(Breadcrumb crumb);

  // Builds an event around the error with the given scope, hands it to the
  // before-send hook and sends what that returns. The event id, "" when
  // nothing was sent.
  std::string CaptureError(const errs::Err& err, const Scope& scope);
  // The same for a fault caught while the program unwinds: level fatal,
  // unhandled, with the current scope.
  std::string Recover(const std::exception_ptr& fault);

  // Waits until no send is in progress, at most timeout; false on time-out.
  bool Flush(std::chrono::milliseconds timeout);

 private:
  // The event as it is handed to the hook.
  json::Value BuildEvent(const Exception& exc, const Scope& scope, std::string_view defaultLevel,
                         bool withThread);
  std::string send(json::Value event);
  std::shared_ptr<http::RoundTripper> transport();

  mutable std::mutex mu_;
  bool bound_ = false;
  Options opts_;
  DSN dsn_;
  Scope scope_;
  std::shared_ptr<http::RoundTripper> transport_;

  std::mutex flushMu_;
  std::condition_variable flushCv_;
  int inFlight_ = 0;
};

Hub& CurrentHub();

// RFC 3339 in UTC with milliseconds: 2026-01-02T03:04:05.123Z
std::string FormatTimestamp(Clock::time_point t);
// 32 lower-case hexadecimal digits.
std::string NewEventID();
// The envelope of one event: its header line, the item header and the event.
std::string EncodeEnvelope(std::string_view eventID, const std::string& eventJSON, const DSN& dsn,
                           Clock::time_point sentAt, std::string_view sdkName, std::string_view sdkVersion);

}  // namespace velmora::telemetry::sentry
