/*
 * Turns C++ errors and exceptions into Sentry events and posts them as envelopes over HTTP. A
 * capture enters through CaptureError or Recover, is described as a type and value, merged by
 * BuildEvent with the hub's options and a scope, and passed to send, which runs the hook and does
 * the round trip on the calling thread. Init has to succeed first, because captures and
 * breadcrumbs are dropped while the hub is unbound. One mutex guards settings and scope, another
 * the count of running sends that Flush waits on; neither is held during the hook or the request.
 */
#include "internal/telemetry/sentry.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <typeinfo>

#include "internal/http/http.hpp"
#include "internal/http/url.hpp"

namespace velmora::telemetry::sentry {

namespace {

errs::Err badDSN(std::string_view why) { return errs::Plain("invalid DSN: " + std::string(why)); }

// Empty strings and zero numbers mean "not known" and are left out, while in_app is written even
// when false, because false is an answer too. The address goes out as a hexadecimal string, so 255
// becomes "0xff".
json::Value frameJSON(const Frame& f) {
  json::Value v = json::Value::object();
  if (!f.function.empty()) v.set("function", f.function);
  if (!f.module.empty()) v.set("module", f.module);
  if (!f.filename.empty()) v.set("filename", f.filename);
  if (!f.absPath.empty()) v.set("abs_path", f.absPath);
  if (f.line > 0) v.set("lineno", f.line);
  if (f.column > 0) v.set("colno", f.column);
  v.set("in_app", f.inApp);
  if (f.instructionAddr != 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%zx", static_cast<std::size_t>(f.instructionAddr));
    v.set("instruction_addr", std::string(buf));
  }
  return v;
}

json::Value breadcrumbJSON(const Breadcrumb& b) {
  json::Value v = json::Value::object();
  if (!b.type.empty()) v.set("type", b.type);
  if (!b.category.empty()) v.set("category", b.category);
  if (!b.message.empty()) v.set("message", b.message);
  if (!b.level.empty()) v.set("level", b.level);
  v.set("timestamp", FormatTimestamp(b.timestamp));
  if (b.data.isObject()) v.set("data", b.data);
  return v;
}

// A failed lookup gives "", which BuildEvent takes as a reason to leave the name out.
std::string threadName() {
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "";
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// DSN

errs::Result<DSN> ParseDSN(std::string_view text) {
  auto u = http::Parse(text);
  if (!u) return errs::Fail(badDSN("not a URL"));
  if (u->Scheme != "http" && u->Scheme != "https") return errs::Fail(badDSN("scheme must be http or https"));
  if (!u->User || u->User->Username.empty()) return errs::Fail(badDSN("no public key"));
  if (u->Hostname().empty()) return errs::Fail(badDSN("no host"));
  const std::string port = u->Port();
  if (!port.empty()) {
    // The order matters: the digit and length checks run first, so std::stoi sees at most five
    // digits and can neither throw nor overflow. "65535" passes, "65536" fails on the value and
    // "123456" on its length.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 || std::stoi(port) > 65535) {
      return errs::Fail(badDSN("bad port"));
    }
  }
  const std::string path = u->EscapedPath();
  const auto slash = path.rfind('/');
  // The last path segment is the project and whatever precedes it the prefix: "/team/42" gives
  // "/team" and "42", "/42" gives "" and "42". A trailing slash, as in "/42/", leaves no project
  // and is refused.
  if (slash == std::string::npos || slash + 1 >= path.size()) return errs::Fail(badDSN("no project"));
  DSN d;
  d.raw = std::string(text);
  d.scheme = u->Scheme;
  d.publicKey = u->User->Username;
  d.secretKey = u->User->PasswordSet ? u->User->Password : "";
  // Host is taken rather than Hostname() so that an explicit port survives into EnvelopeURL.
  d.host = u->Host;
  d.pathPrefix = path.substr(0, slash);
  d.projectID = path.substr(slash + 1);
  return d;
}

std::string DSN::EnvelopeURL() const {
  return scheme + "://" + host + pathPrefix + "/api/" + projectID + "/envelope/";
}

std::string DSN::AuthHeader(std::string_view clientName) const {
  std::string h = "Sentry sentry_version=7, sentry_client=" + std::string(clientName) + ", sentry_key=" + publicKey;
  if (!secretKey.empty()) h += ", sentry_secret=" + secretKey;
  return h;
}

// ---------------------------------------------------------------------------
// Exceptions

std::string Demangle(const char* mangled) {
  if (!mangled) return "";
  int status = 0;
  // With a null buffer __cxa_demangle allocates the result with malloc, so each path below has to
  // release it with std::free; freeing null is harmless.
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || !out) {
    std::free(out);
    return mangled;
  }
  std::string s(out);
  std::free(out);
  return s;
}

// An exception_ptr cannot be inspected directly, so the exception is rethrown and caught here. A
// null pointer gives an empty record. For types outside std::exception only the type is known:
// after "throw 42" the type is "int" and the value stays empty.
Exception DescribeException(const std::exception_ptr& ptr) {
  Exception e;
  if (!ptr) return e;
  try {
    std::rethrow_exception(ptr);
  } catch (const std::exception& ex) {
    // typeid on a reference to a polymorphic class gives the dynamic type, so a std::out_of_range
    // is reported as such and not as std::exception.
    e.type = Demangle(typeid(ex).name());
    e.value = ex.what();
  } catch (...) {
    // The runtime knows the current exception type only while a handler is active, so this call
    // has to stay inside the catch block.
    const std::type_info* t = abi::__cxa_current_exception_type();
    e.type = t ? Demangle(t->name()) : "unknown";
  }
  return e;
}

Exception DescribeError(const errs::Err& err) {
  Exception e;
  if (!err) return e;
  const errs::ErrorBase& base = *err;
  e.type = Demangle(typeid(base).name());
  e.value = err->text();
  return e;
}

// ---------------------------------------------------------------------------
// Scope

void Scope::SetTag(std::string key, std::string value) { tags_[std::move(key)] = std::move(value); }
void Scope::SetContext(std::string name, json::Value context) { contexts_[std::move(name)] = std::move(context); }
void Scope::SetLevel(std::string level) { level_ = std::move(level); }
void Scope::SetFingerprint(std::vector<std::string> fingerprint) { fingerprint_ = std::move(fingerprint); }
void Scope::AddBreadcrumb(Breadcrumb crumb, std::size_t max) {
  // Without this return a limit of 0 would still push the crumb and then pop it again.
  if (max == 0) return;
  // The loop after the push drops as many old crumbs as needed, not just one, since max can differ
  // from call to call: with 5 stored and max 3, the push makes 6 and three are popped.
  breadcrumbs_.push_back(std::move(crumb));
  while (breadcrumbs_.size() > max) breadcrumbs_.pop_front();
}

// ---------------------------------------------------------------------------
// Encoding

std::string FormatTimestamp(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  long frac = static_cast<long>(ms % 1000);
  // Division truncates toward zero, so times before 1970 leave a negative remainder that must
  // borrow a second. For -1 ms, secs is 0 and frac -1; they become -1 and 999, printed as
  // 1969-12-31T23:59:59.999Z.
  if (frac < 0) {
    frac += 1000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

std::string NewEventID() {
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues from where the last
  // call stopped. An error ends it and leaves the rest to the fallback.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof b) {
    std::random_device rd;
    // The fallback overwrites the whole array, including bytes getrandom had already delivered.
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  // Sets the two top bits to 10, the UUID variant: 0xFF becomes 0xBF. The 17th digit of the id is
  // therefore 8, 9, a or b, as the 13th is 4.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char c : b) {
    id += hex[c >> 4];
    id += hex[c & 0x0F];
  }
  return id;
}

std::string EncodeEnvelope(std::string_view eventID, const std::string& eventJSON, const DSN& dsn,
                           Clock::time_point sentAt, std::string_view sdkName, std::string_view sdkVersion) {
  json::Writer head(json::Body());
  head.beginObject();
  head.key("event_id").string(eventID);
  head.key("sent_at").string(FormatTimestamp(sentAt));
  head.key("dsn").string(dsn.raw);
  head.key("sdk").beginObject().key("name").string(sdkName).key("version").string(sdkVersion).endObject();
  head.endObject();

  json::Writer item(json::Body());
  // The length counts the bytes of eventJSON alone, without the newline appended after it. It must
  // be taken from the very string that is appended below, or the receiver would cut the item in
  // the wrong place.
  item.beginObject().key("type").string("event").key("length").uint64(eventJSON.size()).endObject();

  std::string out = head.take();
  out += '\n';
  out += item.take();
  out += '\n';
  out += eventJSON;
  out += '\n';
  return out;
}

// ---------------------------------------------------------------------------
// Hub

errs::Err Hub::Init(Options opts) {
  // Parsing comes before the lock and before any assignment, so a bad DSN leaves the hub's
  // previous state as it was.
  auto dsn = ParseDSN(opts.dsn);
  if (!dsn) return dsn.error();
  std::lock_guard lock(mu_);
  opts_ = std::move(opts);
  dsn_ = std::move(*dsn);
  transport_ = opts_.transport;
  // A successful Init starts with an empty scope, so tags and breadcrumbs set earlier are lost;
  // configure the scope after Init.
  scope_ = Scope();
  bound_ = true;
  return nullptr;
}

bool Hub::Bound() const {
  std::lock_guard lock(mu_);
  return bound_;
}

void Hub::Close() {
  std::lock_guard lock(mu_);
  bound_ = false;
  opts_ = Options();
  dsn_ = DSN();
  scope_ = Scope();
  // Drops only the hub's reference. A send that already obtained the transport holds its own
  // shared_ptr and can finish with it.
  transport_.reset();
}

// fn runs with mu_ held, and the mutex is not recursive: calling back into a hub method that takes
// mu_, such as AddBreadcrumb or CloneScope, would deadlock. The reference must not be kept after
// fn returns.
void Hub::ConfigureScope(const std::function<void(Scope&)>& fn) {
  std::lock_guard lock(mu_);
  fn(scope_);
}

Scope Hub::CloneScope() const {
  std::lock_guard lock(mu_);
  return scope_;
}

void Hub::AddBreadcrumb(Breadcrumb crumb) {
  std::lock_guard lock(mu_);
  if (!bound_) return;
  scope_.AddBreadcrumb(std::move(crumb), opts_.maxBreadcrumbs);
}

json::Value Hub::BuildEvent(const Exception& exc, const Scope& scope, std::string_view defaultLevel,
                            bool withThread) {
  Options o;
  {
    std::lock_guard lock(mu_);
    // Working on a copy keeps the lock short and lets the now callback run without mu_ held.
    o = opts_;
  }
  const Clock::time_point now = o.now ? o.now() : Clock::now();

  json::Value ev = json::Value::object();
  ev.set("event_id", NewEventID());
  ev.set("timestamp", FormatTimestamp(now));
  // A level set on the scope wins over the default, even over the "fatal" that Recover passes.
  ev.set("level", scope.level().empty() ? std::string(defaultLevel) : scope.level());
  ev.set("platform", "native");
  if (!o.release.empty()) ev.set("release", o.release);
  if (!o.environment.empty()) ev.set("environment", o.environment);
  if (!o.serverName.empty()) ev.set("server_name", o.serverName);
  json::Value sdk = json::Value::object();
  sdk.set("name", o.sdkName);
  sdk.set("version", o.sdkVersion);
  ev.set("sdk", std::move(sdk));
  if (!o.modules.empty()) {
    json::Value mods = json::Value::object();
    for (const auto& [name, version] : o.modules) mods.set(name, version);
    ev.set("modules", std::move(mods));
  }
  if (!scope.tags().empty()) {
    json::Value tags = json::Value::object();
    for (const auto& [k, v] : scope.tags()) tags.set(k, v);
    ev.set("tags", std::move(tags));
  }
  if (!scope.contexts().empty()) {
    json::Value ctx = json::Value::object();
    for (const auto& [k, v] : scope.contexts()) ctx.set(k, v);
    ev.set("contexts", std::move(ctx));
  }
  if (!scope.fingerprint().empty()) {
    json::Value fp = json::Value::array();
    for (const auto& part : scope.fingerprint()) fp.push_back(part);
    ev.set("fingerprint", std::move(fp));
  }

  json::Value ex = json::Value::object();
  ex.set("type", exc.type);
  ex.set("value", exc.value);
  if (exc.stacktrace) {
    json::Value frames = json::Value::array();
    for (const auto& f : *exc.stacktrace) frames.push_back(frameJSON(f));
    json::Value st = json::Value::object();
    st.set("frames", std::move(frames));
    ex.set("stacktrace", std::move(st));
  }
  if (exc.mechanism) {
    json::Value m = json::Value::object();
    m.set("type", exc.mechanism->type);
    m.set("handled", exc.mechanism->handled);
    ex.set("mechanism", std::move(m));
  }
  // The same id is written to the thread entry below, which ties the exception to its thread. Both
  // calls run on the capturing thread, so they agree.
  if (withThread) ex.set("thread_id", static_cast<std::int64_t>(gettid()));
  json::Value exValues = json::Value::array();
  exValues.push_back(std::move(ex));
  json::Value exception = json::Value::object();
  exception.set("values", std::move(exValues));
  ev.set("exception", std::move(exception));

  if (withThread) {
    json::Value t = json::Value::object();
    t.set("id", static_cast<std::int64_t>(gettid()));
    if (auto name = threadName(); !name.empty()) t.set("name", name);
    t.set("crashed", true);
    t.set("current", true);
    json::Value threadValues = json::Value::array();
    threadValues.push_back(std::move(t));
    json::Value threads = json::Value::object();
    threads.set("values", std::move(threadValues));
    ev.set("threads", std::move(threads));
  }

  if (!scope.breadcrumbs().empty()) {
    json::Value crumbs = json::Value::array();
    for (const auto& b : scope.breadcrumbs()) crumbs.push_back(breadcrumbJSON(b));
    json::Value wrap = json::Value::object();
    wrap.set("values", std::move(crumbs));
    ev.set("breadcrumbs", std::move(wrap));
  }
  return ev;
}

std::string Hub::CaptureError(const errs::Err& err, const Scope& scope) {
  if (!Bound() || !err) return "";
  Exception exc = DescribeError(err);
  bool stack;
  {
    // The lock covers only this read, because BuildEvent and send take mu_ themselves.
    std::lock_guard lock(mu_);
    stack = opts_.attachStacktrace;
  }
  if (stack) exc.stacktrace = CurrentStacktrace();
  return send(BuildEvent(exc, scope, "error", false));
}

std::string Hub::Recover(const std::exception_ptr& fault) {
  if (!Bound() || !fault) return "";
  Exception exc = DescribeException(fault);
  exc.mechanism = Mechanism{.type = "exception", .handled = false};
  // An exception_ptr carries no stack, so this records where Recover was called, whatever
  // attachStacktrace says.
  exc.stacktrace = CurrentStacktrace();
  return send(BuildEvent(exc, CloneScope(), "fatal", true));
}

std::shared_ptr<http::RoundTripper> Hub::transport() {
  std::lock_guard lock(mu_);
  // Created on first use under mu_, so concurrent first sends share one client. The lock is
  // already released when the caller uses the returned pointer.
  if (!transport_) {
    http::ClientOptions co;
    co.timeout = opts_.transportTimeout;
    co.max_response_bytes = 1 << 20;
    transport_ = std::make_shared<http::Client>(std::move(co));
  }
  return transport_;
}

std::string Hub::send(json::Value event) {
  {
    // Counted before any other work, so a Flush that starts during the hook also waits for this
    // send. A hook that calls Flush would wait for its own send until the timeout.
    std::lock_guard lock(flushMu_);
    ++inFlight_;
  }
  // The destructor lowers the count on every way out, early returns and exceptions included;
  // otherwise a later Flush could never see zero.
  struct Done {
    Hub* h;
    ~Done() {
      {
        std::lock_guard lock(h->flushMu_);
        --h->inFlight_;
      }
      h->flushCv_.notify_all();
    }
  } done{this};

  Options o;
  DSN dsn;
  {
    std::lock_guard lock(mu_);
    o = opts_;
    dsn = dsn_;
  }
  json::Value out = o.beforeSend ? o.beforeSend(std::move(event)) : std::move(event);
  if (!out.isObject()) return "";
  std::string id;
  // The hook may have removed or changed the id, so it is read back from the final event. The
  // envelope header, the body and the returned value then all carry the same id; a missing, empty
  // or non-string one is replaced.
  if (const json::Value* v = out.find("event_id"); v && v->isString()) id = v->str();
  if (id.empty()) {
    id = NewEventID();
    out.set("event_id", id);
  }
  auto body = json::Marshal(out, json::Body());
  if (!body) return "";

  const std::string client = o.sdkName + "/" + o.sdkVersion;
  http::Request req;
  req.method = "POST";
  req.url = dsn.EnvelopeURL();
  req.headers.Add("Content-Type", "application/x-sentry-envelope");
  req.headers.Add("X-Sentry-Auth", dsn.AuthHeader(client));
  req.headers.Add("User-Agent", client);
  // The clock is read again here, so sent_at can be later than the event's own timestamp.
  req.body = EncodeEnvelope(id, *body, dsn, o.now ? o.now() : Clock::now(), o.sdkName, o.sdkVersion);
  // The reply does not matter: a report that cannot be delivered is dropped.
  auto res = transport()->RoundTrip(req, http::Context());
  if (!res) return "";
  return id;
}

bool Hub::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(flushMu_);
  // The predicate is tested before waiting, so an idle hub returns true at once, and spurious
  // wake-ups are ignored. Sends that begin during the wait count as well.
  return flushCv_.wait_for(lock, timeout, [this] { return inFlight_ == 0; });
}

Hub& CurrentHub() {
  static Hub* hub = new Hub();  // never destroyed: exit steps may still use it
  return *hub;
}

}  // namespace velmora::telemetry::sentry
