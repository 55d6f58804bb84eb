/*
 * Answers HTTP requests in memory, without a socket. RoundTrip validates a request, drains a
 * streamed body and journals the result, then returns either a scripted failure or the routed
 * reply turned into a response. Failures are looked up before routes; a request that no route
 * takes gets a 404 and is noted as unexpected. Unmet later reports those notes together with the
 * routes and failures that were not used. The journal, failures, hold flag and size cap are shared
 * under mu_.
 */
#include "tests/support/memory_transport.hpp"

#include <algorithm>

#include "internal/http/url.hpp"
#include "internal/text/ascii.hpp"

namespace velmora::testsupport {

namespace {

// Turns "GET" into "Get" for error texts; the arithmetic on the first character relies on it being
// a letter.
std::string opName(std::string_view method) {
  std::string op = text::AsciiLower(method);
  if (!op.empty()) op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

errs::Err transportError(const http::Request& req, http::FailureKind kind, std::string detail,
                         errs::Err cause = nullptr) {
  return std::make_shared<http::TransportError>(kind, opName(req.method), req.url, std::move(detail),
                                                std::move(cause));
}

// The whole streamed body, or an error when it is not as long as declared.
errs::Result<std::string> drain(const http::Request& req) {
  std::string body;
  char buf[64 * 1024];
  while (true) {
    auto n = req.stream->Read(buf, sizeof buf);
    if (!n) return errs::Fail(n.error());
    if (*n == 0) break;
    body.append(buf, *n);
  }
  // A negative content_length means no length was declared, so any size passes.
  if (req.content_length >= 0 && body.size() != static_cast<size_t>(req.content_length)) {
    return errs::Fail(transportError(req, http::FailureKind::BodyLength,
                                     "body has " + std::to_string(body.size()) + " bytes, declared " +
                                         std::to_string(req.content_length)));
  }
  return body;
}

}  // namespace

// A failure stays in force after it hits, so it applies to every later matching request too.
void MemoryTransport::fail(std::string method, std::string path, http::FailureKind kind, std::string detail) {
  std::lock_guard lock(mu_);
  failures_.push_back({std::move(method), std::move(path), kind, std::move(detail)});
}

errs::Result<http::Response> MemoryTransport::RoundTrip(const http::Request& req, const http::Context& ctx) {
  if (auto err = http::ValidateRequest(req)) return errs::Fail(err);
  // An ended context is reported before the body is read or anything is journaled.
  if (auto err = ctx.Err()) {
    const bool timeout = errs::Is(err, http::ErrDeadlineExceeded());
    return errs::Fail(transportError(req, timeout ? http::FailureKind::Timeout : http::FailureKind::Canceled,
                                     err->text(), err));
  }
  auto url = http::Parse(req.url);
  if (!url) return errs::Fail(transportError(req, http::FailureKind::InvalidRequest, url.error()->text()));

  RecordedRequest rec;
  rec.method = req.method;
  rec.url = req.url;
  rec.path = url->EscapedPath();
  if (rec.path.empty()) rec.path = "/";
  rec.query = url->RawQuery;
  rec.target = rec.query.empty() ? rec.path : rec.path + "?" + rec.query;
  for (const auto& h : req.headers) rec.headers.emplace_back(h.name, h.value);
  rec.at = std::chrono::steady_clock::now();
  // The stream is read before mu_ is taken, and a body that fails to read or has the wrong length
  // leaves no journal entry.
  if (req.stream) {
    auto body = drain(req);
    if (!body) return errs::Fail(body.error());
    rec.body = std::move(*body);
  } else {
    rec.body = req.body;
  }

  std::optional<Failure> failure;
  {
    std::unique_lock lock(mu_);
    record_locked(rec);
    // Recording comes before the wait, so a test can see a held request in the journal while its
    // answer is still pending.
    cv_.wait(lock, [&] { return !held_; });
    // Searching backwards makes the failure added last win. The match is copied because it is used
    // after the lock is released, when fail() may grow the list.
    for (auto it = failures_.rbegin(); it != failures_.rend(); ++it) {
      if ((it->method == "*" || it->method == rec.method) && TemplateMatches(it->path, rec.path)) {
        it->hit = true;
        failure = *it;
        break;
      }
    }
  }
  if (failure) return errs::Fail(transportError(req, failure->kind, failure->detail));

  std::optional<Reply> reply = routes_.dispatch(rec);
  if (!reply) {
    std::lock_guard lock(mu_);
    unexpected_.push_back(rec.method + " " + rec.target);
    reply = Reply::Json(404, R"({"error_type":"not_found","message":"no route"})");
  }

  // The cap applies to what would arrive, not to the full body: 100 bytes truncated at 40 pass a
  // cap of 50, while 60 untruncated bytes fail.
  const size_t delivered = std::min(reply->body.size(), reply->truncate_at.value_or(reply->body.size()));
  if (int64_t cap = max_response_bytes(); cap > 0 && static_cast<int64_t>(delivered) > cap) {
    return errs::Fail(transportError(req, http::FailureKind::ResponseTooLarge, http::TooLargeDetail(cap)));
  }
  http::Response resp;
  resp.status = reply->status;
  if (reply->reason) {
    resp.status_text = *reply->reason;
  } else {
    std::string_view phrase = http::StatusText(reply->status);
    resp.status_text = std::to_string(reply->status) + (phrase.empty() ? "" : " " + std::string(phrase));
  }
  for (const auto& [k, v] : reply->headers) resp.headers.Add(k, v);
  resp.url = reply->answered_from.value_or(req.url);
  resp.body = std::move(reply->body);
  // A cut body is still a successful result: the caller gets status, headers and the partial
  // bytes, with the break reported in body_error.
  if (reply->truncate_at && *reply->truncate_at < resp.body.size()) {
    resp.body.resize(*reply->truncate_at);
    resp.body_error = transportError(req, http::FailureKind::Other, "unexpected EOF");
  }
  return resp;
}

void MemoryTransport::set_max_response_bytes(int64_t n) {
  std::lock_guard lock(mu_);
  max_response_bytes_ = n;
}

int64_t MemoryTransport::max_response_bytes() const {
  std::lock_guard lock(mu_);
  return max_response_bytes_;
}

void MemoryTransport::hold(bool on) {
  std::lock_guard lock(mu_);
  held_ = on;
  cv_.notify_all();
}

// Failures keep their hit marks and routes are untouched, so Unmet still counts requests made
// before the clearing as having met them.
void MemoryTransport::clear_journal() {
  std::lock_guard lock(mu_);
  journal_.clear();
  unexpected_.clear();
}

std::vector<std::string> MemoryTransport::Unmet() const {
  std::vector<std::string> out;
  for (const auto& r : routes_.unused()) out.push_back("never requested: " + r);
  std::lock_guard lock(mu_);
  for (const auto& f : failures_) {
    if (!f.hit) out.push_back("never requested: " + f.method + " " + f.path);
  }
  for (const auto& u : unexpected_) out.push_back("unexpected: " + u);
  return out;
}

}  // namespace velmora::testsupport
