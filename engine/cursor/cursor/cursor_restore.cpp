// A remote cursor put back on the server after its session logged in again
// as a new server session, and the error of one that cannot be (contract
// in cursor/cursor/data_cursor.h, "Back on a server that forgot the
// session").
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

namespace cursor_restore {

constexpr std::uint16_t kCloseCursor = 160;
constexpr std::uint16_t kFreeCursor = 170;

// Why the server's answer ends a restore, in the error's words.
std::string LostBecause(const EVORTAQEngineError& Error) {
  return "the table could not be opened again (" + std::string(Error.what()) + ")";
}

}  // namespace cursor_restore

void TDataCursor::CheckServerTwin(std::uint16_t RequestCode) const {
  if (FServerTwinLost.empty() || RequestCode == REQUEST_CREATECURSOR ||
      RequestCode == cursor_restore::kCloseCursor || RequestCode == cursor_restore::kFreeCursor) {
    return;
  }
  TErrorNames names;
  names.TableName = ProperTableName();
  names.DatabaseName = ProperDataDirectoryName();
  if (TRemoteClient* client = DataSession().RemoteClient()) {
    names.RemoteName = client->Host().empty() ? client->Address() : client->Host();
  }
  names.Message = "the table '" + ProperTableName() + "' " + FServerTwinLost;
  DataSession().Engine().RaiseError(VORTAQ_REMOTEWORKLOST, names);
}

void TDataCursor::LoseServerTwin(std::string Reason) {
  const bool wasLost = !FServerTwinLost.empty();
  FServerTwinLost = std::move(Reason);
  DiscardLocalReply();
  // An open cursor whose twin is lost no longer counts among its table's
  // client users, as its twin no longer does on the server: the next open
  // of the table here then reads the structure the server sends with it.
  // Its close (or its twin's return) counts it back.
  if (!wasLost && FIsOpen && CountsAsClientUser()) FDataTable->DecClientUseCount();
}

void TDataCursor::RestoreOnServer(bool DirectoryReopened) {
  if (!IsRemote()) return;
  // The old handles are the dead session's: never sent again, not even to
  // free them, since the new session may hand out the same values.
  FRemoteID = 0;
  for (const auto& filter : FFilters) filter->SetRemoteID(0);
  if (!FServerTwinLost.empty() && FIsOpen && CountsAsClientUser()) FDataTable->IncClientUseCount();
  FServerTwinLost.clear();
  if (FResultSet) {
    LoseServerTwin("was the result of a statement the restarted server no longer has: run it again");
    return;
  }
  if (!DirectoryReopened) {
    LoseServerTwin("is in a database the server did not open again");
    return;
  }
  try {
    TCursorRequest request(*this, REQUEST_CREATECURSOR);
    request.PackInt32(static_cast<std::int32_t>(FDataDirectory->RemoteID()));
    request.Exchange();
    FRemoteID = request.UnpackInt32();
  } catch (const EVORTAQEngineError& e) {
    LoseServerTwin(cursor_restore::LostBecause(e));
    return;
  }
  if (!FIsOpen) return;
  bool back = false;
  try {
    back = ReopenServerTwin();
  } catch (const EVORTAQEngineError& e) {
    LoseServerTwin(cursor_restore::LostBecause(e));
  }
  // The twin stays, closed, for the application's next open.
  if (!back) QuietRemoteRequest(cursor_restore::kCloseCursor);
}

bool TDataCursor::ReopenServerTwin() {
  const std::uint32_t generation = DataSession().RemoteRenewals();
  // The server sends the table's structure with the first open of the
  // table in the directory: here, when no other cursor of the table has
  // its new twin open yet.
  bool first = true;
  for (std::size_t i = 0; i < FDataDirectory->DataCursorCount(); ++i) {
    const auto* other = dynamic_cast<const TDataCursor*>(FDataDirectory->DataCursor(i));
    if (other != nullptr && other != this && other->FDataTable == FDataTable && other->FIsOpen &&
        other->FServerGeneration == generation && other->FServerTwinLost.empty()) {
      first = false;
    }
  }
  // Where the client stands; the replies below overwrite it.
  const std::uint8_t index = FIndexPos;
  const std::string indexName = FIndexName;
  const bool range = FRangeInEffect;
  const bool filtered = FFiltersInEffect;
  const std::array<std::uint8_t, kKeyBufferSize> bookmark = FBookmarkBuffer;
  const std::array<std::uint8_t, kKeyBufferSize> begin = FBeginBuffer;
  const std::array<std::uint8_t, kKeyBufferSize> end = FEndBuffer;
  const bool bof = FBOF;
  const bool eof = FEOF;
  DiscardLocalReply();

  SelectOpenIndex(kPrimaryIndexSlot);
  {
    TCursorRequest request(*this, REQUEST_OPENCURSOR);
    request.PackText(FTableName);
    request.PackBoolean(FExclusive);
    request.PackBoolean(FReadOnly);
    request.Exchange();
    if (first && !request.UnpackStaticTableInfo(true)) {
      LoseServerTwin("was changed on the server while the connection was lost: open it again");
      // Back on the client's index, so that nothing reads the cursor in
      // another key form.
      SelectOpenIndex(index);
      return false;
    }
    request.UnpackCursorInfo();
    const std::uint8_t position = request.UnpackByte();
    if (position != FIndexPos) {
      if (position != kPhysicalOrderIndexPos && position >= kIndexSlots) RaiseError(VORTAQ_UNCOMPRESS);
      SelectIndex(position);
    }
  }
  FServerGeneration = generation;
  if (index != FIndexPos) RemoteSelectIndex(index, indexName);
  if (range) RemoteSetRangeKeys(begin.data(), end.data());
  RestoreRemoteFilters();
  FFiltersInEffect = filtered;
  if (bof) {
    SetToBegin();
  } else if (eof) {
    SetToEnd();
  } else {
    // By the record's key (or its physical number): a record deleted
    // meanwhile leaves the cursor on its neighbour, as another station's
    // delete would.
    SetToBookmark(bookmark.data(), true);
  }
  DiscardLocalReply();
  return true;
}

}  // namespace vortaq
