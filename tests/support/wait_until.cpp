/*
 * Polls on the steady clock, so setting the system time cannot change the wait; the last check
 * also catches a condition met during the final pause.
 */
#include "wait_until.h"

#include <thread>

bool waitUntil(const std::function<bool()>& check, std::chrono::milliseconds deadline, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(pause);
  }
  return check();
}
