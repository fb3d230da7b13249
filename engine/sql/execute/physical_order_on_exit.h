// TPhysicalOrderOnExit: selects physical order on a cursor when it goes,
// also on failure, after a walk along one of its indexes, so that the
// next run finds the cursor in the order it left it.
#pragma once

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

class TPhysicalOrderOnExit {
 public:
  explicit TPhysicalOrderOnExit(TDataCursor& Cursor, bool Active = true)
      : FCursor(Cursor), FActive(Active) {}
  ~TPhysicalOrderOnExit() {
    if (!FActive) return;
    try {
      FCursor.SelectIndex(kPhysicalOrderIndexPos);
    } catch (...) {
      // Selecting physical order on a local cursor does not fail; a
      // failure must not replace the error already leaving.
    }
  }
  TPhysicalOrderOnExit(const TPhysicalOrderOnExit&) = delete;
  TPhysicalOrderOnExit& operator=(const TPhysicalOrderOnExit&) = delete;

 private:
  TDataCursor& FCursor;
  bool FActive;
};

}  // namespace vortaq
