#pragma once
// Memory that runs out where a test says: `operator new` of the binary that links this fails
// with std::bad_alloc at a chosen allocation, as the machine would when it says no. Every
// binary of the test support gets this operator new; until a test arms it, it allocates as
// the library's does.
#include <cstddef>

// The allocation after `allowed` more (counted over every thread) fails, once; the ones after
// it are served again.
void failAllocationAfter(std::size_t allowed);
// No allocation fails any more.
void allowAllocations();
// Whether the failure set by failAllocationAfter has come.
bool allocationFailed();
