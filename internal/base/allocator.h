// The C library allocator's settings for a desktop that keeps a growing log in one document.
#pragma once

namespace base {

// fixLargeBlockThreshold makes every allocation of 128 KiB or more a mapping of its own, for the
// life of the program. The C library otherwise raises that threshold each time such a block is
// freed, and a growing buffer then lives in the heap, where each growth copies it into fresh
// pages (one fault per 4 KiB of a log's whole text); a mapped block grows by a remap, without a
// copy. Call it first in main, before any thread starts.
void fixLargeBlockThreshold();

}  // namespace base
