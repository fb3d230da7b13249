// Record writes: AppendRecord, ModifyRecord, DeleteRecord and CancelRecord.
//
// Each write is one atomic step on the shared table:
//  1. It holds the table write lock (inside a transaction the transaction
//     holds it already, and only the change test runs; an append batch
//     holds it and writes at its commit) from before the slot
//     is chosen until after the flush, so the slot an insert predicts is
//     the one it takes and no other cursor sees a half-written record.
//  2. It holds the record's lock while it writes the record.
//  3. Everything that can refuse the write (validity, unique keys, the
//     optimistic hash test) runs before the first byte changes: a refused
//     write leaves the record count, the free chain and every index as
//     they were.
//  4. The clean-up (index reselected, range and filters refreshed, record
//     and table unlocked) runs on success and failure alike; steps done
//     before a failure are not undone, a repair rebuilds what they broke.
//  5. The before-trigger runs first and its exceptions simply propagate;
//     any later failure goes to the engine's error callback, whose answer
//     fails, aborts silently or runs the whole write again, before-trigger
//     included. Suppressed triggers skip both.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/with_cleanup.h"
#include "core/engine/data_engine.h"
#include "core/hooks/record_hooks.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/record_runs.h"
#include "cursor/records/record_buffers.h"

namespace vortaq {
namespace {

constexpr std::uint16_t REQUEST_APPENDRECORD = 270;
constexpr std::uint16_t REQUEST_MODIFYRECORD = 280;
constexpr std::uint16_t REQUEST_DELETERECORD = 290;
constexpr std::uint16_t REQUEST_CANCELRECORD = 300;

using TKeyBuffer = std::array<std::uint8_t, kKeyBufferSize>;

// Whether the trigger of an update runs: not when triggers are suppressed,
// nor (idle steps skipped) while no callback is set, which is all the
// trigger itself would find.
bool UpdateTriggerRuns(const TDataEngine& Engine, bool Suppressed) {
  if (Suppressed) return false;
  return Engine.TriggerCallback() != nullptr ||
         !FastPathOn(TFastPath::IdleWriteStepsSkipped);
}

// A borrowed record slot, returned on every path.
class THeldRecord {
 public:
  THeldRecord(TDataCursor& Cursor, TRecord* Record) : FCursor(Cursor), FRecord(Record) {}
  ~THeldRecord() { Release(); }
  THeldRecord(const THeldRecord&) = delete;
  THeldRecord& operator=(const THeldRecord&) = delete;
  TRecord* operator->() const { return FRecord; }
  TRecord& operator*() const { return *FRecord; }
  std::uint8_t* Buffer() const { return FRecord->Buffer(); }
  bool Held() const { return FRecord != nullptr; }
  // The slot, no longer returned here.
  TRecord* Take() {
    TRecord* record = FRecord;
    FRecord = nullptr;
    return record;
  }
  void Release() {
    if (FRecord != nullptr) FCursor.PutRecord(FRecord);
    FRecord = nullptr;
  }

 private:
  TDataCursor& FCursor;
  TRecord* FRecord;
};

}  // namespace

void SetWritesKeepRead(bool On) {
  SetFastPath(TFastPath::WritesKeepRead, On);
}

bool WritesKeepRead() {
  return FastPathOn(TFastPath::WritesKeepRead);
}

bool TDataCursor::Optimistic() const {
  return DataSession().LockProtocol() == lpOptimistic;
}

TRecord* TDataCursor::GetWriteRecord(std::int32_t RecordNumber) {
  TRecord* record = nullptr;
  for (int attempt = 0; !GetRecord(RecordNumber, false, false, kDirectionNone, record); ++attempt) {
    if (attempt >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
  }
  return record;
}

TRecord* TDataCursor::GetWriteFreeRecord() {
  TRecord* record = nullptr;
  for (int attempt = 0; !GetFreeRecord(record); ++attempt) {
    if (attempt >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
  }
  return record;
}

// --- Insert ------------------------------------------------------------------------------

void TDataCursor::AppendRecord(std::uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                               bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
  CheckNotReadOnly();
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_APPENDRECORD);
    request.PackPosition();
    request.PackRecord(RecordBuffer);
    request.PackBoolean(RefreshFilter);
    PackRemoteBlobs(request, RecordBuffer);
    request.Exchange();
    request.UnpackCursorInfo();
    RemoteBlobsWritten(RecordBuffer);
    return;
  }
  TDataEngine& engine = DataSession().Engine();
  for (;;) {
    ClearRecord(FLastRecord->Buffer());
    if (!FSuppressTriggers) {
      engine.Trigger(kTriggerBeforeInsert, &DataSession(), FDataDirectory, this, -1, RecordBuffer,
                     FLastRecord->Buffer());
    }
    try {
      AppendLocal(RecordBuffer, RefreshFilter, SetRecordHash, SkipKeyChecks, SkipAutoInc,
                  CopyRecordNo);
      return;
    } catch (const EAbort&) {
      ClearRecord(FLastRecord->Buffer());
      throw;
    } catch (const std::exception& e) {
      ClearRecord(FLastRecord->Buffer());
      if (FSuppressTriggers) throw;
      std::uint8_t response = kErrorFail;
      engine.Error(kErrorInsert, &DataSession(), FDataDirectory, this, -1, RecordBuffer, e,
                   response);
      if (response == kErrorRetry) continue;
      if (response == kErrorAbort) throw EAbort();
      throw;
    }
  }
}

void TDataCursor::AppendLocal(std::uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                              bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
  // A written record may leave the primary order record order stood in for.
  EndRecordOrderStandIn();
  TDataTable& table = Table();
  // A uniqueness test needs the keys; records out of primary order need
  // theirs at the end.
  if (!SkipKeyChecks) AddLeftOutKeys();
  if (FKeysLeftOut && !FLeftOutInOrder) DeferLeftOutKeys();
  const bool inTransaction = InTransaction();
  // An open batch holds the write lock and writes at its commit.
  const bool batched = FAppendBatch && !inTransaction;
  if (inTransaction) {
    DetectChanges();
  } else if (!batched) {
    WriteLockTable();
  }
  bool slotLocked = false;
  std::int32_t slot = 0;
  std::int32_t inserted = 0;
  const std::uint8_t indexPos = FIndexPos;
  // Only this cursor sees the table: the word keys may wait and go in
  // sorted with the next ones. Kept ones go in before any other way.
  const bool gatherWords = MayGatherWordKeys();
  if (!gatherWords) AddGatheredWordKeys();
  const auto cleanup = [&] {
    FGatherWordKeys = false;
    FBlobWriteRecord = nullptr;
    SelectIndex(indexPos);
    if (RefreshFilter && slotLocked) {
      RefreshRangeAndFilterUpdate(FCurRecordNumber, FCurrentRecord->Buffer(),
                                  FCurrentRecord->Buffer());
      RepositionCurrentRecord();
    }
    if (slotLocked) UnlockRecord(slot);
    if (!inTransaction && !batched) WriteUnlockTable();
  };
  WithCleanup(
      [&] {
        slot = NextFreeRecordNumber();
        LockRecord(slot);
        slotLocked = true;

        std::uint8_t* scratch = FScratchRecord->Buffer();
        std::memcpy(scratch, RecordBuffer, FRecordSize);
        if (!CopyRecordNo) PutRecordNo(scratch, 0);
        PutRecordStatus(scratch, FCachedUpdates ? kRecordCachedUpdate : kRecordInUse);
        if (FHasAutoIncFields && !SkipAutoInc) SetAutoIncFields(scratch, false);
        if (FHasValidityChecks) CheckRecordValidity(scratch);
        SetRecordID(scratch, false);
        if (SetRecordHash) PutRecordHash(scratch, CalcRecordHash(scratch));

        const std::uint8_t indexCount = table.IndexCount();
        TKeyBuffer key;
        if (!SkipKeyChecks) {
          for (std::uint8_t pos = 0; pos <= indexCount; ++pos) {
            if (!GetIndexUnique(pos)) continue;
            SelectIndex(pos);
            GetKeyValues(scratch, key.data());
            if (IsDuplicateKey(key.data())) RaiseKeyViolation();
            if (FDeferKeys && !FDeferredUniqueKeys.empty() && FDeferredSlots[pos] &&
                FDeferredUniqueKeys[pos].contains(
                    std::string(reinterpret_cast<const char*>(key.data()), FKeySize))) {
              RaiseKeyViolation();
            }
          }
        }

        // From here on the table changes.
        THeldRecord record(*this, GetWriteFreeRecord());
        const std::int32_t number = record->Number();
        // The slot's chains stay with it: a new value reuses them.
        CopyBlobBlocks(record.Buffer(), scratch, false);
        std::memcpy(record.Buffer(), scratch, PhysicalRecordSize());
        record->SetIsDirty(true);
        IncRecordCount();
        if (FHasAutoIncFields) SetAutoIncFields(record.Buffer(), true);
        SetRecordID(record.Buffer(), true);

        if (FKeysLeftOut) NoteLeftOutOrder(record.Buffer());
        for (std::uint8_t pos = 0; pos <= indexCount && !FKeysLeftOut; ++pos) {
          SelectIndex(pos);
          GetKeyValues(record.Buffer(), key.data());
          if (FDeferKeys && FDeferredSlots[pos]) {
            std::vector<std::uint8_t>& kept = FDeferredKeys[pos];
            kept.insert(kept.end(), key.data(), key.data() + FKeySize);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&number);
            kept.insert(kept.end(), bytes, bytes + sizeof number);
            if (!FDeferredUniqueKeys.empty() && FKeyUnique) {
              FDeferredUniqueKeys[pos].emplace(reinterpret_cast<const char*>(key.data()),
                                               FKeySize);
            }
          } else {
            AddKey(key.data(), number);
          }
        }
        {
          // The word keys refer to the slot by the number in bytes 1-4; the
          // memo words come only from the BLOBs this record holds.
          const std::int32_t kept = GetRecordNo(record.Buffer());
          PutRecordNo(record.Buffer(), number);
          FBlobWriteRecord = RecordBuffer;
          FBlobWritePhysical = false;
          FGatherWordKeys = gatherWords;
          AddRecordWords(record.Buffer());
          FGatherWordKeys = false;
          FBlobWriteRecord = nullptr;
          PutRecordNo(record.Buffer(), kept);
        }

        bool blobWritten = false;
        if (BlobFieldCount() > 0) {
          FBlobWriteRecord = RecordBuffer;
          FBlobWritePhysical = false;
          UpdateBlobBlocks(record.Buffer(), true, false);
          UpdateBlobSignatures(record.Buffer(), false);
          blobWritten = WriteBlobBuffers();
          UpdateBlobBlocks(record.Buffer(), false, false);
          // The application's BLOBs stay open, now as the new record's,
          // what they stored being the old words of the next write.
          for (TOpenBlob& open : FBlobBuffers) {
            if (!BlobTakesPart(open)) continue;
            open.Buffer->SetRecordNumber(number);
            KeepStoredWordsText(open);
          }
          FBlobWriteRecord = nullptr;
          FreeAllBlobs(false, false);
        }

        std::memcpy(FCurrentRecord->Buffer(), record.Buffer(), FRecordSize);
        PutRecordNo(FCurrentRecord->Buffer(), number);
        if (FHasExpressionFields) CalculateFields(FCurrentRecord->Buffer());
        FCurRecordNumber = number;
        PutRecordNo(RecordBuffer, number);
        // The record as inserted, for the after-trigger: repositioning
        // moves off it when the range or filters do not show it.
        std::memcpy(scratch, FCurrentRecord->Buffer(), FRecordSize);
        inserted = number;
        record.Release();

        if (!batched) FlushBuffers(false, false, true, true, blobWritten);
      },
      cleanup);
  if (!FSuppressTriggers) {
    DataSession().Engine().Trigger(kTriggerAfterInsert, &DataSession(), FDataDirectory, this,
                                   inserted, FScratchRecord->Buffer(), FLastRecord->Buffer());
  }
  ClearRecord(FLastRecord->Buffer());
}

void TDataCursor::StartAppendBatch() {
  if (IsRemote() || FAppendBatch || InTransaction()) return;
  WriteLockTable();
  FAppendBatch = true;
  if (FImportKeysWanted) {
    FImportKeysWanted = false;
    try {
      BeginImportKeys();
    } catch (...) {
      FAppendBatch = false;
      try {
        WriteUnlockTable();
      } catch (...) {
      }
      throw;
    }
  }
}

void TDataCursor::EndAppendBatch() {
  if (!FAppendBatch) return;
  FAppendBatch = false;
  // The batch's keys go in before its write, so that whatever a killed
  // import leaves holds whole batches with their keys. The BLOB header
  // too: an append may have written BLOB blocks.
  WithCleanup(
      [&] {
        if (FDeferKeys) AddDeferredKeys();
        FlushBuffers(false, false, true, true, true);
      },
      [&] { WriteUnlockTable(); });
}

void TDataCursor::BeginImportKeys() {
  // Only a table without records, deleted ones included, and without keys:
  // its indexes are then built from the right edge, page by page.
  if (FSuppressTriggers ? false : DataSession().Engine().TriggerCallback() != nullptr) return;
  TDataTable& table = Table();
  if (table.RecordCount() != 0 || PhysicalRecordsUsed() != 0) return;
  const std::uint8_t indexCount = table.IndexCount();
  for (std::uint8_t pos = 0; pos <= indexCount; ++pos) {
    if (table.GetRootPageNumber(pos) != 0) return;
  }
  const std::uint8_t indexPos = FIndexPos;
  std::vector<bool> slots(kIndexSlots, false);
  WithCleanup(
      [&] {
        for (std::uint8_t pos = 0; pos <= indexCount; ++pos) {
          SelectIndex(pos);
          // A duplicate among the held keys of a unique index is found by
          // their bytes, which needs keys that compare as bytes.
          slots[pos] = !FKeyUnique || KeysCompareBytewise();
        }
      },
      [&] { SelectIndex(indexPos); });
  FDeferredKeys.assign(kIndexSlots, {});
  FDeferredSlots = std::move(slots);
  FDeferredUniqueKeys.assign(kIndexSlots, {});
  FDeferKeys = true;
}

// --- Update ------------------------------------------------------------------------------

void TDataCursor::SetIdleWriteStepsSkipped(bool On) {
  SetFastPath(TFastPath::IdleWriteStepsSkipped, On);
}

bool TDataCursor::IdleWriteStepsSkipped() {
  return FastPathOn(TFastPath::IdleWriteStepsSkipped);
}

void TDataCursor::ModifyRecord(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                               bool SkipKeyChecks) {
  CheckNotReadOnly();
  if (IsRemote()) {
    const std::int32_t edited = FCurRecordNumber;
    TCursorRequest request(*this, REQUEST_MODIFYRECORD);
    request.PackPosition();
    request.PackRecord(RecordBuffer);
    request.PackBoolean(UnlockIt);
    request.PackBoolean(RefreshFilter);
    PackRemoteBlobs(request, RecordBuffer);
    request.Exchange();
    request.UnpackCursorInfo();
    RemoteBlobsWritten(RecordBuffer);
    // The server let its lock go; so does the client's record of it.
    if (UnlockIt && !TakesNoLocks() && Table().RecordIsLocked(edited)) Table().UnlockRecord(edited);
    return;
  }
  TDataEngine& engine = DataSession().Engine();
  const bool hasBlobs = BlobFieldCount() > 0;
  for (;;) {
    if (UpdateTriggerRuns(engine, FSuppressTriggers)) {
      engine.Trigger(kTriggerBeforeUpdate, &DataSession(), FDataDirectory, this, FCurRecordNumber,
                     RecordBuffer, FLastRecord->Buffer());
    }
    try {
      ModifyLocal(RecordBuffer, UnlockIt, RefreshFilter, SkipKeyChecks);
      if (!FSuppressTriggers && hasBlobs) FreeRecordBlobs(FLastRecord->Buffer(), false);
      ClearRecord(FLastRecord->Buffer());
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      try {
        if (!FSuppressTriggers && hasBlobs) FreeRecordBlobs(FLastRecord->Buffer(), false);
      } catch (...) {
      }
      if (FSuppressTriggers) throw;
      std::uint8_t response = kErrorFail;
      engine.Error(kErrorUpdate, &DataSession(), FDataDirectory, this,
                   GetRecordNo(FLastRecord->Buffer()), RecordBuffer, e, response);
      if (response == kErrorRetry) continue;
      if (response == kErrorAbort) throw EAbort();
      throw;
    }
  }
}

void TDataCursor::ModifyLocal(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                              bool SkipKeyChecks) {
  // The record number and keys below are those of the table, not of rows
  // kept in memory.
  DrainIfStreaming();
  EndRecordOrderStandIn();
  TDataTable& table = Table();
  // A uniqueness test needs the keys.
  if (!SkipKeyChecks) AddLeftOutKeys();
  const bool inTransaction = InTransaction();
  if (inTransaction) {
    DetectChanges();
  } else {
    WriteLockTable();
  }
  const bool optimistic = Optimistic();
  const bool hasBlobs = BlobFieldCount() > 0;
  const std::int32_t number = FCurRecordNumber;
  bool recordLocked = false;
  bool written = false;
  const std::uint8_t indexPos = FIndexPos;
  const auto cleanup = [&] {
    FBlobWriteRecord = nullptr;
    SelectIndex(indexPos);
    if (RefreshFilter && written) {
      RefreshRangeAndFilterUpdate(number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
      RepositionCurrentRecord();
    }
    if (optimistic && recordLocked) UnlockRecord(number);
    if (!inTransaction) WriteUnlockTable();
  };
  WithCleanup(
      [&] {
        if (number < 1 || (FBOF && FEOF)) RaiseError(VORTAQ_NOCURRREC);
        // The record as it stands now: what the keys are replaced from and
        // what the optimistic test compares with. Kept in hand for the
        // write unless the optimistic lock below may re-synchronize: the
        // table lock held (or the transaction's) lets nobody change it,
        // and nothing below reads the data file.
        THeldRecord stored(*this, GetWriteRecord(number));
        // A freed slot must never be written over: the free chain runs
        // through it.
        if (stored->Status() == kRecordFree) RaiseError(VORTAQ_KEYORRECDELETED);
        std::memcpy(FCurrentRecord->Buffer(), stored.Buffer(), PhysicalRecordSize());
        PutRecordNo(FCurrentRecord->Buffer(), number);
        if ((optimistic && !FExclusive) || hasBlobs || !WritesKeepRead()) stored.Release();
        if (optimistic && !FExclusive) {
          if (!SameRecordHashes(FLastRecord->Buffer(), FCurrentRecord->Buffer())) {
            RaiseError(VORTAQ_KEYORRECDELETED);
          }
          LockRecord(number);
          recordLocked = true;
        }

        std::uint8_t* scratch = FScratchRecord->Buffer();
        std::memcpy(scratch, RecordBuffer, FRecordSize);
        PutRecordStatus(scratch, FCachedUpdates ? kRecordCachedUpdate : kRecordInUse);
        if (FHasValidityChecks) CheckRecordValidity(scratch);
        if (!FSuppressRecordIDs) PutRecordID(scratch, GetRecordID(FCurrentRecord->Buffer()));
        if (!FCachedUpdates) PutRecordHash(scratch, CalcRecordHash(scratch));

        const std::uint8_t indexCount = table.IndexCount();
        TKeyBuffer oldKey;
        TKeyBuffer newKey;
        // Whether each index's key fields are the same in the new record
        // and the stored one, asked once: 0 not asked, 1 same, 2 changed.
        // Without BLOBs the record written is the scratch copy byte for
        // byte; with them the chains copied in may differ.
        std::array<std::uint8_t, kIndexSlots> keySame{};
        const bool sameKept = BlobFieldCount() == 0;
        const auto keyFieldsSame = [&](std::uint8_t Pos, const std::uint8_t* Record) {
          if (!sameKept || Pos >= kIndexSlots)
            return IndexKeyFieldsSame(Pos, Record, FCurrentRecord->Buffer());
          if (keySame[Pos] == 0)
            keySame[Pos] = IndexKeyFieldsSame(Pos, Record, FCurrentRecord->Buffer()) ? 1 : 2;
          return keySame[Pos] == 1;
        };
        // No key or word field differs from the stored record: no key, unique
        // test or word key can change (key_upkeep.h).
        const bool keysUntouched = !hasBlobs && KeyFieldsUntouched(scratch);
        if (!SkipKeyChecks && !keysUntouched) {
          for (std::uint8_t pos = 0; pos <= indexCount; ++pos) {
            if (!GetIndexUnique(pos) || keyFieldsSame(pos, scratch)) continue;
            SelectIndex(pos);
            GetKeyValues(scratch, newKey.data());
            GetKeyValues(FCurrentRecord->Buffer(), oldKey.data());
            // An unchanged key is not looked up.
            if (CompareKeys(newKey.data(), oldKey.data(), FKeySize) != 0 &&
                IsDuplicateKey(newKey.data())) {
              RaiseKeyViolation();
            }
          }
        }

        // A walk's run that is current now and holds no copy of this
        // record still to be taken stays current after the write
        // (record_runs.h). The numbers rise: a walk forward writes the record
        // it took last, below the first still to be taken, without a search.
        TRecordRun& run = FRecordRun;
        const bool keepRun =
            run.Next < run.Numbers.size() && run.Size == FRecordSize &&
            run.Generation == table.DataFile().ContentGeneration() && RunsKeptOverOwnWrites() &&
            (number < run.Numbers[run.Next] ||
             !std::binary_search(run.Numbers.begin() + static_cast<std::ptrdiff_t>(run.Next),
                                 run.Numbers.end(), number));

        // From here on the table changes.
        THeldRecord record(*this, stored.Held() ? stored.Take() : GetWriteRecord(number));
        // Chains belong to the slot: the fields the write does not set keep
        // the block and signature the slot holds now. A table without BLOB
        // fields has none to keep (its definition stands still under the
        // write lock).
        if (hasBlobs || !IdleWriteStepsSkipped()) CopyBlobBlocks(record.Buffer(), scratch, false);
        // A cached-updates copy keeps in each slot the record's number in
        // the real table, whatever number the caller's buffer carries.
        const std::int32_t storedNumber = GetRecordNo(record.Buffer());
        std::memcpy(record.Buffer(), scratch, PhysicalRecordSize());
        PutRecordNo(record.Buffer(), FCachedUpdates ? storedNumber : 0);
        record->SetIsDirty(true);
        written = true;
        SetRecordID(record.Buffer(), true);

        bool indexChanged = false;
        for (std::uint8_t pos = 0; pos <= indexCount && !FKeysLeftOut && !keysUntouched; ++pos) {
          // Most changes leave most keys alone: their fields say so, without
          // switching the cursor to the index.
          if (keyFieldsSame(pos, record.Buffer())) continue;
          SelectIndex(pos);
          GetKeyValues(record.Buffer(), newKey.data());
          GetKeyValues(FCurrentRecord->Buffer(), oldKey.data());
          if (CompareKeys(newKey.data(), oldKey.data(), FKeySize) == 0) continue;
          ReplaceKey(oldKey.data(), newKey.data(), number);
          indexChanged = true;
        }
        if (!keysUntouched) {
          // The word keys refer to the slot by the number in bytes 1-4; the
          // memo words come only from the BLOBs this record holds.
          const std::int32_t kept = GetRecordNo(record.Buffer());
          PutRecordNo(record.Buffer(), number);
          FBlobWriteRecord = RecordBuffer;
          FBlobWritePhysical = false;
          const bool wordsChanged = UpdateRecordWords(record.Buffer(), FCurrentRecord->Buffer());
          FBlobWriteRecord = nullptr;
          PutRecordNo(record.Buffer(), kept);
          if (wordsChanged) indexChanged = true;
        }

        bool blobWritten = false;
        if (BlobFieldCount() > 0) {
          FBlobWriteRecord = RecordBuffer;
          FBlobWritePhysical = false;
          UpdateBlobSignatures(record.Buffer(), false);
          blobWritten = WriteBlobBuffers();
          UpdateBlobBlocks(record.Buffer(), false, false);
          // BLOBs kept open: what they stored is the old words of the next
          // write.
          for (TOpenBlob& open : FBlobBuffers) {
            if (BlobTakesPart(open)) KeepStoredWordsText(open);
          }
          FBlobWriteRecord = nullptr;
          FreeAllBlobs(false, false);
        }

        std::memcpy(FCurrentRecord->Buffer(), record.Buffer(), FRecordSize);
        PutRecordNo(FCurrentRecord->Buffer(), number);
        if (FHasExpressionFields) CalculateFields(FCurrentRecord->Buffer());
        std::memcpy(scratch, FCurrentRecord->Buffer(), FRecordSize);
        record.Release();

        FlushBuffers(false, false, true, indexChanged, blobWritten);
        if (UnlockIt && !optimistic && RecordIsLocked()) UnlockRecord(number);
        if (keepRun) {
          // The copy of this record the walk took last is stale now: a
          // re-read of it goes through the cache.
          if (run.Next > 0 && run.Numbers[run.Next - 1] == number) run.Numbers[run.Next - 1] = 0;
          run.Generation = table.DataFile().ContentGeneration();
        }
      },
      cleanup);
  if (TDataEngine& engine = DataSession().Engine(); UpdateTriggerRuns(engine, FSuppressTriggers)) {
    engine.Trigger(kTriggerAfterUpdate, &DataSession(), FDataDirectory, this, number,
                   FScratchRecord->Buffer(), FLastRecord->Buffer());
  }
}

// --- Delete ------------------------------------------------------------------------------

void TDataCursor::DeleteRecord(std::uint8_t* RecordBuffer, bool RefreshFilter) {
  CheckNotReadOnly();
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_DELETERECORD);
    request.PackPosition();
    request.PackRecord(RecordBuffer);
    request.PackBoolean(RefreshFilter);
    request.Exchange();
    request.UnpackCursorInfo();
    return;
  }
  TDataEngine& engine = DataSession().Engine();
  const bool hasBlobs = BlobFieldCount() > 0;
  for (;;) {
    std::memcpy(FLastRecord->Buffer(), FCurrentRecord->Buffer(), FRecordSize);
    const std::int32_t number = FCurRecordNumber;
    if (!FSuppressTriggers) {
      engine.Trigger(kTriggerBeforeDelete, &DataSession(), FDataDirectory, this, number,
                     FCurrentRecord->Buffer(), FLastRecord->Buffer());
    }
    try {
      DeleteLocal(RecordBuffer, RefreshFilter);
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      try {
        if (!FSuppressTriggers && hasBlobs) FreeRecordBlobs(FLastRecord->Buffer(), false);
      } catch (...) {
      }
      ClearRecord(FLastRecord->Buffer());
      if (FSuppressTriggers) throw;
      std::uint8_t response = kErrorFail;
      engine.Error(kErrorDelete, &DataSession(), FDataDirectory, this, number, RecordBuffer, e,
                   response);
      if (response == kErrorRetry) continue;
      if (response == kErrorAbort) throw EAbort();
      throw;
    }
  }
}

void TDataCursor::DeleteLocal(std::uint8_t* RecordBuffer, bool RefreshFilter) {
  EndRecordOrderStandIn();
  TDataTable& table = Table();
  const std::int32_t number = FCurRecordNumber;
  // Without a current record there is nothing to lock.
  if (number < 1 || (FBOF && FEOF)) {
    ClearRecord(RecordBuffer);
    RaiseError(VORTAQ_NOCURRREC);
  }
  const bool inTransaction = InTransaction();
  if (inTransaction) {
    DetectChanges();
  } else {
    WriteLockTable();
  }
  bool recordLocked = false;
  bool deleted = false;
  const std::uint8_t indexPos = FIndexPos;
  const auto cleanup = [&] {
    FBlobWriteRecord = nullptr;
    SelectIndex(indexPos);
    if (RefreshFilter && deleted) {
      RefreshRangeAndFilterDelete(number, RecordBuffer);
      RepositionCurrentRecord();
    }
    if (recordLocked) UnlockRecord(number);
    if (!inTransaction) WriteUnlockTable();
  };
  WithCleanup(
      [&] {
        LockRecord(number);
        recordLocked = true;
        THeldRecord record(*this, GetWriteRecord(number));
        const std::int32_t storedNumber = GetRecordNo(record.Buffer());
        // A freed slot is gone for an exclusive cursor too (its keys are
        // gone with it).
        if (record->Status() == kRecordFree ||
            (!FExclusive && !SameRecordHashes(RecordBuffer, record.Buffer()))) {
          RaiseError(VORTAQ_KEYORRECDELETED);
        }
        // The keys are removed from the record as stored.
        std::memcpy(FCurrentRecord->Buffer(), record.Buffer(), PhysicalRecordSize());
        PutRecordNo(FCurrentRecord->Buffer(), number);

        const std::uint8_t indexCount = table.IndexCount();
        TKeyBuffer key;
        for (std::uint8_t pos = 0; pos <= indexCount && !FKeysLeftOut; ++pos) {
          SelectIndex(pos);
          GetKeyValues(record.Buffer(), key.data());
          RemoveKey(key.data());
        }
        DecRecordCount();
        deleted = true;

        bool blobWritten = false;
        if (BlobFieldCount() > 0) {
          // Emptied chains stay with the slot for the next record in it.
          PutRecordNo(record.Buffer(), number);
          DeleteAllBlobs(record.Buffer());
          FBlobWriteRecord = record.Buffer();
          FBlobWritePhysical = true;
          DeleteRecordWords(record.Buffer());
          UpdateBlobSignatures(record.Buffer(), true);
          blobWritten = WriteBlobBuffers();
          UpdateBlobBlocks(record.Buffer(), false, true);
          FBlobWriteRecord = nullptr;
          FreeAllBlobs(false, false);
        } else {
          DeleteRecordWords(record.Buffer());
        }

        // A deleted record of a cached-updates copy stays in its slot with
        // its number in the real table, which the apply deletes.
        if (FCachedUpdates) PutRecordNo(record.Buffer(), storedNumber);
        PutFreeRecord(*record);
        record->SetIsDirty(true);
        std::memcpy(FCurrentRecord->Buffer(), record.Buffer(), FRecordSize);
        record.Release();

        FlushBuffers(false, false, true, true, blobWritten);
      },
      cleanup);
  std::uint8_t* scratch = FScratchRecord->Buffer();
  ClearRecord(scratch);
  PutRecordNo(scratch, number);
  if (!FSuppressTriggers) {
    DataSession().Engine().Trigger(kTriggerAfterDelete, &DataSession(), FDataDirectory, this,
                                   number, scratch, FLastRecord->Buffer());
    if (BlobFieldCount() > 0) FreeRecordBlobs(FLastRecord->Buffer(), false);
  }
  ClearRecord(FLastRecord->Buffer());
}

// --- Cancel ------------------------------------------------------------------------------

void TDataCursor::CancelRecord() {
  if (IsRemote()) {
    {
      TCursorRequest request(*this, REQUEST_CANCELRECORD);
      request.Exchange();
    }
    if (!TakesNoLocks() && FCurRecordNumber > 0 && Table().RecordIsLocked(FCurRecordNumber)) {
      Table().UnlockRecord(FCurRecordNumber);
    }
    return;
  }
  // Only an edit that took the lock has one to give back.
  if (!Optimistic() && FCurRecordNumber > 0 && RecordIsLocked()) UnlockRecord(FCurRecordNumber);
  if (FLastRecord != nullptr) ClearRecord(FLastRecord->Buffer());
}

}  // namespace vortaq
