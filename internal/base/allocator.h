// The C library allocator's settings for a desktop that keeps a growing log in one document.
#pragma once

namespace base {

// fixLargeBlockThreshold makes every allocation of 128 KiB or more a mapping of its own, for the
// life of the program, and every block that realloc grows past 128 KiB move into one as it
// does. The C library otherwise raises that threshold each time such a block is freed, and grows
// a block within the heap while the heap has room (free holes, its top): each growth then copies
// the block into other pages, and once the heap has no room left it copies it, megabytes by then,
// into a fresh mapping (one page fault per 4 KiB, all in one call). A mapped block grows by a
// remap, without a copy. A fresh block of 2 MiB or more, which the program fills at once (a
// program's whole output), is advised huge pages, as the C library's hugetlb setting would: one
// fault per 2 MiB instead of per 4 KiB. A block realloc grows is not: its remaps would split them.
// Call it first in main, before any thread starts.
void fixLargeBlockThreshold();

}  // namespace base
