/*
 * Builds gzip data in memory from chunks pulled out of a callback, so a large run of zeros never
 * has to exist in full. An empty chunk marks the end of the input.
 */
#include "tests/support/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace velmora::testsupport {

namespace {

// The gzip form of the chunks next() hands out until it hands out an empty
// one.
template <class Next>
std::string gzip(int level, Next&& next) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out;
  unsigned char buf[1 << 16];
  for (std::string_view chunk = next();;) {
    // Looking one chunk ahead lets the last data go in with Z_FINISH. An empty first chunk is not
    // followed by another call and still gives a valid, empty gzip stream.
    const std::string_view following = chunk.empty() ? chunk : next();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    const int flush = following.empty() ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
    chunk = following;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string GzipOfZeros(size_t n) {
  const std::string zeros(std::min<size_t>(n, 1 << 20), '\0');
  // For n = 2.5 MiB this hands out 1 MiB, 1 MiB, 0.5 MiB, then the empty view that ends the
  // stream.
  return gzip(Z_BEST_SPEED, [&, left = n]() mutable {
    const size_t chunk = std::min(left, zeros.size());
    left -= chunk;
    return std::string_view(zeros.data(), chunk);
  });
}

std::string Gzip(std::string_view data) {
  return gzip(Z_BEST_COMPRESSION, [&, done = false]() mutable {
    if (done) return std::string_view();
    done = true;
    return data;
  });
}

}  // namespace velmora::testsupport
