#pragma once
// The ASCII character classes of JSON's grammar, for the reader and the
// number and string helpers.
namespace velmora::json {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace velmora::json
