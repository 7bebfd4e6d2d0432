/*
 * Replaces the global operator new and delete with malloc and free behind a shared countdown. Each
 * new asks failsNow first and throws std::bad_alloc when the countdown is spent; the nothrow forms
 * turn that into a null pointer. A test arms the countdown, runs its code, then asks
 * allocationFailed whether the failure was reached.
 */
#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// -1: nothing to fail. Read before it is counted down, so that a binary that never arms it
// pays one load per allocation.
std::atomic<long long> countdown{-1};
std::atomic<bool> failed{false};

// After failAllocationAfter(2) fetch_sub yields 2, 1 and 0, so the third allocation fails and
// leaves -1, which disarms the countdown. Threads that pass the load together still get different
// values, so just one of them sees 0; the others only push the countdown further below zero.
bool failsNow() {
  if (countdown.load(std::memory_order_relaxed) < 0 || countdown.fetch_sub(1) != 0) return false;
  failed = true;
  return true;
}

void* allocate(std::size_t size) {
  if (failsNow()) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  if (failsNow()) throw std::bad_alloc();
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 16 become 32.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

void failAllocationAfter(std::size_t allowed) {
  // Cleared before arming, or a failure on another thread could be wiped out again.
  failed = false;
  countdown = static_cast<long long>(allowed);
}

// Leaves the failed flag alone, so a test can disarm first and ask allocationFailed afterwards.
void allowAllocations() { countdown = -1; }

bool allocationFailed() { return failed; }

// Every form, so that whatever the library allocates is freed by the same allocator.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& n) noexcept { return operator new(size, n); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, align);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& n) noexcept {
  return operator new(size, align, n);
}
// free takes null and the blocks of both malloc and aligned_alloc, so the forms below can ignore
// size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
