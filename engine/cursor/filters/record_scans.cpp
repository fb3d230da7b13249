// Record scans: the filter conditions that no index serves are decided
// record by record, reading the table in physical order.
//
// A scan reads each record of its set once and evaluates the filter's tree
// (or asks its callback) on its image: the cached one when the table's
// cache holds the record, else one read past the cache in windows
// (TBufferedFile::ReadPassing), so that a scan keeps nothing it read: the
// filter of a list over a large table leaves no copy of the table in
// memory, and its first run costs what later ones do. A tree of plain
// comparisons of fixed-size columns with constants is compiled first
// (compiled_condition.h) and decides on the image's bytes. Per record it
// allocates nothing, and the field callback opens a BLOB only for a
// column the tree reads. Deleted slots leave the bitmap; a record
// deleted by another session while the lock was released (8708 from a read
// of its BLOB) counts as not passing. The table read lock is released after
// every max(1, records / MaxReadLockCount) records so that other sessions
// can write meanwhile; the next read takes it again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/compiled_condition.h"
#include "cursor/records/record_buffers.h"
#include "core/tables/data_header.h"
#include "library/values/stored_value.h"
#include "library/expression/exp_evaluate.h"

namespace vortaq {
namespace {

// Gives a cached record back on every path.
class TRecordHolder {
 public:
  TRecordHolder(TDataCursor& Cursor, TRecord* Record) : FCursor(Cursor), FRecord(Record) {}
  ~TRecordHolder() { FCursor.PutRecord(FRecord); }
  TRecordHolder(const TRecordHolder&) = delete;
  TRecordHolder& operator=(const TRecordHolder&) = delete;

 private:
  TDataCursor& FCursor;
  TRecord* FRecord;
};

}  // namespace

std::int32_t TDataCursor::ScanReadAheadCount(std::int32_t Limit) const {
  // The caller's limit bounds the window: half the file's cache for a
  // miss (the cache places each record of a window at a constant cost),
  // one read's worth for a window read past the cache.
  std::int32_t count = 1;
  while (count < Limit && FScanBitmap->IsBitSet(FScanRecord + count)) ++count;
  return count;
}

bool TDataCursor::ReadFilterRecord(std::int32_t RecordNumber, TRecord*& Record) {
  // A read that found the table changed took the lock meanwhile: the
  // second one reads under it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (GetRecord(RecordNumber, true, true, kDirectionForward, Record)) return true;
  }
  return false;
}

void TDataCursor::ScanRecordsIntoBitmap(TRecordsBitmap& Bitmap, TExpToken* Node,
                                        pFilterFunction Callback, TClientData ClientData,
                                        TExpOperator UpperOperator) {
  RequireLocal();
  const std::uint8_t indexPos = FIndexPos;
  struct TRestore {
    TDataCursor& Cursor;
    std::uint8_t IndexPos;
    ~TRestore() {
      Cursor.FScanBitmap = nullptr;
      try {
        Cursor.SelectIndex(IndexPos);
        Cursor.UpdateFiltersInEffect();
        Cursor.ReadUnlockTable();
      } catch (...) {
      }
    }
  } restore{*this, indexPos};
  SelectIndex(kPhysicalOrderIndexPos);
  FScanBitmap = &Bitmap;
  const std::int32_t maxLocks =
      std::max<std::int32_t>(1, DataSession().Engine().MaxReadLockCount());
  std::int32_t records = 0;
  if (UpperOperator == eoAND) {
    records = Bitmap.GetTotalBitsSet();
  } else {
    records = Bitmap.NumOfBits();
    Bitmap.SetBits();
  }
  const std::int32_t unlockEvery = std::max<std::int32_t>(1, records / maxLocks);
  std::int32_t sinceUnlock = 0;
  std::int32_t number = 0;
  TDataFile& file = Table().DataFile();
  // Records the cache holds are brought near as a stepping read brings
  // them (PrefetchAhead): the cached slot, then the buffer, then its image.
  constexpr std::int32_t kStageDistance[] = {12, 6, 3};
  const std::int32_t used = PhysicalRecordsUsed();
  // The records read past the cache: Window holds WindowCount of them from
  // WindowFirst on, read while the cache stood at WindowGeneration; Image
  // is the one evaluated, as GetRecord leaves it.
  const std::int32_t length = file.RecordLength();
  std::vector<std::uint8_t> window;
  std::int32_t windowFirst = 0;
  std::int32_t windowCount = 0;
  std::uint64_t windowGeneration = 0;
  std::vector<std::uint8_t> image(std::max<std::size_t>(FRecordSize, std::size_t(length)));
  const auto readLimit = static_cast<std::int32_t>(
      std::max<std::int64_t>(TBufferedFile::kMaxReadBytes / std::max(length, 1), 1));
  // A tree of plain comparisons is decided on the record's bytes; its
  // constants are compiled as they stand for this scan.
  TCompiledCondition compiled;
  const bool decides = Callback == nullptr && CompiledFilterConditions() &&
                       CompileFilterCondition(compiled, Node);
  // A record the cache holds is copied from its buffer as a hit would
  // hand it out, without the look-up's relink and use count.
  const bool peeks = ScansPeekCache();
  const auto held = [&](const TBuffer& Buffer) -> const std::uint8_t* {
    std::memcpy(image.data(), Buffer.Buffer(),
                std::min<std::size_t>(std::size_t(length), std::size_t(Buffer.BufferSize())));
    if (!FCachedUpdates && image[kRecordStatusOffset] != kRecordFree)
      StoreLE32(image.data() + kRecordLinkOffset, static_cast<std::uint32_t>(number));
    return image.data();
  };
  // With the copies on, every record is read past the cache, held ones
  // too: a window read after a change test that found nothing holds what
  // the clean buffers hold (a buffer is clean only once its bytes are in
  // the file), so only the dirty ones are taken from the cache. Dirty
  // marks the window's records whose buffers were dirty when it was read
  // (all of them are looked at when the cache holds more dirty buffers
  // than the window has records).
  std::vector<std::uint8_t> dirty;
  bool dirtyUnknown = false;
  const auto markDirty = [&] {
    const std::vector<TBuffer*>& buffers = file.DirtyBuffers();
    dirtyUnknown = buffers.size() > std::size_t(windowCount);
    dirty.assign(std::size_t(windowCount), 0);
    if (dirtyUnknown) return;
    for (const TBuffer* buffer : buffers) {
      const std::int64_t at = std::int64_t{buffer->Number()} - windowFirst;
      if (at >= 0 && at < windowCount) dirty[std::size_t(at)] = 1;
    }
  };
  const auto passed = [&]() -> const std::uint8_t* {
    if (length <= 0) return nullptr;
    if (!peeks && file.Holds(number)) return nullptr;
    // A cache emptied since the window was read (a change found by any
    // read meanwhile, a BLOB's too) may mean the window is stale: the
    // cached path would read these records again, and so does this one.
    if (number < windowFirst || number - windowFirst >= windowCount ||
        file.ContentGeneration() != windowGeneration) {
      std::int64_t got = 0;
      // Room for the largest window at once: a scan allocates the same
      // whatever the number of records.
      if (window.capacity() == 0) {
        const std::int64_t most = std::min<std::int64_t>(readLimit, std::max(used, 1));
        window.reserve(std::size_t(most) * std::size_t(length));
        if (peeks) dirty.reserve(std::size_t(most));
      }
      // A read that found the table changed emptied the cache; the second
      // one reads the file as it is now.
      for (int attempt = 0; attempt < 2; ++attempt) {
        got = file.ReadPassing(this, number, ScanReadAheadCount(readLimit), window);
        if (got >= 0) break;
      }
      windowFirst = number;
      windowCount = static_cast<std::int32_t>(std::max<std::int64_t>(got, 0));
      windowGeneration = file.ContentGeneration();
      if (peeks) markDirty();
      if (windowCount == 0) {
        // Past the file's end: a record appended in the cache alone.
        const TBuffer* buffer = peeks ? file.Peek(number) : nullptr;
        return buffer != nullptr ? held(*buffer) : nullptr;
      }
    }
    if (peeks) {
      const std::size_t at = std::size_t(number - windowFirst);
      if (dirty[at] != 0 || dirtyUnknown) {
        const TBuffer* buffer = file.Peek(number);
        if (buffer != nullptr && (dirty[at] != 0 || buffer->IsDirty())) return held(*buffer);
      }
    }
    const std::uint8_t* read =
        window.data() + static_cast<std::size_t>(number - windowFirst) * std::size_t(length);
    // A compiled condition reads the status and the columns alone: the
    // window's bytes serve as they lie.
    if (decides && !file.Encrypted()) return read;
    std::memcpy(image.data(), read, std::size_t(length));
    if (file.Encrypted()) Table().Decrypt(image.data(), length);
    if (!FCachedUpdates && image[kRecordStatusOffset] != kRecordFree)
      StoreLE32(image.data() + kRecordLinkOffset, static_cast<std::uint32_t>(number));
    return image.data();
  };
  // A free record, or one deleted under the scan, is not in the result.
  const auto evaluate = [&](const std::uint8_t* Record) {
    if (Record[kRecordStatusOffset] == kRecordFree) {
      Bitmap.ClearBit(number);
      return;
    }
    if (decides) {
      if (!compiled.Passes(Record)) Bitmap.ClearBit(number);
      return;
    }
    try {
      EvaluateFilterRecord(Record, number, Callback, ClientData, Node, &Bitmap);
    } catch (const EVORTAQEngineError& e) {
      if (e.ErrorCode() != VORTAQ_KEYORRECDELETED) throw;
      Bitmap.ClearBit(number);
    }
  };
  while (Bitmap.GetNextBitsSet(number, 1)) {
    FScanRecord = number;
    if (const std::uint8_t* read = passed()) {
      evaluate(read);
      if (++sinceUnlock >= unlockEvery) {
        ReadUnlockTable();
        sinceUnlock = 0;
      }
      continue;
    }
    for (int stage = 0; stage < 3; ++stage) {
      const std::int32_t at = number + kStageDistance[stage];
      if (at <= used) file.PrefetchBlock(at, stage);
    }
    TRecord* record = nullptr;
    if (!ReadFilterRecord(number, record)) {
      Bitmap.ClearBit(number);
    } else {
      TRecordHolder hold(*this, record);
      evaluate(record->Buffer());
    }
    if (++sinceUnlock >= unlockEvery) {
      ReadUnlockTable();
      sinceUnlock = 0;
    }
  }
}

void TDataCursor::RemoveDeletedFromBitmap(TRecordsBitmap& Bitmap) {
  RequireLocal();
  const std::uint8_t indexPos = FIndexPos;
  struct TRestore {
    TDataCursor& Cursor;
    std::uint8_t IndexPos;
    ~TRestore() {
      Cursor.FScanBitmap = nullptr;
      try {
        Cursor.SelectIndex(IndexPos);
        Cursor.UpdateFiltersInEffect();
        Cursor.ReadUnlockTable();
      } catch (...) {
      }
    }
  } restore{*this, indexPos};
  SelectIndex(kPhysicalOrderIndexPos);
  FScanBitmap = &Bitmap;
  const std::int32_t maxLocks =
      std::max<std::int32_t>(1, DataSession().Engine().MaxReadLockCount());
  const std::int32_t unlockEvery = std::max<std::int32_t>(1, Bitmap.GetTotalBitsSet() / maxLocks);
  std::int32_t sinceUnlock = 0;
  std::int32_t number = 0;
  while (Bitmap.GetNextBitsSet(number, 1)) {
    FScanRecord = number;
    TRecord* record = nullptr;
    if (!ReadFilterRecord(number, record)) {
      Bitmap.ClearBit(number);
    } else {
      const bool deleted = record->Status() == kRecordFree;
      PutRecord(record);
      if (deleted) Bitmap.ClearBit(number);
    }
    if (++sinceUnlock >= unlockEvery) {
      ReadUnlockTable();
      sinceUnlock = 0;
    }
  }
}

bool TDataCursor::EvaluateFilterRecord(const std::uint8_t* RecordBuffer, std::int32_t RecordNumber,
                                       pFilterFunction Callback, TClientData ClientData,
                                       TExpToken* Node, TRecordsBitmap* Bitmap) {
  bool passes = true;
  if (Callback != nullptr) {
    struct TUnderWay {
      std::int32_t& Count;
      explicit TUnderWay(std::int32_t& C) : Count(C) { ++Count; }
      ~TUnderWay() { --Count; }
    } underWay(FCallbacksUnderWay);
    passes = Callback(ClientData, FRecordSize, RecordBuffer, RecordNumber);
  } else if (Node != nullptr) {
    EvaluateExpToken(Node, RecordBuffer, reinterpret_cast<std::intptr_t>(this), GetFilterFieldValue,
                     FLocaleID);
    std::uint16_t value = 0;
    if (!Node->IsNull && Node->Value() != nullptr) std::memcpy(&value, Node->Value(), sizeof value);
    passes = value != 0;
  }
  if (!passes && Bitmap != nullptr) Bitmap->ClearBit(RecordNumber);
  return passes;
}

bool TDataCursor::CompileFilterCondition(TCompiledCondition& Compiled, const TExpToken* Node) {
  // A column is read where the evaluation reads it: through its binding
  // when the binding is this cursor's, else where GetFilterFieldValue
  // finds it.
  const auto place = [this](const TExpToken& Column, TCompiledCondition::TColumnPlace& Place) {
    const TExpFieldBinding& b = Column.FieldBinding;
    if (b.Form != efUnbound && b.Record == nullptr &&
        b.Owner == reinterpret_cast<std::intptr_t>(this) &&
        b.Callback == &TDataCursor::GetFilterFieldValue && b.FieldNumber == Column.FieldNumber &&
        ExpFieldBindingsUsed()) {
      if (b.Form != efValue && b.Form != efValueOrZeros) return false;
      Place = {b.Offset, b.Size};
      return true;
    }
    const TFieldDefinition* field = FilterField(Column);
    if (field == nullptr || IsSystemField(*field) || field->DataType != Column.DataType)
      return false;
    Place = {static_cast<std::int32_t>(field->Offset), static_cast<std::int32_t>(field->DataSize)};
    return true;
  };
  const std::int32_t length = Table().DataFile().RecordLength();
  return Compiled.Compile(Node, place, std::min<std::int32_t>(FRecordSize, length));
}

const TFieldDefinition* TDataCursor::FilterField(const TExpToken& FieldToken) {
  if (IsSystemFieldNum(FieldToken.FieldNumber)) {
    return Table().GetFieldDefinitionByName(FieldToken.FieldName.View());
  }
  return GetPhysicalFieldDefinition(FieldToken.FieldNumber);
}

void TDataCursor::BindFilterField(TExpToken& FieldToken) {
  FieldToken.FieldBinding = TExpFieldBinding{};
  const TFieldDefinition* field = FilterField(FieldToken);
  // A system field has no null flag and a BLOB's contents lie elsewhere:
  // both stay with the callback.
  if (field == nullptr || IsSystemField(*field) || field->DataType == ftBlob) return;
  TExpFieldBinding& binding = FieldToken.FieldBinding;
  binding.Form =
      field->DataType == ftString && field->SubType != fstWideString ? efShortText : efValueOrZeros;
  binding.FieldNumber = FieldToken.FieldNumber;
  binding.Offset = field->Offset;
  binding.Size = field->DataSize;
  binding.Callback = &TDataCursor::GetFilterFieldValue;
  binding.Owner = reinterpret_cast<std::intptr_t>(this);
}

bool TDataCursor::GetFilterFieldValue(std::intptr_t ClientData, const std::uint8_t* RecordBuffer,
                                      TExpToken* FieldToken) {
  auto* cursor = reinterpret_cast<TDataCursor*>(ClientData);
  const TFieldDefinition* field = cursor->FilterField(*FieldToken);
  if (field == nullptr || RecordBuffer == nullptr) {
    FieldToken->IsNull = true;
    return true;
  }
  const bool system = IsSystemField(*field);
  const bool blank = !system && RecordBuffer[field->Offset] == 0;
  const std::uint8_t* value = RecordBuffer + field->Offset + (system ? 0 : 1);
  FieldToken->IsNull = blank;
  switch (field->DataType) {
    case ftString: {
      if (field->SubType == fstWideString) {
        FieldToken->SetDataSize(field->DataSize);
        if (blank) {
          std::memset(FieldToken->Value(), 0, field->DataSize);
        } else {
          std::memcpy(FieldToken->Value(), value, field->DataSize);
        }
        break;
      }
      const std::size_t length =
          blank ? 0 : strnlen(reinterpret_cast<const char*>(value), field->DataSize - 1u);
      FieldToken->SetDataSize(static_cast<std::int32_t>(length + 1));
      std::memcpy(FieldToken->Value(), value, length);
      FieldToken->Value()[length] = 0;
      break;
    }
    case ftBlob:
      cursor->ReadFilterBlob(*field, RecordBuffer, *FieldToken, blank);
      break;
    default:
      FieldToken->SetDataSize(field->DataSize);
      if (blank) {
        std::memset(FieldToken->Value(), 0, field->DataSize);
      } else {
        std::memcpy(FieldToken->Value(), value, field->DataSize);
      }
      break;
  }
  return true;
}

}  // namespace vortaq
