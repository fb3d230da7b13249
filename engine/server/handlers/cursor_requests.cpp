// The requests on a session's cursors: creating, opening, closing and
// freeing them, positioning, reading ahead, writing single records with
// their BLOB contents, searching, ranges, locks, semaphores and flushing.
//
// Every request names its cursor by a handle of this session (11308 for
// any other). Sizes are checked before anything is written: a record, key
// or bookmark item must have exactly the cursor's size, and a read-ahead
// count is cut so that its reply stays within the message limit (15002
// for items that do not fit).
#include "cursor_items.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/blob_file.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "server/server/database_server.h"
#include "server/sessions/server_session.h"

namespace vortaq {

namespace {

// The cursor requests served here besides those the cursor names.
constexpr std::uint16_t REQUEST_SETINDEXNAME_CODE = 180;
// These values arrive in requests as they stand, so changing one breaks the clients that send it.
constexpr std::uint16_t REQUEST_SETTOBEGIN_CODE = 190;
constexpr std::uint16_t REQUEST_SETTOEND_CODE = 200;
constexpr std::uint16_t REQUEST_SETTORECNO_CODE = 210;
constexpr std::uint16_t REQUEST_SETTOCURSOR_CODE = 220;
constexpr std::uint16_t REQUEST_GETCURRECORD_CODE = 230;
constexpr std::uint16_t REQUEST_CLONECURRECORD_CODE = 240;
constexpr std::uint16_t REQUEST_GETNEXTRECORD_CODE = 250;
constexpr std::uint16_t REQUEST_GETPRIORRECORD_CODE = 260;
constexpr std::uint16_t REQUEST_APPENDRECORD_CODE = 270;
constexpr std::uint16_t REQUEST_MODIFYRECORD_CODE = 280;
constexpr std::uint16_t REQUEST_DELETERECORD_CODE = 290;
constexpr std::uint16_t REQUEST_CANCELRECORD_CODE = 300;
constexpr std::uint16_t REQUEST_SETTOBOOKMARK_CODE = 340;
constexpr std::uint16_t REQUEST_FIND_CODE = 350;
constexpr std::uint16_t REQUEST_LOCATE_CODE = 360;
constexpr std::uint16_t REQUEST_SETRANGE_CODE = 370;
constexpr std::uint16_t REQUEST_RESETRANGE_CODE = 380;
// Cursor info items: five words, one double, one word, the bookmark and
// two flags, each with its length.
constexpr std::int32_t kCursorInfoOverhead = 10 * 4 + 4 * 5 + 8 + 4 + 2;

// Serves one request. A case of Handle unpacks its items in the order they travel, calls the
// cursor and only then begins the reply, so a failing call leaves no partial reply; ReadAhead
// differs, as it packs one group after each record read. The object holds references only and must
// not outlive the exchange or the session.
class TCursorRequests {
 public:
  TCursorRequests(TServerThread& Thread, TServerSession& Session, TConnectionExchange& X)
      : FThread(Thread), FSession(Session), FX(X), FR(X.Request()), FEngine(Thread.Server().Engine()) {}

  bool Handle(std::uint16_t Code);

 private:
  // Being noreturn, this and Malformed let callers use a pointer or count right after the test
  // that guards it.
  [[noreturn]] void Invalid() const { FEngine.RaiseError(VORTAQ_REMOTEINVREQUEST); }
  [[noreturn]] void Malformed() const { FEngine.RaiseError(VORTAQ_UNCOMPRESS); }

  TDataCursor& UnpackCursor() {
    const auto handle = static_cast<std::uint32_t>(FR.UnpackInt32());
    TDataCursor* cursor = FSession.FindCursor(handle);
    if (cursor == nullptr) Invalid();
    return *cursor;
  }
  // The table is tested as well as the open flag, because later code dereferences DataTable.
  void CheckOpen(TDataCursor& Cursor) {
    if (!Cursor.IsOpen() || Cursor.DataTable() == nullptr) FEngine.RaiseError(VORTAQ_OSEBADF);
  }
  TDataCursor& UnpackOpenCursor() {
    TDataCursor& cursor = UnpackCursor();
    CheckOpen(cursor);
    return cursor;
  }
  // The right is checked right after the handle.
  TDataCursor& UnpackWritingCursor(std::uint8_t Right) {
    // With the right tested before the open state, a client without the right gets that error even
    // when the cursor is closed.
    TDataCursor& cursor = UnpackCursor();
    FThread.CheckRight(cursor.DataDirectory(), Right);
    CheckOpen(cursor);
    return cursor;
  }
  void UnpackExact(void* Buffer, std::int32_t Width) {
    if (FR.Unpack(Buffer, Width) != Width) Malformed();
  }
  std::vector<std::uint8_t> UnpackRecord(TDataCursor& Cursor) {
    // The buffer takes its size from the cursor, not from the client, and an item of another width
    // is refused.
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    UnpackExact(record.data(), Cursor.RecordSize());
    return record;
  }
  // Bookmark, WasBOF, WasEOF: the server's cursor is put where the
  // client's stands.
  void UnpackPosition(TDataCursor& Cursor) {
    std::array<std::uint8_t, kKeyBufferSize> bookmark{};
    UnpackExact(bookmark.data(), Cursor.GetBookmarkSize());
    // Read into locals to fix the order: as arguments of the call below, the two flags could be
    // unpacked in either order.
    const bool wasBOF = FR.UnpackBoolean();
    const bool wasEOF = FR.UnpackBoolean();
    Cursor.VerifyBookmarkPosition(bookmark.data(), wasBOF, wasEOF);
  }
  // The handle has to be resolved first, since the width of the bookmark that follows it depends
  // on the cursor.
  TDataCursor& UnpackPositionedCursor() {
    TDataCursor& cursor = UnpackOpenCursor();
    UnpackPosition(cursor);
    return cursor;
  }
  // A write of the current record whose lock went with the dead-session
  // grace is refused.
  void CheckEditLock(TDataCursor& Cursor) {
    // The check uses the physical number of the record the cursor stands on, so it means the
    // client's record only after UnpackPosition has run.
    if (Cursor.DataTable() != nullptr) {
      FSession.CheckReleasedRecordLock(*Cursor.DataTable(), Cursor.GetPhysicalRecordNumber());
    }
  }
  void PackCursorInfo(TDataCursor& Cursor) { PackCursorState(FX.Reply(), Cursor); }
  void PackStaticTableInfo(TDataCursor& Cursor) {
    // The qualifier is needed: inside the class the plain name finds this one-argument member,
    // which hides the free function.
    vortaq::PackStaticTableInfo(FX.Reply(), Cursor, FThread.ClientVersion());
  }
  // The BLOB contents of a single-record write, stored into the cursor's
  // own BLOB buffers and the record.
  void UnpackBlobContents(TDataCursor& Cursor, std::uint8_t* Record);
  void ReadAhead(std::uint16_t Code);

  TServerThread& FThread;
  TServerSession& FSession;
  TConnectionExchange& FX;
  TMessageReader& FR;
  TDataEngine& FEngine;
};


// Reads a count and then, for each BLOB, a handle, a flag, a size and the contents. The three
// leading items take at least 12 bytes with their lengths, so 40 bytes left allow a count of at
// most 3. Record must already be unpacked, because its BLOB handles are rewritten here, and it may
// be written to the table only afterwards.
void TCursorRequests::UnpackBlobContents(TDataCursor& Cursor, std::uint8_t* Record) {
  const std::int32_t count = FR.UnpackInt32();
  // Each entry is at least three items.
  if (count < 0 || count > FR.RemainingSize() / 12) Malformed();
  std::vector<std::uint8_t> contents;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t handle = FR.UnpackInt32();
    const bool engineAllocated = FR.UnpackBoolean();
    const std::int32_t size = FR.UnpackInt32();
    // Comes before the resize, so the buffer never grows beyond the bytes the request still holds.
    if (size < 0 || size > FR.RemainingSize()) Malformed();
    contents.resize(static_cast<std::size_t>(size));
    // An entry of size 0 has no contents item after it; trying to read one would consume the next
    // entry's handle.
    if (size > 0) UnpackExact(contents.data(), size);
    // Only the cursor's own BLOB buffers may be written; the record names
    // them by the client's handles, which give way to the server's.
    Cursor.PutRemoteBlobContents(handle, engineAllocated, contents.data(), size, Record);
  }
}

// Reads up to the wanted number of records in one direction and packs a group for each. The number
// of groups is not sent: the reply ends after the wanted count as cut here, or after the first
// group with a nonzero result.
void TCursorRequests::ReadAhead(std::uint16_t Code) {
  TDataCursor& cursor = UnpackPositionedCursor();
  std::int32_t wanted = FR.UnpackInt32();
  // One group is the result, the cursor info and the record.
  const std::int64_t group = 4 + 2 + kCursorInfoOverhead + cursor.GetBookmarkSize() + 4 +
                             std::int64_t{cursor.RecordSize()};
  const std::int64_t limit = std::max<std::int64_t>(1, (kDefaultMessageLimit / 2) / group);
  // A count of 0 or less still reads one record, and one record is allowed even if its group is
  // larger than half the message limit. With a 16-byte bookmark and a 100-byte record a group is 6
  // + 90 + 4 + 100 = 200 bytes, so half a limit of 2,000,000 bytes would allow 5000.
  wanted = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 1, limit));
  // After several reads the server's cursor stands on the last record packed, whichever of them
  // the client is on. A read of one record leaves the mark unchanged.
  if (wanted > 1) cursor.SetServerSynched(false);
  std::vector<std::uint8_t> record(cursor.RecordSize());
  FX.BeginPack(0);
  // The reply's room is taken at once, up to a bound that a peer's count
  // cannot raise; past it the reply grows as records are packed.
  constexpr std::int64_t kReservedReplyBytes = 512 * 1024;
  // With 200-byte groups, 1000 records reserve 200,000 bytes and the header, while 5000 would need
  // 1,000,000 and are held to 524,288. Taking the minimum in 64 bits keeps the cast in range.
  FX.Reply().Reserve(static_cast<std::int32_t>(
      std::min<std::int64_t>(kMessageHeaderSize + std::int64_t{wanted} * group, kReservedReplyBytes)));
  // One read lock (and change test) per stretch of records rather than per
  // record; a writer waits for one stretch at most, however many the
  // client asked for.
  constexpr std::int32_t kRecordsPerHold = 1024;
  // Tells whether a hold is outstanding, so that unhold can be called at any point and releases at
  // most once.
  bool held = false;
  const auto unhold = [&] {
    if (held) {
      // Cleared before the release: if that throws, the handler below calls unhold again and must
      // not release a second time.
      held = false;
      cursor.UnholdReadLockTable();
    }
  };
  try {
    for (std::int32_t i = 0; i < wanted; ++i) {
      // Renews the hold at records 0, 1024, 2048 and so on, so 2500 records take three holds, the
      // last covering 452. A single record is read without one.
      if (wanted > 1 && i % kRecordsPerHold == 0) {
        unhold();
        cursor.HoldReadLockTable();
        // Set only after the hold succeeded, so a failed attempt is not released.
        held = true;
      }
      const std::uint16_t result = Code == REQUEST_GETNEXTRECORD_CODE ? cursor.GetNextRecord(record.data())
                                                                 : cursor.GetPriorRecord(record.data());
      PackRecordGroup(FX.Reply(), result, cursor, record.data());
      // Tested after packing, so the client also receives the result that ended the read and the
      // cursor state that goes with it.
      if (result != 0) break;
    }
  } catch (...) {
    try {
      unhold();
    } catch (...) {
      // The read's own error is the one the client gets.
    }
    throw;
  }
  // Releases the last stretch on the normal path. An error raised here is passed on, unlike one
  // during the cleanup above.
  unhold();
}

// Returns false for a code it does not serve, with nothing unpacked, so another handler can still
// read the request. On true the reply is filled but not ended; HandleCursorRequest does that.
bool TCursorRequests::Handle(std::uint16_t Code) {
  switch (Code) {
    case REQUEST_CREATECURSOR: {
      TDataDirectory& directory = [&]() -> TDataDirectory& {
        const auto handle = static_cast<std::uint32_t>(FR.UnpackInt32());
        TDataDirectory* found = FSession.FindDirectory(handle);
        if (found == nullptr) Invalid();
        return *found;
      }();
      // Asked before the cursor is built, so a refusal leaves nothing to undo.
      FSession.CheckCursorRoom();
      auto cursor = std::make_unique<TDataCursor>(directory, true);
      const std::uint32_t handle = FSession.AddCursor(cursor.get(), &directory);
      try {
        FX.BeginPack(0);
        FX.Reply().PackInt32(static_cast<std::int32_t>(handle));
      } catch (...) {
        // The client will not learn this handle, so the registration is withdrawn. It goes before
        // the unique_ptr deletes the cursor during unwinding, and the session keeps no pointer to
        // a deleted object.
        FSession.RemoveCursor(handle);
        throw;
      }
      cursor.release();  // the directory's list owns it now
      return true;
    }
    case REQUEST_OPENCURSOR: {
      TDataCursor& cursor = UnpackCursor();
      FThread.CheckRight(cursor.DataDirectory(), drRead);
      const std::string name = FR.UnpackText();
      const bool exclusive = FR.UnpackBoolean();
      const bool readOnly = FR.UnpackBoolean();
      // The name and both modes are set before OpenCursor because the open works from them.
      cursor.SetTableName(name);
      cursor.SetExclusive(exclusive);
      cursor.SetReadOnly(readOnly);
      cursor.OpenCursor(true);
      // The open counted the cursor among the table's client users.
      TDataTable& table = *cursor.DataTable();
      try {
        FX.BeginPack(0);
        // A count of 1 means that this open is the only one, and the table's structure then goes
        // ahead of the cursor state. At 2 or more the reply starts with the state, so a client has
        // to know which form to expect.
        if (table.ClientUseCount() == 1) PackStaticTableInfo(cursor);
        PackCursorInfo(cursor);
        FX.Reply().PackByte(cursor.IndexPos());
      } catch (...) {
        // The client gets an error instead of the open reply, so the open is undone and does not
        // stay counted on the table.
        cursor.CloseCursor(true);
        throw;
      }
      return true;
    }
    case REQUEST_CLOSECURSOR: {
      const auto handle = static_cast<std::uint32_t>(FR.UnpackInt32());
      // Looked up here rather than through UnpackCursor because the handle itself is needed for
      // the IsResultCursor test.
      TDataCursor* found = FSession.FindCursor(handle);
      // A statement's result is its statement's to close.
      if (found == nullptr || found->ResultSet() || FSession.IsResultCursor(handle)) Invalid();
      // A cursor whose filter is asking the client is still in use below.
      if (found->CallbackUnderWay()) Invalid();
      TDataCursor& cursor = *found;
      cursor.CloseCursor(true);
      FX.BeginPack(0);
      return true;
    }
    case REQUEST_FREECURSOR: {
      const auto handle = static_cast<std::uint32_t>(FR.UnpackInt32());
      TDataCursor* cursor = FSession.FindCursor(handle);
      if (cursor == nullptr || cursor->ResultSet() || FSession.IsResultCursor(handle)) Invalid();
      if (cursor->CallbackUnderWay()) Invalid();
      // Unregistered before it is deleted, so that a lookup by this handle cannot return a pointer
      // to freed memory.
      FSession.RemoveCursor(handle);
      delete cursor;
      FX.BeginPack(0);
      return true;
    }
    case REQUEST_SETINDEXNAME_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      const std::string name = FR.UnpackText();
      // The position was unpacked before this call, with the bookmark size of the old index.
      // PackCursorInfo asks for the size again, so the reply follows the new one.
      cursor.SetIndexName(name);
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_SETTOBEGIN_CODE:
    case REQUEST_SETTOEND_CODE: {
      // No position is unpacked, as the first or last place does not depend on where the client
      // stands.
      TDataCursor& cursor = UnpackOpenCursor();
      if (Code == REQUEST_SETTOBEGIN_CODE) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      // The reply's cursor state gives the client this same place, which ends the unsynchronised
      // state that a longer ReadAhead leaves.
      cursor.SetServerSynched(true);
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_SETTORECNO_CODE: {
      TDataCursor& cursor = UnpackOpenCursor();
      const std::int32_t number = FR.UnpackInt32();
      cursor.SetToRecordNumber(number);
      cursor.SetServerSynched(true);
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_SETTOCURSOR_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      TDataCursor& source = UnpackOpenCursor();
      // The source has a position of its own in the request, read with its own bookmark size. Only
      // the target's state goes into the reply.
      UnpackPosition(source);
      cursor.SetToDataCursor(source);
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_GETCURRECORD_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      std::vector<std::uint8_t> record = UnpackRecord(cursor);
      const bool lockIt = FR.UnpackBoolean();
      // The call works on the client's copy of the record, and the buffer goes back whatever the
      // result is, so the reply has the same items on success and failure.
      const std::uint16_t result = cursor.GetCurrentRecord(record.data(), lockIt);
      FX.BeginPack(0);
      FX.Reply().PackWord(result);
      PackCursorInfo(cursor);
      FX.Reply().Pack(record.data(), cursor.RecordSize());
      return true;
    }
    case REQUEST_CLONECURRECORD_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      std::vector<std::uint8_t> record(cursor.RecordSize());
      const std::uint16_t result = cursor.CloneCurrentRecord(record.data());
      FX.BeginPack(0);
      FX.Reply().PackWord(result);
      PackCursorInfo(cursor);
      FX.Reply().Pack(record.data(), cursor.RecordSize());
      // After a nonzero result the reply ends with the record, so a client must look at the result
      // before it expects BLOB sizes.
      if (result != 0) return true;
      // The clone's BLOBs are open here; their contents follow the record,
      // one per non-blank BLOB field.
      for (std::uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
        const TFieldDefinition& field = *cursor.GetFieldDefinition(i);
        // A zero byte at the field's offset marks it blank. The client can make the same test on
        // the record it just received, so blank fields need no entry in the reply.
        if (field.DataType != ftBlob || record[field.Offset] == 0) continue;
        const TBlobBuffer* blob = cursor.FindBlobBuffer(i, record.data(), false);
        // A missing buffer counts as size 0, which keeps one size item per non-blank field. Two
        // such fields of 5 and 0 bytes give 5, the five bytes, and 0 with nothing after it.
        const std::int32_t size = blob != nullptr ? std::max(blob->Size(), 0) : 0;
        FX.Reply().PackInt32(size);
        if (size > 0) FX.Reply().Pack(blob->Buffer(), size);
      }
      return true;
    }
    case REQUEST_GETNEXTRECORD_CODE:
    case REQUEST_GETPRIORRECORD_CODE:
      ReadAhead(Code);
      return true;
    case REQUEST_APPENDRECORD_CODE:
    case REQUEST_MODIFYRECORD_CODE: {
      TDataCursor& cursor =
          UnpackWritingCursor(Code == REQUEST_APPENDRECORD_CODE ? drInsert : drUpdate);
      UnpackPosition(cursor);
      // Runs after UnpackPosition, which puts the cursor on the record whose lock is in question.
      // An append has no existing record to check.
      if (Code == REQUEST_MODIFYRECORD_CODE) CheckEditLock(cursor);
      std::vector<std::uint8_t> record = UnpackRecord(cursor);
      // Only a modify request carries this flag. Unpacking it for an append would consume the
      // refresh flag that comes next.
      const bool unlockIt = Code == REQUEST_MODIFYRECORD_CODE ? FR.UnpackBoolean() : false;
      const bool refreshFilter = FR.UnpackBoolean();
      // Has to come before the write, since it replaces the client's BLOB handles in the record
      // with the server's.
      UnpackBlobContents(cursor, record.data());
      if (Code == REQUEST_APPENDRECORD_CODE) {
        cursor.AppendRecord(record.data(), refreshFilter, true, false, false, false);
      } else {
        cursor.ModifyRecord(record.data(), unlockIt, refreshFilter, false);
      }
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_DELETERECORD_CODE: {
      TDataCursor& cursor = UnpackWritingCursor(drDelete);
      UnpackPosition(cursor);
      CheckEditLock(cursor);
      std::vector<std::uint8_t> record = UnpackRecord(cursor);
      const bool refreshFilter = FR.UnpackBoolean();
      cursor.DeleteRecord(record.data(), refreshFilter);
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_CANCELRECORD_CODE: {
      UnpackOpenCursor().CancelRecord();
      FX.BeginPack(0);
      return true;
    }
    case REQUEST_FLUSHBUFFERS: {
      TDataCursor& cursor = UnpackOpenCursor();
      bool flags[5];
      // The loop unpacks the flags in the order they travel; five unpack calls written as
      // arguments could run in any order.
      for (bool& flag : flags) flag = FR.UnpackBoolean();
      cursor.FlushBuffers(flags[0], flags[1], flags[2], flags[3], flags[4]);
      FX.BeginPack(0);
      return true;
    }
    case REQUEST_FLUSHOSBUFFERS:
      UnpackOpenCursor().FlushOSBuffers();
      FX.BeginPack(0);
      return true;
    case REQUEST_REFRESH: {
      TDataCursor& cursor = UnpackPositionedCursor();
      cursor.Refresh();
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_SETTOBOOKMARK_CODE: {
      TDataCursor& cursor = UnpackOpenCursor();
      std::array<std::uint8_t, kKeyBufferSize> bookmark{};
      // This bookmark is the place to go to, not the client's present position, so it is not
      // passed to VerifyBookmarkPosition.
      UnpackExact(bookmark.data(), cursor.GetBookmarkSize());
      const bool nearSet = FR.UnpackBoolean();
      const bool suppress = FR.UnpackBoolean();
      const bool found = cursor.SetToBookmark(bookmark.data(), nearSet, suppress);
      cursor.SetServerSynched(true);
      FX.BeginPack(0);
      FX.Reply().PackBoolean(found);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_FIND_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      std::array<std::uint8_t, kKeyBufferSize> key{};
      UnpackExact(key.data(), cursor.KeySize());
      const std::int32_t fieldCount = FR.UnpackInt32();
      // The key buffer was already read at its full KeySize; this bounds how many of its fields
      // the search may use.
      if (fieldCount < 0 || static_cast<std::size_t>(fieldCount) > kMaxKeyFields) Malformed();
      const bool soft = FR.UnpackBoolean();
      const std::uint16_t partial = FR.UnpackWord();
      const bool wanted = FR.UnpackBoolean();
      std::vector<std::uint8_t> record(cursor.RecordSize());
      const bool found = cursor.Find(true, key.data(), fieldCount, soft, partial, record.data());
      FX.BeginPack(0);
      FX.Reply().PackBoolean(found);
      PackCursorInfo(cursor);
      // Depends on what the client asked for and not on found, so the record item is present even
      // after a failed search.
      if (wanted) FX.Reply().Pack(record.data(), cursor.RecordSize());
      return true;
    }
    case REQUEST_LOCATE_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      const std::uint16_t count = FR.UnpackWord();
      if (count > kMaxKeyFields) Malformed();
      std::uint8_t list[256];
      // The list travels at its full 256 bytes however many entries count says are used.
      UnpackExact(list, sizeof list);
      TKeyFields fields{};
      // The copy below overlays the whole struct, so a change in its size has to stop the build.
      static_assert(sizeof fields == sizeof list);
      std::memcpy(&fields, list, sizeof list);
      std::vector<std::uint8_t> values = UnpackRecord(cursor);
      const bool caseInsensitive = FR.UnpackBoolean();
      const std::uint16_t partial = FR.UnpackWord();
      const bool wanted = FR.UnpackBoolean();
      for (std::uint16_t i = 0; i < count; ++i) {
        // Checks the first count numbers against this cursor's fields before Locate works with
        // them; entries beyond count are ignored.
        if (cursor.GetFieldDefinitionByNumber(fields.Fields[i]) == nullptr) Malformed();
      }
      std::vector<std::uint8_t> record(cursor.RecordSize());
      const bool found =
          cursor.Locate(count, fields, values.data(), caseInsensitive, partial, record.data());
      FX.BeginPack(0);
      FX.Reply().PackBoolean(found);
      PackCursorInfo(cursor);
      if (wanted) FX.Reply().Pack(record.data(), cursor.RecordSize());
      return true;
    }
    case REQUEST_SETRANGE_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      std::array<std::uint8_t, kKeyBufferSize> begin{};
      std::array<std::uint8_t, kKeyBufferSize> end{};
      UnpackExact(begin.data(), cursor.KeySize());
      const std::int32_t beginCount = FR.UnpackInt32();
      UnpackExact(end.data(), cursor.KeySize());
      const std::int32_t endCount = FR.UnpackInt32();
      if (beginCount < 0 || static_cast<std::size_t>(beginCount) > kMaxKeyFields || endCount < 0 ||
          static_cast<std::size_t>(endCount) > kMaxKeyFields) {
        Malformed();
      }
      // Both counts were bounded before these casts. Without that, 65537 would be narrowed to 1
      // and would pass as a valid count.
      cursor.SetRange(true, begin.data(), static_cast<std::uint16_t>(beginCount), end.data(),
                      static_cast<std::uint16_t>(endCount));
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_RESETRANGE_CODE: {
      TDataCursor& cursor = UnpackPositionedCursor();
      cursor.ResetRange();
      FX.BeginPack(0);
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_LOCKTABLE: {
      TDataCursor& cursor = UnpackOpenCursor();
      cursor.LockTable();
      FX.BeginPack(0);
      // The state goes back with the lock, while the unlock request below gets an empty reply.
      PackCursorInfo(cursor);
      return true;
    }
    case REQUEST_UNLOCKTABLE:
      UnpackOpenCursor().UnlockTable();
      FX.BeginPack(0);
      return true;
    case REQUEST_UNLOCKRECORD: {
      TDataCursor& cursor = UnpackPositionedCursor();
      const std::int32_t number = FR.UnpackInt32();
      cursor.UnlockRecord(number, true);
      FX.BeginPack(0);
      return true;
    }
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE: {
      TDataCursor& cursor = UnpackOpenCursor();
      const std::int32_t semaphore = FR.UnpackInt32();
      const bool done = Code == REQUEST_LOCKSEMAPHORE ? cursor.LockSemaphore(semaphore)
                                                      : cursor.UnlockSemaphore(semaphore);
      FX.BeginPack(0);
      FX.Reply().PackBoolean(done);
      return true;
    }
    case REQUEST_GETDATAHEADER: {
      // A closed cursor is needed here, so only the handle is resolved; the name set below would
      // otherwise change under an open table.
      TDataCursor& cursor = UnpackCursor();
      const std::string name = FR.UnpackText();
      if (cursor.IsOpen()) FEngine.RaiseError(VORTAQ_TABLEOPEN);
      cursor.SetTableName(name);
      TDataHeader header;
      // Filled by GetDataHeader as an output and left out of the reply, which has the header and
      // the description only.
      std::string password;
      cursor.GetDataHeader(header, password);
      std::uint8_t stored[kDataHeaderSize];
      // Converts the header to its stored layout, so the client reads kDataHeaderSize bytes in
      // that form and not the struct as it lies in memory.
      WriteDataHeader(header, stored);
      FX.BeginPack(0);
      FX.Reply().Pack(stored, kDataHeaderSize);
      FX.Reply().PackText(header.Description.Str());
      return true;
    }
    case REQUEST_TABLESIZE: {
      TDataCursor& cursor = UnpackOpenCursor();
      const std::int64_t size = cursor.TableSize();
      FX.BeginPack(0);
      FX.Reply().PackInt64(size);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// REQUEST_TABLESIZE is tested by name because it lies outside the range of the other codes. A code
// inside the range may still be unserved, and Handle then returns false. FSession is dereferenced,
// so a session must exist by the time a cursor request arrives.
bool TServerThread::HandleCursorRequest(TConnectionExchange& X, std::uint16_t Code) {
  if (Code < REQUEST_CREATECURSOR || (Code > REQUEST_GETDATAHEADER && Code != REQUEST_TABLESIZE)) {
    return false;
  }
  TCursorRequests requests(*this, *FSession, X);
  if (!requests.Handle(Code)) return false;
  // Reached only when Handle has filled the reply; an exception passes this line, and the reply
  // begun there is not ended here.
  X.EndPack();
  return true;
}

}  // namespace vortaq
