// Switches of a walk's record runs (cursor/cursor_record_runs.cpp).
//
// Kept over own writes.
// A run's copies are current while the data file's content generation is
// the one they were copied at. A write of the walking cursor moves the
// generation, yet changes the bytes of one record only: when the run
// held no copy of that record still to be taken, and the generation was
// the run's just before the write, the run takes the generation the write
// left and stays current. The walk of an UPDATE then keeps taking its
// next records from the run, and a re-read of the record last taken from
// the run (same number, same generation) is copied from the run as a
// re-read in place is copied from the cache's buffer.
//
// Lengths that follow the cache. A run is filled after each record read
// through the cache, and ends at the first record the cache lacks; a walk
// over records the cache mostly lacks would otherwise gather the numbers
// of a whole run's length (thousands, once a cached walk grew it) at
// every record, to copy none. A fill that finds fewer records cached than
// it gathered sets the next length to twice what it found (at least 2);
// a run used up doubles it again as before.
#pragma once

namespace vortaq {

// On by default; off, every write makes the run stale and a re-read goes
// through the cache. For tests and benchmarks.
void SetRunsKeptOverOwnWrites(bool On);
bool RunsKeptOverOwnWrites();

// On by default; off, a fill leaves the length as it was. For tests and
// benchmarks.
void SetRunLengthsFollowCache(bool On);
bool RunLengthsFollowCache();

}  // namespace vortaq
