// The engine's pseudo-random draws (the random read-lock slots of the lock
// file).
//
// One generator per process, guarded by a lock of its own, so any thread
// may draw. Randomize seeds it from the clock, the process id and the
// thread id, so two processes started at the same moment do not draw the
// same slots; Initialize calls it.
#pragma once

#include <cstdint>

namespace vortaq {

void Randomize();

// A draw in 0 .. Range - 1; 0 when Range < 1.
std::int32_t Random(std::int32_t Range);

}  // namespace vortaq
