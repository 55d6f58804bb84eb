#pragma once
// Compressed reply bodies for tests of what a client does with them.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::testsupport {

// n zero bytes in gzip form: a small reply that inflates to n bytes.
std::string GzipOfZeros(size_t n);
// data in gzip form.
std::string Gzip(std::string_view data);

}  // namespace velmora::testsupport
