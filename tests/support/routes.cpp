/*
 * Keeps a table of scripted routes, picks the reply for a request from it, and keeps a journal of
 * requests that tests can read or wait on. The table and the journal have separate mutexes, and
 * dispatch does not write to the journal: recording is a separate step through record_locked.
 * Readers get copies, so their results stay valid while further requests arrive.
 */
#include "tests/support/routes.hpp"

#include "internal/text/ascii.hpp"

namespace velmora::testsupport {

namespace {

// Empty segments are kept: "/a/" gives "", "a" and "". The views point into path, which must
// outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool TemplateMatches(std::string_view tmpl, std::string_view path) {
  auto t = segments(tmpl);
  auto p = segments(path);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "*" && i + 1 == t.size()) return true;
    if (i >= p.size()) return false;
    if (t[i].size() >= 2 && t[i].front() == '{' && t[i].back() == '}') {
      // "/jobs/{id}" takes "/jobs/7" but not "/jobs/", whose last segment is empty.
      if (p[i].empty()) return false;
      continue;
    }
    if (t[i] != p[i]) return false;
  }
  return t.size() == p.size();
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (text::EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

Reply Reply::Json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  // Headers are appended, so a later Header("Content-Type", ...) adds a second one and leaves this
  // first.
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

Reply Reply::Text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Reply Reply::Redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

void RouteTable::on(std::string method, std::string path, Reply reply) {
  // A list of one, which dispatch repeats for every request.
  on(std::move(method), std::move(path), std::vector<Reply>{std::move(reply)});
}

void RouteTable::on(std::string method, std::string path, std::vector<Reply> replies) {
  auto r = std::make_shared<Route>();
  r->method = std::move(method);
  r->path = std::move(path);
  r->replies = std::move(replies);
  std::lock_guard lock(mu_);
  routes_.push_back(std::move(r));
}

void RouteTable::on(std::string method, std::string path, Handler handler) {
  auto r = std::make_shared<Route>();
  r->method = std::move(method);
  r->path = std::move(path);
  r->handler = std::move(handler);
  std::lock_guard lock(mu_);
  routes_.push_back(std::move(r));
}

std::optional<Reply> RouteTable::dispatch(const RecordedRequest& rec) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    // Newest first, so a test can override a route set up earlier. This order also holds across
    // methods: a later GET route takes a HEAD request before an earlier HEAD route.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      Route& r = **it;
      // HEAD is answered by GET routes, as servers do.
      bool methodOk = r.method == "*" || r.method == rec.method || (rec.method == "HEAD" && r.method == "GET");
      if (!methodOk || !TemplateMatches(r.path, rec.path)) continue;
      ++r.hits;
      if (r.handler) {
        handler = r.handler;
        break;
      }
      // A route with an empty list still matches, and answers 200 without a body.
      if (r.replies.empty()) return Reply{};
      // next stops at the size of the list and min keeps the index on the last entry: with replies
      // A and B, three requests get A, B, B.
      Reply reply = r.replies[std::min(r.next, r.replies.size() - 1)];
      if (r.next < r.replies.size()) ++r.next;
      return reply;
    }
  }
  // Called on a copy after the lock is released, so a handler may add routes to this table without
  // deadlock. Requests on several threads can run the same handler at once, so state it shares
  // needs its own guard.
  if (handler) return handler(rec);
  return std::nullopt;
}

std::vector<std::string> RouteTable::unused() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : routes_) {
    // In the order added. A route hidden by a newer one stays listed, since its hits never rise.
    if (r->hits == 0) out.push_back(r->method + " " + r->path);
  }
  return out;
}

std::vector<RecordedRequest> ScriptedRoutes::requests() const {
  std::lock_guard lock(mu_);
  return journal_;
}

std::vector<std::string> ScriptedRoutes::method_targets() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : journal_) out.push_back(r.method + " " + r.target);
  return out;
}

std::vector<std::string> ScriptedRoutes::method_paths() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : journal_) out.push_back(r.method + " " + r.path);
  return out;
}

size_t ScriptedRoutes::request_count() const {
  std::lock_guard lock(mu_);
  return journal_.size();
}

void ScriptedRoutes::clear_journal() {
  std::lock_guard lock(mu_);
  journal_.clear();
}

bool ScriptedRoutes::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Requests already in the journal count too, so one that arrived before the call is not missed.
  // The wait releases mu_, which lets new requests be recorded.
  return cv_.wait_for(lock, timeout, [&] { return journal_.size() >= n; });
}

void ScriptedRoutes::record_locked(RecordedRequest rec) {
  journal_.push_back(std::move(rec));
  cv_.notify_all();
}

}  // namespace velmora::testsupport
