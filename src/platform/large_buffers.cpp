#include "platform/large_buffers.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "platform/processors.h"

void preferLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
  if (size < 2 * large) return;  // small buffers gain nothing
  // The hint covers whole large pages inside the buffer; the rest stays as it is.
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + large - 1) & ~(large - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(large - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void populateLargeBuffer(void* data, std::size_t size) {
#ifdef __linux__
  constexpr int populateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14; older kernels say EINVAL
  constexpr std::uintptr_t page = 4096;
  if (size < (std::size_t{4} << 20)) return;
  // Up to eight: the kernel prepares the pages of each part on the thread that asks, and a new
  // process with a million records met its main screen sooner than with four; more gained nothing.
  const unsigned parts = std::min(usableProcessors(), 8u);
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  auto populate = [&](unsigned i) {
    std::uintptr_t begin = (start + size * i / parts + page - 1) & ~(page - 1);
    std::uintptr_t end = (start + size * (i + 1) / parts + page - 1) & ~(page - 1);
    if (i + 1 == parts) end = (start + size) & ~(page - 1);  // whole pages inside the buffer only
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, populateWrite);
  };
  runInParts(parts, populate);
#else
  (void)data;
  (void)size;
#endif
}
