// Its own program: the proxy variables are set before any thread starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "internal/http/http.hpp"
#include "tests/support/fake_service.hpp"

namespace velmora::http {
namespace {

TEST(HttpEnvironment, DeadProxyInTheEnvironmentDoesNotReachLoopback) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    // The last argument makes setenv replace a value inherited from the shell.
    setenv(name, "http://127.0.0.1:1", 1);
  }
  // An inherited exemption list could let the loopback requests bypass the proxy by itself, and
  // the test would then pass without proving anything.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  testsupport::FakeService fake;
  fake.on("GET", "/ping", testsupport::Reply::Text(200, "pong"));
  Client client;
  for (std::string host : {"127.0.0.1", "localhost"}) {
    Request r;
    r.url = "http://" + host + ":" + std::to_string(fake.port()) + "/ping";
    auto res = client.RoundTrip(r, Context());
    ASSERT_TRUE(res.has_value()) << host << ": " << res.error()->text();
    EXPECT_EQ(res->body, "pong");
  }
  // One request per host name: both reached the fake service directly.
  EXPECT_EQ(fake.request_count(), 2u);
}

}  // namespace
}  // namespace velmora::http
