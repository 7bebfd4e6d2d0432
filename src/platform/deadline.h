#pragma once
// A wait of the platform that could last (the printer's): bounded by a time, and cut short by
// a stop request (platform/stop_request.h), in slices short enough that the request is seen
// within one.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/stop_request.h"

struct Deadline {
  using Clock = std::chrono::steady_clock;
  static constexpr int sliceMs = 50;

  Clock::time_point at;
  explicit Deadline(std::int64_t ms) : at(Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(ms, 0))) {}
  // The next slice to wait, 0 when the time is up or a stop is asked for.
  int slice() const {
    if (stopRequested()) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, sliceMs));
  }
};
