// A session's idle result tables (kept_result_tables.h).
#include "sql/statements/kept_result_tables.h"

#include <utility>

#include "base/fast_paths.h"
#include "core/directories/data_directory.h"
#include "core/tables/data_file.h"
#include "core/tables/data_table.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

TKeptResultTables::~TKeptResultTables() {
  Clear();
}

TKeptResultTables* TKeptResultTables::Of(TDataSession& Session) {
  std::unique_ptr<TDataSession::TKeeping>& slot = Session.Keeping();
  if (slot == nullptr) slot = std::make_unique<TKeptResultTables>(Session);
  return dynamic_cast<TKeptResultTables*>(slot.get());
}

bool TKeptResultTables::Keepable(TDataCursor& Cursor, std::uint16_t FieldCount,
                                 std::uint8_t IndexCount) {
  TDataTable* table = Cursor.DataTable();
  // Its files still in memory: a table that reached the disk goes with
  // its statement, files and all.
  if (!Cursor.IsOpen() || table == nullptr || !table->Staged() || !table->Temporary() ||
      !table->DataFile().InMemory() || !table->IndexFile().InMemory() ||
      Cursor.BlobFieldCount() != 0 || Cursor.PhysicalFieldCount() != FieldCount ||
      Cursor.GetIndexCount() != IndexCount)
    return false;
  const TIndexDefinition* text = Cursor.GetIndexDefinition(kTextIndexSlot);
  if (text != nullptr && text->KeyFieldCount != 0) return false;
  // A small result's: what a kept table's memory may have grown to stays
  // far below what a staged file may hold, for every session kept.
  const std::int64_t bytes =
      static_cast<std::int64_t>(Cursor.PhysicalRecordsUsed()) * Cursor.PhysicalRecordSize();
  return bytes * 16 < TDataTable::StagedFileBytes();
}

TDataCursor* TKeptResultTables::Take(TDataDirectory* Directory, const std::string& Layout) {
  std::vector<TEntry> stale;
  TDataCursor* found = nullptr;
  {
    const std::lock_guard<std::mutex> hold(FLock);
    for (auto it = FEntries.begin(); it != FEntries.end();) {
      if (it->Directory != Directory) {
        stale.push_back(*it);
        it = FEntries.erase(it);
        continue;
      }
      if (found == nullptr && it->Layout == Layout) {
        found = it->Cursor;
        it = FEntries.erase(it);
        continue;
      }
      ++it;
    }
  }
  for (TEntry& entry : stale) Close(entry);
  // The caller opened Directory for its result already: the kept use goes.
  if (found != nullptr) FSession.CloseDataDirectory(Directory, false);
  return found;
}

bool TKeptResultTables::Keep(TDataDirectory* Directory, std::string Layout, TDataCursor* Cursor) {
  try {
    Cursor->FreeAllBlobs(true, false);
    if (Cursor->FilterCount() != 0) Cursor->DropFilter(nullptr, false);
    Cursor->ResetRange();
    Cursor->EmptyTable();
    Cursor->SelectIndex(0);
    // A new table numbers its rows from the first.
    if (Cursor->LastRecordID() != 0) Cursor->SetLastRecordID(0);
    Cursor->SetToBegin();
  } catch (...) {
    return false;
  }
  TEntry oldest;
  {
    const std::lock_guard<std::mutex> hold(FLock);
    FEntries.push_back({Directory, std::move(Layout), Cursor});
    if (FEntries.size() <= kMaxKept) return true;
    oldest = FEntries.front();
    FEntries.erase(FEntries.begin());
  }
  Close(oldest);
  return true;
}

void TKeptResultTables::Clear() {
  std::vector<TEntry> all;
  {
    const std::lock_guard<std::mutex> hold(FLock);
    all.swap(FEntries);
  }
  for (TEntry& entry : all) Close(entry);
}

std::size_t TKeptResultTables::Count() const {
  const std::lock_guard<std::mutex> hold(FLock);
  return FEntries.size();
}

void TKeptResultTables::Close(TEntry& Entry) noexcept {
  if (Entry.Cursor != nullptr) {
    try {
      Entry.Cursor->CloseCursor(true);
    } catch (...) {
      // Closing goes on; the cursor is freed whatever its close raised.
    }
    delete Entry.Cursor;
    Entry.Cursor = nullptr;
  }
  if (Entry.Directory != nullptr) {
    try {
      FSession.CloseDataDirectory(Entry.Directory, false);
    } catch (...) {
    }
    Entry.Directory = nullptr;
  }
}

}  // namespace vortaq
