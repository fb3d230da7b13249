// Gives the C library's free memory back to the system, after a burst of
// allocations (a large report, a connection's thread ending). Does nothing
// in a sanitized build: its allocator is not the C library's, whose arenas
// then hold nothing of ours, and trimming them there races with threads
// that are still setting theirs up.
#pragma once

namespace vortaq {

void ReleaseFreeMemory();

}  // namespace vortaq
