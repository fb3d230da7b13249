// STAND-INS, to be removed when navigation and filters are merged:
// ClearRange, SetToBegin and UpdateFiltersInEffect as the cursor without
// ranges and filters needs them.
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

void TDataCursor::ClearRange() {
  FRangeInEffect = false;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
}

void TDataCursor::SetToBegin() {
  FBOF = true;
  FEOF = false;
}

void TDataCursor::UpdateFiltersInEffect() {
  FFiltersInEffect = FIndexPos == kPhysicalOrderIndexPos;
}

}  // namespace vortaq
