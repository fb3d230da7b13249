// Stand-in until navigation exists: the range's sequence bounds cover the
// whole index.
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

void TDataCursor::RefreshRange() {
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = TotalRecordCount();
}

}  // namespace vortaq
