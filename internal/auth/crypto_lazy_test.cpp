// Alone in its own program: nothing else may have loaded libcrypto first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "internal/auth/pkce.hpp"

namespace velmora::auth {
namespace {

bool cryptoLoaded() {
  void* h = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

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
