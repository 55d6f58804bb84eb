#pragma once
// A local stand-in for the service: an HTTP server on 127.0.0.1 with an
// ephemeral port that journals every request and answers from per-route
// scripts. Tests (and tools/fake-service) add the routes they need.
//
// The server library hides two things of a request: it drops headers with an
// empty value and %-decodes header values. Use RawRecorder where those matter.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/routes.hpp"

namespace httplib {
class Server;
}

namespace velmora::testsupport {

// The id of the generation job that the end-to-end tests script.
inline constexpr const char* kJobID = "6f1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";

class FakeService : public ScriptedRoutes {
 public:
  // Https serves a fresh self-signed certificate that no client trusts
  // unless told to (certificate_pem).
  enum class Scheme { Http, Https };
  // port 0: an ephemeral port (the normal case in tests).
  explicit FakeService(int port = 0, Scheme scheme = Scheme::Http);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // Https only: the certificate (PEM), for clients told to trust it, and
  // the name OpenSSL looks it up by in a hashed directory ("1a2b3c4d.0").
  const std::string& certificate_pem() const { return certificate_pem_; }
  const std::string& certificate_hash_name() const { return certificate_hash_name_; }

  // "http://127.0.0.1:PORT" (https for an Https service)
  std::string url() const;
  std::string url(const std::string& path) const { return url() + path; }

  // Called (on the serving thread) for every request after it is journaled.
  void set_observer(std::function<void(const RecordedRequest&)> observer);

  void stop();

 private:
  Reply dispatch(const RecordedRequest& rec);
  bool sleep_unless_stopped(std::chrono::milliseconds d);

  std::string certificate_pem_;
  std::string certificate_hash_name_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  Scheme scheme_ = Scheme::Http;
  bool stopping_ = false;
  std::function<void(const RecordedRequest&)> observer_;
};

// Accepts one connection on 127.0.0.1, keeps the request bytes exactly as
// they arrived and answers with a fixed response.
class RawRecorder {
 public:
  explicit RawRecorder(std::string response = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n"
                                               "Connection: close\r\n\r\n");
  ~RawRecorder();
  RawRecorder(const RawRecorder&) = delete;
  RawRecorder& operator=(const RawRecorder&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;
  // The request line and headers through the blank line; "" if none came in time.
  std::string head(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void serve();
  int listen_fd_ = -1;
  int port_ = 0;
  std::string response_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool stopping_ = false;
  std::string head_;
};

}  // namespace velmora::testsupport
