#pragma once
// Large buffers backed by huge pages where the kernel offers them.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace velmora::mem {

// Buffers smaller than this are left alone.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks the kernel to back the whole huge pages inside [p, p+n) with huge
// pages: a buffer of tens of megabytes then costs tens of page faults rather
// than thousands, which is most of the time of reading a large reply. Only a
// hint; nothing changes where the kernel declines or for a small buffer.
inline void AdviseHugePages(const void* p, std::size_t n) {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::uintptr_t end = (start + n) & ~(std::uintptr_t{kHugePage} - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Gives the memory of the whole huge pages inside [p, p+n) back to the
// system, for the front of a buffer that has been read and will not be read
// again: those bytes are gone (they read as zeros), and the buffer stays
// the owner's to free as ever.
inline void ReleasePages(const void* p, std::size_t n) {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::uintptr_t end = (start + n) & ~(std::uintptr_t{kHugePage} - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace velmora::mem
