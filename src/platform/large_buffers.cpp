#include "platform/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>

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
