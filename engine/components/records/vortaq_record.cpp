/*
 * Shows one record image, supplied by the caller, as a dataset with a single row. Attach stores
 * the cursor and the buffers and then opens or refreshes; opening builds the field definitions and
 * index details from the cursor. Navigation only moves FPosition around that one row, while field
 * and blob access goes through the cursor on whichever buffer GetActiveRecBuf picks. The buffers
 * are kept as plain pointers and are not freed here, so they must stay valid while the dataset is
 * in use.
 */
#include "components/records/vortaq_record.h"

#include "components/types/field_type_maps.h"
#include "cursor/cursor/data_cursor.h"
#include "db/fields/field.h"
#include "library/digest/md5.h"

namespace vortaq::components {

// Index position the cursor reports when no index is current.
constexpr std::uint8_t kNoCurrentIndex = 255;

// Close has to run here, while the object is still of this class: once the base destructor starts,
// virtual calls no longer reach overrides such as InternalClose.
TVORTAQRecordDataSet::~TVORTAQRecordDataSet() {
  Destroying();
  Close();
}

// A change of only the record number or the old-record buffer does not count as a different view,
// so the dataset stays open and is just refreshed.
void TVORTAQRecordDataSet::Attach(TDataCursor* Handle, std::int32_t RecordNumber,
                                  std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer,
                                  bool PhysicalFields) {
  // The framework's buffers are the image given at open: a view that
  // would show another image, cursor or field set starts afresh.
  const bool same = Active() && FHandle == Handle && FRecordBuffer == RecordBuffer &&
                    FPhysicalFields == PhysicalFields;
  // Closing comes before the assignments, so teardown runs while the previous cursor, buffers and
  // field mode are still in place.
  if (!same) Close();
  FHandle = Handle;
  FRecordNumber = RecordNumber;
  FRecordBuffer = RecordBuffer;
  FOldRecordBuffer = OldRecordBuffer;
  FPhysicalFields = PhysicalFields;
  // Still active here means the view was the same; after the Close above, the Open branch builds
  // everything again.
  if (Active()) {
    Refresh();
  } else {
    Open();
  }
}

// --- Opening -------------------------------------------------------------------------

void TVORTAQRecordDataSet::ClearFieldDefs() { fieldDefs_.Clear(); }

// Rebuilds the definitions from either the physical or the logical field list of the cursor.
// Without a cursor the list is left empty.
void TVORTAQRecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (FHandle == nullptr) return;
  const std::uint16_t count =
      FPhysicalFields ? FHandle->PhysicalFieldCount() : FHandle->FieldCount();
  // Field numbers start at 1 and include the count: with three fields the cursor is asked for 1, 2
  // and 3.
  for (std::uint16_t n = 1; n <= count; ++n) {
    const TFieldDefinition& engine = FPhysicalFields ? *FHandle->GetPhysicalFieldDefinition(n)
                                                     : *FHandle->GetFieldDefinition(n);
    // Hidden fields get no definition. The number handed on comes from the converted definition
    // and not from a count of the fields added, so a skipped field does not shift the later ones
    // here.
    if (engine.Hidden != 0) continue;
    const TConvertedFieldDefinition def = ConvertFieldDefinition(engine);
    AddFieldDefinition(def.FieldNo, def.Name, def.DataType, def.Size, def.Required);
  }
}

// The values are reset first, so each early return leaves the state "no index". FIndexFieldMap may
// keep old entries then, but a count of 0 stops GetIsIndexField from reading them.
void TVORTAQRecordDataSet::GetIndexInfo() {
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  FKeySize = 0;
  if (FHandle == nullptr || FHandle->ResultSet()) return;
  // With no current index (position 255) the primary index slot is described instead.
  const std::uint8_t pos =
      FHandle->IndexPos() == kNoCurrentIndex ? kPrimaryIndexSlot : FHandle->IndexPos();
  const TIndexDefinition* index = FHandle->GetIndexDefinition(pos);
  if (index == nullptr) return;
  FCaseInsIndex = index->KeyCaseInsensitive != 0;
  FIndexFieldCount = index->KeyFieldCount;
  FIndexFieldMap = index->KeyFields;
  FKeySize = index->KeySize;
}

// The order matters: definitions must exist before CreateFields can make fields from them, and
// fields must exist before they are bound. FPosition 0 stands before the only row, so the first
// gmNext lands on it.
void TVORTAQRecordDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  fieldDefs_.Updated = false;
  fieldDefs_.Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FPosition = 0;
}

// Undoes InternalOpen in reverse, unbinding the fields before they are destroyed. The cursor and
// buffer pointers are kept, which lets Attach compare or replace them.
void TVORTAQRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldMap = {};
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCaseInsIndex = false;
}

void TVORTAQRecordDataSet::InternalHandleException() { db::TDataSet::InternalHandleException(); }

int TVORTAQRecordDataSet::GetRecordSize() const {
  return FHandle == nullptr ? 0 : FHandle->RecordSize();
}

std::uint16_t TVORTAQRecordDataSet::RecordSize() const {
  return static_cast<std::uint16_t>(GetRecordSize());
}

// --- The one record ----------------------------------------------------------------------

db::TGetResult TVORTAQRecordDataSet::GetRecord(db::TRecordBuffer, db::TGetMode GetMode, bool) {
  if (FHandle == nullptr) return db::grError;
  // Position 1 is the row, lower values lie before it and higher ones after it. From 0, gmNext
  // gives 1 and grOK, a second gmNext gives 2 and grEOF, and gmPrior then returns to 1 with grOK.
  // No data is copied, since field reads go straight to the attached buffer.
  switch (GetMode) {
    case db::gmCurrent:
      if (FPosition == 1) return db::grOK;
      return FPosition > 1 ? db::grEOF : db::grBOF;
    case db::gmNext:
      ++FPosition;
      return FPosition == 1 ? db::grOK : db::grEOF;
    case db::gmPrior:
      --FPosition;
      return FPosition < 1 ? db::grBOF : db::grOK;
  }
  return db::grError;
}

// Reading old values switches the whole field access to the second buffer; either pointer may be
// null, so callers test the result.
db::TRecordBuffer TVORTAQRecordDataSet::GetActiveRecBuf() {
  return State() == db::dsOldValue ? FOldRecordBuffer : FRecordBuffer;
}

std::int32_t TVORTAQRecordDataSet::RecordID() const {
  return FRecordBuffer == nullptr ? 0 : TDataCursor::GetRecordID(FRecordBuffer);
}

// With no record the result is 32 zeros, the same length as an MD5 digest in hex. Without a cursor
// the hash is taken from the buffer alone; otherwise the cursor computes it.
std::string TVORTAQRecordDataSet::RecordHash() const {
  if (FRecordBuffer == nullptr) return std::string(32, '0');
  if (FHandle == nullptr) return MD5DigestToHex(TDataCursor::GetRecordHash(FRecordBuffer));
  return MD5DigestToHex(FHandle->RecordHashOf(FRecordBuffer));
}

// --- Field data ----------------------------------------------------------------------------

bool TVORTAQRecordDataSet::GetFieldData(std::int32_t FieldNo, void* Buffer) {
  const std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr || FHandle == nullptr) return false;
  // Starts as blank, so a field counts as having a value only when the cursor call says so.
  bool blank = true;
  const auto field = static_cast<std::uint16_t>(FieldNo);
  if (FPhysicalFields) {
    FHandle->GetPhysicalField(field, record, Buffer, blank);
  } else {
    FHandle->GetField(field, record, Buffer, blank);
  }
  return !blank;
}

bool TVORTAQRecordDataSet::GetFieldData(db::TField* Field, void* Buffer) {
  return GetFieldData(Field->FieldNo(), Buffer);
}

// Writes outside the edit, insert and set-key states are dropped silently, with no modified flag
// and no event.
void TVORTAQRecordDataSet::SetFieldData(db::TField* Field, const void* Buffer) {
  const db::TDataSetState state = State();
  if (state != db::dsEdit && state != db::dsInsert && state != db::dsSetKey) return;
  std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr || FHandle == nullptr) return;
  // A field without a positive number is not written to the record, yet it still marks the dataset
  // modified and raises the change event below.
  if (Field->FieldNo() > 0) {
    const auto field = EngineFieldNo(*Field);
    if (FPhysicalFields) {
      FHandle->PutPhysicalField(field, record, Buffer, false);
    } else {
      FHandle->PutField(field, record, Buffer, false, false);
    }
  }
  SetModified(true);
  DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

db::Variant TVORTAQRecordDataSet::GetStateFieldValue(db::TDataSetState State, db::TField* Field) {
  return db::TDataSet::GetStateFieldValue(State, Field);
}

// Old values cannot be assigned: such a write is ignored, which keeps it away from the old-record
// buffer.
void TVORTAQRecordDataSet::SetStateFieldValue(db::TDataSetState State, db::TField* Field,
                                              const db::Variant& Value) {
  if (State == db::dsOldValue) return;
  db::TDataSet::SetStateFieldValue(State, Field, Value);
}

// Returns the number of bytes read, or 0 without a record or cursor. Callers must use that number
// and not Buffer.size(), because the buffer only grows: a 40-byte blob read into a 100-byte vector
// leaves its size at 100.
std::int32_t TVORTAQRecordDataSet::GetBlobFieldData(std::int32_t FieldNo,
                                                    std::vector<std::uint8_t>& Buffer) {
  std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr || FHandle == nullptr) return 0;
  const auto field = static_cast<std::uint16_t>(FieldNo);
  std::int32_t size = 0;
  FHandle->OpenBlob(field, record, TDataCursor::kBlobRead, FPhysicalFields, false, size);
  std::int32_t read = 0;
  // The blob opened above has to be freed on both paths, so a failing resize or read frees it
  // before the exception goes on.
  try {
    if (size > 0) {
      if (Buffer.size() < static_cast<std::size_t>(size)) Buffer.resize(static_cast<std::size_t>(size));
      FHandle->GetBlob(field, record, 0, Buffer.data(), size, read, FPhysicalFields);
    }
  } catch (...) {
    FHandle->FreeBlob(field, record, FPhysicalFields, false);
    throw;
  }
  FHandle->FreeBlob(field, record, FPhysicalFields, false);
  return read;
}

void TVORTAQRecordDataSet::CloseBlob(db::TField* Field) {
  std::uint8_t* record = GetActiveRecBuf();
  if (FHandle == nullptr || record == nullptr) return;
  FHandle->FreeBlob(EngineFieldNo(*Field), record, FPhysicalFields, false);
}

// Compares field numbers with the key fields that GetIndexInfo stored; the loop ends at the
// smaller of the stored count and kMaxKeyFields.
bool TVORTAQRecordDataSet::GetIsIndexField(db::TField* Field) const {
  if (Field->FieldNo() <= 0) return false;
  for (std::int32_t i = 0; i < FIndexFieldCount && i < static_cast<std::int32_t>(kMaxKeyFields);
       ++i)
    if (FIndexFieldMap.Fields[i] == Field->FieldNo()) return true;
  return false;
}

// --- TVORTAQRecord ---------------------------------------------------------------------------

void TVORTAQRecord::EndEdit() {
  // Only an edit is ended here; a dataset in insert or any other state is left as it is.
  if (FRecordDataSet->State() != db::dsEdit) return;
  // SetFieldData sets the modified flag, so an edit in which nothing was assigned is cancelled
  // instead of posted.
  if (FRecordDataSet->Modified()) {
    FRecordDataSet->Post();
  } else {
    FRecordDataSet->Cancel();
  }
}

}  // namespace vortaq::components
