// BLOB columns in filter expressions: the value a filter reads for a BLOB
// field of a record image.
//
// Stand-in until the cursor's BLOB access exists: a BLOB reads as empty
// (a memo as one zero byte).
#include <cstring>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

void TDataCursor::ReadFilterBlob(const TFieldDefinition& Field,
                                 const std::uint8_t* /*RecordBuffer*/, TExpToken& FieldToken,
                                 bool /*Blank*/) {
  if (Field.SubType == fstMemo) {
    FieldToken.SetDataSize(1);
    FieldToken.Value()[0] = 0;
  } else {
    FieldToken.SetDataSize(0);
  }
}

}  // namespace vortaq
