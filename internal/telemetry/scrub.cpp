// The allow-list rebuild of every outgoing event. Nothing of the received
// event passes unless named here: no message text, path, URL, user or request
// data of the user leaves the machine.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "internal/http/url.hpp"
#include "internal/text/utf8.hpp"
#include "internal/telemetry/internal.hpp"

namespace velmora::telemetry {

namespace {

// One pass from left to right; inserted text is not searched again, so a replacement that contains
// the pattern cannot loop. An empty pattern returns early because it would match at every position
// without moving pos forward.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// Null also for a value that is not an object, so callers can look into received JSON without
// checking its shape first. The pointer leads into obj and must not outlive it.
const json::Value* member(const json::Value& obj, std::string_view key) {
  return obj.isObject() ? obj.find(key) : nullptr;
}

const std::string* stringMember(const json::Value& obj, std::string_view key) {
  const json::Value* v = member(obj, key);
  return v && v->isString() ? &v->str() : nullptr;
}

// The values of an interface that events write either as {"values": [...]}
// or as a bare list.
const std::vector<json::Value>* valuesOf(const json::Value& event, std::string_view key) {
  const json::Value* v = member(event, key);
  if (!v) return nullptr;
  if (v->isArray()) return &v->items();
  if (const json::Value* inner = member(*v, "values"); inner && inner->isArray()) return &inner->items();
  return nullptr;
}

// Whichever of the two forms a list came in, it leaves in the {"values": [...]} form.
json::Value wrapValues(json::Value list) {
  json::Value v = json::Value::object();
  v.set("values", std::move(list));
  return v;
}

// Tells only whether the event had a message, either as a plain string or as an object with a
// filled "formatted" or "message". The text itself is not passed on; scrubEvent puts a fixed one
// in its place.
bool nonEmptyMessage(const json::Value* m) {
  if (!m) return false;
  if (m->isString()) return !m->str().empty();
  if (m->isObject()) {
    for (const char* k : {"formatted", "message"}) {
      if (const std::string* s = stringMember(*m, k); s && !s->empty()) return true;
    }
  }
  return false;
}

// These pass on their name alone: scrubTags requires a string but does not look at what it says. A
// tag that can carry user text needs a check of its own there instead.
constexpr std::array kCopiedTags = {"component", "version", "commit", "build_date",
                                    "os",        "arch",    "exit_code", "http_status"};
// A closed list, because the kind becomes part of the message text and the fingerprint.
constexpr std::array kErrorKinds = {"api", "auth", "generic", "unknown", "user_input"};

}  // namespace

// The match is exact and case-sensitive, so "get" gives "OTHER". What comes back is one of ten
// fixed words, whatever the event contained.
std::string httpMethod(std::string_view method) {
  static constexpr std::array known = {"GET", "PUT", "HEAD", "POST", "PATCH", "TRACE", "DELETE", "CONNECT", "OPTIONS"};
  for (std::string_view k : known) {
    if (method == k) return std::string(k);
  }
  return "OTHER";
}

// One to 128 ASCII letters, digits, '-', '.' or '_', starting with a letter or digit: "a-" passes,
// "-x" does not. The ranges are spelled out so that the locale plays no part and each byte of a
// non-ASCII character is refused.
bool validIdentifier(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) continue;
    if (i > 0 && (c == '-' || c == '.' || c == '_')) continue;
    return false;
  }
  return true;
}

// Identifiers joined by exactly one space, 256 bytes at most. A doubled, leading or trailing space
// produces an empty word, which validIdentifier refuses: "a  b" is cut into "a", "" and "b" and
// fails at the second.
bool validCommand(std::string_view s) {
  if (s.empty() || s.size() > 256) return false;
  std::size_t start = 0;
  while (true) {
    const auto sp = s.find(' ', start);
    if (!validIdentifier(s.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start))) {
      return false;
    }
    if (sp == std::string_view::npos) return true;
    start = sp + 1;
  }
}

// Works word by word, so any run of white space comes out as a single space and none is left at
// either end.
std::string sanitizeText(std::string_view text, std::string_view home) {
  if (text.empty()) return "";
  std::string out;
  for (std::string_view word : text::Fields(text)) {
    std::string w(word);
    if (word.starts_with("http://") || word.starts_with("https://")) {
      // Punctuation that ends a sentence would otherwise count as part of the URL. It is lost only
      // when the URL parses; otherwise w still holds the untouched word.
      std::string_view trimmed = word;
      while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ',')) trimmed.remove_suffix(1);
      if (auto u = http::Parse(trimmed)) w = u->Scheme + "://" + u->Host + u->EscapedPath();
    }
    if (!out.empty()) out += ' ';
    out += w;
  }
  // Runs on the joined text, after the URLs are rebuilt, so a home directory inside a URL path is
  // replaced as well, and so is one whose own name contains a single space.
  if (!home.empty()) out = replaceAll(std::move(out), home, "$HOME");
  return out;
}

// A null result tells the callers to leave the member out. Any other input gives an object with a
// "frames" list, which may be empty.
json::Value scrubStacktrace(const json::Value* stacktrace, std::string_view home) {
  if (!stacktrace || stacktrace->isNull()) return json::Value();
  json::Value st = json::Value::object();
  if (const json::Value* omitted = member(*stacktrace, "frames_omitted")) st.set("frames_omitted", *omitted);
  json::Value frames = json::Value::array();
  if (const json::Value* in = member(*stacktrace, "frames"); in && in->isArray()) {
    for (const json::Value& f : in->items()) {
      // Every received frame yields one here, even if none of its members pass, so the frames keep
      // their number and order.
      json::Value out = json::Value::object();
      for (const char* k : {"function", "module"}) {
        if (const std::string* s = stringMember(f, k)) out.set(k, *s);
      }
      for (const char* k : {"filename", "abs_path"}) {
        if (const std::string* s = stringMember(f, k)) out.set(k, sanitizeText(*s, home));
      }
      for (const char* k : {"lineno", "colno"}) {
        // Only whole numbers that fit 64 bits pass; anything else is left out, not set to 0.
        if (const json::Value* n = member(f, k); n && n->asInt64()) out.set(k, *n->asInt64());
      }
      if (const json::Value* b = member(f, "in_app"); b && b->isBool()) out.set("in_app", b->asBool());
      frames.push_back(std::move(out));
    }
  }
  st.set("frames", std::move(frames));
  return st;
}

namespace {

// The tags that pass, and the three that shape the message and fingerprint.
struct ScrubbedTags {
  json::Value tags = json::Value::object();
  // Each stays empty unless its tag was accepted, so scrubEvent can build on them without checking
  // again.
  std::string kind, command, status;
};

// A tag named in none of the branches leaves keep false and is dropped, as is one whose value is
// not a string.
ScrubbedTags scrubTags(const json::Value* in) {
  ScrubbedTags out;
  if (!in || !in->isObject()) return out;
  for (const auto& m : in->members()) {
    if (!m.value.isString()) continue;
    const std::string& v = m.value.str();
    bool keep = false;
    if (std::find(kCopiedTags.begin(), kCopiedTags.end(), m.key) != kCopiedTags.end()) {
      keep = true;
      if (m.key == "http_status") out.status = v;
    } else if (m.key == "job_type" || m.key == "workflow_name") {
      keep = validIdentifier(v);
    } else if (m.key == "command") {
      keep = validCommand(v);
      if (keep) out.command = v;
    } else if (m.key == "error_kind") {
      keep = std::find(kErrorKinds.begin(), kErrorKinds.end(), v) != kErrorKinds.end();
      if (keep) out.kind = v;
    }
    if (keep) out.tags.set(m.key, v);
  }
  return out;
}

// Each exception keeps its type, stack trace and whether it was handled; its
// value is the fixed text.
json::Value scrubExceptions(const std::vector<json::Value>& list, const std::string& text, std::string_view home) {
  json::Value values = json::Value::array();
  for (const json::Value& ex : list) {
    json::Value e = json::Value::object();
    if (const std::string* t = stringMember(ex, "type")) e.set("type", *t);
    // Set even when the exception came without a value.
    e.set("value", text);
    if (json::Value st = scrubStacktrace(member(ex, "stacktrace"), home); !st.isNull()) e.set("stacktrace", std::move(st));
    if (const json::Value* mech = member(ex, "mechanism"); mech && mech->isObject()) {
      json::Value m = json::Value::object();
      // A fixed type replaces the received one; of the mechanism's own data only the handled flag
      // is read.
      m.set("type", "generic");
      if (const json::Value* h = member(*mech, "handled"); h && h->isBool()) m.set("handled", h->asBool());
      e.set("mechanism", std::move(m));
    }
    values.push_back(std::move(e));
  }
  return wrapValues(std::move(values));
}

json::Value scrubThreads(const std::vector<json::Value>& list, std::string_view home) {
  json::Value values = json::Value::array();
  for (const json::Value& th : list) {
    json::Value t = json::Value::object();
    // The id is copied as a number or a string; a thread's name is not copied.
    if (const json::Value* id = member(th, "id"); id && (id->isNumber() || id->isString())) t.set("id", *id);
    for (const char* k : {"crashed", "current"}) {
      if (const json::Value* b = member(th, k); b && b->isBool()) t.set(k, b->asBool());
    }
    if (json::Value st = scrubStacktrace(member(th, "stacktrace"), home); !st.isNull()) t.set("stacktrace", std::move(st));
    values.push_back(std::move(t));
  }
  return wrapValues(std::move(values));
}

// Only the last HTTP exchange, rebuilt: method, status and duration.
json::Value scrubLastHTTP(const json::Value& lh) {
  json::Value rebuilt = json::Value::object();
  if (const std::string* m = stringMember(lh, "method")) rebuilt.set("method", httpMethod(*m));
  if (const json::Value* sc = member(lh, "status_code")) {
    // Out of range means left out, not clamped: 599 stays, 600 and -1 vanish, and 0 is kept as a
    // real value.
    if (auto n = sc->asInt64(); n && *n >= 0 && *n <= 599) rebuilt.set("status_code", *n);
  }
  if (const json::Value* d = member(lh, "duration_ms")) {
    if (auto n = d->asInt64(); n && *n >= 0) rebuilt.set("duration_ms", *n);
  }
  // A fresh object, so no other context of the event can come along.
  json::Value contexts = json::Value::object();
  contexts.set("last_http", std::move(rebuilt));
  return contexts;
}

// HTTP breadcrumbs only, reduced to their method; the rest is dropped.
json::Value scrubBreadcrumbs(const std::vector<json::Value>& list) {
  json::Value values = json::Value::array();
  for (const json::Value& b : list) {
    const std::string* cat = stringMember(b, "category");
    if (!cat || *cat != "http") continue;
    // Stands when the breadcrumb has no data or its method is not text, so that the crumb still
    // shows that a request took place.
    std::string method = "OTHER";
    if (const json::Value* data = member(b, "data")) {
      if (const std::string* m = stringMember(*data, "method")) method = httpMethod(*m);
    }
    json::Value nb = json::Value::object();
    nb.set("type", "http");
    nb.set("category", "http");
    nb.set("level", "info");
    if (const json::Value* ts = member(b, "timestamp")) nb.set("timestamp", *ts);
    nb.set("message", method);
    json::Value data = json::Value::object();
    data.set("method", method);
    nb.set("data", std::move(data));
    values.push_back(std::move(nb));
  }
  // Returned bare, unlike the exceptions and threads, so that scrubEvent can see whether any crumb
  // is left before wrapping them.
  return values;
}

}  // namespace

// Starts from an empty object and adds what is allowed. The tags come before the message and the
// exceptions because the accepted error kind decides the text both of them carry.
json::Value scrubEvent(const json::Value& event, std::string_view home) {
  json::Value out = json::Value::object();
  // Copied whole, nested members included, without any cleaning.
  for (const char* k : {"event_id", "timestamp", "level", "platform", "release", "environment", "sdk", "modules"}) {
    if (const json::Value* v = member(event, k)) out.set(k, *v);
  }
  // Replaces whatever host name the event carried.
  out.set("server_name", "cli-client");

  ScrubbedTags tags = scrubTags(member(event, "tags"));
  if (!tags.tags.empty()) out.set("tags", std::move(tags.tags));
  const std::string text = tags.kind.empty() ? "CLI error details omitted" : "CLI " + tags.kind + " error";
  if (!tags.kind.empty()) {
    json::Value fp = json::Value::array();
    // Four parts every time, with "" for a missing command or status, so each position keeps its
    // meaning: kind "unknown" with status "600" gives ["cli", "unknown", "", "600"].
    for (const std::string& part : {std::string("cli"), tags.kind, tags.command, tags.status}) fp.push_back(part);
    out.set("fingerprint", std::move(fp));
  }
  if (nonEmptyMessage(member(event, "message"))) out.set("message", text);

  if (const auto* list = valuesOf(event, "exception"); list && !list->empty()) {
    out.set("exception", scrubExceptions(*list, text, home));
  }
  if (const auto* list = valuesOf(event, "threads"); list && !list->empty()) {
    out.set("threads", scrubThreads(*list, home));
  }
  if (const json::Value* ctx = member(event, "contexts")) {
    if (const json::Value* lh = member(*ctx, "last_http")) out.set("contexts", scrubLastHTTP(*lh));
  }
  if (const auto* list = valuesOf(event, "breadcrumbs")) {
    // Checked after the filtering, because a list without HTTP crumbs becomes empty only there.
    if (json::Value crumbs = scrubBreadcrumbs(*list); !crumbs.empty()) out.set("breadcrumbs", wrapValues(std::move(crumbs)));
  }
  return out;
}

}  // namespace velmora::telemetry
