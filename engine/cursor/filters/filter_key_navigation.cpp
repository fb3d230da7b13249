// Ordered navigation through the filter key list: when a selective filter
// keeps the keys of its few visible records (filter_keys.cpp), stepping,
// going to either end, searching and positioning by sequence number walk
// that list and position on each key with an exact search, instead of
// stepping over the many records of the index that the filter hides.
//
// Each operation answers whether the list served it; the navigation of the
// cursor falls back to the index when the list is not in force (also after
// a change by another session rebuilt it empty). A position search that
// reports a change rebuilds the list and starts again, a bounded number of
// times.
#include <cstdint>

#include "cursor/cursor/data_cursor.h"
#include "cursor/indexes/indexes.h"

namespace vortaq {

bool TDataCursor::PositionOnFilterKey(std::int32_t Entry, bool& Restart) {
  return PositionOnKey(FilterKey(Entry), Restart);
}

bool TDataCursor::MoveByFilterKeys(std::int32_t N) {
  RequireLocal();
  for (int restarts = 0; FilterKeysInForce(); ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    const std::int32_t last = FilterKeyCount() - 1;
    std::int64_t target = std::int64_t{FFilterKeyPos} + N;
    bool bof = false;
    bool eof = false;
    if (target < 0) {
      target = 0;
      bof = true;
    } else if (target > last) {
      target = last;
      eof = true;
    }
    bool restart = false;
    if (PositionOnFilterKey(static_cast<std::int32_t>(target), restart)) {
      FBOF = bof;
      FEOF = eof;
      FFilterKeyPos = static_cast<std::int32_t>(target);
      return true;
    }
    if (!restart) {
      ClearPosition();
      return true;
    }
    BuildFilterKeys();
  }
  return false;
}

bool TDataCursor::SetToEndFilterKey(bool Last) {
  RequireLocal();
  for (int restarts = 0; FilterKeysInForce(); ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    const std::int32_t entry = Last ? FilterKeyCount() - 1 : 0;
    bool restart = false;
    if (PositionOnFilterKey(entry, restart)) {
      FBOF = false;
      FEOF = false;
      FFilterKeyPos = entry;
      return true;
    }
    if (!restart) {
      ClearPosition();
      return true;
    }
    BuildFilterKeys();
  }
  return false;
}

bool TDataCursor::SearchFilterKeys(const std::uint8_t* Key, bool Nearest, bool& Found) {
  RequireLocal();
  Found = false;
  for (int restarts = 0; FilterKeysInForce(); ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    std::int32_t position = 0;
    const bool exact = FindFilterKey(Key, position);
    if (!exact && !Nearest) return true;
    bool eof = false;
    if (!exact && position >= FilterKeyCount()) {
      position = FilterKeyCount() - 1;
      eof = true;
    }
    bool restart = false;
    if (PositionOnFilterKey(position, restart)) {
      FFilterKeyPos = position;
      FBOF = false;
      FEOF = eof;
      Found = exact;
      return true;
    }
    if (!restart) {
      ClearPosition();
      return true;
    }
    BuildFilterKeys();
  }
  return false;
}

bool TDataCursor::SetToSequenceNumberFilterKeys(std::int32_t N) {
  RequireLocal();
  for (int restarts = 0; FilterKeysInForce(); ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    std::int32_t low = 0;
    std::int32_t high = FilterKeyCount() - 1;
    bool restart = false;
    bool positioned = false;
    while (low <= high) {
      const std::int32_t mid = low + (high - low) / 2;
      if (!PositionOnFilterKey(mid, restart)) break;
      positioned = true;
      FFilterKeyPos = mid;
      if (FSequenceNumber < N) {
        low = mid + 1;
      } else if (FSequenceNumber == N) {
        break;
      } else {
        high = mid - 1;
      }
    }
    if (!restart) {
      if (!positioned) ClearPosition();
      return true;
    }
    BuildFilterKeys();
  }
  return false;
}

}  // namespace vortaq
