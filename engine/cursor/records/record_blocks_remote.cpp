// Record blocks of a remote cursor: one request per block, the server
// running the local form on its cursor. The arrays a reply carries must
// hold exactly the entries it counts, and no more than the caller's
// capacity: a reply never writes past the caller's arrays.
#include <cstring>

#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "library/values/stored_value.h"

namespace vortaq {

std::uint16_t TDataCursor::RemoteReadRecordBlock(std::uint16_t RequestCode, std::int32_t ReadOffset,
                                                 const std::uint8_t* BookmarkBuffer, bool ResetPosition,
                                                 std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                 std::uint8_t* BookmarksBuffer) {
  const std::int32_t capacity = NumRecords < 0 ? 0 : NumRecords;
  const std::uint16_t bookmarkSize = GetBookmarkSize();
  TCursorRequest request(*this, RequestCode);
  if (RequestCode == REQUEST_READABSOLUTERECORDBLOCK || RequestCode == REQUEST_READBOOKMARKRECORDBLOCK) {
    request.PackInt32(ReadOffset);
  }
  if (RequestCode == REQUEST_READBOOKMARKRECORDBLOCK) {
    request.Pack(BookmarkBuffer, bookmarkSize);
    request.PackBoolean(ResetPosition);
  }
  request.PackInt32(capacity);
  request.Exchange();
  const std::uint16_t result = request.UnpackWord();
  request.UnpackCursorInfo();
  const std::int32_t n = request.UnpackInt32();
  if (n < 0 || n > capacity) RaiseError(VORTAQ_UNCOMPRESS);
  request.UnpackFixed(RecordsBuffer, n * static_cast<std::int32_t>(FRecordSize));
  request.UnpackFixed(BookmarksBuffer, n * static_cast<std::int32_t>(bookmarkSize));
  NumRecords = n;
  // The reply carries the records read only; the entry a local read zeroes
  // where it met the end is zeroed here, so that both leave the same arrays.
  // A read from a bookmark that is gone meets no end and zeroes nothing.
  std::int32_t ended = -1;
  if (RequestCode == REQUEST_READPRIORRECORDBLOCK || RequestCode == REQUEST_READLASTRECORDBLOCK) {
    // Backward reads fill from the last entry and move what they read to the
    // front, over the zeroed entry unless it lies past them.
    if (result == VORTAQ_BOF && capacity - 1 - n >= n) ended = capacity - 1 - n;
  } else if (result == VORTAQ_EOF && n < capacity &&
             (RequestCode != REQUEST_READBOOKMARKRECORDBLOCK || n > 0)) {
    ended = n;
  }
  if (ended >= 0) {
    std::memset(RecordsBuffer + static_cast<std::size_t>(ended) * FRecordSize, 0, FRecordSize);
    std::memset(BookmarksBuffer + static_cast<std::size_t>(ended) * bookmarkSize, 0, bookmarkSize);
  }
  return result;
}

void TDataCursor::RemoteRefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                           std::uint8_t* BookmarksBuffer) {
  const std::int32_t n = NumRecords < 0 ? 0 : NumRecords;
  const std::int32_t bookmarkSize = GetBookmarkSize();
  TCursorRequest request(*this, REQUEST_REFRESHRECORDBLOCK);
  request.PackInt32(n);
  request.Pack(RecordsBuffer, n * static_cast<std::int32_t>(FRecordSize));
  request.Pack(BookmarksBuffer, n * bookmarkSize);
  request.Exchange();
  request.UnpackCursorInfo();
  request.UnpackFixed(RecordsBuffer, n * static_cast<std::int32_t>(FRecordSize));
  request.UnpackFixed(BookmarksBuffer, n * bookmarkSize);
}

void TDataCursor::RemoteWriteRecordBlock(std::uint16_t RequestCode, std::int32_t& RecordsWritten,
                                         const std::uint8_t* ParamRecordBuffer, TBlockBlobContents BlobContents,
                                         std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer) {
  const std::int32_t bookmarkSize = GetBookmarkSize();
  // A BLOB entry must name contents that were given, of its size. As a
  // local write does, a record that names others fails with its status,
  // and the call does not raise; nothing is sent.
  const std::uint8_t* check = ParamRecordBuffer;
  for (std::uint16_t i = 1; i <= FFieldCount; ++i) {
    const TFieldDefinition& field = *GetFieldDefinition(i);
    if (field.DataType != ftBlob) {
      check += std::size_t{field.DataSize} + 1;
      continue;
    }
    const auto size = static_cast<std::int32_t>(LoadLE32(check + 1));
    const std::uint32_t index = LoadLE32(check + 5);
    if (check[0] != 0 && size > 0 &&
        (index >= BlobContents.size() || BlobContents[index].size() != static_cast<std::size_t>(size))) {
      RecordsWritten = 0;
      RecordBuffer[0] = kBlockFailed;
      StoreLE32(RecordBuffer + 1, VORTAQ_INVALIDBLOBOFFSET);
      return;
    }
    check += kBlockBlobEntrySize;
  }
  TCursorRequest request(*this, RequestCode);
  request.PackRecord(RecordBuffer);
  request.Pack(BookmarkBuffer, bookmarkSize);
  const std::uint8_t* entry = ParamRecordBuffer;
  for (std::uint16_t i = 1; i <= FFieldCount; ++i) {
    const TFieldDefinition& field = *GetFieldDefinition(i);
    if (field.DataType != ftBlob) {
      request.Pack(entry, field.DataSize + 1);
      entry += std::size_t{field.DataSize} + 1;
      continue;
    }
    const auto size = static_cast<std::int32_t>(LoadLE32(entry + 1));
    const std::uint32_t index = LoadLE32(entry + 5);
    const bool given = entry[0] != 0 && size > 0;
    // The reference is the server's to fill: the contents follow as an item.
    std::uint8_t head[kBlockBlobEntrySize] = {};
    head[0] = entry[0];
    StoreLE32(head + 1, static_cast<std::uint32_t>(given ? size : 0));
    request.Pack(head, kBlockBlobEntrySize);
    request.Pack(given ? BlobContents[index].data() : nullptr, given ? size : 0);
    entry += kBlockBlobEntrySize;
  }
  request.Exchange();
  request.UnpackCursorInfo();
  RecordsWritten = request.UnpackInt32();
  request.UnpackRecord(RecordBuffer);
  request.UnpackFixed(BookmarkBuffer, bookmarkSize);
}

void TDataCursor::RemoteDeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                                          std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  const std::int32_t n = NumRecords < 0 ? 0 : NumRecords;
  TCursorRequest request(*this, REQUEST_DELETERECORDBLOCK);
  request.PackInt32(n);
  request.Pack(RecordsBuffer, n * static_cast<std::int32_t>(FRecordSize));
  request.Pack(BookmarksBuffer, n * static_cast<std::int32_t>(GetBookmarkSize()));
  request.Exchange();
  request.UnpackCursorInfo();
  RecordsDeleted = request.UnpackInt32();
  request.UnpackFixed(RecordsBuffer, n * static_cast<std::int32_t>(FRecordSize));
}

}  // namespace vortaq
