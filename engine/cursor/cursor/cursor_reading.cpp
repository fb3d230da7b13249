// Reading records through a cursor: the current record, the next and the
// prior one with the read results at the ends, a begin-edit check of the
// lock protocol, a copy of the current record as a new one, bookmarks, and
// record counts and numbers.
//
// Read results are returned, never raised: 0 a record was read, 8705
// before the first record, 8706 after the last, 8709 no current record (an
// empty view); at the ends the caller's buffer is zeroed. A bookmark is the
// 4-byte record number in physical order and the current key otherwise
// (the primary key of the current record where record order stands in).
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <array>
#include <cstring>
#include <vector>

#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/record_runs.h"
#include "cursor/records/record_buffers.h"
#include "library/values/stored_value.h"
#include "navigation_support.h"

namespace vortaq {

void SetPrefetchPastCacheOnly(bool On) {
  SetFastPath(TFastPath::PrefetchPastCacheOnly, On);
}

bool PrefetchPastCacheOnly() {
  return FastPathOn(TFastPath::PrefetchPastCacheOnly);
}

void SetPrefetchLooksUpOnce(bool On) {
  SetFastPath(TFastPath::PrefetchLooksUpOnce, On);
}

bool PrefetchLooksUpOnce() {
  return FastPathOn(TFastPath::PrefetchLooksUpOnce);
}

void SetPrefetchVisibleOnly(bool On) {
  SetFastPath(TFastPath::PrefetchVisibleOnly, On);
}

bool PrefetchVisibleOnly() {
  return FastPathOn(TFastPath::PrefetchVisibleOnly);
}

void SetReadsPastCache(bool On) {
  SetFastPath(TFastPath::ReadsPastCache, On);
}

bool ReadsPastCache() {
  return FastPathOn(TFastPath::ReadsPastCache);
}

void SetScansPeekCache(bool On) {
  SetFastPath(TFastPath::ScansPeekCache, On);
}

bool ScansPeekCache() {
  return FastPathOn(TFastPath::ScansPeekCache);
}

void SetIndexReadAheadRamps(bool On) {
  SetFastPath(TFastPath::IndexReadAheadRamps, On);
}

bool IndexReadAheadRamps() {
  return FastPathOn(TFastPath::IndexReadAheadRamps);
}

void SetOpenReadsOneRecord(bool On) {
  SetFastPath(TFastPath::OpenReadsOneRecord, On);
}

bool OpenReadsOneRecord() {
  return FastPathOn(TFastPath::OpenReadsOneRecord);
}

void SetIndexRecordRuns(bool On) {
  SetFastPath(TFastPath::IndexRecordRuns, On);
}

bool IndexRecordRuns() {
  return FastPathOn(TFastPath::IndexRecordRuns);
}

void SetLeafStepsInPlace(bool On) {
  SetFastPath(TFastPath::LeafStepsInPlace, On);
}

bool LeafStepsInPlace() {
  return FastPathOn(TFastPath::LeafStepsInPlace);
}

void SetPrefetchOncePerChunk(bool On) {
  SetFastPath(TFastPath::PrefetchOncePerChunk, On);
}

bool PrefetchOncePerChunk() {
  return FastPathOn(TFastPath::PrefetchOncePerChunk);
}

void SetLockedReadsKept(bool On) {
  SetFastPath(TFastPath::LockedReadsKept, On);
}

bool LockedReadsKept() {
  return FastPathOn(TFastPath::LockedReadsKept);
}

void SetRereadsInPlace(bool On) {
  SetFastPath(TFastPath::RereadsInPlace, On);
}

bool RereadsInPlace() {
  return FastPathOn(TFastPath::RereadsInPlace);
}

void TDataCursor::ReadIntoCurrent(std::int32_t Number, bool ReadAhead, std::uint8_t Direction) {
  TDataFile& file = Table().DataFile();
  std::uint8_t* current = FCurrentRecord->Buffer();
  FLastReadPastCache = false;
  const bool walks = ReadAhead && Direction == kDirectionForward && FStepping &&
                     !FCachedUpdates && NavigatesRecordOrder() && ScansPeekCache();
  if (walks && TakeFromRecordRun(Number, current)) {
    FReadRecordBuffer = nullptr;
    return;
  }
  // The record last taken from the run, read again while the run is
  // current: its copy there is what the cache holds (record_runs.h).
  const TRecordRun& run = FRecordRun;
  if (run.Next > 0 && run.Next <= run.Numbers.size() && run.Numbers[run.Next - 1] == Number &&
      run.Generation == file.ContentGeneration() && run.Size == FRecordSize && !FCachedUpdates &&
      RereadsInPlace() && RunsKeptOverOwnWrites()) {
    std::memcpy(current, run.Images.data() + (run.Next - 1) * std::size_t(FRecordSize),
                std::size_t(FRecordSize));
    FReadRecordBuffer = nullptr;
    return;
  }
  // The size as well: the cursor's logical record may have changed size
  // since (reopened over a table that stayed open), and another cursor's
  // read may have sized the buffer for its own.
  if (Number == FReadRecordNumber && FReadRecordBuffer != nullptr &&
      file.ContentGeneration() == FReadGeneration && FReadRecordBuffer->Size() == FRecordSize &&
      !FCachedUpdates && RereadsInPlace()) {
    std::memcpy(current, FReadRecordBuffer->Buffer(), FRecordSize);
    return;
  }
  FReadRecordBuffer = nullptr;
  // A step along an index: a record the table cache holds is copied from
  // its buffer with no use count and no relinking, one it lacks straight
  // from the shared cache, evicting nothing. Either shows the record as a
  // read through GetRecord would, which keeps the number in it.
  if (ReadAhead && Direction != kDirectionNone && !FCachedUpdates && !NavigatesRecordOrder() &&
      FRecordSize == file.RecordLength() && FCurrentRecord->BufferSize() >= FRecordSize &&
      ReadsPastCache()) {
    // A range's records in a row come from its run while that stands; a
    // forward step the cache can take no more records for reads the run.
    const bool runs = FRangeInEffect && IndexRecordRuns();
    if (runs && TakeFromIndexRun(Number, current)) {
      FReadRecordBuffer = nullptr;
      return;
    }
    const TBuffer* held = file.PeekForWalk(Number);
    if (held != nullptr && held->BufferSize() >= FRecordSize) {
      // Sized and numbered in the image as GetRecord leaves it (neither
      // dirties it), so that a re-read may copy it in place.
      auto* record = static_cast<TRecord*>(const_cast<TBuffer*>(held));
      record->SetSize(FRecordSize);
      if (record->Status() != kRecordFree) record->SetOriginalNumber(Number);
      std::memcpy(current, record->Buffer(), FRecordSize);
      FReadRecordBuffer = record;
      FReadRecordNumber = Number;
      FReadGeneration = file.ContentGeneration();
      return;
    }
    if (held == nullptr && runs && Direction == kDirectionForward &&
        file.BufferCount() >= file.BufferCapacity() && FillIndexRun(Number) &&
        TakeFromIndexRun(Number, current)) {
      FReadRecordBuffer = nullptr;
      return;
    }
    if (held == nullptr && file.CopyRecordPastCache(this, Number, Direction, current)) {
      if (vortaq::GetRecordStatus(current) != kRecordFree) PutRecordNo(current, Number);
      FLastReadPastCache = true;
      return;
    }
  }
  TRecord* record = nullptr;
  // A read that finds the table changed is asked again (bounded: the
  // second read holds the view the first one refreshed).
  for (int restarts = 0; !GetRecord(Number, ReadAhead, true, Direction, record); ++restarts) {
    if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
  }
  std::memcpy(current, record->Buffer(), FRecordSize);
  PutRecord(record);
  FReadRecordBuffer = record;
  FReadRecordNumber = Number;
  FReadGeneration = file.ContentGeneration();
  if (walks) FillRecordRun(Number);
}

// --- The current record ----------------------------------------------------------------

std::int32_t TDataCursor::RefreshCurrentRecord(std::uint8_t Direction) {
  RequireLocal();
  FWalkSteps = FStepping ? FWalkSteps + 1 : 0;
  FImageGeneration = 0;
  const std::int32_t number = GetPhysicalRecordNumber();
  std::uint8_t* current = FCurrentRecord->Buffer();
  if (number == 0) {
    std::memset(current, 0, FRecordSize);
    FCurRecordNumber = 0;
    CalculateFields(current);
    return 0;
  }
  if (number < 0 || number > PhysicalRecordsUsed()) {
    // A key naming a slot the file does not hold: no record to show, and
    // verification moves off it.
    std::memset(current, 0, FRecordSize);
    vortaq::PutRecordStatus(current, kRecordFree);
    FCurRecordNumber = number;
    return number;
  }
  // The read-ahead count the cache asks for starts from here.
  FCurRecordNumber = number;
  // A walk taking its records from a run has nothing to bring near.
  if (FStepping && Direction != kDirectionNone && FRecordRun.Next >= FRecordRun.Numbers.size() &&
      !InIndexRun(number))
    PrefetchAhead(number, Direction);
  // A read that left the generation as it found it copied what the cache
  // showed at that generation (buffered_file.h, rule 9; record_runs.h).
  const TDataFile& file = Table().DataFile();
  const std::uint64_t generation = file.ContentGeneration();
  ReadIntoCurrent(number, Direction != kDirectionNone, Direction);
  FCurRecordNumber = number;
  if (!FLastReadPastCache && generation == file.ContentGeneration()) {
    FImageNumber = number;
    FImageGeneration = generation;
  }
  FillHashForClient(current);
  CalculateFields(current);
  return number;
}

void TDataCursor::FillHashForClient(std::uint8_t* Record) {
  if (Record[kRecordHashOffset] != 0 || GetRecordStatus(Record) != kRecordInUse ||
      !DataSession().IsServer())
    return;
  PutRecordHash(Record, RecordHashOf(Record));
}

bool TDataCursor::PassesOnce(std::int32_t CacheBlocks) {
  return FStepping && !NavigatesRecordOrder() && FScanBitmap == nullptr &&
         FWalkSteps > CacheBlocks / 8;
}

bool TDataCursor::WalkReads(std::int32_t Number) {
  // A scan reads the records of its set; a walk in record order those its
  // view shows. Along an index, any record may be read next.
  const TRecordsBitmap* visible = FScanBitmap != nullptr      ? FScanBitmap
                                  : NavigatesRecordOrder() ? &FFilterBitmap
                                                           : nullptr;
  if (visible == nullptr || Number < 1 || Number > visible->NumOfBits()) return true;
  return visible->IsBitSet(Number);
}

void TDataCursor::PrefetchAhead(std::int32_t Number, std::uint8_t Direction) {
  // Each stage needs the one before it done: the slot, then the object,
  // then the image and the list neighbours (TBufferedFile::PrefetchBlock).
  constexpr std::int32_t kStageDistance[] = {12, 6, 3};
  const std::int32_t step = Direction == kPreferBackward ? -1 : 1;
  TDataFile& file = Table().DataFile();
  if (NavigatesRecordOrder()) {
    const std::int32_t used = PhysicalRecordsUsed();
    for (int stage = 0; stage < 3; ++stage) {
      const std::int32_t at = Number + step * kStageDistance[stage];
      if (at >= 1 && at <= used) file.PrefetchBlock(at, stage);
    }
    return;
  }
  if (!FCurrentPage || FScanBitmap != nullptr) return;
  TPage& page = *FCurrentPage;
  const std::int32_t keys = page.NumberOfKeys();
  const std::int32_t k = FCurKeyCounter;
  if (k < 1 || k > keys || page.GetRecordNumber(k) != Number) return;
  if (PrefetchLooksUpOnce()) {
    // Each number ahead read from the leaf once, and the table cache's
    // answer for stage 1 passed on to the shared cache's stage 1.
    // A record the filters hide is never read: nothing to bring near.
    const bool hiddenSkipped = PrefetchVisibleOnly() && IndexFiltersActive();
    std::int32_t ahead[3];
    for (int stage = 0; stage < 3; ++stage) {
      const std::int32_t at = k + step * kStageDistance[stage];
      ahead[stage] = at >= 1 && at <= keys ? page.GetRecordNumber(at) : 0;
      if (hiddenSkipped && !FFilterBitmap.IsBitSet(ahead[stage])) ahead[stage] = 0;
    }
    // A walk whose last record came past the table's cache takes the next
    // ones for such records too: the table's cache is not looked at.
    const bool pastOnly = FLastReadPastCache && ReadsPastCache() && PrefetchPastCacheOnly();
    bool held = false;
    for (int stage = 0; stage < 3 && !pastOnly; ++stage) {
      if (ahead[stage] == 0) continue;
      const bool found = file.PrefetchBlock(ahead[stage], stage);
      if (stage == 1) held = found;
    }
    if (!ReadsPastCache()) return;
    const std::int32_t past[2] = {ahead[0], held ? 0 : ahead[1]};
    if (hiddenSkipped && past[0] == 0 && past[1] == 0) return;
    file.PrefetchPastCache(past, 2, PrefetchOncePerChunk() ? &FChunksAsked : nullptr, true);
    return;
  }
  for (int stage = 0; stage < 3; ++stage) {
    const std::int32_t at = k + step * kStageDistance[stage];
    if (at >= 1 && at <= keys) file.PrefetchBlock(page.GetRecordNumber(at), stage);
  }
  // A record the table cache lacks comes from the shared cache (see
  // ReadIntoCurrent): its slot there is asked for as early as the one
  // here, its bytes once its slot here is known.
  if (!ReadsPastCache()) return;
  std::int32_t past[2] = {0, 0};
  for (int stage = 0; stage < 2; ++stage) {
    const std::int32_t at = k + step * kStageDistance[stage];
    if (at >= 1 && at <= keys) past[stage] = page.GetRecordNumber(at);
  }
  file.PrefetchPastCache(past, 2, PrefetchOncePerChunk() ? &FChunksAsked : nullptr);
}

std::int32_t TDataCursor::RefreshSteppedRecord(std::uint8_t Direction) {
  struct TStepping {
    bool& Flag;
    ~TStepping() { Flag = false; }
  } stepping{FStepping};
  FStepping = true;
  return RefreshCurrentRecord(Direction);
}

void TDataCursor::SetCurrentRecord(std::int32_t RecNumber) {
  RequireLocal();
  if (RecNumber < 1 || RecNumber > PhysicalRecordsUsed()) {
    std::memset(FCurrentRecord->Buffer(), 0, FRecordSize);
    CalculateFields(FCurrentRecord->Buffer());
    return;
  }
  FCurRecordNumber = RecNumber;
  FPhysicalOrdinal = 0;
  FImageGeneration = 0;
  ReadIntoCurrent(RecNumber, true, kDirectionForward);
  FBOF = false;
  FEOF = false;
  FillHashForClient(FCurrentRecord->Buffer());
  CalculateFields(FCurrentRecord->Buffer());
}

const std::uint8_t* TDataCursor::CurrentRecordBuffer() const {
  return FCurrentRecord ? FCurrentRecord->Buffer() : nullptr;
}

std::uint16_t TDataCursor::ReadResult(std::uint8_t* RecordBuffer) {
  std::uint16_t result = kReadOK;
  if (FBOF && FEOF) {
    result = VORTAQ_NOCURRREC;
  } else if (FBOF) {
    result = VORTAQ_BOF;
  } else if (FEOF) {
    result = VORTAQ_EOF;
  }
  if (RecordBuffer != nullptr) {
    if (result == kReadOK) {
      std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
    } else {
      std::memset(RecordBuffer, 0, FRecordSize);
    }
  }
  return result;
}

std::uint16_t TDataCursor::GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt) {
  if (IsRemote()) {
    if (FCurrentRecord == nullptr) RaiseError(VORTAQ_OSEBADF);
    TCursorRequest request(*this, REQUEST_GETCURRECORD);
    request.PackPosition();
    if (RecordBuffer != nullptr) {
      request.PackRecord(RecordBuffer);
    } else {
      request.PackRecord(FCurrentRecord->Buffer());
    }
    request.PackBoolean(LockIt);
    request.Exchange();
    const std::uint16_t result = request.UnpackWord();
    request.UnpackCursorInfo();
    request.UnpackRecord(FCurrentRecord->Buffer());
    if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
    // The server holds the lock; the client's table records it.
    if (LockIt && result == kReadOK && DataSession().LockProtocol() == lpPessimistic) {
      Table().LockRecord(FCurRecordNumber);
    }
    return result;
  }
  TCursorReadScope scope(*this);
  // An empty view has no record to lock: the result says so.
  if (LockIt && !(FBOF && FEOF)) {
    const TDataSession& session = DataSession();
    const bool pessimistic = session.LockProtocol() == lpPessimistic;
    // Locking may re-synchronize and move the cursor: the record locked is
    // the one current before.
    const std::int32_t locked = FCurRecordNumber;
    if (pessimistic) LockRecord(locked);
    // The record as it stands now, not as this cursor last saw it: the
    // image last read stands for it while the generation has not moved
    // since (the lock's change test moves it when others wrote the table).
    const bool kept = LockedReadsKept() && pessimistic && FImageGeneration != 0 &&
                      FImageNumber == locked && FCurRecordNumber == locked && !FCachedUpdates &&
                      !FHasExpressionFields &&
                      FImageGeneration == Table().DataFile().ContentGeneration() &&
                      BlobFieldCount() == 0 && !session.StrictChangeDetection();
    if (kept) {
      FWalkSteps = 0;
    } else {
      RefreshCurrentRecord(kDirectionNone);
    }
    std::memcpy(FLastRecord->Buffer(), FCurrentRecord->Buffer(), FRecordSize);
    if (!FExclusive && RecordBuffer != nullptr) {
      const std::uint8_t* current = FCurrentRecord->Buffer();
      const bool changed = !SameRecordHashes(RecordBuffer, current);
      if (changed || vortaq::GetRecordStatus(current) == kRecordFree) {
        if (pessimistic) UnlockRecord(locked);
        RaiseError(VORTAQ_KEYORRECDELETED);
      }
    }
  }
  return ReadResult(RecordBuffer);
}

void TDataCursor::ReadAfterMove(std::uint8_t Direction) {
  RefreshSteppedRecord(Direction);
  VerifyCurrentRecord(Direction);
}

std::uint16_t TDataCursor::GetNextRecord(std::uint8_t* RecordBuffer) {
  if (IsRemote()) return RemoteReadRecord(REQUEST_GETNEXTRECORD, RecordBuffer);
  if (FStream != nullptr) return NextStreamRecord(RecordBuffer);
  const bool onRecord = !FBOF && !FEOF;
  const std::int32_t before = FCurRecordNumber;
  TCursorReadScope scope(*this);
  // Another session's change found just now may have moved the cursor off
  // the record it stood on (deleted, or out of the view) onto the next one
  // it shows: that one is the next record, and stepping again would lose it.
  const bool movedOn = onRecord && !FBOF && !FEOF && FCurRecordNumber != before;
  if (FBOF) {
    SetToFirstKey();
  } else if (!movedOn) {
    MoveBy(1);
  }
  ReadAfterMove(kPreferForward);
  if (FEOF) {
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
    return VORTAQ_EOF;
  }
  if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return kReadOK;
}

std::uint16_t TDataCursor::GetPriorRecord(std::uint8_t* RecordBuffer) {
  if (IsRemote()) return RemoteReadRecord(REQUEST_GETPRIORRECORD, RecordBuffer);
  TCursorReadScope scope(*this);
  if (FEOF) {
    SetToLastKey();
  } else {
    MoveBy(-1);
  }
  ReadAfterMove(kPreferBackward);
  if (FBOF) {
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
    return VORTAQ_BOF;
  }
  if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return kReadOK;
}

std::uint16_t TDataCursor::CloneCurrentRecord(std::uint8_t* RecordBuffer) {
  if (IsRemote()) {
    // The server's clone holds its own open copies of the BLOBs, named by
    // its handles in the record's fields; the contents follow, one per
    // non-blank BLOB field, into engine BLOBs of this side that the insert
    // sends. A copy no BLOB of this side takes over (no buffer was given,
    // or the take-over failed) would stay open on the server until the
    // next write: it is freed at once.
    std::vector<std::uint8_t> scratch;
    std::uint8_t* record = RecordBuffer;
    if (record == nullptr) {
      scratch.resize(FRecordSize);
      record = scratch.data();
    }
    std::vector<std::uint16_t> untaken;
    std::uint16_t result = kReadOK;
    try {
      TCursorRequest request(*this, REQUEST_CLONECURRECORD);
      request.PackPosition();
      request.Exchange();
      result = request.UnpackWord();
      request.UnpackCursorInfo();
      request.UnpackRecord(record);
      if (result != kReadOK) return result;
      for (std::uint16_t i = 1; i <= FFieldDefinitions.size(); ++i) {
        const TFieldDefinition& field = FFieldDefinitions[i - 1u];
        if (field.DataType == ftBlob && record[field.Offset] != 0) untaken.push_back(i);
      }
      std::vector<std::uint8_t> contents;
      for (std::size_t n = 0; n < untaken.size(); ++n) {
        const std::uint16_t i = untaken[n];
        const std::int32_t size = request.UnpackInt32();
        if (size < 0) RaiseError(VORTAQ_UNCOMPRESS);
        contents.resize(static_cast<std::size_t>(size));
        if (size > 0) request.UnpackFixed(contents.data(), size);
        if (RecordBuffer == nullptr) continue;
        std::int32_t opened = 0;
        OpenBlob(i, RecordBuffer, kBlobReadWrite, false, true, opened, true);
        untaken[n] = 0;
        PutBlob(i, RecordBuffer, 0, contents.data(), size, false);
      }
    } catch (...) {
      FreeServerBlobs(untaken, record);
      throw;
    }
    FreeServerBlobs(untaken, record);
    return result;
  }
  TCursorReadScope scope(*this);
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  if (FBOF && FEOF) return VORTAQ_NOCURRREC;
  if (RecordBuffer == nullptr) return kReadOK;
  std::memset(RecordBuffer, 0, FRecordSize);
  const std::uint8_t* current = FCurrentRecord->Buffer();
  std::vector<std::uint8_t> value;
  for (std::uint16_t i = 1; i <= FFieldCount; ++i) {
    const TFieldDefinition& field = *GetFieldDefinition(i);
    bool blank = true;
    value.assign(static_cast<std::size_t>(field.DataSize) + 1, 0);
    GetFieldValue(field, current, blank, value.data());
    if (blank) continue;
    // The insert gives a new value.
    if (field.DataType == ftInteger && field.SubType == fstAutoInc) continue;
    if (field.DataType == ftBlob) {
      CloneBlob(i, current, RecordBuffer);
      continue;
    }
    PutField(i, RecordBuffer, value.data(), true);
  }
  return kReadOK;
}

void TDataCursor::CloneBlob(std::uint16_t FieldNum, const std::uint8_t* Source,
                            std::uint8_t* RecordBuffer) {
  // The source is opened on a copy of the record so that the current record
  // never holds a handle.
  std::vector<std::uint8_t> source(Source, Source + FRecordSize);
  std::int32_t size = 0;
  OpenBlob(FieldNum, source.data(), kBlobRead, false, true, size);
  std::vector<std::uint8_t> contents(static_cast<std::size_t>(std::max(size, 0)));
  try {
    std::int32_t got = 0;
    GetBlob(FieldNum, source.data(), 0, contents.data(), size, got, false);
    std::int32_t empty = 0;
    OpenBlob(FieldNum, RecordBuffer, kBlobReadWrite, false, true, empty);
    PutBlob(FieldNum, RecordBuffer, 0, contents.data(), got, false);
  } catch (...) {
    FreeBlob(FieldNum, source.data(), false, true);
    throw;
  }
  FreeBlob(FieldNum, source.data(), false, true);
}

// --- Bookmarks ----------------------------------------------------------------------------

std::uint16_t TDataCursor::GetBookmarkSize() const {
  if (RecordOrderStandsIn()) return FStandInKeySize;
  return NavigatesRecordOrder() ? 4 : FKeySize;
}

void TDataCursor::GetBookmark(std::uint8_t* BookmarkBuffer) {
  DrainIfStreaming();
  if (IsRemote() && !NavigatesRecordOrder()) {
    std::memcpy(BookmarkBuffer, FBookmarkBuffer.data(), FKeySize);
    return;
  }
  if (RecordOrderStandsIn()) {
    // The primary key the canned result's index would give.
    if ((FBOF && FEOF) || FCurRecordNumber <= 0) {
      std::memset(BookmarkBuffer, 0, FStandInKeySize);
    } else {
      StandInKeyOf(FCurrentRecord->Buffer(), BookmarkBuffer);
    }
    return;
  }
  if (NavigatesRecordOrder()) {
    StoreLE32(BookmarkBuffer, static_cast<std::uint32_t>(FCurRecordNumber));
    return;
  }
  const std::uint8_t* key = FBOF && FEOF ? nullptr : GetCurrentKey();
  if (key == nullptr) {
    std::memset(BookmarkBuffer, 0, FKeySize);
  } else {
    std::memcpy(BookmarkBuffer, key, FKeySize);
  }
}

void TDataCursor::ClearBookmark(std::uint8_t* BookmarkBuffer) const {
  std::memset(BookmarkBuffer, 0, GetBookmarkSize());
}

bool TDataCursor::SetToBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet,
                                bool SuppressChangeDetection) {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_SETTOBOOKMARK);
    request.Pack(BookmarkBuffer, GetBookmarkSize());
    request.PackBoolean(NearSet);
    request.PackBoolean(SuppressChangeDetection);
    request.Exchange();
    const bool found = request.UnpackBoolean();
    request.UnpackCursorInfo();
    return found;
  }
  if (!SuppressChangeDetection) PrepareRead();
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
        // See TCursorReadScope.
      }
    }
  } unlock{*this};
  const std::uint16_t size = GetBookmarkSize();
  std::array<std::uint8_t, kKeyBufferSize> wanted{};
  std::memcpy(wanted.data(), BookmarkBuffer, size);
  // Past the last key the index's own search says where the cursor stands.
  const std::int32_t standIn = RecordOrderStandsIn() ? FindStandInKey(wanted.data()) : 0;
  if (standIn == 0) EndRecordOrderStandIn();
  if (RecordOrderStandsIn()) {
    SetToPhysicalRecordNumber(standIn);
  } else if (NavigatesRecordOrder()) {
    SetToPhysicalRecordNumber(static_cast<std::int32_t>(LoadLE32(wanted.data())));
  } else {
    SearchKey(wanted.data(), true, false);
  }
  RefreshCurrentRecord(kPreferForward);
  VerifyCurrentRecord(kPreferForward);
  if (NearSet) return true;
  if (FBOF && FEOF) return false;
  std::array<std::uint8_t, kKeyBufferSize> now{};
  GetBookmark(now.data());
  return std::memcmp(now.data(), wanted.data(), size) == 0;
}

int TDataCursor::CompareBookmarks(const std::uint8_t* FirstBuffer,
                                  const std::uint8_t* SecondBuffer) const {
  // The keys compare under the primary index's definition, loaded for the
  // comparison only.
  if (RecordOrderStandsIn())
    return const_cast<TDataCursor*>(this)->CompareStandInKeys(FirstBuffer, SecondBuffer);
  if (NavigatesRecordOrder()) {
    const auto first = static_cast<std::int32_t>(LoadLE32(FirstBuffer));
    const auto second = static_cast<std::int32_t>(LoadLE32(SecondBuffer));
    return first < second ? -1 : first > second ? 1 : 0;
  }
  return CompareKeys(FirstBuffer, SecondBuffer, FKeySize);
}

void TDataCursor::VerifyBookmarkPosition(const std::uint8_t* BookmarkBuffer, bool WasBOF,
                                         bool WasEOF) {
  RequireLocal();
  if (FServerSynched) return;
  FBOF = WasBOF;
  FEOF = WasEOF;
  std::array<std::uint8_t, kKeyBufferSize> own{};
  GetBookmark(own.data());
  if (std::memcmp(own.data(), BookmarkBuffer, GetBookmarkSize()) != 0) {
    SetToBookmark(BookmarkBuffer, true, false);
    // Before the first or after the last record the client stands there
    // whatever record its bookmark names.
    if (WasBOF || WasEOF) {
      FBOF = WasBOF;
      FEOF = WasEOF;
    }
  }
  FServerSynched = true;
}

void TDataCursor::SetToDataCursor(TDataCursor& SourceDataCursor) {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_SETTOCURSOR);
    request.PackPosition();
    request.PackInt32(SourceDataCursor.FRemoteID);
    request.PackPosition(SourceDataCursor);
    request.Exchange();
    request.UnpackCursorInfo();
    return;
  }
  TCursorReadScope scope(*this);
  const std::uint8_t* source = SourceDataCursor.CurrentRecordBuffer();
  bool found = false;
  if (source != nullptr && !(SourceDataCursor.IsBOF() && SourceDataCursor.IsEOF())) {
    if (NavigatesRecordOrder()) {
      SetToPhysicalRecordNumber(SourceDataCursor.GetPhysicalRecordNumber());
      found = !(FBOF && FEOF) && FCurRecordNumber == SourceDataCursor.GetPhysicalRecordNumber();
    } else {
      std::array<std::uint8_t, kKeyBufferSize> key{};
      GetKeyValues(source, key.data());
      found = SearchKey(key.data(), false, false);
    }
  }
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  if (found && !NavigatesRecordOrder()) {
    std::array<std::uint8_t, kKeyBufferSize> key{};
    GetKeyValues(source, key.data());
    found = !(FBOF && FEOF) && CompareCurrentRecordToKey(key.data(), FKeySize);
  }
  if (!found) RaiseError(VORTAQ_RECNOTFOUND);
}

// --- Counts and numbers -------------------------------------------------------------------

std::int32_t TDataCursor::GetRecordCount() const {
  DrainIfStreaming();
  if (IsRemote()) return FRecordCount;
  if (FFiltersInEffect) return FFilterRecordCount;
  if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
  const std::int64_t count = std::int64_t{FEndSequenceNumber} - FBeginSequenceNumber + 1;
  return count > 0 ? static_cast<std::int32_t>(count) : 0;
}

std::int32_t TDataCursor::GetRecordNumber() const {
  DrainIfStreaming();
  if (IsRemote()) return FSequenceNumber;
  if (GetRecordCount() == 0) return 0;
  if (NavigatesRecordOrder()) {
    // Physical order counts the visible records up to the current one;
    // steps keep the count, a changed bitmap has it counted again.
    if (FCurRecordNumber <= 0 || (FBOF && FEOF)) return 0;
    if (FPhysicalOrdinal > 0) return FPhysicalOrdinal;
    std::int32_t number = 0;
    std::int32_t position = 0;
    while (FFilterBitmap.GetNextBitsSet(number, 1) && number <= FCurRecordNumber) ++position;
    FPhysicalOrdinal = position;
    return position;
  }
  if (FSequenceNumber <= 0) return 0;
  return static_cast<std::int32_t>(std::int64_t{FSequenceNumber} - FBeginSequenceNumber + 1);
}

void TDataCursor::GetCursorState(TCursorState& State, std::uint8_t* Bookmark) {
  TDataTable* table = FDataTable;
  if (!CursorStateInOnePass() || FStream != nullptr || table == nullptr || IsRemote() ||
      NavigatesRecordOrder()) {
    State.Number = GetRecordNumber();
    State.Physical = GetPhysicalRecordNumber();
    State.Count = GetRecordCount();
    State.Used = PhysicalRecordsUsed();
    State.LastAutoInc = Table().GetLastAutoIncID();
    State.LastUpdated = Table().LastUpdated();
    State.Total = TotalRecordCount();
    GetBookmark(Bookmark);
    State.AtBOF = FBOF;
    State.AtEOF = FEOF;
    return;
  }
  // On an index, local and not streaming: the getters' own answers there,
  // with their common tests made once.
  std::int32_t count = 0;
  if (FFiltersInEffect) {
    count = FFilterRecordCount;
  } else if (FBeginSequenceNumber > 0 && FEndSequenceNumber > 0) {
    const std::int64_t span = std::int64_t{FEndSequenceNumber} - FBeginSequenceNumber + 1;
    count = span > 0 ? static_cast<std::int32_t>(span) : 0;
  }
  State.Count = count;
  State.Number = count == 0 || FSequenceNumber <= 0
                     ? 0
                     : static_cast<std::int32_t>(std::int64_t{FSequenceNumber} - FBeginSequenceNumber + 1);
  TPage* page = FCurrentPage.get();
  State.Physical = count == 0 || page == nullptr || page->NumberOfKeys() == 0
                       ? 0
                       : page->GetRecordNumber(FCurKeyCounter);
  State.Used = table->PhysicalRecordsUsed();
  State.LastAutoInc = table->GetLastAutoIncID();
  State.LastUpdated = table->LastUpdated();
  State.Total = table->RecordCount();
  const std::uint8_t* key = (FBOF && FEOF) || page == nullptr ? nullptr : page->GetKey(FCurKeyCounter);
  if (key == nullptr) {
    std::memset(Bookmark, 0, FKeySize);
  } else {
    std::memcpy(Bookmark, key, FKeySize);
  }
  State.AtBOF = FBOF;
  State.AtEOF = FEOF;
}

std::int32_t TDataCursor::GetPhysicalRecordNumber() {
  if (IsRemote()) return FCurRecordNumber;
  if (GetRecordCount() == 0) return 0;
  if (NavigatesRecordOrder()) return FCurRecordNumber;
  if (!FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return 0;
  return FCurrentPage->GetRecordNumber(FCurKeyCounter);
}

}  // namespace vortaq
