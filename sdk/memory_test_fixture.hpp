#pragma once
// A client over the in-memory transport: nothing leaves the process, so a
// test also sees what was never sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/client.hpp"
#include "sdk/errors.hpp"
#include "sdk/listing.hpp"
#include "tests/support/memory_transport.hpp"

namespace velmora::sdk::testing {

// The context of the calls tests make: no deadline, never cancelled.
inline const http::Context kCtx;

// Keeps the items of a list reply handed over; a later item list of the
// reply replaces the earlier one, as in the decoded reply.
template <class T>
struct KeptItems final : ItemSink<T> {
  std::vector<T> items;
  // Past this many items, the rest are only counted (they come later).
  std::size_t most = std::size_t(-1);
  std::size_t passed = 0;
  void start(bool again) override {
    if (!again) return;
    items.clear();
    passed = 0;
  }
  void item(const T& item) override {
    if (items.size() < most) {
      items.push_back(item);
    } else {
      ++passed;
    }
  }
  bool enough() override { return items.size() >= most; }
};

// Loopback addresses only, although nothing is dialled.
inline constexpr const char* kMemoryBase = "http://127.0.0.1:9/qel";

class MemoryClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto v = New({WithHTTPClient(t), WithBaseURL(kMemoryBase),
                  WithAPIKeyFunc([](const http::Context&) -> errs::Result<std::string> { return std::string("tok"); }),
                  WithUserAgent("test-agent/1"), WithHeader("x-vl-mcp-client-name", "tester")});
    ASSERT_TRUE(v.has_value());
    client = *v;
  }

  // The VelmoraError of a failed result (fails the test when there is none).
  template <class T>
  static std::shared_ptr<VelmoraError> VErr(const errs::Result<T>& r) {
    EXPECT_FALSE(r.has_value());
    if (r) return nullptr;
    auto e = errs::As<VelmoraError>(r.error());
    EXPECT_TRUE(e) << r.error()->text();
    return e;
  }

  std::shared_ptr<testsupport::MemoryTransport> t = std::make_shared<testsupport::MemoryTransport>();
  std::shared_ptr<Velmora> client;
};

}  // namespace velmora::sdk::testing
