// The C library allocator's settings for a desktop that keeps a growing log in one document.
#include "base/allocator.h"

#include <malloc.h>

namespace base {

void fixLargeBlockThreshold() {
    // Setting the threshold also stops its adjustment and that of the trim threshold.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace base
