// The engine's pseudo-random draws (the random read-lock slots of the lock
// file).
//
// One generator per thread, so threads draw without waiting for each
// other. Each is seeded from the clock, the process id, the thread id and
// a count of seedings, so two processes started at the same moment, or two
// threads, do not draw the same slots. Randomize has every thread seed its
// generator again before its next draw (a forked process calls it);
// Initialize calls it.
#pragma once

#include <cstdint>

namespace vortaq {

void Randomize();

// A draw in 0 .. Range - 1; 0 when Range < 1.
std::int32_t Random(std::int32_t Range);

}  // namespace vortaq
