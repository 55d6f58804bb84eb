#include "internal/telemetry/telemetry.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "internal/config/config.hpp"
#include "internal/text/unicode.hpp"
#include "internal/telemetry/internal.hpp"
#include "internal/telemetry/sentry.hpp"

namespace velmora::telemetry {

namespace {

constexpr std::chrono::seconds kTransportTimeout{30};

struct HTTPContext {
  std::string Method;
  int StatusCode = 0;
  std::int64_t DurationMS = 0;
};

// Written once by Init before any command runs; read without the lock.
std::atomic<bool> g_enabled{false};

// What a crash report says about the command. Made on first use and never
// destroyed: a command that reports nothing builds nothing, and reports taken
// while the process exits still find it.
struct Current {
  std::mutex mu;  // guards the two items below
  std::string commandName;
  std::optional<HTTPContext> lastHTTP;
};
Current& current() {
  static Current* c = new Current;
  return *c;
}

// Crash reporting must never be the reason a command fails.
template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

constexpr const char* osName() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

constexpr const char* archName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

}  // namespace

bool isTruthy(std::string_view value) { return config::truthy(value); }

bool isFalsy(std::string_view value) {
  const std::string v = text::ToLower(text::TrimSpaceView(value));
  return v == "0" || v == "no" || v == "off" || v == "false";
}

bool telemetryDisabled(const env::Env& env) {
  if (isTruthy(env.Get("VELMORA_DISABLE_TELEMETRY")) || isTruthy(env.Get("DO_NOT_TRACK"))) return true;
  return isFalsy(env.Get("VELMORA_TELEMETRY"));
}

std::string emptyAs(std::string_view value, std::string_view fallback) {
  return text::TrimSpace(value).empty() ? std::string(fallback) : std::string(value);
}

std::string releaseName(std::string_view version, std::string_view commit) {
  std::string name = "velmora-cli@" + emptyAs(version, "dev");
  if (!text::TrimSpace(commit).empty() && commit != "none") name += "+" + std::string(commit);
  return name;
}

std::string errorKind(const errs::Err& err) {
  auto rec = errs::As<errs::Error>(err);
  if (!rec) return "unknown";
  switch (rec->kind) {
    case errs::KindAuth: return "auth";
    case errs::KindAPI: return "api";
    case errs::KindUserInput: return "user_input";
    default: return "generic";
  }
}

bool shouldSkip(const errs::Err& err) {
  auto rec = errs::As<errs::Error>(err);
  if (!rec) return false;
  if (rec->kind == errs::KindAuth || rec->kind == errs::KindUserInput) return true;
  if (rec->kind == errs::KindAPI) {
    const std::string text = text::ToLower(rec->Msg.empty() ? (rec->Cause ? rec->Cause->text() : "") : rec->Msg);
    return text.find("http 5") == std::string::npos && text.find("cannot reach") == std::string::npos &&
           text.find("failed to decode response") == std::string::npos;
  }
  return false;
}

void initWith(const env::Env& env, std::string_view buildDSN, std::string_view version, std::string_view commit,
              std::string_view date, const InitOptions& opts) {
  if (telemetryDisabled(env)) return;
  std::string dsn = text::TrimSpace(env.Get("VELMORA_SENTRY_DSN"));
  if (dsn.empty()) dsn = text::TrimSpace(buildDSN);
  if (dsn.empty()) return;

  sentry::Options o;
  o.dsn = dsn;
  o.release = releaseName(version, commit);
  o.environment = "production";
  o.serverName = "cli-client";
  o.attachStacktrace = true;
  o.sdkVersion = emptyAs(version, "dev");
  o.modules = {{"velmora", emptyAs(version, "dev")}};
  o.beforeSend = [home = env.Get("HOME")](json::Value event) { return scrubEvent(event, home); };
  o.transport = opts.transport;
  o.transportTimeout = kTransportTimeout;
  if (sentry::CurrentHub().Init(std::move(o))) return;  // an unusable DSN: stay off
  g_enabled.store(true);

  sentry::CurrentHub().ConfigureScope([&](sentry::Scope& scope) {
    scope.SetTag("component", "cli");
    scope.SetTag("version", emptyAs(version, "dev"));
    scope.SetTag("commit", emptyAs(commit, "none"));
    scope.SetTag("build_date", emptyAs(date, "unknown"));
    scope.SetTag("os", osName());
    scope.SetTag("arch", archName());
  });
}

bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

void resetForTest() {
  g_enabled.store(false);
  auto& c = current();
  std::lock_guard lock(c.mu);
  c.commandName.clear();
  c.lastHTTP.reset();
  sentry::CurrentHub().Close();
}

void Init(const env::Env& env, std::string_view dsn, std::string_view version, std::string_view commit,
          std::string_view date) {
  guarded([&] { initWith(env, dsn, version, commit, date, {}); });
}

void SetCommandName(std::string_view name) {
  guarded([&] {
    const std::string trimmed = text::TrimSpace(name);
    {
      auto& c = current();
      std::lock_guard lock(c.mu);
      c.commandName = trimmed;
      c.lastHTTP.reset();
    }
    if (enabled() && !trimmed.empty()) {
      sentry::CurrentHub().ConfigureScope([&](sentry::Scope& s) { s.SetTag("command", trimmed); });
    }
  });
}

void SetTag(std::string_view key, std::string_view value) {
  guarded([&] {
    const std::string v = text::TrimSpace(value);
    if (!enabled() || key.empty() || v.empty()) return;
    sentry::CurrentHub().ConfigureScope([&](sentry::Scope& s) { s.SetTag(std::string(key), v); });
  });
}

void AddHTTPBreadcrumb(std::string_view method, std::string_view /*url*/) {
  guarded([&] {
    if (!enabled()) return;
    const std::string m = httpMethod(method);
    json::Value data = json::Value::object();
    data.set("method", m);
    sentry::CurrentHub().AddBreadcrumb(sentry::Breadcrumb{.type = "http",
                                                          .category = "http",
                                                          .message = m,
                                                          .level = "info",
                                                          .timestamp = sentry::Clock::now(),
                                                          .data = std::move(data)});
  });
}

void SetLastHTTP(std::string_view method, std::string_view /*url*/, int status, std::chrono::nanoseconds duration) {
  guarded([&] {
    HTTPContext hc{httpMethod(method), status,
                   static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count())};
    auto& c = current();
    std::lock_guard lock(c.mu);
    c.lastHTTP = std::move(hc);
  });
}

void CaptureError(const errs::Err& err) {
  guarded([&] {
    if (!enabled() || !err || shouldSkip(err)) return;
    const std::string kind = errorKind(err);
    const std::string text = "CLI " + kind + " error";

    sentry::Scope scope = sentry::CurrentHub().CloneScope();
    scope.SetLevel("error");
    scope.SetTag("error_kind", kind);
    scope.SetTag("exit_code", std::to_string(errs::ExitCode(err)));
    std::string command;
    std::optional<HTTPContext> last;
    {
      auto& c = current();
      std::lock_guard lock(c.mu);
      command = c.commandName;
      last = c.lastHTTP;
    }
    if (!command.empty()) scope.SetTag("command", command);
    int status = 0;
    if (auto rec = errs::As<errs::Error>(err)) status = rec->HTTPStatus;
    if (last) {
      json::Value ctx = json::Value::object();
      ctx.set("method", last->Method);
      ctx.set("status_code", last->StatusCode);
      ctx.set("duration_ms", last->DurationMS);
      scope.SetContext("last_http", std::move(ctx));
      if (status == 0) status = last->StatusCode;
    }
    if (status > 0) scope.SetTag("http_status", std::to_string(status));
    scope.SetFingerprint({"cli", kind, command, std::to_string(status)});
    // Only the fixed text reaches the client: nothing of the error itself.
    sentry::CurrentHub().CaptureError(errs::Plain(text), scope);
  });
}

void RecoverPanic() {
  guarded([] {
    const std::exception_ptr fault = std::current_exception();
    if (!fault || !enabled()) return;
    sentry::CurrentHub().Recover(fault);
    sentry::CurrentHub().Flush(std::chrono::seconds(2));
  });
}

void Flush(std::chrono::milliseconds timeout) {
  guarded([&] {
    if (enabled()) sentry::CurrentHub().Flush(timeout);
  });
}

}  // namespace velmora::telemetry
