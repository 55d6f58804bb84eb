#pragma once
// The fake service as the whole developer API: one route per operation of the
// service's description, each answering with the operation's name, so a test
// can send anything the client knows and see which route took it. The
// requests themselves are in the service's journal.
#include <string>

#include "tests/support/fake_service.hpp"

namespace velmora::testsupport {

// The header (and the "operation" key of the JSON body) of every answer.
inline constexpr const char* kOperationHeader = "X-Fake-Operation";

// Adds a route for every operation under prefix ("" or "/base"), answering
// 200 with {"operation":"<name>"}. Routes added later still take precedence.
void ServeOperations(FakeService& fake, const std::string& prefix = "");

}  // namespace velmora::testsupport
