#pragma once
// What the binding tests share.
#include <string>

#include "internal/errs/errs.hpp"

namespace velmora::sdk::api::testing {

// An error's text, or "" for none.
inline std::string errText(const errs::Err& e) { return e ? e->text() : ""; }

// A valid UUID for the path and body ids of requests.
inline constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

}  // namespace velmora::sdk::api::testing
