#pragma once

namespace harrowdale {

// A program that runs for weeks should give back what a moment's work borrowed: opening a large
// project reads and sorts a whole tree's names, and glibc's allocator, left to itself, raises its
// thresholds after the first large block is freed and then keeps megabytes that nothing uses for
// the rest of the run. Call once, at the start of main, before any thread is started.
void GiveBackFreedMemory();

}  // namespace harrowdale
