#include "tests/support/fake_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "internal/text/ascii.hpp"

#if defined(__SANITIZE_THREAD__)
// The server library is the system's, built without ThreadSanitizer, which
// then misses how its workers hand data over (a static one worker makes and
// the next reads) and reports races inside it, never in the code under test.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace velmora::testsupport {

namespace {

// Pseudo-headers the server adds to every request.
bool isPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A throwaway key and self-signed certificate for 127.0.0.1; pem receives
// the certificate and hashName the file name OpenSSL looks it up by.
std::unique_ptr<httplib::Server> makeTlsServer(std::string& pem, std::string& hashName) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("fake service: cannot make a certificate");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  // Clients that are told to trust it check the address against this.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  X509_sign(cert, key, EVP_sha256());
  if (BIO* bio = BIO_new(BIO_s_mem())) {
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(len));
    BIO_free(bio);
  }
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(cert));
  hashName = hash;
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return server;
}

}  // namespace

FakeService::FakeService(int port, Scheme scheme)
    : server_(scheme == Scheme::Https ? makeTlsServer(certificate_pem_, certificate_hash_name_)
                                      : std::make_unique<httplib::Server>()),
      scheme_(scheme) {
  // No SO_REUSEPORT: two services must never share a port by accident. The
  // listening socket stays out of the child processes tests start.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // Replies go out in several writes; without this each exchange waits
    // for the client's delayed acknowledgement. Accepted sockets inherit it.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    fcntl(sock, F_SETFD, FD_CLOEXEC);
  });
  // Idle keep-alive connections hold a worker until they time out; keep that
  // short so stopping is quick.
  server_->set_keep_alive_timeout(1);
  // A client that keeps its connection (job polling) must be able to: the
  // library's default closes a connection after five requests.
  server_->set_keep_alive_max_count(1000);
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    size_t q = rec.target.find('?');
    rec.path = rec.target.substr(0, q);
    rec.query = q == std::string::npos ? "" : rec.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      if (!isPseudoHeader(k)) rec.headers.emplace_back(k, v);
    }
    rec.body = req.body;
    rec.at = std::chrono::steady_clock::now();
    rec.port = port_;
    rec.peer_port = req.remote_port;
    std::function<void(const RecordedRequest&)> observer;
    {
      std::lock_guard lock(mu_);
      record_locked(rec);
      observer = observer_;
    }
    if (observer) observer(rec);

    Reply reply = dispatch(rec);
    if (reply.delay.count() > 0 && !sleep_unless_stopped(reply.delay)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    std::string contentType;
    for (const auto& [k, v] : reply.headers) {
      if (text::EqualFold(k, "Content-Type")) {
        contentType = v;
      } else {
        res.set_header(k, v);
      }
    }
    if (reply.truncate_at && *reply.truncate_at < reply.body.size()) {
      auto body = std::make_shared<std::string>(reply.body);
      size_t cut = *reply.truncate_at;
      res.set_content_provider(body->size(), contentType.empty() ? "application/octet-stream" : contentType,
                               [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < cut) sink.write(body->data() + offset, cut - offset);
                                 return false;  // breaks the connection mid-body
                               });
    } else if (!reply.body.empty() || !contentType.empty()) {
      res.set_content(reply.body, contentType.empty() ? "application/json" : contentType);
    }
  };
  for (auto reg : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Put, &httplib::Server::Patch,
                   &httplib::Server::Delete, &httplib::Server::Options}) {
    (server_.get()->*reg)(".*", handle);
  }

  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1:" + std::to_string(port));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() { stop(); }

void FakeService::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool FakeService::sleep_unless_stopped(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

std::string FakeService::url() const {
  return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

Reply FakeService::dispatch(const RecordedRequest& rec) {
  if (auto reply = routes_.dispatch(rec)) return std::move(*reply);
  return Reply::Json(404, R"({"error_type":"not_found","message":"no route for )" + rec.method + " " + rec.path +
                              R"("})");
}

void FakeService::set_observer(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

RawRecorder::RawRecorder(std::string response) : response_(std::move(response)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 4) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    throw std::runtime_error("raw recorder: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawRecorder::~RawRecorder() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
}

std::string RawRecorder::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawRecorder::head(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [this] { return done_; });
  return head_;
}

void RawRecorder::serve() {
  auto stopping = [this] {
    std::lock_guard lock(mu_);
    return stopping_;
  };
  // Polling in short steps lets the destructor end a recorder nobody called.
  int fd = -1;
  while (fd < 0 && !stopping()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (fd < 0) return;
  std::string data;
  char buf[4096];
  size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos && !stopping()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  if (end != std::string::npos) {
    (void)!write(fd, response_.data(), response_.size());
    data.resize(end + 4);
  }
  shutdown(fd, SHUT_WR);
  close(fd);
  {
    std::lock_guard lock(mu_);
    head_ = std::move(data);
    done_ = true;
  }
  cv_.notify_all();
}

}  // namespace velmora::testsupport
