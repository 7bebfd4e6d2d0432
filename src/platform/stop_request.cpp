#include "platform/stop_request.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t stopFlag = 0;
}  // namespace

void requestStop() noexcept { stopFlag = 1; }
bool stopRequested() noexcept { return stopFlag != 0; }
void clearStopRequest() noexcept { stopFlag = 0; }
