#pragma once
// A client pointed at a fresh fake service, and a table runner for resource
// methods: each row names the exchange a method must make and checks the
// decoded result.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/client.hpp"
#include "sdk/errors.hpp"
#include "sdk/memory_test_fixture.hpp"
#include "tests/support/fake_service.hpp"

namespace velmora::sdk::testing {

struct Exchange {
  std::string name;
  std::string method;
  std::string target;                // as on the request line, after the "/qel" base
  std::optional<std::string> body;   // exact bytes; nullopt for a request without a body
  std::string reply;                 // 200 reply body
  // Calls the method and checks what it decoded; returns the call's error.
  std::function<errs::Err(Velmora&)> call;
};

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto v = New({WithBaseURL(fake.url("/qel")), WithAPIKeyFunc([](const http::Context&) -> errs::Result<std::string> {
                    return std::string("tok");
                  })});
    ASSERT_TRUE(v.has_value());
    client = *v;
  }

  // Every row: exactly one request with the row's method, target and body,
  // the bearer token, no idempotency key, and a decoded 200 reply.
  void RunTable(const std::vector<Exchange>& rows) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      fake.clear_journal();
      fake.on("*", "/qel/*", testsupport::Reply::Json(200, row.reply));
      auto err = row.call(*client);
      EXPECT_EQ(err, nullptr) << err->text();
      auto reqs = fake.requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, row.method);
      EXPECT_EQ(reqs[0].target, "/qel" + row.target);
      if (row.body) {
        EXPECT_EQ(reqs[0].body, *row.body);
      } else {
        EXPECT_EQ(reqs[0].body, "");
      }
      EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
      EXPECT_FALSE(reqs[0].has_header("Idempotency-Key"));
    }
  }

  // A call with an identifier that is not a UUID fails with "invalid id: ..."
  // and sends nothing.
  void ExpectRefusedBeforeSending(const std::string& badID, const std::function<errs::Err(Velmora&)>& call) {
    SCOPED_TRACE("bad id " + badID);
    fake.clear_journal();
    auto err = call(*client);
    ASSERT_NE(err, nullptr);
    auto ve = errs::As<VelmoraError>(err);
    ASSERT_NE(ve, nullptr);
    EXPECT_EQ(ve->Message, "invalid id: " + badID);
    EXPECT_EQ(ve->ErrorType, "invalid_request");
    EXPECT_EQ(fake.request_count(), 0u);
  }

  // The error of a result, or null.
  template <class T>
  static errs::Err ErrOf(const errs::Result<T>& r) {
    return r ? nullptr : r.error();
  }

  testsupport::FakeService fake;
  std::shared_ptr<Velmora> client;
};

}  // namespace velmora::sdk::testing
