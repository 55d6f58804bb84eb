/*
 * Two separate recursive walks over values, one to compare and one to print. Same requires equal
 * kinds at every level and leaves the plain kinds other than double to Equal, while Show writes
 * text that keeps 1 and 1u apart.
 */
#pragma once
// Test helpers: exact comparison and a readable form of values.
#include <cmath>
#include <string>

#include "internal/cel/cel.hpp"

namespace velmora::cel {

// Exact sameness: kinds must agree (1 is not 1u), any NaN matches NaN, maps
// compare without regard to order.
inline bool Same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Double:
      if (std::isnan(a.doubleValue())) return std::isnan(b.doubleValue());
      // 0.0 == -0.0 holds, so the sign bit is what tells the two zeros apart.
      return a.doubleValue() == b.doubleValue() && std::signbit(a.doubleValue()) == std::signbit(b.doubleValue());
    case Kind::List:
      if (a.list().size() != b.list().size()) return false;
      for (std::size_t i = 0; i < a.list().size(); ++i) {
        if (!Same(a.list()[i], b.list()[i])) return false;
      }
      return true;
    case Kind::Map: {
      if (a.map().size() != b.map().size()) return false;
      for (const auto& [k, v] : a.map().entries()) {
        bool found = false;
        // This scans with Same instead of calling find, because find would accept 1u for the key
        // 1.
        for (const auto& [k2, v2] : b.map().entries()) {
          if (Same(k, k2)) {
            found = Same(v, v2);
            break;
          }
        }
        if (!found) return false;
      }
      return true;
    }
    default: return Equal(a, b);
  }
}

// Each list item and map entry is followed by a comma, so a list of 1 and 2u shows as [1, 2u, ].
inline std::string Show(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolValue() ? "true" : "false";
    case Kind::Int: return std::to_string(v.intValue());
    case Kind::Uint: return std::to_string(v.uintValue()) + "u";
    // std::to_string prints six decimals: 1.5 gives 1.500000, and doubles that differ only beyond
    // that look alike.
    case Kind::Double: return std::to_string(v.doubleValue());
    case Kind::String: return "'" + v.str() + "'";
    case Kind::Bytes: return "b'" + v.str() + "'";
    case Kind::Type: return std::string(TypeName(v.typeValue()));
    case Kind::List: {
      std::string s = "[";
      for (const auto& item : v.list()) s += Show(item) + ", ";
      return s + "]";
    }
    case Kind::Map: {
      std::string s = "{";
      for (const auto& [k, val] : v.map().entries()) s += Show(k) + ": " + Show(val) + ", ";
      return s + "}";
    }
    case Kind::Error: return "error(" + v.str() + ")";
  }
  return "?";
}

}  // namespace velmora::cel
