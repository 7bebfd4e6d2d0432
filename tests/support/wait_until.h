#pragma once
// A test waits for a condition, never for a fixed time.
#include <chrono>
#include <functional>

// True as soon as the check passes, asked again after every pause until the deadline has gone;
// at the deadline it is asked once more.
bool waitUntil(const std::function<bool()>& check, std::chrono::milliseconds deadline,
               std::chrono::milliseconds pause = std::chrono::milliseconds(20));
