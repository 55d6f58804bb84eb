#pragma once
#include <string>
#include <string_view>

namespace velmora::text {

// A double-quoted form with Go's %q escapes: quotes and backslashes escaped,
// \a \b \f \n \r \t \v, \xNN for control bytes and invalid UTF-8, \uNNNN or
// \UNNNNNNNN for code points that do not print. Used in error texts.
std::string Quote(std::string_view s);

// Appends the four characters \xNN (lower-case hex) for one byte.
void AppendHexByte(std::string& out, unsigned char b);

}  // namespace velmora::text
