/*
 * Switches a dataset between its table cursor and a cached-updates cursor, so that edits collect
 * in the cache until they are applied or dropped. While caching, FHandle is the cache and
 * FCachedHandle the table. Filters and key buffers are put aside on entry and put back on exit,
 * since they belong to the table. Applying ends in the same cancel path that leaves caching mode,
 * so the mode is over after either. Errors on single records go through a callback to
 * OnCachedUpdateError, whose action is translated into the engine's response code.
 */
#include "components/datasets/cached_updates.h"

#include <exception>

#include "components/datasets/vortaq_dataset.h"
#include "components/records/vortaq_record.h"

namespace vortaq::components {

// --- Settings put aside while caching ----------------------------------------------

void TVORTAQDataSet::SaveKeyBuffers() {
  for (std::size_t i = 0; i < FKeyBuffers.size(); ++i) {
    TKeyBuffer* key = FKeyBuffers[i].get();
    // The two lists are parallel: FSaveKeyBuffers needs an entry for each index of FKeyBuffers,
    // though either entry may be null.
    TKeyBuffer* saved = FSaveKeyBuffers[i].get();
    if (key == nullptr || saved == nullptr) continue;
    *saved = *key;
    // Emptied after the copy, so the cache starts without key values; the data keeps its size and
    // is only zeroed.
    key->Modified = false;
    key->FieldCount = 0;
    std::fill(key->Data.begin(), key->Data.end(), std::uint8_t{0});
  }
}

void TVORTAQDataSet::RestoreKeyBuffers() {
  for (std::size_t i = 0; i < FKeyBuffers.size(); ++i) {
    TKeyBuffer* key = FKeyBuffers[i].get();
    TKeyBuffer* saved = FSaveKeyBuffers[i].get();
    if (key == nullptr || saved == nullptr) continue;
    *key = *saved;
    saved->Modified = false;
    saved->FieldCount = 0;
    std::fill(saved->Data.begin(), saved->Data.end(), std::uint8_t{0});
  }
}

void TVORTAQDataSet::SaveCursorSettings() {
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilter = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveExprFilter = FExprFilter;
  FSaveFuncFilter = FFuncFilter;
  FSaveFilterExecutionTime = FFilterExecutionTime;
  FSaveOnFilterRecord = OnFilterRecord();
  // The handles belong to the table cursor. Left in place, a new filter set while caching would
  // try to drop them from the cache cursor.
  FExprFilter = nullptr;
  FFuncFilter = nullptr;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  // Straight into the framework's fields: the table cursor keeps its
  // filters, which chose the records the copy holds.
  db::TDataSet::SetFilteredValue(false);
  db::TDataSet::SetFilterText(std::string());
  db::TDataSet::SetFilterOptionsValue({});
  db::TDataSet::SetOnFilterRecordValue(nullptr);
  SaveKeyBuffers();
  FCursorSettingsSaved = true;
}

void TVORTAQDataSet::ClearCursorSettings() {
  // These setters act on FHandle, so this must run while the cache is still current; otherwise the
  // table's own filters would be switched off. Filtered goes first so that the later setters do
  // not rebuild filters.
  SetFiltered(false);
  SetInternalFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilter(std::string());
  SetFilterOptions({});
}

void TVORTAQDataSet::RestoreCursorSettings() {
  if (!FCursorSettingsSaved) return;
  // Cleared at once, so each save is restored at most once and a second call does nothing.
  FCursorSettingsSaved = false;
  // The handles are only put back, not activated: the table cursor kept its filters throughout.
  // The base class setters below avoid building them anew for the same reason.
  FExprFilter = FSaveExprFilter;
  FFuncFilter = FSaveFuncFilter;
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  FSaveExprFilter = nullptr;
  FSaveFuncFilter = nullptr;
  db::TDataSet::SetFilterText(FSaveFilter);
  db::TDataSet::SetFilterOptionsValue(FSaveFilterOptions);
  db::TDataSet::SetFilteredValue(FSaveFiltered);
  db::TDataSet::SetOnFilterRecordValue(std::move(FSaveOnFilterRecord));
  FSaveOnFilterRecord = nullptr;
  RestoreKeyBuffers();
}

// --- Caching ---------------------------------------------------------------------------

void TVORTAQDataSet::BeginCachedUpdates() {
  CheckActive();
  // Calls do not nest: a second one is ignored, and a single apply or cancel ends caching.
  if (FCachingUpdates) return;
  TDataCursor* table = FHandle;
  try {
    FCachedHandle = table;
    FHandle = table->GetCachedUpdatesCursor();
    FCachingUpdates = true;
    // Needs the cache in FHandle already, and precedes the resync so that the records are fetched
    // without the table's filter settings.
    SaveCursorSettings();
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  } catch (...) {
    // Back on the table as it was: not caching, filters, range and master
    // link in force again.
    FHandle = table;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    try {
      RestoreCursorSettings();
    } catch (...) {
      // The switch's own failure is the one to report.
    }
    CursorPosChanged();
    throw;
  }
}

void TVORTAQDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  TDataCursor* cache = FHandle;
  TDataCursor* table = FCachedHandle;
  // The dataset works on the table cursor while the changes are written.
  FHandle = table;
  std::exception_ptr failure;
  try {
    if (OnCachedUpdateError)
      table->SetCacheErrorCallback(reinterpret_cast<TClientData>(this), &CacheErrorCallback);
    cache->ApplyCachedUpdatesToCursor(*table, false);
  } catch (...) {
    // Held back, because the callback, the handler's record and the caching mode must be cleaned
    // up first. The first failure is the one rethrown.
    failure = std::current_exception();
  }
  table->SetCacheErrorCallback(0, nullptr);
  // The view the handler saw points into records that are gone now.
  if (auto* record = dynamic_cast<TVORTAQRecord*>(table->CacheCallbackRecordObject())) {
    try {
      record->EndEdit();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // CancelCachedUpdates clears the cache's settings through FHandle, so the cache has to be
  // current again.
  FHandle = cache;
  // Caching ends even after a failure, and updates not applied by then are dropped with the cache.
  CancelCachedUpdates();
  if (failure) std::rethrow_exception(failure);
}

void TVORTAQDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  // An unfinished edit belongs to the cache and is given up before the cursors change places.
  if (State() == db::dsEdit || State() == db::dsInsert) Cancel();
  ClearCursorSettings();
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  RestoreCursorSettings();
  // The table's contents may have changed during caching, so it is refreshed before the dataset
  // fetches records from it.
  FHandle->Refresh();
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

// Response: 0 fail, 1 abort, 2 retry, 3 skip (also for a record the
// handler applied itself).
void TVORTAQDataSet::CacheErrorCallback(TClientData ClientData, std::int32_t RecordNumber,
                                        std::uint16_t, std::uint8_t* RecordBuffer,
                                        std::uint8_t* OldRecordBuffer, const std::exception& E,
                                        std::uint8_t OperationType, bool Retrying,
                                        std::uint8_t& Response) {
  auto* dataSet = reinterpret_cast<TVORTAQDataSet*>(ClientData);
  if (!dataSet->OnCachedUpdateError) return;
  TDataCursor* table = dataSet->FCachedHandle;
  auto* record = dynamic_cast<TVORTAQRecord*>(table->CacheCallbackRecordObject());
  // The record object is made on the first error and handed to the table cursor, which owns it;
  // later errors reuse it.
  if (record == nullptr) {
    auto made = std::make_unique<TVORTAQRecord>();
    record = made.get();
    table->SetCacheCallbackRecordObject(std::move(made));
  }
  // On a retry with the record still in edit, the handler's earlier changes are kept. A new error,
  // or a retry after editing ended, attaches the record to the buffers again.
  if (!Retrying || !record->GetEditing()) {
    record->EndEdit();
    if (table->BlobFieldCount() > 0) table->CreateBlobCopies(RecordBuffer, false);
    record->Attach(table, RecordNumber, RecordBuffer, OldRecordBuffer, false);
    record->BeginEdit();
  }
  const TUpdateType type = OperationType == 0   ? utInsert
                           : OperationType == 1 ? utUpdate
                                                : utDelete;
  // A handler that sets no action makes the update fail.
  db::TUpdateAction action = db::uaFail;
  dataSet->OnCachedUpdateError(dataSet, record, E, type, action);
  switch (action) {
    case db::uaFail:
      Response = 0;
      break;
    case db::uaAbort:
      Response = 1;
      break;
    case db::uaRetry:
      Response = 2;
      break;
    case db::uaSkip:
    case db::uaApplied:
      Response = 3;
      break;
  }
}

}  // namespace vortaq::components
