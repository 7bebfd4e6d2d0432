#pragma once
#include <cstddef>

// A buffer of many megabytes (a whole database file, the texts of a load) is touched once from
// end to end right after it is made. In 4 KB pages that is one page fault per page, which costs
// more than filling the memory; large pages take a fault per 2 MB. Only a hint: nothing changes
// where the system does not offer them.
void preferLargePages(void* data, std::size_t size);

// Makes the pages of a large buffer that is about to be filled present at once, a few
// processors each taking a part: the faults of a fresh buffer of many megabytes, not the
// filling, are most of a load's time in a new process. Only a hint, like the one above.
void populateLargeBuffer(void* data, std::size_t size);
