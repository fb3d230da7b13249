// The cursor's record buffers: field get and put, initialization, checks,
// counters, the record hash and the free-record chain.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/text/text_routines.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

std::int32_t FieldInteger(const TFieldDefinition& Definition, const std::uint8_t* RecordBuffer,
                          bool& IsBlank) {
  // The bytes start at zero, so the result is defined even where GetFieldValue writes nothing for
  // a blank field. Callers must look at IsBlank to tell a blank from a stored 0.
  std::uint8_t value[4] = {};
  GetFieldValue(Definition, RecordBuffer, IsBlank, value);
  return static_cast<std::int32_t>(LoadLE32(value));
}

bool IsAutoIncField(const TFieldDefinition& Definition) {
  return Definition.DataType == ftInteger && Definition.SubType == fstAutoInc;
}

// The counter after a write of Value: the value a write was given from the
// counter (its next value, 1 after the wrap) becomes the counter; any other
// value moves it up, never down.
std::int32_t AdvancedCounter(std::int32_t Counter, std::int32_t Value) {
  // With the counter at 7, a value of 8 makes it 8, 20 makes it 20 and 3 leaves it at 7. This test
  // comes before the maximum because after the wrap the next value is 1, which the maximum would
  // throw away.
  if (Value == NextID(Counter)) return Value;
  return std::max(Counter, Value);
}

}  // namespace

std::uint8_t TDataCursor::GetRecordStatus(const std::uint8_t* RecordBuffer) {
  return vortaq::GetRecordStatus(RecordBuffer);
}
void TDataCursor::PutRecordStatus(std::uint8_t* RecordBuffer, std::uint8_t Value) {
  vortaq::PutRecordStatus(RecordBuffer, Value);
}
std::int32_t TDataCursor::GetRecordNo(const std::uint8_t* RecordBuffer) {
  return vortaq::GetRecordNo(RecordBuffer);
}
void TDataCursor::PutRecordNo(std::uint8_t* RecordBuffer, std::int32_t Value) {
  vortaq::PutRecordNo(RecordBuffer, Value);
}
std::int32_t TDataCursor::GetRecordID(const std::uint8_t* RecordBuffer) {
  return vortaq::GetRecordID(RecordBuffer);
}
void TDataCursor::PutRecordID(std::uint8_t* RecordBuffer, std::int32_t Value) {
  vortaq::PutRecordID(RecordBuffer, Value);
}
TMD5Digest TDataCursor::GetRecordHash(const std::uint8_t* RecordBuffer) {
  return vortaq::GetRecordHash(RecordBuffer);
}
void TDataCursor::PutRecordHash(std::uint8_t* RecordBuffer, const TMD5Digest& Value) {
  vortaq::PutRecordHash(RecordBuffer, Value);
}

// --- Field values ----------------------------------------------------------------

void TDataCursor::GetField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                           void* FieldBuffer, bool& IsBlank) {
  GetFieldValue(*GetFieldDefinition(FieldNum), RecordBuffer, IsBlank, FieldBuffer);
}

void TDataCursor::GetPhysicalField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                   void* FieldBuffer, bool& IsBlank) {
  GetFieldValue(*GetPhysicalFieldDefinition(FieldNum), RecordBuffer, IsBlank, FieldBuffer);
}

void TDataCursor::PutField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                           const void* FieldBuffer, bool WriteToExpressions, bool BlobEmpty) {
  const TFieldDefinition& field = *GetFieldDefinition(FieldNum);
  // The put stands first in the condition, so it is made whatever ExpressionField holds; only the
  // recalculation depends on both.
  if (PutFieldValue(field, RecordBuffer, BlobEmpty, WriteToExpressions, FieldBuffer, FLocaleID) &&
      field.ExpressionField == 0) {
    CalculateFields(RecordBuffer);
  }
}

// Passes false for WriteToExpressions, and unlike PutField recalculates after every put that
// returns true.
void TDataCursor::PutPhysicalField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                   const void* FieldBuffer, bool BlobEmpty) {
  const TFieldDefinition& field = *GetPhysicalFieldDefinition(FieldNum);
  if (PutFieldValue(field, RecordBuffer, BlobEmpty, false, FieldBuffer, FLocaleID)) {
    CalculateFields(RecordBuffer);
  }
}

// --- Whole records ------------------------------------------------------------------

void TDataCursor::ClearRecord(std::uint8_t* RecordBuffer) {
  std::memset(RecordBuffer, 0, FRecordSize);
}

void TDataCursor::InitRecord(std::uint8_t* RecordBuffer) {
  ClearRecord(RecordBuffer);
  // Without defaults the record stays all zeros and CalculateFields is not run.
  if (!FHasDefaultValues) return;
  bool stored = false;
  for (const TFieldDefinition* field : PhysicalFields()) {
    // Skipped fields keep the zeros ClearRecord left.
    if (field->Default.Empty() || field->DataType == ftBlob) continue;
    const std::vector<std::uint8_t> value = DefaultFieldValue(*field, field->Default.View());
    // The |= does not short-circuit, so each remaining default is put even once stored is true.
    stored |= PutFieldValue(*field, RecordBuffer, false, false, value.data(), FLocaleID);
  }
  // One calculation after the last default, so expressions see all of them, instead of one per
  // field as PutPhysicalField would do.
  if (stored) CalculateFields(RecordBuffer);
}

void TDataCursor::CheckRecordValidity(const std::uint8_t* RecordBuffer) {
  vortaq::CheckRecordValidity(RecordBuffer, PhysicalFields(), FLocaleID, Names());
}

// Works in two steps around a write: without Increment it fills blank fields and leaves the
// counter alone, with Increment it moves the counter by what the record holds. A write given up in
// between therefore uses up no number.
void TDataCursor::SetAutoIncFields(std::uint8_t* RecordBuffer, bool Increment) {
  TDataTable& table = Table();
  for (const TFieldDefinition* field : PhysicalFields()) {
    if (!IsAutoIncField(*field)) continue;
    bool blank = false;
    const std::int32_t value = FieldInteger(*field, RecordBuffer, blank);
    if (!Increment) {
      // A value the caller set is kept. Two blank fields get the same number, as the counter does
      // not move here: at 7 both get 8, and the later step leaves the counter at 8.
      if (!blank) continue;
      std::uint8_t next[4];
      StoreLE32(next, static_cast<std::uint32_t>(NextID(table.GetLastAutoIncID())));
      PutFieldValue(*field, RecordBuffer, false, false, next, FLocaleID);
    } else {
      table.SetLastAutoIncID(AdvancedCounter(table.GetLastAutoIncID(), value));
      DataSession().SetSessionLastAutoInc(table.GetLastAutoIncID());
    }
  }
}

void TDataCursor::SetRecordID(std::uint8_t* RecordBuffer, bool Increment) {
  TDataTable& table = Table();
  if (!Increment) {
    // When IDs are suppressed the buffer keeps the ID it came with, and the Increment step still
    // counts that one.
    if (!FSuppressRecordIDs) PutRecordID(RecordBuffer, NextID(table.GetLastRecordID()));
    return;
  }
  table.SetLastRecordID(AdvancedCounter(table.GetLastRecordID(), GetRecordID(RecordBuffer)));
}

TMD5Digest TDataCursor::CalcRecordHash(const std::uint8_t* RecordBuffer) {
  // HashedBytesOf and PutRecordHashes choose by this same condition. Change all three together, or
  // equal records would get different hashes.
  const bool wholeRecord = BlobFieldCount() == 0 && !FResultSet;
  // A whole record is hashed as it lies: neither the fields nor the image
  // are asked for.
  if (wholeRecord)
    return vortaq::CalcRecordHash(RecordBuffer, PhysicalRecordSize(), true, {}, nullptr);
  // Made on first need and then kept as the work area for the image, so nothing may rely on its
  // content across a call.
  if (FHashRecord == nullptr) FHashRecord = CreateRecord();
  return vortaq::CalcRecordHash(RecordBuffer, PhysicalRecordSize(), false, PhysicalFields(),
                                FHashRecord->Buffer());
}

// Gives the bytes the hash is made over, HashedByteCount long. The caller supplies Image, so
// FHashRecord is not touched.
const std::uint8_t* TDataCursor::HashedBytesOf(const std::uint8_t* RecordBuffer,
                                               std::uint8_t* Image) {
  const bool wholeRecord = BlobFieldCount() == 0 && !FResultSet;
  return vortaq::RecordHashArea(RecordBuffer, PhysicalRecordSize(), wholeRecord,
                                wholeRecord ? std::span<const TFieldDefinition* const>{}
                                            : PhysicalFields(),
                                Image);
}

std::size_t TDataCursor::HashedByteCount() const {
  return vortaq::RecordHashAreaSize(PhysicalRecordSize());
}

TMD5Digest TDataCursor::RecordHashOf(const std::uint8_t* RecordBuffer) {
  const TMD5Digest stored = GetRecordHash(RecordBuffer);
  // No record's hash is all zero bytes but one not made yet.
  static constexpr std::uint8_t kNone[sizeof(TMD5Digest)] = {};
  if (std::memcmp(&stored, kNone, sizeof stored) != 0) return stored;
  // The result is not stored in the record, so a record without a hash is hashed again at every
  // call.
  return CalcRecordHash(RecordBuffer);
}

bool TDataCursor::SameRecordHashes(const std::uint8_t* Record1, const std::uint8_t* Record2) {
  if (std::memcmp(Record1 + kRecordHashOffset, Record2 + kRecordHashOffset, kRecordHashSize) == 0)
    return true;
  // Differing stored bytes do not yet mean differing records: one hash may not be made yet.
  // RecordHashOf calculates that one before the two are compared.
  const TMD5Digest first = RecordHashOf(Record1);
  const TMD5Digest second = RecordHashOf(Record2);
  return std::memcmp(&first, &second, sizeof first) == 0;
}

void TDataCursor::PutRecordHashes(std::span<std::uint8_t* const> RecordBuffers) {
  const bool wholeRecord = BlobFieldCount() == 0 && !FResultSet;
  const auto size = static_cast<std::size_t>(PhysicalRecordSize());
  // One image per record, so 3 records of 200 bytes need 600 bytes. The buffer only grows and is
  // reused by later calls.
  if (!wholeRecord && FHashImages.size() < RecordBuffers.size() * size)
    FHashImages.resize(RecordBuffers.size() * size);
  vortaq::PutRecordHashes(RecordBuffers, PhysicalRecordSize(), wholeRecord, PhysicalFields(),
                          FHashImages.data());
}

std::int32_t TDataCursor::NextRecordID() {
  RequireLocal();
  return Table().GetNextRecordID();
}

std::int32_t TDataCursor::NextBlobSignature() {
  RequireLocal();
  return Table().GetNextBlobSignature();
}

// --- Record slots ---------------------------------------------------------------------

bool TDataCursor::GetFreeRecord(TRecord*& Record) {
  RequireLocal();
  TDataTable& table = Table();
  const std::int32_t number = table.GetNextFreeRecordNumber();
  // A number past the records used means no free record is left to reuse: with 10 used, 11 appends
  // and 4 reuses record 4.
  const bool appended = number > table.PhysicalRecordsUsed();
  Record = nullptr;
  TRecord* record = nullptr;
  // KeepNumber is false, so the link to the next free record is still in the buffer below. On
  // failure the chain is unchanged.
  if (!GetRecord(number, false, false, kDirectionNone, record)) return false;
  // A chain that leads to a record in use would have it overwritten.
  if (!appended && record->Status() != kRecordFree) {
    // Given back before the error is raised, as the caller gets no record to put.
    PutRecord(record);
    RaiseError(VORTAQ_FILECORRUPT);
  }
  // The link must be read before the record takes its own number, because a record in use holds
  // its number in the link bytes.
  table.SetNextFreeRecordNumber(record->NextFreeNumber());
  record->SetOriginalNumber(number);
  Record = record;
  return true;
}

void TDataCursor::PutFreeRecord(TRecord& Record) {
  RequireLocal();
  Record.SetStatus(kRecordFree);
  // With cached updates only the status changes; the table's free chain is left alone.
  if (FCachedUpdates) return;
  TDataTable& table = Table();
  const std::int32_t head = table.GetNextFreeRecordNumber();
  // A head just past the used records stands for an empty chain and is stored as 0. With 10 used,
  // head 11 gives link 0 and head 4 gives link 4. The record then becomes the head, so the last
  // one freed is the first reused.
  Record.SetNextFreeNumber(head == table.PhysicalRecordsUsed() + 1 ? 0 : head);
  table.SetNextFreeRecordNumber(Record.Number());
}

bool TDataCursor::GetRecord(std::int32_t RecordNumber, bool ReadAhead, bool KeepNumber,
                            std::uint8_t Direction, TRecord*& Record) {
  RequireLocal();
  Record = nullptr;
  TRecord* record = nullptr;
  if (!Table().GetRecord(this, RecordNumber, ReadAhead, Direction, record) || record == nullptr) {
    return false;
  }
  record->SetSize(FRecordSize);
  // A free record is left as it is, since its link bytes lead to the next free record and a number
  // there would break the chain.
  if (KeepNumber && !FCachedUpdates && record->Status() != kRecordFree) {
    record->SetOriginalNumber(RecordNumber);
  }
  Record = record;
  return true;
}

void TDataCursor::PutRecord(TRecord* Record) {
  // Does nothing once the cursor has no table.
  if (FDataTable != nullptr) FDataTable->PutRecord(Record);
}

// The caller owns this record and releases it by FreeRecord or by dropping the pointer, whereas
// one from GetRecord goes back through PutRecord.
std::unique_ptr<TRecord> TDataCursor::CreateRecord() {
  std::unique_ptr<TRecord> record = Table().CreateRecord();
  record->SetSize(FRecordSize);
  return record;
}

void TDataCursor::FreeRecord(std::unique_ptr<TRecord>& Record) {
  Record.reset();
}

void TDataCursor::IncRecordCount() {
  RequireLocal();
  Table().IncRecordCount();
}

void TDataCursor::DecRecordCount() {
  RequireLocal();
  Table().DecRecordCount();
}

}  // namespace vortaq
