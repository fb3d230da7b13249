// BLOB columns in filter expressions: the whole value of a BLOB field of a
// record image, as the expression reads it.
//
// A BLOB the cursor holds open for this record (its handle in the field) is
// read from memory. Otherwise the chain is read into a buffer of its own
// for this one evaluation and freed at once; the cursor's list of open
// BLOBs and the record image are left as they were, so a scan over cached
// records changes nothing in the cache. A record deleted or replaced
// meanwhile raises 8708, which a scan takes as "does not pass".
#include <cstring>
#include <memory>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/values/stored_value.h"

namespace vortaq {

void TDataCursor::ReadFilterBlob(const TFieldDefinition& Field, const std::uint8_t* RecordBuffer,
                                 TExpToken& FieldToken, bool Blank) {
  const std::uint8_t* data = nullptr;
  std::int32_t size = 0;
  std::unique_ptr<TBlobBuffer> own;
  if (TOpenBlob* open = OpenBlobOfField(Field, RecordBuffer)) {
    data = open->Buffer->Buffer();
    size = open->Buffer->Size();
  } else if (!Blank) {
    // The read may correct the block and signature in the image it is
    // given: a copy takes them.
    FFilterBlobRecord.assign(RecordBuffer, RecordBuffer + FRecordSize);
    own = std::make_unique<TBlobBuffer>(this, &DataSession().Engine());
    own->SetFieldDefinition(&Field);
    own->SetBlockNumber(static_cast<std::int32_t>(LoadLE32(RecordBuffer + Field.Offset + 1)));
    own->SetSignature(static_cast<std::int32_t>(LoadLE32(RecordBuffer + Field.Offset + 5)));
    own->SetRecordNumber(GetRecordNo(RecordBuffer));
    own->SetOpenMode(kBlobRead);
    ReadBlobBuffer(*own, FFilterBlobRecord.data(), Field);
    data = own->Buffer();
    size = own->Size();
  }
  // A memo is a text: one byte more for its terminating zero.
  const bool memo = Field.SubType == fstMemo;
  FieldToken.SetDataSize(memo ? size + 1 : size);
  if (size > 0) std::memcpy(FieldToken.Value(), data, static_cast<std::size_t>(size));
  if (memo) FieldToken.Value()[size] = 0;
}

}  // namespace vortaq
