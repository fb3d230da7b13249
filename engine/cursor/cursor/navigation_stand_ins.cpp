// STAND-IN, to be removed when filters are merged: UpdateFiltersInEffect
// as the cursor without filters needs it (physical order always walks the
// filter bitmap).
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

void TDataCursor::UpdateFiltersInEffect() {
  FFiltersInEffect = FIndexPos == kPhysicalOrderIndexPos;
}

}  // namespace vortaq
