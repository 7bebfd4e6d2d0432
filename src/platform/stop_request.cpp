#include "platform/stop_request.h"

#include <atomic>

namespace {
// A lock-free atomic serves a signal handler as sig_atomic_t does, and another thread as well.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void requestStop() noexcept { stopFlag.store(true, std::memory_order_relaxed); }
bool stopRequested() noexcept { return stopFlag.load(std::memory_order_relaxed); }
void clearStopRequest() noexcept { stopFlag.store(false, std::memory_order_relaxed); }
