#include "tests/support/fake_api.hpp"

#include <algorithm>
#include <vector>

#include "sdk/api/operations.hpp"

namespace velmora::testsupport {

void ServeOperations(FakeService& fake, const std::string& prefix) {
  auto ops = sdk::api::Operations();
  std::vector<const sdk::api::OperationInfo*> order;
  for (const auto& op : ops) order.push_back(&op);
  // The route added last wins, so paths with fewer parameters go last: a
  // literal segment ("/projects/query") beats a parameter ("/projects/{id}").
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return std::count(a->path.begin(), a->path.end(), '{') > std::count(b->path.begin(), b->path.end(), '{');
  });
  for (const auto* op : order) {
    std::string name(op->name);
    fake.on(std::string(op->method), prefix + std::string(op->path), [name](const RecordedRequest&) {
      return Reply::Json(200, R"({"operation":")" + name + R"("})").Header(kOperationHeader, name);
    });
  }
}

}  // namespace velmora::testsupport
