// BLOBs read and written piece by piece for a remote cursor. The record a
// request carries names the BLOB by the handle in its field; the cursor
// accepts only handles of its own open BLOBs. Sizes and offsets from the
// client are checked against the BLOB and the request before anything is
// allocated: a read allocates what the BLOB holds after the offset, at most
// what was asked; a write's bytes must be exactly the count it gives. An
// open sent again right after a reconnect (its reply was lost) is given the
// BLOB its first sending opened, while nothing has used that one since.
//
// Memory: what a session's open BLOBs hold is charged to the message
// memory and its owners' shares (TServerSession::ChargeBlobs) before an
// open reads one (by its stored length) and before a write grows one, and
// what a reply carries of a BLOB is charged to the request before it is
// built (twice when the reply is compressed); 11016 when either does not
// fit, with nothing left open. A session holds at most MaxBlobs open BLOBs
// (9494 beyond). The contents go straight into the reply, never through a
// copy of their own.
#include <algorithm>

#include "base/engine_error.h"
#include "cursor_items.h"
#include "server/handlers/server_thread.h"
#include "server/server/database_server.h"
#include "server/sessions/server_session.h"
#include "core/tables/blob_file.h"
#include "cursor/cursor/data_cursor.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_OPENBLOB = 640;
constexpr std::uint16_t REQUEST_FREEBLOB = 650;
constexpr std::uint16_t REQUEST_FREEALLBLOBS = 660;
constexpr std::uint16_t REQUEST_GETBLOB = 670;
constexpr std::uint16_t REQUEST_PUTBLOB = 680;
constexpr std::uint16_t REQUEST_TRUNCATEBLOB = 690;
constexpr std::uint16_t REQUEST_GETBLOBSIZE = 700;

// What a reply carrying Bytes of a BLOB holds beside its idle buffer: the
// bytes, and their compression while the reply is finished.
std::int64_t ReplyBytes(TConnectionExchange& X, std::int32_t Bytes) {
  return X.ClientCompression() > 0 ? 2 * std::int64_t{Bytes} : Bytes;
}

// Count bytes of the BLOB from Offset as one item of the reply, read into
// it in place.
void PackBlobBytes(TConnectionExchange& X, TDataCursor& Cursor, std::uint16_t FieldNum,
                   const std::uint8_t* Record, std::int32_t Offset, std::int32_t Count, bool Physical) {
  std::uint8_t* item = X.Reply().Extend(4 + Count);
  StoreLE32(item, static_cast<std::uint32_t>(Count));
  std::int32_t got = 0;
  if (Count > 0) Cursor.GetBlob(FieldNum, Record, Offset, item + 4, Count, got, Physical);
  got = std::clamp(got, 0, Count);
  // The item's length is said already: what the BLOB did not give is zero.
  std::fill(item + 4 + got, item + 4 + Count, std::uint8_t{0});
}

}  // namespace

bool TServerThread::HandleBlobRequest(TConnectionExchange& X, std::uint16_t Code) {
  if (Code < REQUEST_OPENBLOB || Code > REQUEST_GETBLOBSIZE || Code % 10 != 0) return false;
  TCursorItems items(*this, X);
  TMessageReader& r = X.Request();
  TDataCursor& cursor = items.UnpackOpenCursor();
  if (Code == REQUEST_FREEALLBLOBS) {
    const bool forceFree = r.UnpackBoolean();
    cursor.FreeAllBlobs(forceFree, true);
    X.BeginPack(0);
    X.EndPack();
    return true;
  }
  const std::uint16_t fieldNum = r.UnpackWord();
  std::vector<std::uint8_t> record = items.UnpackExact(cursor.RecordSize());
  switch (Code) {
    case REQUEST_OPENBLOB: {
      const std::uint8_t mode = r.UnpackByte();
      const bool physical = r.UnpackBoolean();
      // The engine's BLOBs are freed by the write that uses them, here as on
      // the client's side.
      const bool systemBlob = r.RemainingSize() > 0 && r.UnpackBoolean();
      // The request as the session keeps it: the same open sent again after
      // a reconnect finds the BLOB its first sending opened.
      // Laid out in place: GCC 12 warns of a null dereference inside a
      // vector's range insert (-Wnull-dereference).
      std::vector<std::uint8_t> sent(2 + record.size() + 3);
      sent[0] = static_cast<std::uint8_t>(fieldNum & 0xFF);
      sent[1] = static_cast<std::uint8_t>(fieldNum >> 8);
      std::copy(record.begin(), record.end(), sent.begin() + 2);
      sent[2 + record.size()] = mode;
      sent[3 + record.size()] = physical ? 1 : 0;
      sent[4 + record.size()] = systemBlob ? 1 : 0;
      const std::uint32_t cursorHandle = FSession->CursorHandle(&cursor);
      TServerSession::TOpenedBlob last = std::move(FSession->LastOpenedBlob);
      FSession->LastOpenedBlob = {};
      const TFieldDefinition& field =
          *(physical ? cursor.GetPhysicalFieldDefinition(fieldNum) : cursor.GetFieldDefinition(fieldNum));
      bool again = false;
      if (last.Reconnected && last.Cursor == cursorHandle && last.Items == sent && field.DataType == ftBlob) {
        std::vector<std::uint8_t> held = record;
        StoreLE32(held.data() + field.Offset + 1, static_cast<std::uint32_t>(last.Handle));
        const TBlobBuffer* blob = cursor.FindBlobBuffer(fieldNum, held.data(), physical);
        // Untouched since: nothing but that one open can have used it.
        if (blob != nullptr && blob->UseCount() == 1 && !blob->IsDirty()) {
          held[field.Offset] = blob->Size() > 0 ? 1 : 0;
          record = std::move(held);
          again = true;
        }
      }
      TMessageMemory* memory = X.MessageMemory();
      if (!again && !cursor.ValidBlobHandle(fieldNum, record.data(), physical)) {
        if (FSession->OpenBlobCount() >= FSession->MaxBlobs) {
          TErrorNames names;
          names.TableName = cursor.ProperTableName();
          FServer.Engine().RaiseError(VORTAQ_OPENBLOBLIMIT, names);
        }
        if (memory != nullptr &&
            !FSession->ChargeBlobs(*memory, X.MemoryAccount(),
                                   cursor.StoredBlobLength(fieldNum, record.data(), physical))) {
          FServer.Engine().RaiseError(VORTAQ_OSENOMEM);
        }
      }
      std::int32_t size = 0;
      if (!again) cursor.OpenBlob(fieldNum, record.data(), mode, physical, systemBlob, size, true);
      try {
        cursor.GetBlobSize(fieldNum, record.data(), size, physical);
        size = std::max(size, 0);
        X.Charge(ReplyBytes(X, size));
        X.BeginPack(0);
        X.Reply().Pack(record.data(), static_cast<std::int32_t>(record.size()));
        X.Reply().PackInt32(size);
        if (size > 0) PackBlobBytes(X, cursor, fieldNum, record.data(), 0, size, physical);
      } catch (...) {
        cursor.FreeBlob(fieldNum, record.data(), physical, false);
        throw;
      }
      FSession->LastOpenedBlob = {cursorHandle, std::move(sent),
                                  static_cast<std::int32_t>(LoadLE32(record.data() + field.Offset + 1)), false};
      break;
    }
    case REQUEST_FREEBLOB: {
      const bool physical = r.UnpackBoolean();
      cursor.FreeBlob(fieldNum, record.data(), physical, false);
      X.BeginPack(0);
      break;
    }
    case REQUEST_GETBLOB: {
      const std::int32_t offset = r.UnpackInt32();
      const std::int32_t readBytes = r.UnpackInt32();
      const bool physical = r.UnpackBoolean();
      if (offset < 0 || readBytes < 0) items.BadItems();
      std::int32_t size = 0;
      cursor.GetBlobSize(fieldNum, record.data(), size, physical);
      const std::int32_t available = std::max(0, size - std::min(offset, size));
      const std::int32_t count = std::min(readBytes, available);
      X.Charge(ReplyBytes(X, count));
      X.BeginPack(0);
      X.Reply().PackInt32(count);
      PackBlobBytes(X, cursor, fieldNum, record.data(), offset, count, physical);
      break;
    }
    case REQUEST_PUTBLOB: {
      const std::int32_t offset = r.UnpackInt32();
      const std::int32_t writeBytes = r.UnpackInt32();
      if (offset < 0 || writeBytes < 0) items.BadItems();
      std::vector<std::uint8_t> bytes = items.UnpackExact(static_cast<std::size_t>(writeBytes));
      const bool physical = r.UnpackBoolean();
      // The BLOB may not grow past what one message can carry back.
      if (std::int64_t{offset} + writeBytes > FServer.MessageLimit()) items.BadItems();
      if (X.MessageMemory() != nullptr) {
        std::int32_t size = 0;
        cursor.GetBlobSize(fieldNum, record.data(), size, physical);
        const std::int64_t growth = std::int64_t{offset} + writeBytes - std::max(size, 0);
        if (growth > 0 && !FSession->ChargeBlobs(*X.MessageMemory(), X.MemoryAccount(), growth)) {
          FServer.Engine().RaiseError(VORTAQ_OSENOMEM);
        }
      }
      cursor.PutBlob(fieldNum, record.data(), offset, bytes.data(), writeBytes, physical);
      X.BeginPack(0);
      X.Reply().Pack(record.data(), static_cast<std::int32_t>(record.size()));
      break;
    }
    case REQUEST_TRUNCATEBLOB: {
      const std::int32_t newBytes = r.UnpackInt32();
      const bool physical = r.UnpackBoolean();
      if (newBytes < 0 || newBytes > FServer.MessageLimit()) items.BadItems();
      cursor.TruncateBlob(fieldNum, record.data(), newBytes, physical);
      X.BeginPack(0);
      X.Reply().Pack(record.data(), static_cast<std::int32_t>(record.size()));
      break;
    }
    case REQUEST_GETBLOBSIZE: {
      const bool physical = r.UnpackBoolean();
      std::int32_t size = 0;
      cursor.GetBlobSize(fieldNum, record.data(), size, physical);
      X.BeginPack(0);
      X.Reply().PackInt32(size);
      break;
    }
    default:
      return false;
  }
  X.EndPack();
  return true;
}

}  // namespace vortaq
