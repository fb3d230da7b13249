// Index management on an open cursor: adding an index and building its
// tree from the records, deleting indexes (their pages back to the free
// chain), selecting the current index by position or name, rebuilding the
// automatic primary index, and removing a record that cannot stay.
//
// Building a new index (exclusive cursor, so no other cursor searches the
// table meanwhile):
//  1. The index file is copied aside first; a build that fails or that the
//     data-lost callback stops brings that copy back, so the table keeps
//     its previous indexes exactly.
//  2. Records are visited in physical order. A record whose unique key is
//     already there is only noted during the visit and removed once the
//     build is kept. Removing it at once, as the visit meets it, would
//     leave its keys in the indexes of a copy brought back later, keys of a
//     freed slot.
//  3. A removed record keeps no key in any index and no word: every index
//     is asked whether it holds the record's key for this very record.
//  4. A record that fails otherwise and whose loss the callback accepts is
//     removed too, so that no kept record is missing from the new index.
//
// Without a data-lost callback a key violation (or any other failure) ends
// the build with the error; with one, the callback decides per record.
#include "cursor/cursor/cursor_request.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/tables/index_page_format.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/indexes/indexes.h"
#include "cursor/records/record_buffers.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"
#include "page_holder.h"

namespace vortaq {
namespace {

constexpr std::string_view kTextIndexDefinitionName = "Sys Text";
constexpr std::uint8_t kCauseUnknown = 0;
constexpr std::uint8_t kCauseKeyViolation = 1;
// Servers from this version take the data-lost flag of an added index.
constexpr std::int32_t kVersionIndexDataLost = 42500;

}  // namespace

// --- Properties --------------------------------------------------------------------------

std::uint8_t TDataCursor::GetIndexCount() const {
  return Table().IndexCount();
}

void TDataCursor::SetIndexCount(std::uint8_t Value) {
  Table().SetIndexCount(Value);
}

bool TDataCursor::GetAutoPrimaryIndex() const {
  return Table().AutoPrimaryIndex();
}

void TDataCursor::ReloadIndex(std::uint8_t Position) {
  FLeftOutIndexLoaded = false;
  FIndexPos = Position;
  LoadIndexDefinition();
}

void TDataCursor::CheckSelectableIndex(std::uint8_t Position) {
  if (Position == kPhysicalOrderIndexPos || Position == kTextIndexSlot) return;
  if (Position > GetIndexCount()) RaiseError(VORTAQ_INVALIDINDEXNAME, {}, std::to_string(Position));
}

// --- Selecting ----------------------------------------------------------------------------

void TDataCursor::SetIndexPos(std::uint8_t Value) {
  if (FPrimaryInRecordOrder) {
    // Record order standing in is the primary index already; physical
    // order walks the same records and now says so.
    if (Value == kPrimaryIndexSlot && RecordOrderStandsIn()) return;
    FPrimaryInRecordOrder = false;
  }
  if (Value == FIndexPos) return;
  if (IsRemote()) {
    // No request selects by position: the server is asked by the index's
    // name, which must lead it to this very position. Physical order and
    // the full-text index have no name it would look up.
    if (Value == kPhysicalOrderIndexPos || Value == kTextIndexSlot) RequireLocal();
    CheckSelectableIndex(Value);
    const std::string name = Table().GetIndexDefinition(Value)->IndexName.Str();
    if (FirstIndexNamed(name) != Value) RequireLocal();
    RemoteSelectIndex(Value, name);
    return;
  }
  CheckSelectableIndex(Value);
  PrepareRead();
  try {
    ClearRange();
    SelectIndex(Value);
    UpdateFiltersInEffect();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

void TDataCursor::SetIndexName(std::string_view Value) {
  if (!NavigatesRecordOrder() && AnsiSameText(Value, FIndexName)) return;
  if (RecordOrderStandsIn() && AnsiSameText(Value, FStandInIndexName)) return;
  const std::uint8_t position = FirstIndexNamed(Value);
  if (position == kPhysicalOrderIndexPos) RaiseError(VORTAQ_INVALIDINDEXNAME, {}, Value);
  if (IsRemote()) {
    RemoteSelectIndex(position, Value);
    return;
  }
  SetIndexPos(position);
}

std::uint8_t TDataCursor::FirstIndexNamed(std::string_view Name) const {
  // Bounded by the slots too: a count byte of 255 must not loop for ever.
  const int last = std::min<int>(GetIndexCount(), kTextIndexSlot - 1);
  for (int position = 0; position <= last; ++position) {
    const auto slot = static_cast<std::uint8_t>(position);
    if (AnsiSameText(Table().GetIndexDefinition(slot)->IndexName.View(), Name)) return slot;
  }
  return kPhysicalOrderIndexPos;
}

void TDataCursor::RemoteSelectIndex(std::uint8_t Position, std::string_view Name) {
  TCursorRequest request(*this, REQUEST_SETINDEXNAME);
  request.PackPosition();
  request.PackText(Name);
  request.Exchange();
  // The bookmark in the reply is in the new index's key form.
  FRangeInEffect = false;
  SelectIndex(Position);
  FFiltersInEffect = false;
  request.UnpackCursorInfo();
}

// --- Adding -------------------------------------------------------------------------------

namespace {

// Whether a remote build asks the client about the records it loses. A
// local build asks only a cursor with a data-lost handler and otherwise
// fails on the first duplicate, unless violations are suppressed; the
// server's build, once it asks, drops every record the client does not
// stop for, and it has no flag of its own for suppressing. So it asks
// when the caller's handler is to be asked, or to drop the duplicates
// of a suppressed violation (the client's answer, without a handler,
// goes on).
bool AsksDataLost(bool SuppressKeyViolation, bool SendDataLost, bool HasHandler) {
  return SuppressKeyViolation || (SendDataLost && HasHandler);
}

}  // namespace

void TDataCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                  bool SendProgress, bool SendDataLost) {
  if (IsRemote()) {
    return RemoteAddIndex(NewIndexDefinition, true, SendProgress,
                          AsksDataLost(SuppressKeyViolation, SendDataLost, FDataLostCallback != nullptr));
  }
  AddIndex(NewIndexDefinition, true, SuppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                    bool SendProgress, bool SendDataLost) {
  if (IsRemote()) {
    return RemoteAddIndex(NewIndexDefinition, false, SendProgress,
                          AsksDataLost(SuppressKeyViolation, SendDataLost, FDataLostCallback != nullptr));
  }
  AddIndex(NewIndexDefinition, false, SuppressKeyViolation);
}

void TDataCursor::ComputeNewKeySize(TIndexDefinition& Definition, bool Primary) {
  const std::string_view name =
      Primary ? kPrimaryIndexErrorName : std::string_view(Definition.IndexName.View());
  std::size_t count = 0;
  std::int32_t length = 0;
  while (count < kMaxKeyFields && Definition.KeyFields.Fields[count] != 0) {
    const std::uint16_t number = Definition.KeyFields.Fields[count];
    if (number == kRecordIDFieldNum) {
      length += 5;
    } else if (number == kRecordHashFieldNum) {
      length += 17;
    } else {
      length += GetFieldKeySize(*GetPhysicalFieldDefinitionByNumber(number)) + 1;
    }
    ++count;
  }
  // Checked before the record-ID suffix of a non-unique index, as the
  // table definitions are.
  const std::int32_t pageLimit = IndexPageBufferSize() / 3;
  if (length < 1 || length > kMaxKeyLength || length > pageLimit) {
    RaiseError(VORTAQ_INVALIDKEY, {}, name);
  }
  if (Primary) Definition.KeyUnique = 1;
  if (Definition.KeyUnique == 0) length += kKeySuffixSize;
  Definition.KeySize = static_cast<std::uint16_t>(length);
  Definition.KeyFieldCount = static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
}

void TDataCursor::ReadStoredRecord(std::int32_t RecordNumber, std::vector<std::uint8_t>& Image) {
  TRecord* record = nullptr;
  for (int restarts = 0; !GetRecord(RecordNumber, true, true, kDirectionForward, record);
       ++restarts) {
    if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
  }
  Image.assign(record->Buffer(), record->Buffer() + FRecordSize);
  PutRecord(record);
  PutRecordNo(Image.data(), RecordNumber);
}

void TDataCursor::ReportBuildProgress(std::int32_t Done, std::int32_t Total,
                                      std::uint16_t& LastPercent) {
  if (Total <= 0) return;
  const auto percent = static_cast<std::uint16_t>(
      (static_cast<std::int64_t>(Done) * 200 / Total + 1) / 2);  // rounded
  if (percent >= LastPercent + ProgressPercent()) {
    LastPercent = percent;
    DoProgress(percent);
  }
}

bool TDataCursor::BuildNewIndex(std::uint8_t Position, bool SuppressKeyViolation,
                                std::vector<std::int32_t>& Dropped) {
  ReloadIndex(Position);
  const std::int32_t used = PhysicalRecordsUsed();
  const bool asking = FDataLostCallback != nullptr;
  bool continuing = true;
  bool stopAsking = false;
  std::uint16_t lastPercent = 0;
  std::vector<std::uint8_t> image;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (std::int32_t number = 1; number <= used && continuing; ++number) {
    ReadStoredRecord(number, image);
    if (GetRecordStatus(image.data()) == kRecordInUse) {
      try {
        GetKeyValues(image.data(), key.data());
        if (FKeyUnique && IsDuplicateKey(key.data())) {
          if (!SuppressKeyViolation) RaiseKeyViolation();
          Dropped.push_back(number);
        } else {
          AddKey(key.data(), number);
        }
      } catch (const EVORTAQEngineError& e) {
        if (!asking) throw;
        if (e.ErrorCode() == VORTAQ_KEYVIOL) {
          if (!stopAsking) {
            std::string context = e.IndexName();
            DoDataLost(kCauseKeyViolation, context, continuing, stopAsking);
          }
          if (continuing) Dropped.push_back(number);
        } else {
          if (!stopAsking) {
            std::string context;
            DoDataLost(kCauseUnknown, context, continuing, stopAsking);
          }
          // A record the new index cannot hold goes, as its loss was
          // accepted: kept, it would be missing from the index.
          if (continuing) Dropped.push_back(number);
        }
      } catch (const std::exception&) {
        if (!asking) throw;
        std::string context;
        DoDataLost(kCauseUnknown, context, continuing, stopAsking);
        if (continuing) Dropped.push_back(number);
      }
    }
    ReportBuildProgress(number, used, lastPercent);
  }
  if (continuing && lastPercent != 100) DoProgress(100);
  return continuing;
}

void TDataCursor::AddIndex(TIndexDefinition& NewIndexDefinition, bool Primary,
                           bool SuppressKeyViolation) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) {
    RemoteRequest(Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
    return;
  }
  ComputeNewKeySize(NewIndexDefinition, Primary);
  const std::uint8_t previous = FIndexPos;
  TDataDirectory& directory = *FDataDirectory;
  InternalBackupIndex(directory);
  WriteLockTable();
  bool kept = false;
  try {
    if (Primary) {
      Table().AddPrimaryIndex(NewIndexDefinition);
    } else {
      Table().AddSecondaryIndex(NewIndexDefinition);
    }
    const std::uint8_t position = Primary ? kPrimaryIndexSlot : GetIndexCount();
    std::vector<std::int32_t> dropped;
    kept = BuildNewIndex(position, SuppressKeyViolation, dropped);
    if (kept) {
      for (const std::int32_t number : dropped) {
        TRecord* record = nullptr;
        for (int restarts = 0; !GetRecord(number, false, true, kDirectionNone, record);
             ++restarts) {
          if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
        }
        try {
          DeleteLostRecord(*record, position);
        } catch (...) {
          PutRecord(record);
          throw;
        }
        PutRecord(record);
      }
      FlushBuffers(false, false, true, true, true);
    }
  } catch (...) {
    // The copy taken before the build is the index file again, and what
    // the caches hold of the build is dropped. The build's failure is the
    // one reported, also when bringing the copy back fails too.
    try {
      InternalRestoreIndex(directory, false, true);
      FreeBuffers(false, true, true);
    } catch (...) {
    }
    ReloadIndex(previous == kUnselectedIndexPos ? kPrimaryIndexSlot : previous);
    WriteUnlockTable();
    throw;
  }
  try {
    if (kept) {
      InternalRestoreIndex(directory, true, true);
    } else {
      InternalRestoreIndex(directory, false, true);
      FreeBuffers(false, true, true);
    }
    ClearRange();
    ReloadIndex(previous);
    UpdateFiltersInEffect();
    RefreshRangeAndFilters();
    SetToBegin();
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
}

// --- Removing a record ------------------------------------------------------------------

void TDataCursor::RemoveStoredRecordKeys(const std::uint8_t* Record, std::int32_t RecordNumber) {
  const std::uint8_t previous = FIndexPos;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  const std::uint8_t count = GetIndexCount();
  for (std::uint8_t position = 0; position <= count; ++position) {
    ReloadIndex(position);
    GetKeyValues(Record, key.data());
    // A unique key equal to another record's is that record's to keep.
    if (VerifyKey(key.data(), RecordNumber)) RemoveKey(key.data());
  }
  ReloadIndex(previous);
}

void TDataCursor::DeleteLostRecord(TRecord& Record, std::uint8_t /*Count*/) {
  RequireLocal();
  const std::int32_t number = Record.Number();
  std::uint8_t* buffer = Record.Buffer();
  // Words and BLOBs name the slot by the number in bytes 1-4.
  PutRecordNo(buffer, number);
  const std::uint8_t previous = FIndexPos;
  RemoveStoredRecordKeys(buffer, number);
  DecRecordCount();
  if (BlobFieldCount() > 0) {
    // The emptied chains stay with the slot, as a delete leaves them.
    DeleteAllBlobs(buffer);
    DeleteRecordWords(buffer);
    FBlobWriteRecord = buffer;
    FBlobWritePhysical = true;
    try {
      UpdateBlobSignatures(buffer, true);
      WriteBlobBuffers();
      UpdateBlobBlocks(buffer, false, true);
    } catch (...) {
      FBlobWriteRecord = nullptr;
      FreeAllBlobs(false, false);
      throw;
    }
    FBlobWriteRecord = nullptr;
    FreeAllBlobs(false, false);
  } else {
    DeleteRecordWords(buffer);
  }
  ReloadIndex(previous);
  PutFreeRecord(Record);
  Record.SetIsDirty(true);
}

// --- Deleting -----------------------------------------------------------------------------

void TDataCursor::FreeIndexPages(std::int32_t PageNumber, int Depth, std::vector<bool>& Visited) {
  if (Depth > kMaxIndexLevels || PageNumber < 1 || PageNumber > PhysicalPagesUsed()) {
    IndexCorrupt();
  }
  const auto slot = static_cast<std::size_t>(PageNumber);
  if (slot >= Visited.size() || Visited[slot]) IndexCorrupt();
  Visited[slot] = true;
  TIndexPageHolder page(Table(), FetchPage(PageNumber));
  if (IsBranchPage(page->PageType())) {
    for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      FreeIndexPages(page->GetRecordNumber(k), Depth + 1, Visited);
    }
  }
  DeallocatePage(page.Get());
}

void TDataCursor::DeleteIndexByPos(std::uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                   bool AdjustIndexDefinitions) {
  if (CurIndexPos > GetIndexCount()) {
    RaiseError(VORTAQ_INVALIDINDEXNAME, {}, std::to_string(CurIndexPos));
  }
  const std::uint8_t previous = FIndexPos;
  const bool declaredPrimary = CurIndexPos == kPrimaryIndexSlot && !GetAutoPrimaryIndex();
  if (!IsRemote() && (CurIndexPos != kPrimaryIndexSlot || declaredPrimary)) {
    ReloadIndex(CurIndexPos);
    const std::int32_t root = GetRootPageNumber();
    if (root != 0) {
      std::vector<bool> visited(static_cast<std::size_t>(PhysicalPagesUsed()) + 1, false);
      FreeIndexPages(root, 1, visited);
      SetRootPageNumber(0);
    }
  }
  Table().DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (!IsRemote() && declaredPrimary && AddPrimaryIfNeeded) {
    ReloadIndex(kPrimaryIndexSlot);
    RebuildPrimaryIndex();
  }
  // The slots after a removed one moved down: the index that was current
  // may be gone or sit one position lower.
  std::uint8_t next = previous;
  if (previous != kPhysicalOrderIndexPos && previous != kTextIndexSlot &&
      previous != kUnselectedIndexPos) {
    if (previous == CurIndexPos && CurIndexPos != kPrimaryIndexSlot) {
      next = kPrimaryIndexSlot;
    } else if (AdjustIndexDefinitions && previous > CurIndexPos) {
      next = static_cast<std::uint8_t>(previous - 1);
    }
  }
  if (next == kUnselectedIndexPos) {
    FIndexPos = next;
    return;
  }
  ReloadIndex(next);
}

void TDataCursor::DeleteIndex(std::string_view DeleteIndexName) {
  CheckExclusive();
  CheckNotReadOnly();
  const std::string wanted = TrimText(DeleteIndexName);
  const std::uint8_t count = GetIndexCount();
  std::uint8_t position = 0;
  for (; position <= count; ++position) {
    if (AnsiSameText(TrimText(Table().GetIndexDefinition(position)->IndexName.View()), wanted)) {
      break;
    }
  }
  if (position > count) RaiseError(VORTAQ_INVALIDINDEXNAME, {}, DeleteIndexName);
  if (IsRemote()) return RemoteDeleteIndexes(REQUEST_DELETEINDEX, DeleteIndexName, position);
  ClearRange();
  WriteLockTable();
  try {
    DeleteIndexByPos(position, true, true);
    ReloadIndex(kPrimaryIndexSlot);
    FlushBuffers(false, false, true, true, false);
    RefreshRangeAndFilters();
    SetToBegin();
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
}

void TDataCursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) return RemoteDeleteIndexes(REQUEST_DELETEALLINDEXES, {}, 0);
  ClearRange();
  WriteLockTable();
  try {
    for (int position = GetIndexCount(); position >= 0; --position) {
      DeleteIndexByPos(static_cast<std::uint8_t>(position), true, true);
    }
    ReloadIndex(kPrimaryIndexSlot);
    FlushBuffers(false, false, true, true, false);
    RefreshRangeAndFilters();
    SetToBegin();
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
}

// --- Rebuilding the primary index ------------------------------------------------------

void TDataCursor::RebuildPrimaryIndex() {
  RequireLocal();
  SetTotalRecordCount(0);
  const std::int32_t used = PhysicalRecordsUsed();
  std::vector<std::uint8_t> image;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (std::int32_t number = 1; number <= used; ++number) {
    ReadStoredRecord(number, image);
    if (GetRecordStatus(image.data()) != kRecordInUse) continue;
    IncRecordCount();
    GetKeyValues(image.data(), key.data());
    AddKey(key.data(), number);
  }
}

void TDataCursor::RebuildMissingIndex() {
  RequireLocal();
  WriteLockTable();
  std::exception_ptr failure;
  try {
    if (!GetAutoPrimaryIndex()) Table().DeleteIndex(kPrimaryIndexSlot, false);
    ReloadIndex(kPrimaryIndexSlot);
    RebuildPrimaryIndex();
    TIndexDefinition text{};
    text.IndexName.Assign(kTextIndexDefinitionName);
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = kTextIndexKeyCompression;
    text.NoKeyStatistics = 1;
    Table().SetIndexDefinition(kTextIndexSlot, text);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    FlushBuffers(true, false, true, true, false);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  WriteUnlockTable();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vortaq

namespace vortaq {

void TDataCursor::RemoteAddIndex(TIndexDefinition& NewIndexDefinition, bool Primary, bool SendProgress,
                                 bool SendDataLost) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  ComputeNewKeySize(NewIndexDefinition, Primary);
  TCursorRequest request(*this, Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
  request.PackPosition();
  request.Pack(&NewIndexDefinition, sizeof NewIndexDefinition);
  request.PackBoolean(SendProgress);
  if (RemoteEngineVersion() >= kVersionIndexDataLost) request.PackBoolean(SendDataLost);
  request.Exchange();
  if (Primary) {
    Table().AddPrimaryIndex(NewIndexDefinition);
  } else {
    Table().AddSecondaryIndex(NewIndexDefinition);
  }
  request.UnpackCursorInfo();
}

void TDataCursor::RemoteDeleteIndexes(std::uint16_t RequestCode, std::string_view DeleteIndexName,
                                      std::uint8_t Position) {
  TCursorRequest request(*this, RequestCode);
  request.PackPosition();
  if (RequestCode == REQUEST_DELETEINDEX) request.PackText(DeleteIndexName);
  request.Exchange();
  ClearRange();
  if (RequestCode == REQUEST_DELETEINDEX) {
    DeleteIndexByPos(Position, true, true);
  } else {
    for (int position = GetIndexCount(); position >= 0; --position) {
      DeleteIndexByPos(static_cast<std::uint8_t>(position), true, true);
    }
  }
  SelectIndex(kPrimaryIndexSlot);
  request.UnpackCursorInfo();
}

}  // namespace vortaq
