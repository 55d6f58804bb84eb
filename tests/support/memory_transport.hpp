#pragma once
// An in-memory stand-in for the network: a round tripper that answers from a
// route table like FakeService's, records every request it is handed, and
// tells which scripted routes were never requested and which requests no
// route took. Nothing leaves the process, so it also shows that a request was
// refused before it was sent.
#include <string>
#include <vector>

#include "internal/http/http.hpp"
#include "tests/support/routes.hpp"

namespace velmora::testsupport {

// Each route is also an expectation: Unmet() names it until a request
// reaches it.
class MemoryTransport : public http::RoundTripper, public ScriptedRoutes {
 public:
  // Requests to this route fail without a reply (after being recorded).
  void fail(std::string method, std::string path, http::FailureKind kind, std::string detail = "connection reset");

  // Checks the request as the real client does, records it (draining a
  // streamed body), and answers from the routes; an unrouted request gets a
  // 404 and shows up in Unmet().
  errs::Result<http::Response> RoundTrip(const http::Request& req, const http::Context& ctx) override;

  // Also forgets the unexpected requests.
  void clear_journal();
  // Replies whose body is larger fail as the real client fails them
  // (FailureKind::ResponseTooLarge); 0: no cap.
  void set_max_response_bytes(int64_t n);
  // While held, each request is recorded and then kept waiting for its
  // answer until the hold is lifted (senders in progress, flushes).
  void hold(bool on);

  // "never requested: GET /x" and "unexpected: POST /y" lines; empty when
  // every route was used and every request was routed.
  std::vector<std::string> Unmet() const;

 private:
  int64_t max_response_bytes() const;
  struct Failure {
    std::string method, path;
    http::FailureKind kind;
    std::string detail;
    bool hit = false;
  };
  bool held_ = false;
  int64_t max_response_bytes_ = http::kMaxResponseBytes;
  std::vector<std::string> unexpected_;
  std::vector<Failure> failures_;
};

}  // namespace velmora::testsupport
