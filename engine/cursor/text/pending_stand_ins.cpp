// STAND-INS, to be removed when navigation, filters and BLOB access are
// merged: ClearRange, SetToBegin and UpdateFiltersInEffect as the cursor
// without ranges and filters needs them, and memo texts (none until BLOBs
// can be read).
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

std::vector<std::string> TDataCursor::OpenMemoTexts(const TFieldDefinition& /*Field*/,
                                                    const std::uint8_t* /*Record*/,
                                                    bool /*Stored*/) {
  return {};
}

bool TDataCursor::StoredMemoText(const TFieldDefinition& /*Field*/, const std::uint8_t* /*Record*/,
                                 std::string& Text) {
  Text.clear();
  return false;
}

}  // namespace vortaq
