#include "platform/idle_memory.h"

#include <malloc.h>

namespace harrowdale {

void GiveBackFreedMemory() {
    // Setting the thresholds at all turns their growth off: blocks from 256 KiB up are mapped on
    // their own and unmapped when freed, and a heap's free top beyond 256 KiB is returned at once.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

}  // namespace harrowdale
