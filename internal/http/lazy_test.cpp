// Alone in its own program: nothing else may have loaded libcurl first.
#include <gtest/gtest.h>

#include "internal/http/http.hpp"
#include "tests/support/loaded.hpp"

namespace velmora::http {
namespace {

bool curlLoaded() { return testsupport::LibraryLoaded("libcurl.so.4"); }

TEST(HttpLazyLoad, LibcurlArrivesWithTheFirstExchange) {
  EXPECT_FALSE(curlLoaded());
  Client client;
  Request bad;
  bad.url = "file:///etc/passwd";
  ASSERT_FALSE(client.RoundTrip(bad, Context()).has_value());
  // Requests refused by the checks do not need it either.
  EXPECT_FALSE(curlLoaded());

  Request r;
  r.url = "http://127.0.0.1:1/";
  auto res = client.RoundTrip(r, Context());
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(errs::As<TransportError>(res.error())->kind, FailureKind::Connect) << res.error()->text();
  EXPECT_TRUE(curlLoaded());
}

}  // namespace
}  // namespace velmora::http
