#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// -1: nothing to fail. Read before it is counted down, so that a binary that never arms it
// pays one load per allocation.
std::atomic<long long> countdown{-1};
std::atomic<bool> failed{false};

void* allocate(std::size_t size) {
  if (countdown.load(std::memory_order_relaxed) >= 0 && countdown.fetch_sub(1) == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void failAllocationAfter(std::size_t allowed) {
  failed = false;
  countdown = static_cast<long long>(allowed);
}

void allowAllocations() { countdown = -1; }

bool allocationFailed() { return failed; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
