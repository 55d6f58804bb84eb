#pragma once
// Seams for the tests of the rule cache and the deadline.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "internal/schema/schema.hpp"

namespace velmora::http {
class Context;
}

namespace velmora::schema::detail {

// Programs compiled by compileCELRule since the process started.
std::uint64_t CELCompileCount();
// Runs after a program is compiled and before it is stored; null removes it.
void SetCELCompileHook(std::function<void()> hook);
// validateAgainstRules with its deadline context made from parent.
errs::Err validateAgainstRulesWithin(const http::Context& parent, std::string_view jobType,
                                     const std::vector<ContractRule>& rules, const json::Value& params);

}  // namespace velmora::schema::detail
