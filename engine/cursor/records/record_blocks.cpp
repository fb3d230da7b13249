// Record blocks (records/record_blocks.h): the local forms, which the
// server runs for its remote clients and a local session runs itself.
//
// Every read runs between PrepareRead and ReadUnlockTable; reads report
// the ends as results, writes report each record's failure as its status
// and never raise it, so one bad record never costs the client the others.
#include <algorithm>
#include <array>
#include <cstring>

#include "../cursor/navigation_support.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// Bytes 0 to 4 of the entry become the report: the status, then the code as four little-endian
// bytes. Code 8965 (hex 2305) is stored as 05 23 00 00 in bytes 1 to 4. Without Zero the bytes
// from 5 on keep what they held, so RecordSize must be at least 5.
void MarkEntry(std::uint8_t* Record, std::size_t RecordSize, std::uint8_t Status, std::uint16_t Code,
               bool Zero) {
  // Clearing comes first, as it would otherwise wipe the status and code.
  if (Zero) std::memset(Record, 0, RecordSize);
  Record[0] = Status;
  StoreLE32(Record + 1, Code);
}

// Rethrows the exception being handled to find its type, so it may be called only from inside a
// catch block; with no exception in flight the bare throw ends the program. What does not derive
// from std::exception becomes VORTAQ_OSUNKNOWN.
std::uint16_t FailureCode() {
  try {
    throw;
  } catch (const std::exception& e) {
    return TDataEngine::ConvertExceptionToCode(e);
  } catch (...) {
    return VORTAQ_OSUNKNOWN;
  }
}

}  // namespace

// --- Reads ----------------------------------------------------------------------------------

std::uint16_t TDataCursor::ReadRecordBlockForward(std::int32_t First, std::int32_t& NumRecords,
                                                  std::uint8_t* BookmarksBuffer,
                                                  std::uint8_t* RecordsBuffer) {
  // First is the first slot to fill. NumRecords comes in as the slot after the last and goes out
  // as the slots filled counted from slot 0, those before First included: with First 2 and
  // NumRecords 5, an end met at slot 4 gives 4.
  if (NumRecords <= First) {
    NumRecords = First;
    return kReadOK;
  }
  const std::size_t bookmarkSize = GetBookmarkSize();
  std::uint16_t result = kReadOK;
  std::int32_t filled = First;
  for (std::int32_t i = First; i < NumRecords; ++i) {
    std::uint8_t* record = RecordsBuffer + static_cast<std::size_t>(i) * FRecordSize;
    std::uint8_t* bookmark = BookmarksBuffer + static_cast<std::size_t>(i) * bookmarkSize;
    // The step comes before the read, so a block starts at the record after the one the cursor
    // stands on. In front of the first record that is the first key; past the end no step is
    // taken, and the test below ends the block.
    if (FBOF) {
      SetToFirstKey();
    } else if (!FEOF) {
      MoveBy(1);
    }
    RefreshSteppedRecord(kPreferForward);
    VerifyCurrentRecord(kPreferForward);
    // Tested only after the refresh and the check of the record, so an end that either of them
    // sets is seen too. The slot that met the end is zeroed; slots behind it are not touched.
    if (FEOF) {
      std::memset(record, 0, FRecordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = VORTAQ_EOF;
      break;
    }
    std::memcpy(record, FCurrentRecord->Buffer(), FRecordSize);
    GetBookmark(bookmark);
    filled = i + 1;
  }
  NumRecords = filled;
  return result;
}

// Fills the slots from the last one down, so records met in reverse still lie in index order. With
// NumRecords 5 and only three records before the cursor, slots 4, 3 and 2 are filled and slot 1 is
// zeroed; Shift then moves the three to slots 0 to 2, and NumRecords becomes 3.
std::uint16_t TDataCursor::ReadRecordBlockBackward(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                   bool Shift, std::uint8_t* BookmarksBuffer) {
  const std::size_t bookmarkSize = GetBookmarkSize();
  std::uint16_t result = kReadOK;
  std::int32_t filled = 0;
  for (std::int32_t i = NumRecords - 1; i >= 0; --i) {
    std::uint8_t* record = RecordsBuffer + static_cast<std::size_t>(i) * FRecordSize;
    std::uint8_t* bookmark = BookmarksBuffer + static_cast<std::size_t>(i) * bookmarkSize;
    if (FEOF) {
      SetToLastKey();
    } else if (!FBOF) {
      MoveBy(-1);
    }
    RefreshSteppedRecord(kPreferBackward);
    VerifyCurrentRecord(kPreferBackward);
    if (FBOF) {
      std::memset(record, 0, FRecordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = VORTAQ_BOF;
      break;
    }
    std::memcpy(record, FCurrentRecord->Buffer(), FRecordSize);
    GetBookmark(bookmark);
    ++filled;
  }
  // The two areas can overlap (slots 2 to 4 onto 0 to 2), hence memmove. Bookmarks move by the
  // same number of slots, so that slot i still names record i. Slots from the new NumRecords on
  // hold leftovers and must not be read.
  if (filled < NumRecords && Shift && filled > 0) {
    const std::size_t from = static_cast<std::size_t>(NumRecords - filled);
    std::memmove(RecordsBuffer, RecordsBuffer + from * FRecordSize,
                 static_cast<std::size_t>(filled) * FRecordSize);
    std::memmove(BookmarksBuffer, BookmarksBuffer + from * bookmarkSize,
                 static_cast<std::size_t>(filled) * bookmarkSize);
  }
  NumRecords = filled;
  return result;
}

std::uint16_t TDataCursor::ReadFirstRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) {
    return RemoteReadRecordBlock(REQUEST_READFIRSTRECORDBLOCK, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  }
  TCursorReadScope scope(*this);
  // Puts the cursor in front of the first record, because the forward read steps before it reads;
  // left on the first key, the block would start with the second record.
  SetToFirstKey();
  MoveBy(-1);
  return ReadRecordBlockForward(0, NumRecords, BookmarksBuffer, RecordsBuffer);
}

// Sets no position of its own: the block continues after the record the cursor stands on, which
// after a full forward block is that block's last record.
std::uint16_t TDataCursor::ReadNextRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                               std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) {
    return RemoteReadRecordBlock(REQUEST_READNEXTRECORDBLOCK, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  }
  TCursorReadScope scope(*this);
  return ReadRecordBlockForward(0, NumRecords, BookmarksBuffer, RecordsBuffer);
}

// Reads the records before the current one, not before the last block. After a full forward block
// of records 1 to 10 the cursor stands on 10, so a prior block of five gives 5 to 9.
std::uint16_t TDataCursor::ReadPriorRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) {
    return RemoteReadRecordBlock(REQUEST_READPRIORRECORDBLOCK, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  }
  TCursorReadScope scope(*this);
  return ReadRecordBlockBackward(NumRecords, RecordsBuffer, true, BookmarksBuffer);
}

std::uint16_t TDataCursor::ReadLastRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                               std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) {
    return RemoteReadRecordBlock(REQUEST_READLASTRECORDBLOCK, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  }
  TCursorReadScope scope(*this);
  // The mirror of the first block: the cursor goes past the last record, so that the first
  // backward step lands on it.
  SetToLastKey();
  MoveBy(1);
  return ReadRecordBlockBackward(NumRecords, RecordsBuffer, true, BookmarksBuffer);
}

std::uint16_t TDataCursor::ReadAbsoluteRecordBlock(std::int32_t ReadOffset, std::int32_t& NumRecords,
                                                   std::uint8_t* RecordsBuffer,
                                                   std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) {
    return RemoteReadRecordBlock(REQUEST_READABSOLUTERECORDBLOCK, ReadOffset, nullptr, false, NumRecords,
                                 RecordsBuffer, BookmarksBuffer);
  }
  TCursorReadScope scope(*this);
  // ReadOffset counts records from 1. The cursor must stand one record earlier, since the forward
  // read steps first.
  const std::int32_t before = ReadOffset - 1;
  if (FResultSet && FSourceTable) {
    // Such a cursor counts records by walking its view: it is stepped from
    // the nearer end onto the record before the block, so that its block
    // starts at record ReadOffset as every other cursor's does.
    const std::int32_t count = GetRecordCount();
    // With 100 records, ReadOffset 11 goes to the first key and moves 9, onto record 10;
    // ReadOffset 81 goes to the last key and moves -20, onto record 80. ReadOffset 151 moves 50
    // past the last record, and the read reports the end with no records. A ReadOffset of 1 or
    // less starts at the first record.
    if (before < 1) {
      SetToFirstKey();
      MoveBy(-1);
    } else if (before > count / 2) {
      SetToLastKey();
      MoveBy(before - count);
    } else {
      SetToFirstKey();
      MoveBy(before - 1);
    }
  } else {
    // For ReadOffset 1 this asks for record 0, which has to leave the cursor in front of the first
    // record.
    SetToRecordNumber(before);
  }
  return ReadRecordBlockForward(0, NumRecords, BookmarksBuffer, RecordsBuffer);
}

std::uint16_t TDataCursor::ReadBookmarkRecordBlock(std::int32_t ReadOffset, const std::uint8_t* BookmarkBuffer,
                                                   bool ResetPosition, std::int32_t& NumRecords,
                                                   std::uint8_t* RecordsBuffer,
                                                   std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) {
    return RemoteReadRecordBlock(REQUEST_READBOOKMARKRECORDBLOCK, ReadOffset, BookmarkBuffer, ResetPosition,
                                 NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  TCursorReadScope scope(*this);
  // The caller's bookmark may lie in the arrays the read fills.
  std::array<std::uint8_t, kKeyBufferSize> wanted{};
  std::memcpy(wanted.data(), BookmarkBuffer, GetBookmarkSize());
  // Returns the cursor to the bookmark on every way out, also when the read raises. It is declared
  // after the scope and the copied bookmark, so it is destroyed before both: the move still runs
  // inside the read scope, and the pointer is still good. An exception leaving this destructor
  // would end the program.
  struct TReset {
    TDataCursor& Cursor;
    const std::uint8_t* Bookmark;
    bool Active;
    ~TReset() {
      if (!Active) return;
      try {
        Cursor.SetToBookmark(Bookmark, true, true);
      } catch (...) {
        // The read's own failure, if any, is the one that leaves.
      }
    }
  } reset{*this, wanted.data(), ResetPosition};
  if (!SetToBookmark(wanted.data(), false, true)) {
    NumRecords = 0;
    return VORTAQ_EOF;
  }
  // ReadOffset is relative to the bookmark: 0 moves back one record, so the block starts with the
  // bookmarked record itself; 1 moves nowhere and starts with the record after it; -5 moves back
  // six and starts five before it.
  MoveBy(ReadOffset - 1);
  // With the end flag left set, the forward read would take no step at all; cleared, it steps on
  // from where the move ended.
  FEOF = false;
  return ReadRecordBlockForward(0, NumRecords, BookmarksBuffer, RecordsBuffer);
}

void TDataCursor::RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteRefreshRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  if (!DataSession().StrictChangeDetection()) Refresh();
  TCursorReadScope scope(*this);
  const std::size_t bookmarkSize = GetBookmarkSize();
  for (std::int32_t i = 0; i < NumRecords; ++i) {
    std::uint8_t* record = RecordsBuffer + static_cast<std::size_t>(i) * FRecordSize;
    std::uint8_t* bookmark = BookmarksBuffer + static_cast<std::size_t>(i) * bookmarkSize;
    // The try block encloses one entry, so a failure marks that entry and the loop goes on with
    // the next.
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        MarkEntry(record, FRecordSize, kBlockNotFound, VORTAQ_KEYORRECDELETED, true);
        continue;
      }
      GetCurrentRecord(record, false);
      // The status goes in after the copy, which fills the same buffer from its first byte. The
      // bookmark is taken again from the record as it now stands.
      record[0] = kBlockDone;
      GetBookmark(bookmark);
    } catch (...) {
      MarkEntry(record, FRecordSize, kBlockFailed, FailureCode(), false);
    }
  }
}

// --- Writes ---------------------------------------------------------------------------------

std::size_t TDataCursor::FieldValueBlockSize() const {
  // Has to add up exactly the entry sizes that PutFieldValueBlock steps over. Fields of DataSize 4
  // and 20 and one BLOB give 5 + 21 + kBlockBlobEntrySize; the extra byte is the flag that a value
  // is present.
  std::size_t size = 0;
  for (const TFieldDefinition& field : FFieldDefinitions) {
    size += field.DataType == ftBlob ? kBlockBlobEntrySize : std::size_t{field.DataSize} + 1;
  }
  return size;
}

void TDataCursor::PutFieldValueBlock(const std::uint8_t* ParamRecordBuffer, TBlockBlobContents BlobContents,
                                     std::uint8_t* RecordBuffer) {
  // Entries are packed in field order without offsets, so each field must move the pointer by its
  // full entry size, even when its value is not used; one wrong step misreads all later fields.
  const std::uint8_t* entry = ParamRecordBuffer;
  for (std::uint16_t i = 1; i <= FFieldCount; ++i) {
    const TFieldDefinition& field = *GetFieldDefinition(i);
    const bool hasValue = entry[0] != 0;
    if (field.DataType == ftBlob) {
      // A BLOB entry holds the flag in byte 0, the size in bytes 1 to 4 and the index into
      // BlobContents in bytes 5 to 8.
      const auto size = static_cast<std::int32_t>(LoadLE32(entry + 1));
      const std::uint32_t index = LoadLE32(entry + 5);
      entry += kBlockBlobEntrySize;
      const std::uint8_t* contents = nullptr;
      // Without a value, or with a size of zero or less, the index is not looked at and the BLOB
      // ends up empty.
      if (hasValue && size > 0) {
        // The size and the reference come from the client: both must name
        // contents that were really given.
        if (index >= BlobContents.size() || BlobContents[index].size() != static_cast<std::size_t>(size)) {
          RaiseError(VORTAQ_INVALIDBLOBOFFSET, field.FieldName.View());
        }
        contents = BlobContents[index].data();
      }
      std::int32_t openSize = 0;
      OpenBlob(i, RecordBuffer, kBlobReadWrite, false, false, openSize, true);
      // Cut to nothing before the new contents go in, or a shorter value would keep the tail of
      // the old one.
      TruncateBlob(i, RecordBuffer, 0, false);
      if (contents != nullptr) PutBlob(i, RecordBuffer, 0, contents, size, false);
      continue;
    }
    const std::uint8_t* value = entry + 1;
    entry += std::size_t{field.DataSize} + 1;
    // A field with an expression takes no value from the block. The pointer has already moved past
    // its entry.
    if (field.ExpressionField != 0) continue;
    PutField(i, RecordBuffer, hasValue ? value : nullptr);
  }
}

// Runs inside catch blocks as well as after a finished write, and is noexcept, so nothing may
// escape it.
void TDataCursor::ReleaseRecordBlobs(std::uint8_t* RecordBuffer) noexcept {
  try {
    CancelAllBlobs(RecordBuffer);
    // Contents put for a write that failed are not kept for a retry: the
    // client sends them again with its next block.
    FreeRecordBlobs(RecordBuffer, false);
  } catch (...) {
    // Freeing buffers of this cursor does not fail on a sound record.
  }
}

void TDataCursor::StandOnStoredRecord(std::int32_t Number, std::uint8_t* RecordBuffer) {
  {
    // The inner block ends the read scope before the fields are calculated and the cursor is
    // moved.
    TCursorReadScope scope(*this);
    TRecord* record = nullptr;
    // A false result means the fetch has to be repeated; after kMaxRestarts + 1 failed tries the
    // record is given up.
    for (int restarts = 0; !GetRecord(Number, false, true, kDirectionNone, record); ++restarts) {
      if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
    }
    // Copied out before PutRecord hands the record back; the pointer is not used after that.
    std::memcpy(RecordBuffer, record->Buffer(), FRecordSize);
    PutRecord(record);
  }
  // Comes before the bookmark is built, since the key is made from the values in this buffer.
  CalculateFields(RecordBuffer);
  std::array<std::uint8_t, kKeyBufferSize> mark{};
  if (RecordOrderStandsIn()) {
    StandInKeyOf(RecordBuffer, mark.data());
  } else if (NavigatesRecordOrder()) {
    StoreLE32(mark.data(), static_cast<std::uint32_t>(Number));
  } else {
    GetKeyValues(RecordBuffer, mark.data());
  }
  SetToBookmark(mark.data(), false, true);
}

void TDataCursor::AddRecordBlock(std::int32_t& RecordsAdded, const std::uint8_t* ParamRecordBuffer,
                                 TBlockBlobContents BlobContents, std::uint8_t* RecordBuffer,
                                 std::uint8_t* BookmarkBuffer) {
  if (IsRemote()) {
    return RemoteWriteRecordBlock(REQUEST_ADDRECORDBLOCK, RecordsAdded, ParamRecordBuffer, BlobContents,
                                  RecordBuffer, BookmarkBuffer);
  }
  RecordsAdded = 0;
  try {
    // A new record has no BLOB chains of its own: a slot that names one
    // (the client's copy of another record) would have the new contents
    // written over that record's chain.
    for (std::uint16_t i = 1; i <= FFieldCount; ++i) {
      const TFieldDefinition& field = *GetFieldDefinition(i);
      if (field.DataType == ftBlob && !ValidBlobHandle(i, RecordBuffer, false)) {
        std::memset(RecordBuffer + field.Offset, 0, std::size_t{field.DataSize} + 1);
      }
    }
    PutFieldValueBlock(ParamRecordBuffer, BlobContents, RecordBuffer);
    AppendRecord(RecordBuffer, true, true, false, false, false);
    // Set as soon as the append returns, so the count tells that the record was written even if a
    // later step fails and marks the entry.
    RecordsAdded = 1;
    // The number is taken now, because StandOnStoredRecord needs it to find the record and then
    // overwrites this buffer.
    const std::int32_t number = GetRecordNo(RecordBuffer);
    ReleaseRecordBlobs(RecordBuffer);
    // The client gets the record as stored, with what the write gave it
    // (counters, record ID, hash, BLOB chains), and its bookmark.
    StandOnStoredRecord(number, RecordBuffer);
    RecordBuffer[0] = kBlockDone;
    GetBookmark(BookmarkBuffer);
  } catch (...) {
    const std::uint16_t code = FailureCode();
    ReleaseRecordBlobs(RecordBuffer);
    try {
      CancelRecord();
    } catch (...) {
      // Nothing was begun that a cancel must end.
    }
    // Marked last: releasing the BLOBs works on the record buffer, whose first five bytes this
    // overwrites.
    MarkEntry(RecordBuffer, FRecordSize, kBlockFailed, code, false);
  }
}

void TDataCursor::UpdateRecordBlock(std::int32_t& RecordsUpdated, const std::uint8_t* ParamRecordBuffer,
                                    TBlockBlobContents BlobContents, std::uint8_t* RecordBuffer,
                                    std::uint8_t* BookmarkBuffer) {
  if (IsRemote()) {
    return RemoteWriteRecordBlock(REQUEST_UPDATERECORDBLOCK, RecordsUpdated, ParamRecordBuffer, BlobContents,
                                  RecordBuffer, BookmarkBuffer);
  }
  RecordsUpdated = 0;
  // True only between the start of the edit and the return of ModifyRecord, so that the handler
  // cancels an edit that is open and no other.
  bool editing = false;
  try {
    if (!SetToBookmark(BookmarkBuffer, false, true)) {
      MarkEntry(RecordBuffer, FRecordSize, kBlockNotFound, VORTAQ_KEYORRECDELETED, true);
      return;
    }
    // Begins the edit: the client's copy must still be the stored record.
    GetCurrentRecord(RecordBuffer, true);
    editing = true;
    PutFieldValueBlock(ParamRecordBuffer, BlobContents, RecordBuffer);
    ModifyRecord(RecordBuffer, true, true, false);
    editing = false;
    RecordsUpdated = 1;
    ReleaseRecordBlobs(RecordBuffer);
    // Read back so that the caller gets the record as stored. The bookmark is taken anew too,
    // since the update may have changed the key it is made of.
    GetCurrentRecord(RecordBuffer, false);
    RecordBuffer[0] = kBlockDone;
    GetBookmark(BookmarkBuffer);
  } catch (...) {
    const std::uint16_t code = FailureCode();
    ReleaseRecordBlobs(RecordBuffer);
    if (editing) {
      try {
        CancelRecord();
      } catch (...) {
        // The failure that ended the edit is the one reported.
      }
    }
    MarkEntry(RecordBuffer, FRecordSize, kBlockFailed, code, false);
  }
}

void TDataCursor::DeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                                    std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteDeleteRecordBlock(NumRecords, RecordsDeleted, RecordsBuffer, BookmarksBuffer);
  RecordsDeleted = 0;
  const std::size_t bookmarkSize = GetBookmarkSize();
  for (std::int32_t i = 0; i < NumRecords; ++i) {
    std::uint8_t* record = RecordsBuffer + static_cast<std::size_t>(i) * FRecordSize;
    const std::uint8_t* bookmark = BookmarksBuffer + static_cast<std::size_t>(i) * bookmarkSize;
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        MarkEntry(record, FRecordSize, kBlockNotFound, VORTAQ_KEYORRECDELETED, true);
        continue;
      }
      DeleteRecord(record, true);
      // A forward read steps before it reads, so after this step back it starts with the record
      // the delete left the cursor on.
      MoveBy(-1);
      // A record deleted here gets the same status as one already gone, but only its first byte
      // changes and only it is counted. Of three entries whose second was gone before, all three
      // end as kBlockNotFound and RecordsDeleted is 2.
      record[0] = kBlockNotFound;
      ++RecordsDeleted;
    } catch (...) {
      MarkEntry(record, FRecordSize, kBlockFailed, FailureCode(), false);
    }
  }
}

}  // namespace vortaq
