// The texts of memo fields for the word index: those the cursor's open
// BLOBs hold (a write's new contents, or the contents as read, which the
// BLOB keeps for text-indexed fields), and the text a stored record's BLOB
// holds, read by opening it as the engine and releasing it at once. While
// a write is under way only the BLOBs whose handles the written record
// holds count: another record's open BLOB must not lend it its words.
#include <cstdint>
#include <string>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"

namespace vortaq {

std::vector<std::string> TDataCursor::OpenMemoTexts(const TFieldDefinition& Field,
                                                    const std::uint8_t* /*Record*/, bool Stored) {
  std::vector<std::string> texts;
  for (const TOpenBlob& open : FBlobBuffers) {
    // During a write only the BLOBs of the written record; never a copy.
    if (!BlobTakesPart(open)) continue;
    if (BlobFieldOf(open, true).FieldNum != Field.FieldNum) continue;
    const TBlobBuffer& blob = *open.Buffer;
    const std::uint8_t* data = Stored ? blob.OldBuffer() : blob.Buffer();
    const std::int32_t size = Stored ? blob.OldSize() : blob.Size();
    texts.emplace_back(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(size > 0 ? size : 0));
  }
  return texts;
}

void TDataCursor::KeepStoredWordsText(TOpenBlob& Open) {
  if (IsTextIndexedField(BlobFieldOf(Open, true).FieldNum)) Open.Buffer->SaveBuffer();
}

bool TDataCursor::StoredMemoText(const TFieldDefinition& Field, const std::uint8_t* Record,
                                 std::string& Text) {
  Text.clear();
  bool blank = true;
  GetFieldValue(Field, Record, blank, nullptr);
  if (blank) return false;
  // Opening puts the handle into the field: a copy of the record takes it.
  std::vector<std::uint8_t> copy(Record, Record + PhysicalRecordSize());
  std::int32_t size = 0;
  OpenBlob(Field.FieldNum, copy.data(), kBlobRead, true, true, size);
  try {
    if (size > 0) {
      Text.resize(static_cast<std::size_t>(size));
      std::int32_t read = 0;
      GetBlob(Field.FieldNum, copy.data(), 0, Text.data(), size, read, true);
      Text.resize(static_cast<std::size_t>(read > 0 ? read : 0));
    }
  } catch (...) {
    FreeBlob(Field.FieldNum, copy.data(), true, true);
    throw;
  }
  FreeBlob(Field.FieldNum, copy.data(), true, true);
  return true;
}

}  // namespace vortaq
