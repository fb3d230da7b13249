// How a walk in record order reads the view's bitmap of visible records
// (cursor/cursor_navigation.cpp, cursor/cursor_record_runs.cpp).
//
// The read-ahead count: from the current record on, in the walk's
// direction, the visible records in a row are counted, and a gap of hidden
// records no longer than Limit / 4 + 2 and than WidestGap is read through
// when a visible record follows it, up to Limit records in all (at least
// 1, the current one).
//
// By word: the read-ahead count measures the bitmap's runs of selected and
// of deselected records 32 records at a time, and a record run gathers its
// numbers (the visible records after the one read, up to the last record
// used) from each word's selected bits, instead of asking the bitmap
// record by record (a sparse bitmap looks each record's word up again).
// The counts and numbers are the same.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

namespace vortaq {

class TRecordsBitmap;

// The read-ahead count from record Current (Step +1 forward, -1 backward).
std::int32_t PhysicalReadAheadCount(const TRecordsBitmap& Visible, std::int32_t Current,
                                    std::int32_t Limit, std::int32_t Step,
                                    std::int32_t WidestGap = INT32_MAX);

// Appends to Numbers the visible records after record After, up to record
// Used, until Numbers holds Most of them.
void GatherVisibleRecords(const TRecordsBitmap& Visible, std::int32_t After, std::int32_t Used,
                          std::size_t Most, std::vector<std::int32_t>& Numbers);

// On by default; off, the bitmap is asked record by record. For tests and
// benchmarks.
void SetRecordOrderBitsByWord(bool On);
bool RecordOrderBitsByWord();

}  // namespace vortaq
