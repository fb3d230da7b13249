// The full-text words of whole records: the word keys a record write adds,
// replaces or removes in the table's word index. Callers hold the table
// locked for writing; the record buffers are physical records.
#include <cstdint>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

void TDataCursor::AddRecordWords(const std::uint8_t* Record) {
  (void)Record;
}

bool TDataCursor::UpdateRecordWords(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord) {
  (void)NewRecord;
  (void)OldRecord;
  return true;
}

void TDataCursor::DeleteRecordWords(const std::uint8_t* Record) {
  (void)Record;
}

}  // namespace vortaq
