// Progress of the cursor's long transfers (streams, import, export): the
// percentage trunc(done / total x 100) goes to the cursor's progress
// callback whenever it has grown by at least the session's progress step
// since the last report, and 100 is reported once at the end unless it was
// the last report.
#pragma once

#include <cstdint>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

class TTransferProgress {
 public:
  explicit TTransferProgress(TDataCursor& Cursor)
      : FCursor(Cursor), FStep(Cursor.ProgressPercent()) {}

  void Report(std::uint64_t Done, std::uint64_t Total) {
    if (Total == 0) return;
    const std::uint64_t percent = Done >= Total ? 100 : Done * 100 / Total;
    if (percent < std::uint64_t{FLast} + FStep) return;
    FLast = static_cast<std::uint16_t>(percent);
    FCursor.DoProgress(FLast);
  }

  void Finish() {
    if (FLast != 100) FCursor.DoProgress(100);
    FLast = 100;
  }

 private:
  TDataCursor& FCursor;
  std::uint16_t FStep;
  std::uint16_t FLast = 0;
};

}  // namespace vortaq
