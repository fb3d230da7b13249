// The result cursor's side of a streamed result: forward reading from the
// start takes rows from the stream, everything else drains it first
// (data_cursor.h, cursor/cursor/result_stream.h).
#include <cstring>
#include <utility>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

void TDataCursor::AttachResultStream(TResultStream* Stream) {
  FStream = Stream;
  FStreamRow = 0;
  FStreamAhead = false;
  FStreamEnded = false;
  FBOF = true;
  FEOF = false;
}

bool TDataCursor::ReadStreamRow() {
  TResultStream* stream = std::exchange(FStream, nullptr);
  // The row written over the current record is no read of the table.
  FImageGeneration = 0;
  bool read = false;
  try {
    read = stream->NextStreamRow(FCurrentRecord->Buffer());
  } catch (...) {
    FStream = stream;
    throw;
  }
  FStream = stream;
  return read;
}

std::uint16_t TDataCursor::NextStreamRecord(std::uint8_t* RecordBuffer) {
  if (FStreamAhead) {
    FStreamAhead = false;
  } else if (FStreamEnded || !ReadStreamRow()) {
    FStreamEnded = true;
    FBOF = false;
    FEOF = true;
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
    return VORTAQ_EOF;
  }
  ++FStreamRow;
  FBOF = false;
  FEOF = false;
  if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return kReadOK;
}

void TDataCursor::DrainResultStream() {
  TResultStream* stream = std::exchange(FStream, nullptr);
  if (stream == nullptr) return;
  const std::int32_t row = FStreamRow;
  const bool pastEnd = FEOF && row > 0;
  FStreamRow = 0;
  FStreamAhead = false;
  FStreamEnded = false;
  stream->FillStream();
  // The filled table read in physical order holds the rows in the order
  // they streamed: the cursor goes back onto the row it stood on.
  if (row == 0) {
    SetToBegin();
  } else if (pastEnd) {
    SetToEnd();
  } else {
    SetToRecordNumber(row);
  }
}

}  // namespace vortaq
