// The two sides of the upload benchmark (bench/upload.sh):
//   serve                 a loopback HTTP server: media slots and
//                         confirmations, a storage address that reads and
//                         drops PUT bodies, a job that completes at its 20th
//                         poll, and GET /stats; prints its port, then serves
//                         until standard input closes
//   upload <base> <file>  UploadFile through the SDK against <base>
//   poll <base>           WaitForJob of that job with a 20 ms interval, then
//                         prints the polls and connections the server saw
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace {

using namespace velmora;

constexpr const char* kMedia = "00000000-0000-4000-8000-0000000000b1";
constexpr const char* kJob = "00000000-0000-4000-8000-0000000000b2";

// Counters shared by all connection threads; mu must be held to read or change them. They run from
// the start of the server and are not reset between client runs.
struct Stats {
  std::mutex mu;
  int jobPolls = 0;
  // Client port numbers of the connections that asked for the job. A client that keeps one
  // connection open for all its polls adds a single entry.
  std::set<int> jobConnections;
  long long putBytes = 0;
};

// One connection: requests in turn until the client closes. Bodies are read
// in large pieces and dropped unless the route needs them.
void serveConnection(int fd, int peerPort, int port, Stats& stats) {
  // Holds bytes received but not yet used. It outlives each request, because one read can bring
  // the end of one request together with the start of the next.
  std::string buf;
  std::vector<char> chunk(1 << 20);
  auto fill = [&]() -> bool {
    ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
    if (n <= 0) return false;
    buf.append(chunk.data(), static_cast<size_t>(n));
    return true;
  };
  auto send_all = [&](const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
      // an error return; without it SIGPIPE would end the whole server.
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  };
  for (;;) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return (void)close(fd);
    }
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);
    std::string line = head.substr(0, head.find("\r\n"));
    std::string method = line.substr(0, line.find(' '));
    // For "PUT /a HTTP/1.1" the method has 3 characters, so the target starts at 4; the last space
    // is at 6, which gives a length of 6 - 3 - 1 = 2, "/a".
    std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    long long length = 0;
    bool expect = false;
    for (size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
      // The last header has no line end after it in head. find then gives npos, and substr cuts
      // the oversized length down to the rest of the text.
      std::string h = head.substr(pos + 2, head.find("\r\n", pos + 2) - pos - 2);
      std::string lower = h;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.rfind("content-length:", 0) == 0) length = std::stoll(h.substr(15));
      if (lower.rfind("expect:", 0) == 0 && lower.find("100-continue") != std::string::npos) expect = true;
    }
    // A client that sent this header may hold its body back until it gets the interim reply, so
    // the reply must go out before the body is read.
    if (expect) send_all("HTTP/1.1 100 Continue\r\n\r\n");
    long long left = length;
    // The read that completed the headers may have brought some of the body too. With a length of
    // 10 and 4 bytes in buf, 4 are dropped here and 6 are left to receive; bytes beyond the length
    // belong to the next request and stay.
    long long taken = std::min<long long>(left, static_cast<long long>(buf.size()));
    buf.erase(0, static_cast<size_t>(taken));
    left -= taken;
    while (left > 0) {
      // Reads straight over the same chunk, so memory does not grow with the size of the upload.
      // The cap at left keeps the start of a following request out of the discarded bytes.
      ssize_t n = recv(fd, chunk.data(), static_cast<size_t>(std::min<long long>(left, chunk.size())), 0);
      if (n <= 0) return (void)close(fd);
      left -= n;
    }

    std::string body = "{}";
    std::string path = target.substr(0, target.find('?'));
    if (method == "PUT") {
      std::lock_guard lock(stats.mu);
      // Adds the declared length, which by now has been received in full: a connection that breaks
      // off during the body returns before this point.
      stats.putBytes += length;
      body = "";
    } else if (method == "POST" && path == "/qel/developer/v2alpha/media") {
      // The upload address leads back to this server, so the file's bytes arrive at the PUT branch
      // above, which accepts any path.
      body = std::string(R"({"content_type":"application/octet-stream","id":")") + kMedia +
             R"(","type":"image","upload_url":"http://127.0.0.1:)" + std::to_string(port) +
             R"(/bucket/obj?X-Sig=bench","url":"x"})";
    } else if (method == "POST" && path.find("/confirm") != std::string::npos) {
      body = std::string(R"({"id":")") + kMedia + R"(","status":"uploaded"})";
    } else if (method == "GET" && path == std::string("/qel/developer/v2alpha/jobs/") + kJob) {
      std::lock_guard lock(stats.mu);
      ++stats.jobPolls;
      stats.jobConnections.insert(peerPort);
      // The count goes on after a completion, so polls 20, 40, 60 and so on report completed, and
      // a later run that starts right after one gets its own twenty.
      body = std::string(R"({"id":")") + kJob + R"(","status":")" +
             (stats.jobPolls % 20 == 0 ? "completed" : "in_progress") + "\"}";
    } else if (method == "GET" && path == "/stats") {
      std::lock_guard lock(stats.mu);
      body = "{\"job_polls\":" + std::to_string(stats.jobPolls) +
             ",\"job_connections\":" + std::to_string(stats.jobConnections.size()) +
             ",\"put_bytes\":" + std::to_string(stats.putBytes) + "}";
    }
    // A route that matched nothing is answered with 200 and "{}". The length tells the client
    // where the body ends, since the connection stays open for more requests.
    send_all("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body);
  }
}

int serve() {
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0) {
    std::perror("bind");
    return 1;
  }
  // The address was bound with port 0, which lets the system choose a free port; getsockname is
  // how the chosen one becomes known.
  socklen_t len = sizeof addr;
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  // Printed only once the socket listens, so a reader can connect at once. endl flushes, which a
  // pipe needs for the line to arrive.
  std::cout << port << std::endl;
  // Static because the detached threads keep a reference to it that must not depend on this
  // function's frame.
  static Stats stats;
  std::thread([ls, port] {
    for (;;) {
      sockaddr_in peer{};
      socklen_t plen = sizeof peer;
      int fd = accept4(ls, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread(serveConnection, fd, ntohs(peer.sin_port), port, std::ref(stats)).detach();
    }
  }).detach();
  // Serves until the script closes standard input.
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

// Ends the process if the client cannot be made, so callers use the result unchecked. The token
// can be any text, as the server does not look at it.
std::shared_ptr<sdk::Velmora> client(const std::string& base) {
  auto v = sdk::New({sdk::WithBaseURL(base), sdk::WithHTTPClient(std::make_shared<http::Client>()),
                     sdk::WithAPIKeyFunc([](const http::Context&) -> errs::Result<std::string> {
                       return std::string("bench-token");
                     })});
  if (!v) {
    std::cerr << v.error()->text() << "\n";
    std::exit(1);
  }
  return *v;
}

int upload(const std::string& base, const std::string& file) {
  auto got = client(base)->Media.UploadFile(http::Context(), file, {.Type = "image"});
  if (!got) {
    std::cerr << "upload failed: " << got.error()->text() << "\n";
    return 1;
  }
  return 0;
}

// stats is the full address of the server's /stats route, not a path under base. The server's
// numbers cover its whole lifetime, so they match seen only for the first run against it.
int poll(const std::string& base, const std::string& stats) {
  auto c = client(base);
  int seen = 0;
  auto job = c->WaitForJob(http::Context(), kJob,
                           {.Interval = std::chrono::milliseconds(20), .OnPoll = [&](const sdk::Job&) { ++seen; }});
  if (!job) {
    std::cerr << "wait failed: " << job.error()->text() << "\n";
    return 1;
  }
  // The server's own count, over another client.
  auto resp = http::Client().RoundTrip({.method = "GET", .url = stats}, http::Context());
  if (!resp) return 1;
  std::cout << "polls seen by the caller: " << seen << "; server: " << resp->body << "\n";
  return 0;
}

}  // namespace

// Returns 2 for wrong usage, which includes a wrong number of arguments to upload or poll, and 1
// when the chosen mode fails.
int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve();
  if (mode == "upload" && argc == 4) return upload(argv[2], argv[3]);
  if (mode == "poll" && argc == 4) return poll(argv[2], argv[3]);
  std::cerr << "usage: velmora-upload-bench serve | upload <base-url> <file> | poll <base-url> <stats-url>\n";
  return 2;
}
