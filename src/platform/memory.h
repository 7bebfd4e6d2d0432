#pragma once
#include <cstdint>

struct DiskSettings;

// The bytes the record store may size itself from: KARVENTO_MEMORY when set, else the memory
// available to the program (the system's, its address-space limit and its cgroup's, the least).
std::int64_t largestFreeBlock(const DiskSettings& s);
