#pragma once
#include <cstddef>

// A buffer of many megabytes (a whole database file, the texts of a load) is touched once from
// end to end right after it is made. In 4 KB pages that is one page fault per page, which costs
// more than filling the memory; large pages take a fault per 2 MB. Only a hint: nothing changes
// where the system does not offer them.
void preferLargePages(void* data, std::size_t size);
