#pragma once
// What the two stand-ins for the service share: the record of a request, the
// scripted reply and the table of routes that picks a reply. FakeService
// serves the table over HTTP on loopback; MemoryTransport answers from it
// without a socket.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;  // exactly as on the request line: escaped path and query
  std::string path;    // target up to "?", still escaped
  std::string query;   // after "?", still escaped; "" when none
  // Names as sent. The HTTP server orders them by name, not by arrival; the
  // memory transport keeps the order of the request.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::steady_clock::time_point at;
  int port = 0;       // the service's port (tells two origins apart)
  int peer_port = 0;  // the client's port (tells connections apart)
  std::string url;    // memory transport only: the whole URL as requested

  // First value of a header, names compared without case; nullopt when absent.
  std::optional<std::string> header(const std::string& name) const;
  bool has_header(const std::string& name) const { return header(name).has_value(); }
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before answering (ends early when the service stops). The memory
  // transport does not wait.
  std::chrono::milliseconds delay{0};
  // Declares the whole body's length, sends only this many bytes, then
  // closes the connection.
  std::optional<size_t> truncate_at;
  // Memory transport only: the response's whole status text ("404 Not
  // Found", "" for none); unset: the code and its standard phrase.
  std::optional<std::string> reason;
  // Memory transport only: the URL that answered, as when the client followed
  // a redirect there; unset: the request's own URL.
  std::optional<std::string> answered_from;

  static Reply Json(int status, std::string body);
  static Reply Text(int status, std::string body, std::string content_type = "text/plain");
  static Reply Redirect(int status, std::string location);
  Reply& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Reply& Delay(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
  Reply& Truncate(size_t at) {
    truncate_at = at;
    return *this;
  }
  Reply& Reason(std::string text) {
    reason = std::move(text);
    return *this;
  }
  Reply& AnsweredFrom(std::string url) {
    answered_from = std::move(url);
    return *this;
  }
};

// Computes a reply from the request (token endpoints, job state machines).
using Handler = std::function<Reply(const RecordedRequest&)>;

// Routes: method ("*" for any) and a path template matched against the
// escaped path: "{name}" matches one segment, a final "*" the rest. The route
// added last wins. Replies of a list are used in turn; the last one repeats.
class RouteTable {
 public:
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, std::vector<Reply> replies);
  void on(std::string method, std::string path, Handler handler);

  // The reply for a request; nullopt when no route takes it.
  std::optional<Reply> dispatch(const RecordedRequest& rec);
  // Routes that no request has reached, as "METHOD /path".
  std::vector<std::string> unused() const;

 private:
  struct Route {
    std::string method;
    std::string path;
    std::vector<Reply> replies;
    size_t next = 0;
    Handler handler;
    size_t hits = 0;
  };
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Route>> routes_;
};

// What both stand-ins offer a test: scripted routes and the journal of the
// requests that arrived, in order.
class ScriptedRoutes {
 public:
  // Routes: method ("*" for any) and a path template matched against the
  // escaped path: "{name}" matches one segment, a final "*" the rest. The
  // route added last wins. Replies of a list are used in turn; the last one
  // repeats.
  void on(std::string method, std::string path, Reply reply) { routes_.on(std::move(method), std::move(path), std::move(reply)); }
  void on(std::string method, std::string path, std::vector<Reply> replies) {
    routes_.on(std::move(method), std::move(path), std::move(replies));
  }
  void on(std::string method, std::string path, Handler handler) {
    routes_.on(std::move(method), std::move(path), std::move(handler));
  }

  std::vector<RecordedRequest> requests() const;
  // "METHOD /path?query" and "METHOD /path" of every request, in order.
  std::vector<std::string> method_targets() const;
  std::vector<std::string> method_paths() const;
  size_t request_count() const;
  void clear_journal();
  // Waits until at least n requests have arrived; false on time-out.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 protected:
  ScriptedRoutes() = default;
  ~ScriptedRoutes() = default;
  // Adds a request to the journal and wakes the waiters; mu_ must be held.
  void record_locked(RecordedRequest rec);

  RouteTable routes_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> journal_;
};

// Whether a path template takes an escaped path.
bool TemplateMatches(std::string_view tmpl, std::string_view path);

}  // namespace velmora::testsupport
