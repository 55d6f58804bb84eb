#pragma once
// The service's operations as data: name, method and path template. The
// fake service serves this table; nothing in the client looks anything up in it.
#include <span>
#include <string_view>

namespace velmora::sdk::api {

struct OperationInfo {
  std::string_view name;    // "DeleteWebsiteSecret"
  std::string_view method;  // "DELETE"
  // "/developer/v1alpha/websites/{website_id}/secrets/{name}"
  std::string_view path;
  std::string_view area;    // "Websites"
  bool body;                // sends a JSON body (and has a WithBody twin)
};

// In the order of the description.
std::span<const OperationInfo> Operations();

}  // namespace velmora::sdk::api
