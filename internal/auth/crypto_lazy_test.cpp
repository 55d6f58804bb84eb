// Alone in its own program: nothing else may have loaded libcrypto first.
#include <gtest/gtest.h>

#include "internal/auth/pkce.hpp"
#include "tests/support/loaded.hpp"

namespace velmora::auth {
namespace {

bool cryptoLoaded() { return testsupport::LibraryLoaded("libcrypto.so.3"); }

TEST(CryptoLazyLoad, LibcryptoArrivesWithTheFirstToken) {
  EXPECT_FALSE(cryptoLoaded());
  EXPECT_EQ(Base64URL("foo"), "Zm9v");
  EXPECT_FALSE(cryptoLoaded());
  auto t = randomURLToken(32);
  ASSERT_TRUE(t.has_value()) << t.error()->text();
  EXPECT_TRUE(cryptoLoaded());
}

}  // namespace
}  // namespace velmora::auth
