// TDataSet: the buffer ring, navigation, the edit cycle, calculated and
// lookup fields, bookmarks and data events. The ring's invariants and the
// order of the edit cycle are written down in data_set.h.
#include "db/datasets/data_set.h"

#include <algorithm>
#include <cstring>

#include "db/classes/messages.h"
#include "db/datasets/application.h"
#include "db/datasets/data_source.h"
#include "db/fields/binary_fields.h"

namespace vortaq::db {
namespace {

// Shows a window of records from an underlying cursor through a ring of buffers, and drives
// navigation, editing and field access on it. Fetched records land in a spare buffer just past the
// valid rows and are rotated into place, while currentRecord_ remembers which row the cursor
// stands on. The state decides which buffer field reads and writes use, so temporary states
// redirect the same field code to calculation, filter or old-value buffers. Changes reach data
// sources through DataEvent, which holds notifications back while disableCount_ is above zero.
const TSet<TDataSetState> kWriteStates{dsEdit,   dsInsert,   dsSetKey,      dsCalcFields,
                                       dsFilter, dsNewValue, dsInternalCalc};

// Internally calculated fields are left out: they go through ReadRecordField and WriteRecordField
// like data fields, not through the area behind the record.
bool IsCalcKind(const TField* field) {
  return field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup;
}

// Lets a field bind to a definition of a closely related type. An ftAutoInc field accepts an
// ftInteger definition, for example, but an ftInteger field does not accept ftFloat.
bool CompatibleTypes(TFieldType fieldType, TFieldType defType) {
  if (fieldType == defType) return true;
  auto stringKind = [](TFieldType t) {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
  };
  if (stringKind(fieldType) && stringKind(defType)) return true;
  if ((fieldType == ftInteger && defType == ftAutoInc) ||
      (fieldType == ftAutoInc && defType == ftInteger))
    return true;
  if (IsBlobType(fieldType) && IsBlobType(defType)) return true;
  if ((fieldType == ftFloat && defType == ftCurrency) ||
      (fieldType == ftCurrency && defType == ftFloat))
    return true;
  return false;
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // The concrete part is gone: the sources let go without calling back.
  const std::vector<TDataSource*> sources = dataSources_;
  // Emptied before the sources are updated and the fields destroyed, so a data event raised during
  // the rest of the teardown finds no source to notify.
  dataSources_.clear();
  for (TDataSource* source : sources) {
    source->dataSet_ = nullptr;
    source->UpdateState();
  }
  // Fields owned by this dataset leave the field list while it exists.
  DestroyComponents();
}

// ---- open and close ------------------------------------------------------

void TDataSet::Open() {
  SetActive(true);
}

void TDataSet::Close() {
  SetActive(false);
}

void TDataSet::SetActive(bool value) {
  if (value) {
    if (state_ != dsInactive) return;
    FireNotify(BeforeOpen);
    internalOpenComplete_ = false;
    try {
      OpenCursor(false);
    } catch (...) {
      // internalOpenComplete_ is still false here, so this call takes the clean-up branch and
      // closes the cursor. A second error during clean-up is swallowed so that the caller sees the
      // one that made the open fail.
      try {
        OpenCursorComplete();
      } catch (...) {
      }
      throw;
    }
    OpenCursorComplete();
  } else {
    if (state_ == dsInactive) return;
    const bool destroying = ComponentState().Contains(csDestroying);
    if (!destroying) DoBeforeClose();
    // The state changes before the cursor closes, so data sources learn of the closing while the
    // fields and buffers still exist.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) FireNotify(AfterClose);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Must be read before InternalOpen, which may create fields itself. With no fields beforehand,
  // the ones made during the open count as default fields and CloseCursor destroys them again.
  defaultFields_ = fields_.Count() == 0;
  lookupValues_.Clear();
  ClearBuffers();
  InternalOpen();
  // Needs the open cursor: UpdateBufferCount returns at once without one. Growing the ring from
  // zero also reads the first records into it.
  UpdateBufferCount();
  internalOpenComplete_ = true;
  // Fetching the first record cleared this flag in ActivateBuffers, so it is set again once the
  // ring is filled.
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  if (internalOpenComplete_) {
    SetState(dsBrowse);
    FireNotify(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // Assigned directly and not through SetState, so a failed open sends no deUpdateState.
    state_ = dsInactive;
    CloseCursor();
  }
}

void TDataSet::CloseCursor() {
  blockReadSize_ = 0;
  internalOpenComplete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  // Frees the record buffers before InternalClose, so FreeRecordBuffer runs while the cursor is
  // still open.
  SetBufferCount(0);
  lookupValues_.Clear();
  if (IsCursorOpen()) InternalClose();
  BindFields(false);
  if (defaultFields_) DestroyFields();
  // Fields made after this close are the program's own.
  defaultFields_ = false;
}

void TDataSet::DoBeforeClose() {
  // Closing discards a pending edit or insert instead of posting it. Code that wants to keep the
  // changes must post before closing.
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) Cancel();
  FireNotify(BeforeClose);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(std::string(msg::kDataSetClosed), this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(std::string(msg::kDataSetOpen), this);
}

// ---- fields and definitions ----------------------------------------------

void TDataSet::UpdateFieldDefs() {
  InitFieldDefs();
  fieldDefs_.Updated = true;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  const TDataSetState saved = state_;
  // The state is set directly, so sources are not told about this brief opening. It is put back on
  // both the normal and the failing path.
  state_ = dsOpening;
  try {
    OpenCursor(true);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    state_ = saved;
    throw;
  }
  CloseCursor();
  state_ = saved;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TFieldDef* def = fieldDefs_.Items(i);
    if (def->DataType() != ftUnknown) def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  fields_.Clear();
}

// Lays out the calculated area and, when binding, ties the other fields to their definitions by
// name and checks their types. Without binding, the layout is still computed but no definition is
// looked up and no lookup setup is checked.
void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (IsCalcKind(f)) {
      f->SetFieldNo(-1);
      // A calculated or lookup field takes one flag byte plus its data in the area behind the
      // record. With data sizes 4 and 8 the offsets are 0 and 5, and calcFieldsSize_ ends at 14.
      f->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += f->DataSize() + 1;
      if (binding && f->FieldKind() == fkLookup &&
          (f->LookupDataSet() == nullptr || f->KeyFields.empty() || f->LookupKeyFields.empty() ||
           f->LookupResultField.empty()))
        DatabaseErrorFmt(msg::kLookupInfoError, {f->DisplayName()}, this);
      continue;
    }
    if (!binding || f->FieldKind() == fkAggregate) continue;
    const int index = fieldDefs_.IndexOf(f->FieldName());
    if (index < 0) DatabaseErrorFmt(msg::kFieldNotFound, {f->DisplayName()}, this);
    TFieldDef* def = fieldDefs_.Items(index);
    if (!CompatibleTypes(f->DataType(), def->DataType()))
      DatabaseErrorFmt(
          msg::kFieldTypeMismatch,
          {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType())}, this);
    f->SetFieldNo(def->FieldNo());
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& names) const {
  list = fields_.FieldList(names);
}

Variant TDataSet::FieldValues(const std::string& names) const {
  if (names.find(';') == std::string::npos) {
    const std::vector<TField*>& one = fields_.FieldList(names);
    return (one.size() == 1 ? one.front() : FieldByName(names))->Value();
  }
  std::vector<TField*> list;
  GetFieldList(list, names);
  std::vector<Variant> values;
  values.reserve(list.size());
  for (TField* f : list) values.push_back(f->Value());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& names, const Variant& value) {
  if (names.find(';') == std::string::npos) {
    FieldByName(names)->SetValue(value);
    return;
  }
  std::vector<TField*> list;
  GetFieldList(list, names);
  // Values are paired by position. For "A;B;C" and a two-element array, C is set to Null; a value
  // that is not an array sets all the listed fields to Null.
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i]->SetValue(value.IsArray() && static_cast<int>(i) < value.ArrayCount()
                          ? value.Element(static_cast<int>(i))
                          : Variant::Null());
}

// ---- field data -----------------------------------------------------------

TRecordBuffer TDataSet::GetActiveRecBuf() {
  // This switch is what makes temporary states work: the same field getter reads another buffer
  // once state_ changes. A null result means there is no record, which GetFieldData reports as a
  // null field and SetFieldData as an error.
  switch (state_) {
    case dsCalcFields:
      return calcBuffer_;
    case dsFilter:
      return filterBuffer_;
    case dsOldValue:
      return GetOldRecBuf();
    case dsSetKey:
      return GetKeyRecBuf();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsInactive:
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return false;
  if (IsCalcKind(field)) {
    if (!(state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert || state_ == dsCalcFields ||
          state_ == dsBlockRead || state_ == dsNewValue))
      return false;
    // The flag byte at the field's offset is zero for null, and the data follows it. A null buffer
    // argument asks just whether the field has a value.
    const std::uint8_t* p = record + GetRecordSize() + field->Offset();
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field->DataSize()));
    return true;
  }
  return ReadRecordField(record, field, buffer);
}

void TDataSet::SetFieldData(TField* field, const void* buffer) {
  if (!kWriteStates.Contains(state_)) DatabaseError(std::string(msg::kNotEditing), this);
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) DatabaseError(std::string(msg::kNotEditing), this);
  if (IsCalcKind(field)) {
    std::uint8_t* p = record + GetRecordSize() + field->Offset();
    const auto size = static_cast<std::size_t>(field->DataSize());
    p[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr)
      std::memcpy(p + 1, buffer, size);
    else
      std::memset(p + 1, 0, size);
  } else {
    // While calculated fields are being computed, only calculated and lookup fields may be
    // written. The record itself stays unchanged during OnCalcFields.
    if (state_ == dsCalcFields) DatabaseError(std::string(msg::kNotEditing), this);
    // Search keys and filter buffers may hold values for read-only fields, since writing there
    // does not edit the record.
    if (field->ReadOnly() && state_ != dsSetKey && state_ != dsFilter)
      DatabaseErrorFmt(msg::kFieldReadOnly, {field->DisplayName()}, this);
    // Validation comes before the write, so a value refused with an exception leaves the record
    // buffer as it was.
    field->Validate(buffer);
    WriteRecordField(record, field, buffer);
  }
  // Writes in these states are not user edits, so they neither mark the record modified nor
  // notify. Otherwise DataEvent runs first, so calculated fields are already recomputed when
  // Change is called.
  if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    field->Change();
  }
}

bool TDataSet::ReadRecordField(TRecordBuffer, TField*, void*) {
  return false;
}

void TDataSet::WriteRecordField(TRecordBuffer, TField* field, const void*) {
  DatabaseErrorFmt(msg::kFieldReadOnly, {field->DisplayName()}, this);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt(msg::kFieldAccessError, {field->DisplayName(), "Blob"}, this);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Variant::Null();
  // The temporary state makes GetActiveRecBuf choose the buffer, so the field's normal getter
  // returns the value for that state. Fields other than data and internally calculated ones give
  // Null before any switch.
  const TDataSetState saved = SetTempState(state);
  Variant result;
  try {
    result = field->AsVariant();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (state == dsOldValue || state == dsCurValue)
    DatabaseErrorFmt(msg::kFieldReadOnly, {field->DisplayName()}, this);
  if (field->FieldKind() != fkData) return;
  const TDataSetState saved = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  // Sent after the state is restored. Under the temporary state disableCount_ would hold back the
  // notification, and UpdateCalcFields would see neither dsEdit nor dsInsert.
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < fields_.Count(); ++i)
    if (auto* blob = dynamic_cast<TBlobField*>(fields_[i])) blob->SetModified(false);
}

// Read-only and auto-increment fields are exempt. The first missing field is announced with
// deFocusControl before the error is raised, so controls can move to it.
void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->DataType() != ftAutoInc &&
        f->IsNull()) {
      DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(f));
      DatabaseErrorFmt(msg::kFieldRequired, {f->DisplayName()});
    }
  }
}

// ---- calculated and lookup fields -----------------------------------------

void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Zeroing the area clears every flag byte, which makes all calculated and lookup fields null
  // until they are written again.
  if (calcFieldsSize_ > 0)
    std::memset(buffer + GetRecordSize(), 0, static_cast<std::size_t>(calcFieldsSize_));
}

std::uint8_t* TDataSet::CalcArea() const {
  if (state_ != dsCalcFields || calcBuffer_ == nullptr || !CalcFieldsInBuffer()) return nullptr;
  return calcBuffer_ + GetRecordSize();
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ <= 0) return;
  // In dsCalcFields the fields read from calcBuffer_, and the raised disableCount_ keeps data
  // sources quiet during the calculation.
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    CalculateFields(buffer);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  // A lookup inside OnCalcFields may calculate another buffer of this
  // dataset: the buffer being calculated is put back afterwards.
  const TRecordBuffer saved = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    // The area is cleared and lookups are filled before OnCalcFields runs, so the handler can use
    // lookup values and a field it does not set stays null. In dsInternalCalc both steps are
    // skipped and existing values stay.
    if (state_ != dsInternalCalc) {
      ClearCalcFields(buffer);
      lookupValues_.Calculate(*this);
    }
    if (OnCalcFields) OnCalcFields(this);
  } catch (...) {
    calcBuffer_ = saved;
    throw;
  }
  calcBuffer_ = saved;
}

// Runs the callback with field reads directed at the given buffer, after refreshing its calculated
// fields. The previous calcBuffer_ and state return even when the callback throws, so calls may
// nest.
void TDataSet::ReadInBuffer(TRecordBuffer buffer, const std::function<void()>& read) {
  const TRecordBuffer savedCalc = calcBuffer_;
  const TDataSetState saved = SetTempState(dsCalcFields);
  calcBuffer_ = buffer;
  try {
    if (calcFieldsSize_ > 0) CalculateFields(buffer);
    read();
  } catch (...) {
    calcBuffer_ = savedCalc;
    RestoreState(saved);
    throw;
  }
  calcBuffer_ = savedCalc;
  RestoreState(saved);
}

bool TDataSet::LookupUnfilteredBuffer(const std::string&, const Variant&, TRecordBuffer& buffer) {
  buffer = nullptr;
  return false;
}

Variant TDataSet::BufferFieldValues(TRecordBuffer buffer, const std::string& names) {
  const TRecordBuffer savedCalc = calcBuffer_;
  const TDataSetState saved = SetTempState(dsCalcFields);
  calcBuffer_ = buffer;
  try {
    if (calcFieldsSize_ > 0) CalculateFields(buffer);
    // Read before the restore below, since afterwards the fields would refer to the previous
    // buffer again.
    Variant values = FieldValues(names);
    calcBuffer_ = savedCalc;
    RestoreState(saved);
    return values;
  } catch (...) {
    calcBuffer_ = savedCalc;
    RestoreState(saved);
    throw;
  }
}

void TDataSet::UpdateCalcFields() {
  if ((state_ == dsEdit || state_ == dsInsert) && AutoCalcFields && calcFieldsSize_ > 0)
    GetCalcFields(ActiveBuffer());
}

// ---- states ----------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
  // Setting the same state again is a no-op, so modified_ survives it. A real change clears
  // modified_, which means Edit starts with an unmodified record.
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state without an event and raises disableCount_ so that nothing done meanwhile
// reaches the data sources. Each call must be paired with RestoreState, also when an exception
// passes through, or the controls stay disabled.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disableCount_;
}

// ---- the buffer ring -------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(activeRecord_)];
}

// The slot just past the valid rows. It exists whenever the ring does, because SetBufferCount
// allocates one buffer more than bufferCount_.
TRecordBuffer TDataSet::TempBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(recordCount_)];
}

TRecordBuffer TDataSet::Buffer(int index) const {
  return buffers_.at(static_cast<std::size_t>(index));
}

bool TDataSet::IsEmpty() const {
  return activeRecord_ >= recordCount_;
}

void TDataSet::SetActiveRecordIndex(int index) {
  if (index >= 0 && index < recordCount_) activeRecord_ = index;
}

// The ring is made as large as the largest window that a linked control asks for, with at least
// one row. Links asking for 5 and 12 rows give a ring of 12.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int count = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

// Resizes the ring, keeping the active record inside it when it shrinks and fetching more rows
// when it grows. A count of zero frees all the buffers and resets the row indexes.
void TDataSet::SetBufferCount(int count) {
  count = std::max(count, 0);
  const int old = bufferCount_;
  if (count == old) return;
  ringShift_ = 0;
  if (count < old && recordCount_ > 0) {
    // Keep the window of count records that holds the active one.
    const int start = count > 0 ? std::max(0, activeRecord_ - (count - 1)) : recordCount_;
    // Going from 5 rows to 2 with row 4 active gives start 3: rows 3 and 4 become rows 0 and 1,
    // activeRecord_ becomes 1 and ringShift_ is -3. The discarded rows end up at the back, where
    // the loop below frees them.
    std::rotate(buffers_.begin(), buffers_.begin() + start, buffers_.end());
    recordCount_ = std::min(recordCount_ - start, count);
    activeRecord_ = std::max(0, activeRecord_ - start);
    currentRecord_ -= start;
    if (currentRecord_ < 0 || currentRecord_ >= recordCount_) currentRecord_ = -1;
    ringShift_ = -start;
  }
  const std::size_t want = count > 0 ? static_cast<std::size_t>(count) + 1 : 0;
  while (buffers_.size() > want) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  while (buffers_.size() < want) {
    TRecordBuffer b = AllocRecordBuffer();
    buffers_.push_back(b);
  }
  bufferCount_ = count;
  if (count == 0) {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    return;
  }
  if (count > old && IsCursorOpen()) {
    // Rows are added after the current ones first. Records before them fill whatever space
    // remains, so the ring is full unless the data runs out.
    GetNextRecords();
    if (recordCount_ > 0) GetPriorRecords();
  }
  // The links' windows follow the records they showed.
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) link->RingMoved(ringShift_);
}

void TDataSet::ReallocateBuffers() {
  const int count = bufferCount_;
  // Going through zero releases all the buffers, so the new ones are allocated afresh by
  // AllocRecordBuffer. If the cursor is open, the second call also reads the rows again.
  SetBufferCount(0);
  SetBufferCount(count);
}

// Moves one buffer pointer and slides those between by one place; record contents are not copied.
// With buffers A B C D, moving 0 to 3 gives B C D A, and moving 3 to 0 gives D A B C.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto b = buffers_.begin();
  if (from < to)
    std::rotate(b + from, b + from + 1, b + to + 1);
  else
    std::rotate(b + to, b + from, b + from + 1);
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Puts the underlying cursor on the record held by the given row, unless it is known to be there.
// A row flagged bfBOF or bfEOF has no record of its own, so the cursor goes to the start or the
// end instead.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  // Reading forward must start from the last row in the ring. If that row is a freshly inserted
  // one, gmCurrent is used, because gmNext would skip the record the cursor already stands on.
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // The cursor of an inserted buffer stands on the record after it.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfInserted)
      mode = gmCurrent;
  }
  TGetResult result;
  try {
    // The record is read into the spare slot, so a failed or empty read leaves the valid rows
    // untouched.
    result = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], mode, true);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (result != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // The ring is full: the oldest row becomes the new spare and the others move up one place.
    // With rows A B C and D in the spare slot, the order becomes B C D A.
    MoveBuffer(0, recordCount_);
    --ringShift_;
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  TGetResult result;
  try {
    result = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], gmPrior, true);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (result != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new record becomes row 0 and the others move down. While there is room, activeRecord_
    // moves with them and stays on the same record; in a full ring the last row becomes the spare.
    MoveBuffer(recordCount_, 0);
    ++ringShift_;
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

// Rebuilds the ring around the cursor's present position and then sends deDataSetChange. It
// expects the cursor to stand on or near the wanted record, which is why callers position it
// first.
void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
  try {
    if (mode.Contains(rmExact)) {
      CursorPosChanged();
      // With rmExact the record itself must still be there, otherwise an error is raised. Without
      // it, the next and then the previous record are accepted, and if none can be read the
      // dataset shows as empty.
      if (GetRecord(spare, gmCurrent, true) != grOK)
        DatabaseError(std::string(msg::kRecordNotFound), this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK &&
               GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
      ClearBuffers();
      DataEvent(deDataSetChange, 0);
      return;
    }
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  // Taken before ActivateBuffers resets activeRecord_. Normally the record keeps its row on
  // screen; with rmCenter and 7 buffers, up to 3 records are placed above it.
  int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the forward read cannot fill the ring, so the remaining space is
    // filled with earlier records.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// ---- navigation ------------------------------------------------------------

void TDataSet::DoBeforeScroll() {
  FireNotify(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
  FireNotify(AfterScroll);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    // With no valid rows, this reads straight from where InternalFirst left the cursor. The first
    // successful read clears bof_, so it is set again after the ring is filled; on an empty
    // dataset bof_ and eof_ both stay true.
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    // Rows are added at the front and activeRecord_ is raised with them, so the last record stays
    // active.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Next() {
  MoveBy(1);
}

void TDataSet::Prior() {
  MoveBy(-1);
}

// Moves the active row and scrolls the ring only when it reaches an edge. The result is signed and
// may fall short: MoveBy(5) with two records left returns 2, and MoveBy(-1) returns -1 on success.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    // Counts how far the rows shift during this move, so linked windows can follow. Two steps
    // forward from the last row of a full ring give -2, which goes out with deDataSetScroll.
    ringShift_ = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else if (GetNextRecord()) {
          activeRecord_ = recordCount_ - 1;
        } else {
          // Set when a fetch fails, not on reaching the last record. A loop running until the end
          // therefore still processes that record.
          eof_ = true;
          break;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else if (GetPriorRecord()) {
          activeRecord_ = 0;
        } else {
          bof_ = true;
          break;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      DataEvent(deDataSetChange, 0);
      throw;
    }
    DataEvent(deDataSetScroll, ringShift_);
    DoAfterScroll();
  }
  return moved;
}

// ---- editing ---------------------------------------------------------------

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(std::string(msg::kDataSetReadOnly), this);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent) {
  // The cursor is placed on the active record before every attempt, since a handler may have moved
  // it. The action defaults to daFail, which rethrows; daAbort calls Abort(), and any other action
  // tries again.
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Asks the controls to write their pending input first, as this may set modified_. The
      // record is then posted if something changed and cancelled if not, so moving off an
      // untouched new row leaves no record behind.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!kWriteStates.Contains(state_)) DatabaseError(std::string(msg::kNotEditing), this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  if (recordCount_ == 0) {
    // There is no record to edit in an empty dataset, so editing starts a new one.
    Append();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  FireNotify(BeforeEdit);
  // Runs before SetState, so if the edit is refused the dataset is still in its previous state.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  FireNotify(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  FireNotify(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // The flag comes after InternalInitRecord, and Insert and Append may replace it with bfBOF or
  // bfEOF when the row has no neighbour to refer to.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() {
  FireNotify(OnNewRecord);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Must be taken before the buffers move, while the active row is still the record to insert in
  // front of.
  const TBookmark current = GetBookmark();
  // The spare buffer becomes the new row and later rows slide down. With rows A B C in a full ring
  // and B active, the order becomes A new B C, and C falls into the spare slot.
  MoveBuffer(recordCount_, activeRecord_);
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, current);
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // With this flag GetPriorRecords first sends the cursor to the end, then fills the rows above
  // the new one with the last records. In a ring of 4, three records can appear above it and
  // activeRecord_ becomes 3.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  try {
    GetPriorRecords();
  } catch (...) {
    ClearBuffers();
    try {
      Resync({});
    } catch (...) {
      DataEvent(deDataSetChange, 0);
    }
    throw;
  }
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing OnNewRecord handler drops the new row: the dataset returns to browsing and the
    // ring is read again before the error goes on.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Default values set by OnNewRecord do not count as changes, so CheckBrowseMode still cancels a
  // new row that the user left alone.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  FireNotify(AfterInsert);
  DoAfterScroll();
}

void TDataSet::InternalPost() {
  CheckRequiredFields();
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) {}

void TDataSet::Post() {
  // Also raises an error when the state does not allow writing, so calling Post while browsing
  // fails instead of doing nothing.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  FireNotify(BeforePost);
  // If posting fails, the exception leaves before the state changes. The dataset stays in dsEdit
  // or dsInsert with the values intact, and the user can correct them or cancel.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  FireNotify(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  FireNotify(BeforeCancel);
  // The cursor must stand on the active record before InternalCancel and the later Resync, which
  // rebuilds the ring from the cursor's position.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  FireNotify(AfterCancel);
}

void TDataSet::DoBeforeDelete() {
  FireNotify(BeforeDelete);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    // A row being inserted is not stored yet, so deleting it means cancelling the insert; no
    // delete events fire.
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(std::string(msg::kDataSetEmpty), this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // When the deleted record can no longer be read, Resync settles on the next one, or on the
  // previous one if the end was deleted.
  Resync({});
  FireNotify(AfterDelete);
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  // Values are matched to fields by position and surplus values are ignored. An Empty value skips
  // its field, which keeps what the new-record handler put there.
  const int n = std::min(static_cast<int>(values.size()), fields_.Count());
  for (int i = 0; i < n; ++i) {
    const Variant& v = values[static_cast<std::size_t>(i)];
    if (!v.IsEmpty()) fields_[i]->AssignValue(v);
  }
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  try {
    SetFields(values);
    Post();
  } catch (...) {
    // Drops the half-filled row when setting a value or posting fails. If the error came from
    // AfterPost, the state is already dsBrowse and Cancel returns at once.
    Cancel();
    throw;
  }
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    SetFields(values);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
}

void TDataSet::Refresh() {
  FireNotify(BeforeRefresh);
  CheckBrowseMode();
  UpdateCursorPos();
  // Cached lookup results are dropped too, so lookup fields are read again together with the
  // refreshed records.
  lookupValues_.Clear();
  try {
    InternalRefresh();
  } catch (...) {
    Resync({});
    throw;
  }
  Resync({});
  FireNotify(AfterRefresh);
}

// Relies on std::current_exception through HandleException, so call it from inside a catch block.
// Without an exception in flight, nothing is shown.
void TDataSet::InternalHandleException() {
  Application().HandleException(this);
}

// ---- bookmarks -------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert || state_ == dsBlockRead) &&
         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  TBookmark bookmark;
  // A row without a stored record, such as one being inserted, gives an empty bookmark.
  // GotoBookmark ignores an empty bookmark.
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // rmExact makes a vanished record an error instead of landing on a neighbour, and rmCenter
  // places the record in the middle of the window.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks sort after non-empty ones, and two empty ones are equal. The contents of two
  // non-empty bookmarks are not compared here.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return 0;
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

// ---- filtering and searching -----------------------------------------------

void TDataSet::SetFilterText(const std::string& text) {
  filterText_ = text;
}

void TDataSet::SetFilteredValue(bool value) {
  filtered_ = value;
}

void TDataSet::SetFilterOptionsValue(TFilterOptions options) {
  filterOptions_ = options;
}

void TDataSet::SetOnFilterRecordValue(TFilterRecordEvent handler) {
  onFilterRecord_ = std::move(handler);
}

bool TDataSet::FindRecord(bool, bool) {
  return false;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  return false;
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Variant::Null();
}

Variant TDataSet::LookupUnfiltered(const std::string& keyFields, const Variant& keyValues,
                                   const std::string& resultFields) {
  return Lookup(keyFields, keyValues, resultFields);
}

void TDataSet::SetBlockReadSizeValue(int value) {
  if (value > 0) {
    // Settles a pending edit by posting or cancelling it, so that the state can change from
    // dsBrowse to dsBlockRead.
    CheckBrowseMode();
    blockReadSize_ = value;
    if (state_ == dsBrowse) SetState(dsBlockRead);
  } else {
    blockReadSize_ = 0;
    if (state_ == dsBlockRead) {
      SetState(dsBrowse);
      // Scroll events were not passed on during block reading, so the controls need a full update
      // to catch up with the current record.
      DataEvent(deDataSetChange, 0);
    }
  }
}

// ---- controls and data events ----------------------------------------------

void TDataSet::DisableControls() {
  // Calls may nest; the outermost one records the state, which EnableControls compares when the
  // count returns to zero.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  // A close and reopen in between leaves the state equal, so no deUpdateState goes out. DataEvent
  // has changed enableEvent_ to deLayoutChange by then, which tells the controls that the fields
  // may differ.
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

// Follows the chain from a source to its dataset, then to that dataset's own source, and so on. It
// answers true if this dataset is on the chain, meaning that linking to the source would form a
// circle.
bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
  int guard = 0;
  while (dataSource != nullptr) {
    const TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) return false;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
    if (++guard > 100000) return true;  // a loop that does not pass here
  }
  return false;
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
    case deFieldChange: {
      const auto* field = reinterpret_cast<const TField*>(info);
      if (field != nullptr &&
          (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
        modified_ = true;
      UpdateCalcFields();
      break;
    }
    case dePropertyChange:
      fieldDefs_.Updated = false;
      break;
    default:
      break;
  }
  if (disableCount_ == 0) {
    // In block reads the controls do not follow the moves.
    if (state_ == dsBlockRead && event == deDataSetScroll) return;
    NotifyDataSources(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enableEvent_ = deLayoutChange;
  }
}

void TDataSet::NotifyDataSources(TDataEvent event, std::intptr_t info) {
  // One source needs no copy of the list to survive its leaving; this runs
  // on every scroll.
  if (dataSources_.size() == 1) {
    dataSources_.front()->DataEvent(event, info);
    return;
  }
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources)
    if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
      source->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                     dataSources_.end());
  // Without this source's links a smaller ring may do, and surplus buffers are freed while the
  // active record stays in the window.
  UpdateBufferCount();
}

}  // namespace vortaq::db
