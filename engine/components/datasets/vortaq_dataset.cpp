// The dataset over an engine cursor: open and close, the record buffer,
// reading, bookmarks, counting and field data. The buffer layout and the
// reading rules are written down in vortaq_dataset.h; editing is in
// dataset_editing.cpp.
#include "components/datasets/vortaq_dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/engine_error.h"
#include "components/datasets/vortaq_blob_stream.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/types/field_type_maps.h"
#include "core/engine/data_engine.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/values/engine_text.h"
#include "library/digest/md5.h"

namespace vortaq::components {
namespace {

// Presents an engine cursor as a dataset: GetRecord copies rows from the cursor into record
// buffers, and fields are read and written there. OpenCursor creates FHandle, InternalOpen sizes
// the buffers and binds the fields from it, and CloseCursor gives it up. A buffer holds the
// record, the calculated fields, the record info and the bookmark, in that order; the stored
// bookmark lets InternalSetToRecord bring the one cursor back to a buffered row. GetActiveRecBuf
// picks the buffer that fits the dataset's state, so the field and BLOB methods need not know
// which one they use.
constexpr std::uint16_t kBOF = 8705;
constexpr std::uint16_t kEOF = 8706;
constexpr std::uint16_t kNoCurrentRecord = 8709;
// The size of the record info: the record number and the bookmark flag.
constexpr std::uint16_t kRecInfoSize = 5;

constexpr std::string_view kNotEditing = "Table is not in edit or insert mode";
constexpr std::string_view kNotIndexField = "Field '%s' is not in the current index";
constexpr std::string_view kNoTableHandle = "Error creating table handle";


// Kinds that may stand for a column of the cursor, and so are worth looking up among the engine's
// definitions.
bool IsDataKind(const db::TField* Field) {
  return Field->FieldKind() == db::fkData || Field->FieldKind() == db::fkInternalCalc ||
         Field->FieldKind() == db::fkAggregate;
}

}  // namespace

// --- The base ----------------------------------------------------------------------

void TVORTAQBaseDataSet::AddFieldDefinition(std::int32_t FieldNo, const std::string& Name,
                                            db::TFieldType DataType, std::uint16_t Size,
                                            bool Required) {
  // A column whose type has no counterpart gets no definition, so no default field is made for it.
  if (DataType == db::ftUnknown) return;
  fieldDefs_.BeginUpdate();
  try {
    // An auto-increment column is not marked as required even if the engine says so, since a new
    // row may leave its value to the engine.
    db::TFieldDef* def = fieldDefs_.Add(Name, DataType, Size, Required && DataType != db::ftAutoInc);
    def->SetFieldNo(FieldNo);
  } catch (...) {
    // BeginUpdate and EndUpdate have to stay paired when Add throws, for example on a name it
    // refuses.
    fieldDefs_.EndUpdate();
    throw;
  }
  fieldDefs_.EndUpdate();
}

// --- Life cycle ------------------------------------------------------------------------

TVORTAQDataSet::TVORTAQDataSet(db::TComponent* Owner) : TVORTAQBaseDataSet(Owner) {}

TVORTAQDataSet::~TVORTAQDataSet() {
  Destroying();
  // Closing has to happen in this destructor: once the base destructor runs, the overrides of this
  // class are no longer called and the cursor would not be released.
  Close();
  // Unlinks both sides, so the update object does not keep a pointer to a destroyed dataset.
  SetUpdateObject(nullptr);
}

void TVORTAQDataSet::OpenCursor(bool InfoQuery) {
  // The cursor must exist before the base call: InternalOpen and InternalInitFieldDefs read from
  // FHandle and quietly return without one.
  FHandle = CreateCursorHandle();
  if (FHandle == nullptr) db::DatabaseError(std::string(kNoTableHandle), this);
  db::TDataSet::OpenCursor(InfoQuery);
}

void TVORTAQDataSet::CloseCursor() {
  // Closing ends caching without applying it; the copy goes with the
  // table cursor.
  if (FCachingUpdates) {
    // While caching, FHandle is the copy and FCachedHandle the table cursor. The table cursor goes
    // back into FHandle so that the steps below close that one.
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    RestoreCursorSettings();
  }
  // Field numbers and the cursor's definitions may differ when reopened.
  FLocateKeys.clear();
  // The base closes first, while the cursor is still there for whatever it calls on the way.
  db::TDataSet::CloseCursor();
  DestroyCursorHandle();
  // DestroyCursorHandle returns early for a result set cursor and leaves FHandle as it was, so it
  // is cleared here for that case.
  FHandle = nullptr;
}

void TVORTAQDataSet::DestroyCursorHandle() {
  // A result set cursor is not deleted here; this dataset only lets go of it.
  if (FHandle == nullptr || FHandle->ResultSet()) return;
  TDataCursor* cursor = FHandle;
  // Cleared before the close, so an exception from CloseCursor cannot leave FHandle pointing at
  // the cursor that the handler deletes.
  FHandle = nullptr;
  try {
    cursor->CloseCursor(true);
  } catch (...) {
    delete cursor;
    throw;
  }
  delete cursor;
}

void TVORTAQDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  // The record and bookmark sizes are read first because ComputeBufferLayout builds on both.
  FRecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->GetBookmarkSize());
  FCanModify = !FHandle->ReadOnly();
  // Forces Update to ask the cursor again; definitions from an earlier open may no longer fit the
  // table.
  fieldDefs_.Updated = false;
  fieldDefs_.Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetFieldDisplayLabels();
  SetFieldOrigins();
  // Waits until the fields are bound, since the room for calculated fields is part of the layout.
  // The old record buffer and the key buffers after it need the sizes.
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  AllocKeyBuffers();
  FHandle->SetRecordsToRead(ReadAheadSize());
  SetupCursor();
  if (Filtered()) ActivateFilters();
  // Comes after the filters are active, so the first row read already respects them.
  FHandle->SetToBegin();
}

void TVORTAQDataSet::InternalClose() {
  // The cursor's filters go with it.
  FExprFilter = nullptr;
  FFuncFilter = nullptr;
  FInternalFiltered = false;
  FFilterExecutionTime = 0;
  FreeKeyBuffers();
  // An empty vector is what GetActiveRecBuf takes as having no old record, so it then returns
  // null.
  FOldRecordBuffer.clear();
  FOldRecordBuffer.shrink_to_fit();
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCanModify = false;
  FCaseInsIndex = false;
}

// A record of 100 bytes with 20 bytes of calculated fields and a bookmark of 12 puts the record
// info at 120 and the bookmark at 125, for a buffer of 137 bytes. Whoever changes one part must
// keep this order, as the other methods rely on these offsets.
void TVORTAQDataSet::ComputeBufferLayout() {
  FRecInfoOfs = static_cast<std::uint16_t>(FRecordSize + CalcFieldsSize());
  FBookmarkOfs = static_cast<std::uint16_t>(FRecInfoOfs + kRecInfoSize);
  FRecBufSize = static_cast<std::uint16_t>(FBookmarkOfs + BookmarkSize());
}

void TVORTAQDataSet::AllocKeyBuffers() {
  try {
    for (int i = 0; i < kKeyBufferCount; ++i) {
      // Every kind of key gets two buffers, a working one and a saved one, both as long as a
      // record.
      for (auto* set : {&FKeyBuffers, &FSaveKeyBuffers}) {
        auto key = std::make_unique<TKeyBuffer>();
        key->Data.assign(FRecordSize, 0);
        // The zero fill alone is not relied on: the cursor itself puts the record into its cleared
        // form.
        FHandle->ClearRecord(key->Data.data());
        (*set)[static_cast<std::size_t>(i)] = std::move(key);
      }
    }
  } catch (...) {
    // A failure halfway leaves some buffers allocated, and these are released before the error
    // goes on.
    FreeKeyBuffers();
    throw;
  }
}

void TVORTAQDataSet::FreeKeyBuffers() {
  // FKeyBuffer only points at one of the buffers below, so it is cleared before they are freed; a
  // null here means that no key is being set.
  FKeyBuffer = nullptr;
  for (auto& key : FKeyBuffers) key.reset();
  for (auto& key : FSaveKeyBuffers) key.reset();
}

void TVORTAQDataSet::ClearFieldDefs() {
  fieldDefs_.Clear();
}

void TVORTAQDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (FHandle == nullptr) return;
  for (std::uint16_t n = 1; n <= FHandle->FieldCount(); ++n) {
    const TFieldDefinition& engine = *FHandle->GetFieldDefinition(n);
    // Hidden columns get no definition. The others carry the field number from their own
    // definition and not their position in this list, so leaving one out does not renumber the
    // rest.
    if (engine.Hidden != 0) continue;
    const TConvertedFieldDefinition def = ConvertFieldDefinition(engine);
    AddFieldDefinition(def.FieldNo, def.Name, def.DataType, def.Size, def.Required);
  }
}

void TVORTAQDataSet::GetIndexInfo() {
  // Without an index order the counts go to 0. SetFieldData reads a count of 0 as no restriction
  // and then accepts fields outside any index while a key is being set.
  if (FHandle == nullptr || FHandle->ResultSet() || FHandle->IsPhysicalNavigation()) {
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    return;
  }
  const TIndexDefinition* index = FHandle->GetIndexDefinition(FHandle->IndexPos());
  if (index == nullptr) {
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    return;
  }
  FCaseInsIndex = index->KeyCaseInsensitive != 0;
  FIndexFieldCount = index->KeyFieldCount;
  FIndexFieldMap = index->KeyFields;
  FKeySize = index->KeySize;
}

void TVORTAQDataSet::SetFieldDisplayLabels() {
  if (!FAutoDisplayLabels || FHandle == nullptr) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    db::TField* field = Fields()[i];
    if (!IsDataKind(field)) continue;
    const TFieldDefinition* engine = EngineDefinition(*field);
    // An empty description leaves the label the field already has.
    if (engine != nullptr && !engine->Description.Empty())
      field->SetDisplayLabel(db::FromEngineText(std::string(engine->Description.View())));
  }
}

void TVORTAQDataSet::SetFieldOrigins() {
  if (FHandle == nullptr) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    db::TField* field = Fields()[i];
    if (!IsDataKind(field)) continue;
    const TFieldDefinition* engine = EngineDefinition(*field);
    if (engine != nullptr) field->Origin = db::FromEngineText(std::string(engine->FieldOrigin.View()));
  }
}

void TVORTAQDataSet::SetAutoDisplayLabels(bool Value) {
  if (FAutoDisplayLabels == Value) return;
  FAutoDisplayLabels = Value;
  // Turning the option off restores nothing: the call returns at once and labels already taken
  // from the descriptions stay.
  SetFieldDisplayLabels();
}

const TFieldDefinition* TVORTAQDataSet::EngineDefinition(const db::TField& Field) const {
  // Calculated fields have numbers below 1 and no engine definition, so callers have to expect
  // null.
  if (FHandle == nullptr || Field.FieldNo() < 1 || Field.FieldNo() > FHandle->FieldCount())
    return nullptr;
  return FHandle->GetFieldDefinition(EngineFieldNo(Field));
}

// --- Record buffers --------------------------------------------------------------------

db::TRecordBuffer TVORTAQDataSet::AllocRecordBuffer() {
  auto* buffer = new std::uint8_t[FRecBufSize];
  // Zeros matter for the calculated fields: their leading byte of 0 reads as blank until a value
  // is stored.
  std::memset(buffer, 0, FRecBufSize);
  return buffer;
}

void TVORTAQDataSet::FreeRecordBuffer(db::TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TVORTAQDataSet::PutRecordInfo(std::uint8_t* Buffer, std::int32_t RecordNumber,
                                   db::TBookmarkFlag Flag) {
  // Copied bytewise because the offset follows the record's length and need not be aligned for a
  // 32-bit number. The number takes bytes 0 to 3 of the record info and the flag takes byte 4.
  std::memcpy(Buffer + FRecInfoOfs, &RecordNumber, sizeof RecordNumber);
  Buffer[FRecInfoOfs + 4] = static_cast<std::uint8_t>(Flag);
}

std::int32_t TVORTAQDataSet::BufferRecordNumber(const std::uint8_t* Buffer) const {
  std::int32_t number = 0;
  if (Buffer != nullptr) std::memcpy(&number, Buffer + FRecInfoOfs, sizeof number);
  return number;
}

db::TBookmarkFlag TVORTAQDataSet::GetBookmarkFlag(db::TRecordBuffer Buffer) const {
  return static_cast<db::TBookmarkFlag>(Buffer[FRecInfoOfs + 4]);
}

void TVORTAQDataSet::SetBookmarkFlag(db::TRecordBuffer Buffer, db::TBookmarkFlag Flag) {
  Buffer[FRecInfoOfs + 4] = static_cast<std::uint8_t>(Flag);
}

void TVORTAQDataSet::GetBookmarkData(db::TRecordBuffer Buffer, db::TBookmark& Bookmark) const {
  Bookmark.assign(Buffer + FBookmarkOfs, Buffer + FBookmarkOfs + BookmarkSize());
}

void TVORTAQDataSet::SetBookmarkData(db::TRecordBuffer Buffer, const db::TBookmark& Bookmark) {
  const std::size_t size = static_cast<std::size_t>(BookmarkSize());
  std::memset(Buffer + FBookmarkOfs, 0, size);
  // With room for 12 bytes, a bookmark of 8 is copied and leaves 4 zeros behind it, while one of
  // 16 is cut to 12. The neighbouring memory is not written in either case.
  std::memcpy(Buffer + FBookmarkOfs, Bookmark.data(), std::min(size, Bookmark.size()));
}

// --- Reading ---------------------------------------------------------------------------

db::TGetResult TVORTAQDataSet::GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode,
                                         bool DoCheck) {
  if (FHandle == nullptr) return db::grError;
  // Errors arrive in two ways, as a returned code or as an exception; both end up in code, so that
  // a single switch decides the result.
  std::uint16_t code = 0;
  std::string message;
  std::exception_ptr raised;
  try {
    switch (GetMode) {
      case db::gmCurrent:
        code = FHandle->GetCurrentRecord(Buffer, false);
        break;
      case db::gmNext:
        // A grid's rows may have changed since the last read.
        FHandle->SetRecordsToRead(ReadAheadSize());
        code = FHandle->GetNextRecord(Buffer);
        break;
      case db::gmPrior:
        FHandle->SetRecordsToRead(ReadAheadSize());
        code = FHandle->GetPriorRecord(Buffer);
        break;
    }
  } catch (const EVORTAQEngineError& e) {
    code = e.ErrorCode();
    message = e.ErrorMessage();
    // Kept so the same exception can be raised again below. The handler after this one leaves it
    // empty, and CheckError then builds an error from the code and the message.
    raised = std::current_exception();
  } catch (const std::exception& e) {
    code = TDataEngine::ConvertExceptionToCode(e);
    message = e.what();
  }
  switch (code) {
    case 0:
      // The record number goes in before the calculated fields are worked out, because a handler
      // that asks for RecNo reads it from this very buffer.
      PutRecordInfo(Buffer, FHandle->GetRecordNumber(), db::bfCurrent);
      GetCalcFields(Buffer);
      FHandle->GetBookmark(Buffer + FBookmarkOfs);
      return db::grOK;
    case kBOF:
      // At either end the number is refreshed but the bookmark flag is kept, as the buffer did not
      // receive a new row.
      PutRecordInfo(Buffer, FHandle->GetRecordNumber(), GetBookmarkFlag(Buffer));
      return db::grBOF;
    case kEOF:
      PutRecordInfo(Buffer, FHandle->GetRecordNumber(), GetBookmarkFlag(Buffer));
      return db::grEOF;
    default:
      if (code == kNoCurrentRecord)
        PutRecordInfo(Buffer, FHandle->GetRecordNumber(), GetBookmarkFlag(Buffer));
      // Without DoCheck the error is not raised and the caller sees just grError.
      if (DoCheck) {
        // The engine's own error keeps every name it had (the server's
        // among them); only a code without one is raised afresh.
        if (raised) std::rethrow_exception(raised);
        FHandle->CheckError(code, message);
      }
      return db::grError;
  }
}

bool TVORTAQDataSet::GetCurrentRecord(db::TRecordBuffer Buffer) {
  // A row the cursor cannot be placed on, such as a buffer whose flag is not bfCurrent, gives
  // false before the cursor is moved.
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != db::bfCurrent)
    return false;
  // The cursor may stand on another row of the buffered window, so it is first brought to the
  // active one.
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(Buffer, false) == 0;
}

std::int32_t TVORTAQDataSet::ReadAheadSize() const {
  // Reads at least enough rows to fill the dataset's buffers: a setting of 1 with 20 buffers gives
  // 20, a setting of 100 gives 100.
  return std::max(FRemoteReadSize, static_cast<std::int32_t>(BufferCount()));
}

void TVORTAQDataSet::InternalFirst() {
  FHandle->SetToBegin();
}

void TVORTAQDataSet::InternalLast() {
  FHandle->SetToEnd();
}

void TVORTAQDataSet::InternalRefresh() {
  if (!FCachingUpdates) {
    FHandle->Refresh();
    return;
  }
  // Caching: the copy is filled anew from the table, dropping its changes.
  FCachedHandle->Refresh();
  FCachedHandle->PopulateCachedUpdates();
  // Fetched again because filling the copy may have replaced its cursor; the old pointer must not
  // be relied on.
  FHandle = FCachedHandle->GetCachedUpdatesCursor();
}

void TVORTAQDataSet::SetRemoteReadSize(std::int32_t Value) {
  if (Value == FRemoteReadSize || Value <= 0) return;
  if (Active()) {
    if (FHandle == nullptr) return;
    // Stored before the next line, since ReadAheadSize works from the field.
    FRemoteReadSize = Value;
    FHandle->SetRecordsToRead(ReadAheadSize());
    return;
  }
  FRemoteReadSize = Value;
}

void TVORTAQDataSet::SetBlockReadSizeValue(int Value) {
  db::TDataSet::SetBlockReadSizeValue(Value);
  // A Value of 0 or less is ignored there, so ending a block read leaves the last remote read size
  // in place.
  SetRemoteReadSize(Value);
}

// --- Counting and record numbers -----------------------------------------------------------

int TVORTAQDataSet::GetRecordCount() const {
  CheckActive();
  if (FHandle == nullptr) return 0;
  // With filtered counting switched off, a filtered or source-bound cursor reports the total
  // count, so the number can be higher than the rows a user can reach. GetFilterRecordCount does
  // not look at this option.
  if (!GetEngineComponent()->FilterRecordCounts() &&
      (FHandle->FiltersInEffect() || FHandle->SourceTable()))
    return FHandle->TotalRecordCount();
  return FHandle->GetRecordCount();
}

bool TVORTAQDataSet::GetIsSequenced() const {
  if (FHandle == nullptr) return false;
  if (GetEngineComponent()->FilterRecordCounts()) return true;
  // The same condition as in GetRecordCount, and both must change together: where the total is
  // reported instead of the visible rows, record numbers do not match it.
  return !(FHandle->FiltersInEffect() || FHandle->SourceTable());
}

std::int32_t TVORTAQDataSet::GetFilterRecordCount() {
  CheckActive();
  return FHandle == nullptr ? 0 : FHandle->GetRecordCount();
}

int TVORTAQDataSet::GetRecNo() const {
  CheckActive();
  // Taken from the buffer and not from the cursor, which may stand on another row. While
  // calculated fields are worked out, the row in question is the one in CalcBuffer; a null buffer
  // gives 0.
  const std::uint8_t* buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return BufferRecordNumber(buffer);
}

void TVORTAQDataSet::SetRecNoValue(int Value) {
  CheckBrowseMode();
  // Setting the current number again fires no scroll events and moves nothing.
  if (Value == RecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(Value);
  Resync({db::rmCenter});
  DoAfterScroll();
}

std::int32_t TVORTAQDataSet::RecordID() {
  CheckActive();
  const std::uint8_t* buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? 0 : TDataCursor::GetRecordID(buffer);
}

std::string TVORTAQDataSet::RecordHash() {
  CheckActive();
  const std::uint8_t* buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // Without a record the answer keeps the length of an MD5 digest in hex: 16 bytes, 32 digits.
  if (buffer == nullptr) return std::string(32, '0');
  return MD5DigestToHex(FHandle->RecordHashOf(buffer));
}

void TVORTAQDataSet::FlushBuffers() {
  CheckActive();
  // The engine's own buffers are written out just for an exclusive table outside a transaction;
  // the operating system's are flushed in either case.
  if (FHandle->Exclusive() && !FHandle->InTransaction())
    FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

// --- Bookmarks -----------------------------------------------------------------------------

void TVORTAQDataSet::InternalGotoBookmark(const db::TBookmark& Bookmark) {
  // A bookmark too short for the current index would be read past its end, so it is ignored and
  // the cursor stays where it is.
  if (static_cast<int>(Bookmark.size()) < BookmarkSize()) return;
  FHandle->SetToBookmark(Bookmark.data(), false, false);
}

void TVORTAQDataSet::InternalSetToRecord(db::TRecordBuffer Buffer) {
  FHandle->SetToBookmark(Buffer + FBookmarkOfs, false, false);
}

int TVORTAQDataSet::CompareBookmarks(const db::TBookmark& A, const db::TBookmark& B) {
  // Two empty bookmarks are equal, and an empty one sorts after any other.
  if (A.empty() && B.empty()) return 0;
  if (A.empty()) return 1;
  if (B.empty()) return -1;
  // A bookmark of another size (another index) cannot be ordered.
  if (FHandle == nullptr || static_cast<int>(A.size()) != BookmarkSize() ||
      static_cast<int>(B.size()) != BookmarkSize())
    return 0;
  const int result = FHandle->CompareBookmarks(A.data(), B.data());
  // The cursor's result 2 also counts as equal here, so callers see 0 for it.
  return result == 2 ? 0 : result;
}

bool TVORTAQDataSet::BookmarkValid(const db::TBookmark& Bookmark) {
  if (FHandle == nullptr || static_cast<int>(Bookmark.size()) != BookmarkSize()) return false;
  // The test really moves the cursor to the bookmark, so the dataset is told beforehand that its
  // idea of the position no longer holds.
  CursorPosChanged();
  return FHandle->SetToBookmark(Bookmark.data(), false, false);
}

// --- Field data ----------------------------------------------------------------------------

db::TRecordBuffer TVORTAQDataSet::GetActiveRecBuf() {
  // A null result means there is no record to work on, and callers test for it. Edit and insert
  // return the active buffer without asking IsEmpty(), because a first row being inserted into an
  // empty table already has one.
  switch (State()) {
    case db::dsSetKey:
      return FKeyBuffer != nullptr ? FKeyBuffer->Data.data() : nullptr;
    case db::dsCalcFields:
      return CalcBuffer();
    case db::dsFilter:
      return filterBuffer_;
    case db::dsOldValue:
      return FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
    case db::dsEdit:
    case db::dsInsert:
    case db::dsNewValue:
      return ActiveBuffer();
    case db::dsInactive:
    case db::dsBrowse:
    case db::dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TVORTAQDataSet::GetFieldData(std::int32_t FieldNo, void* Buffer) {
  const std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr || FHandle == nullptr) return false;
  bool blank = true;
  FHandle->GetField(static_cast<std::uint16_t>(FieldNo), record, Buffer, blank);
  // False stands for a blank value, as well as for having no record or no cursor above.
  return !blank;
}

bool TVORTAQDataSet::GetFieldData(db::TField* Field, void* Buffer) {
  if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
  const db::TDataSetState state = State();
  if (state != db::dsBrowse && state != db::dsEdit && state != db::dsInsert &&
      state != db::dsCalcFields && state != db::dsBlockRead)
    return false;
  const std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr) return false;
  // A calculated value starts with a byte that is 0 when blank, and the data follows. With a
  // record of 100 bytes and an offset of 8, the flag is at 108 and the value at 109.
  const std::uint8_t* p = record + FRecordSize + Field->Offset();
  if (p[0] == 0) return false;
  // A null Buffer asks merely whether there is a value.
  if (Buffer != nullptr) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

void TVORTAQDataSet::SetFieldData(db::TField* Field, const void* Buffer) {
  const db::TDataSetState state = State();
  if (state != db::dsEdit && state != db::dsInsert && state != db::dsSetKey &&
      state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue &&
      state != db::dsInternalCalc)
    db::DatabaseError(std::string(kNotEditing), this);
  // A key may be built from the fields of the current index alone, unless there is no index, and
  // not from fields with a negative number.
  if (state == db::dsSetKey && (Field->FieldNo() < 0 || (FIndexFieldCount > 0 &&
                                                         !GetIsIndexField(Field))))
    db::DatabaseErrorFmt(kNotIndexField, {Field->DisplayName()}, this);
  std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr) db::DatabaseError(std::string(kNotEditing), this);
  if (Field->FieldNo() < 1) {
    std::uint8_t* p = record + FRecordSize + Field->Offset();
    const auto size = static_cast<std::size_t>(Field->DataSize());
    // A null Buffer clears the field: the flag goes to 0 and the old bytes are wiped.
    p[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr)
      std::memcpy(p + 1, Buffer, size);
    else
      std::memset(p + 1, 0, size);
  } else {
    // While calculated fields are being worked out, columns of the table may not be written.
    if (state == db::dsCalcFields) db::DatabaseError(std::string(kNotEditing), this);
    // Read-only protects stored data; search keys and filter buffers hold none, so they may be
    // set.
    if (Field->ReadOnly() && state != db::dsSetKey && state != db::dsFilter)
      db::DatabaseErrorFmt(db::msg::kFieldReadOnly, {Field->DisplayName()}, this);
    // Validation comes before the value reaches the record, so a refusal by exception leaves the
    // buffer unchanged.
    Field->Validate(Buffer);
    if (Field->FieldKind() != db::fkInternalCalc)
      FHandle->PutField(EngineFieldNo(*Field), record, Buffer, false, false);
  }
  // These states fill buffers for internal use; announcing a change would make controls react to
  // something the user did not edit.
  if (state == db::dsCalcFields || state == db::dsFilter || state == db::dsNewValue) return;
  DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
  Field->Change();
  // Computed columns follow the field they read: the controls show them
  // anew.
  if (Field->FieldKind() == db::fkData && FHandle != nullptr && FHandle->HasExpressionFields()) {
    for (int i = 0; i < Fields().Count(); ++i) {
      db::TField* other = Fields()[i];
      if (other == Field || !IsDataKind(other)) continue;
      const TFieldDefinition* engine = EngineDefinition(*other);
      // Columns without an expression are passed over, as their values cannot follow from this
      // change.
      if (engine != nullptr && engine->ExpressionField != 0)
        DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(other));
    }
  }
}

bool TVORTAQDataSet::GetIsIndexField(db::TField* Field) const {
  if (Field->FieldNo() <= 0) return false;
  // The second limit keeps the loop inside the fixed array of key fields, whatever count the index
  // gave.
  for (std::int32_t i = 0; i < FIndexFieldCount && i < static_cast<std::int32_t>(kMaxKeyFields);
       ++i)
    if (FIndexFieldMap.Fields[i] == Field->FieldNo()) return true;
  return false;
}

std::int32_t TVORTAQDataSet::GetBlobFieldData(std::int32_t FieldNo,
                                              std::vector<std::uint8_t>& Buffer) {
  std::uint8_t* record = GetActiveRecBuf();
  if (record == nullptr || FHandle == nullptr) return 0;
  const auto field = static_cast<std::uint16_t>(FieldNo);
  std::int32_t size = 0;
  FHandle->OpenBlob(field, record, TDataCursor::kBlobRead, false, false, size);
  std::int32_t read = 0;
  try {
    if (size > 0) {
      // The buffer grows but does not shrink: a vector of 500 bytes stays that long for a BLOB of
      // 200. The caller has to go by the returned length and not by Buffer.size().
      if (Buffer.size() < static_cast<std::size_t>(size)) Buffer.resize(static_cast<std::size_t>(size));
      FHandle->GetBlob(field, record, 0, Buffer.data(), size, read, false);
    }
  } catch (...) {
    // The BLOB opened above is freed on this path as well as on the normal one.
    FHandle->FreeBlob(field, record, false, false);
    throw;
  }
  FHandle->FreeBlob(field, record, false, false);
  return read;
}

std::unique_ptr<db::TStream> TVORTAQBaseDataSet::CreateBlobStream(db::TField* Field,
                                                                  db::TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<db::TBlobField*>(Field);
  // A null Field would fail here while its name is read, so callers have to pass a real one; a
  // field that is no BLOB raises the access error.
  if (blob == nullptr)
    db::DatabaseErrorFmt(db::msg::kFieldAccessError, {Field->DisplayName(), "Blob"}, this);
  return std::make_unique<TVORTAQBlobStream>(blob, Mode);
}

void TVORTAQDataSet::CloseBlob(db::TField* Field) {
  std::uint8_t* record = GetActiveRecBuf();
  // With no cursor or no current record there is nothing to free, and the call does nothing.
  if (FHandle == nullptr || record == nullptr) return;
  FHandle->FreeBlob(EngineFieldNo(*Field), record, false, false);
}

}  // namespace vortaq::components
