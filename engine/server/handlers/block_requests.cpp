// Record blocks for remote datasets: reads from either end, a record
// number or a bookmark; refresh, add, update and delete by bookmark, each
// record with its own status (cursor/records/record_blocks.h).
//
// A block's arrays travel as one item each (n records, n bookmarks). The
// count a client asks to read is cut to what a reply can carry and to the
// records the view holds; the arrays a client sends must hold exactly n
// entries of the cursor's sizes.
#include <algorithm>
#include <cstring>

#include "base/engine_error.h"
#include "core/sessions/data_session.h"
#include "cursor_items.h"
#include "library/values/stored_value.h"
#include "server/handlers/server_thread.h"
#include "server/server/database_server.h"

namespace vortaq {

namespace {

// Room in a reply for everything but the two arrays.
constexpr std::int32_t kReplyOverhead = 4096;

// The field-value block of an add or update: one item per logical field
// (a BLOB field's 9 bytes and then its contents; any other field's flag
// and value), turned into the cursor's block with the contents beside it.
void UnpackFieldValues(TCursorItems& Items, TDataCursor& Cursor, std::vector<std::uint8_t>& Block,
                       std::vector<std::vector<std::uint8_t>>& Contents) {
  Block.assign(Cursor.FieldValueBlockSize(), 0);
  std::uint8_t* entry = Block.data();
  for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
    const TFieldDefinition& field = *Cursor.GetFieldDefinition(i);
    if (field.DataType != ftBlob) {
      Items.UnpackExact(entry, std::size_t{field.DataSize} + 1);
      entry += std::size_t{field.DataSize} + 1;
      continue;
    }
    Items.UnpackExact(entry, kBlockBlobEntrySize);
    const auto size = static_cast<std::int32_t>(LoadLE32(entry + 1));
    if (size < 0) Items.BadItems();
    // What the client put in place of an address becomes the contents'
    // place in the list.
    StoreLE32(entry + 5, static_cast<std::uint32_t>(Contents.size()));
    Contents.push_back(Items.UnpackExact(static_cast<std::size_t>(size)));
    entry += kBlockBlobEntrySize;
  }
}

}  // namespace

bool TServerThread::HandleBlockRequest(TConnectionExchange& X, std::uint16_t Code) {
  if (Code < REQUEST_READNEXTRECORDBLOCK || Code > REQUEST_DELETERECORDBLOCK || Code % 10 != 0) return false;
  TCursorItems items(*this, X);
  TMessageReader& r = X.Request();
  TDataCursor& cursor = items.UnpackOpenCursor();
  const std::size_t recordSize = cursor.RecordSize();
  const std::size_t bookmarkSize = cursor.GetBookmarkSize();
  const auto entrySize = static_cast<std::int64_t>(recordSize + bookmarkSize);

  switch (Code) {
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK: {
      std::int32_t offset = 0;
      std::vector<std::uint8_t> bookmark(bookmarkSize);
      bool resetPosition = false;
      if (Code == REQUEST_READABSOLUTERECORDBLOCK || Code == REQUEST_READBOOKMARKRECORDBLOCK) {
        offset = r.UnpackInt32();
      }
      if (Code == REQUEST_READBOOKMARKRECORDBLOCK) {
        items.UnpackExact(bookmark.data(), bookmarkSize);
        resetPosition = r.UnpackBoolean();
      }
      std::int32_t n = r.UnpackInt32();
      if (n < 0) items.BadItems();
      // Never more entries than a reply can carry, nor than the view holds
      // (one more reaches its end): a small request must not make the
      // server allocate what the message limit would allow.
      const std::int64_t room = std::max<std::int64_t>(1, (FServer.MessageLimit() - kReplyOverhead) / entrySize);
      const std::int64_t view = std::int64_t{std::max(cursor.GetRecordCount(), 0)} + 1;
      n = static_cast<std::int32_t>(std::min({std::int64_t{n}, room, view}));
      std::vector<std::uint8_t> records(static_cast<std::size_t>(n) * recordSize);
      std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(n) * bookmarkSize);
      std::uint16_t result = 0;
      switch (Code) {
        case REQUEST_READNEXTRECORDBLOCK:
          result = cursor.ReadNextRecordBlock(n, records.data(), bookmarks.data());
          break;
        case REQUEST_READPRIORRECORDBLOCK:
          result = cursor.ReadPriorRecordBlock(n, records.data(), bookmarks.data());
          break;
        case REQUEST_READFIRSTRECORDBLOCK:
          result = cursor.ReadFirstRecordBlock(n, records.data(), bookmarks.data());
          break;
        case REQUEST_READLASTRECORDBLOCK:
          result = cursor.ReadLastRecordBlock(n, records.data(), bookmarks.data());
          break;
        case REQUEST_READABSOLUTERECORDBLOCK:
          result = cursor.ReadAbsoluteRecordBlock(offset, n, records.data(), bookmarks.data());
          break;
        default:
          result = cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), resetPosition, n, records.data(),
                                                  bookmarks.data());
          break;
      }
      X.BeginPack(0);
      X.Reply().PackWord(result);
      items.PackCursorInfo(cursor);
      X.Reply().PackInt32(n);
      X.Reply().Pack(records.data(), static_cast<std::int32_t>(static_cast<std::size_t>(n) * recordSize));
      X.Reply().Pack(bookmarks.data(), static_cast<std::int32_t>(static_cast<std::size_t>(n) * bookmarkSize));
      break;
    }
    case REQUEST_REFRESHRECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK: {
      if (Code == REQUEST_DELETERECORDBLOCK) CheckRight(cursor.DataDirectory(), drDelete);
      const std::int32_t n = items.CheckedCount(r.UnpackInt32(), entrySize, INT32_MAX);
      std::vector<std::uint8_t> records = items.UnpackExact(static_cast<std::size_t>(n) * recordSize);
      std::vector<std::uint8_t> bookmarks = items.UnpackExact(static_cast<std::size_t>(n) * bookmarkSize);
      std::int32_t deleted = 0;
      if (Code == REQUEST_REFRESHRECORDBLOCK) {
        cursor.RefreshRecordBlock(n, records.data(), bookmarks.data());
      } else {
        cursor.DeleteRecordBlock(n, deleted, records.data(), bookmarks.data());
      }
      X.BeginPack(0);
      items.PackCursorInfo(cursor);
      if (Code == REQUEST_DELETERECORDBLOCK) X.Reply().PackInt32(deleted);
      X.Reply().Pack(records.data(), static_cast<std::int32_t>(records.size()));
      if (Code == REQUEST_REFRESHRECORDBLOCK) X.Reply().Pack(bookmarks.data(), static_cast<std::int32_t>(bookmarks.size()));
      break;
    }
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK: {
      CheckRight(cursor.DataDirectory(), Code == REQUEST_ADDRECORDBLOCK ? drInsert : drUpdate);
      std::vector<std::uint8_t> record = items.UnpackExact(recordSize);
      std::vector<std::uint8_t> bookmark = items.UnpackExact(bookmarkSize);
      std::vector<std::uint8_t> block;
      std::vector<std::vector<std::uint8_t>> contents;
      UnpackFieldValues(items, cursor, block, contents);
      std::int32_t written = 0;
      if (Code == REQUEST_ADDRECORDBLOCK) {
        cursor.AddRecordBlock(written, block.data(), contents, record.data(), bookmark.data());
      } else {
        cursor.UpdateRecordBlock(written, block.data(), contents, record.data(), bookmark.data());
      }
      X.BeginPack(0);
      items.PackCursorInfo(cursor);
      X.Reply().PackInt32(written);
      X.Reply().Pack(record.data(), static_cast<std::int32_t>(record.size()));
      X.Reply().Pack(bookmark.data(), static_cast<std::int32_t>(bookmark.size()));
      break;
    }
    default:
      return false;
  }
  X.EndPack();
  return true;
}

}  // namespace vortaq
