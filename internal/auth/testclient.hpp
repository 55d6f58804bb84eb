/*
 * Sends request text exactly as given over a fresh connection and splits what comes back into
 * status, head and body. Request joins the steps: Connect opens the socket, SendAll writes, and
 * ReadReply collects the answer and closes the socket. Failures appear as a status of 0 instead of
 * an exception.
 */
#pragma once
// Test helper: a bare HTTP/1.1 client for the loopback callback server, so
// tests control every byte (methods, partial heads, odd targets).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

namespace velmora::auth::testing {

struct RawReply {
  // The head keeps the status line but not the blank line that ends it.
  int status = 0;  // 0: no reply (refused, closed or timed out)
  std::string head;
  std::string body;

  // First value of a header, names compared without case; "" when absent.
  std::string header(std::string_view name) const {
    // Starting at the first line break skips the status line. In "HTTP/1.1 200 OK\r\nA: b" the
    // break is at 15, so the first header is read from 17.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      size_t end = head.find("\r\n", pos + 2);
      std::string_view line(head.data() + pos + 2, (end == std::string::npos ? head.size() : end) - pos - 2);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos && colon == name.size() &&
          std::equal(name.begin(), name.end(), line.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        return std::string(v);
      }
      pos = end;
    }
    return "";
  }
  // Unlike header(), this matches the name with its case as written.
  bool has(std::string_view name) const { return head.find(std::string("\r\n") + std::string(name) + ":") != std::string::npos; }
};

// Connects to host ("127.0.0.1" or "::1") at port; -1 on failure.
inline int Connect(const std::string& host, int port) {
  // A colon occurs only in the IPv6 form, so it selects the address family.
  const bool v6 = host.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the server closes (or timeout), then closes fd.
inline RawReply ReadReply(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::string all;
  // One deadline covers all reads, so a server that trickles bytes cannot extend the wait.
  auto until = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  RawReply r;
  size_t end = all.find("\r\n\r\n");
  // Without a complete head the status stays 0, even if some bytes arrived.
  if (!all.starts_with("HTTP/1.1 ") || end == std::string::npos) return r;
  // Nine is the length of "HTTP/1.1 ", so the number starts there.
  r.status = std::atoi(all.c_str() + 9);
  r.head = all.substr(0, end);
  r.body = all.substr(end + 4);
  return r;
}

inline RawReply Request(const std::string& host, int port, const std::string& request) {
  int fd = Connect(host, port);
  if (fd < 0) return {};
  // ReadReply closes the socket on the normal path; after a failed send it must be closed here.
  if (!SendAll(fd, request)) {
    ::close(fd);
    return {};
  }
  return ReadReply(fd);
}

// Only builds the text; pass the result to Request or SendAll.
inline std::string Get(const std::string& target, const std::string& method = "GET") {
  return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: test\r\n\r\n";
}

}  // namespace velmora::auth::testing
