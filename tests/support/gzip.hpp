#pragma once
// Compressed reply bodies for tests of what a client does with them.
#include <cstddef>
#include <string>

namespace velmora::testsupport {

// n zero bytes in gzip form: a small reply that inflates to n bytes.
std::string GzipOfZeros(size_t n);

}  // namespace velmora::testsupport
