// Keys, ranges and master-detail of the table component: the key buffers
// carry the values (roles and invariant in vortaq_table.h); the cursor
// builds the keys, searches and keeps the range.
#include <algorithm>
#include <cstring>

#include "base/engine_error.h"
#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/component_messages.h"
#include "components/tables/vortaq_table.h"
#include "cursor/definitions/table_definitions.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/fields/numeric_fields.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"

namespace vortaq::components {
namespace {

constexpr std::uint16_t kNoCurrentRecord = 8709;
constexpr int kLookupKey = 0;
constexpr int kRangeStart = 1;
constexpr int kRangeEnd = 2;
constexpr int kAppliedStart = 3;
constexpr int kAppliedEnd = 4;
constexpr int kEditCopy = 5;

bool SameBuffer(const TKeyBuffer& A, const TKeyBuffer& B) {
  return A.Modified == B.Modified && A.FieldCount == B.FieldCount && A.Data == B.Data;
}

}  // namespace

void TVORTAQTable::CopyKeyBuffer(const TKeyBuffer& From, TKeyBuffer& To) {
  To.Modified = From.Modified;
  To.FieldCount = From.FieldCount;
  To.Data = From.Data;
}

void TVORTAQTable::InitKeyBuffer(TKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  std::fill(Buffer.Data.begin(), Buffer.Data.end(), 0);
  if (FHandle != nullptr) FHandle->ClearRecord(Buffer.Data.data());
}

// --- Index fields --------------------------------------------------------------------------

db::TField* TVORTAQTable::GetIndexField(int Index) const {
  if (Index < 0 || Index >= FIndexFieldCount)
    db::DatabaseError(std::string(db::msg::kFieldIndexError), this);
  const std::uint16_t number = FIndexFieldMap.Fields[Index];
  if (db::TField* field = FieldByNumber(number); field != nullptr && number < 0xFFFE) return field;
  std::string name;
  if (number == 0xFFFF)
    name = "RecordID";
  else if (number == 0xFFFE)
    name = "RecordHash";
  else if (FHandle != nullptr && number >= 1 && number <= FHandle->FieldCount())
    name = db::FromEngineText(std::string(FHandle->GetFieldDefinition(number)->FieldName.View()));
  db::DatabaseErrorFmt(msg::kNoIndexFieldAccess, {name}, this);
}

void TVORTAQTable::AssignIndexField(int Index, const db::TField* Source) {
  GetIndexField(Index)->Assign(Source);
}

// --- Key editing ---------------------------------------------------------------------------

void TVORTAQTable::SetKeyBuffer(int Index, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = FKeyBuffers[static_cast<std::size_t>(Index)].get();
  CopyKeyBuffer(*FKeyBuffer, *FKeyBuffers[kEditCopy]);
  if (Clear) InitKeyBuffer(*FKeyBuffer);
  SetState(db::dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(db::deDataSetChange, 0);
}

void TVORTAQTable::PostKeyBuffer(bool Commit) {
  DataEvent(db::deCheckBrowseMode, 0);
  if (Commit)
    FKeyBuffer->Modified = Modified();
  else
    CopyKeyBuffer(*FKeyBuffers[kEditCopy], *FKeyBuffer);
  SetState(db::dsBrowse);
  SetModified(false);
  DataEvent(db::deDataSetChange, 0);
}

void TVORTAQTable::Post() {
  if (State() == db::dsSetKey) {
    PostKeyBuffer(true);
    return;
  }
  TVORTAQDBDataSet::Post();
}

void TVORTAQTable::Cancel() {
  if (State() == db::dsSetKey) {
    PostKeyBuffer(false);
    return;
  }
  TVORTAQDBDataSet::Cancel();
}

std::int32_t TVORTAQTable::KeyFieldCount() const {
  if (State() != db::dsSetKey || FKeyBuffer == nullptr)
    db::DatabaseError(std::string(msg::kTableNotEditing), this);
  return FKeyBuffer->FieldCount;
}

void TVORTAQTable::SetKeyFieldCount(std::int32_t Value) {
  if (State() != db::dsSetKey || FKeyBuffer == nullptr)
    db::DatabaseError(std::string(msg::kTableNotEditing), this);
  FKeyBuffer->FieldCount = Value;
}

void TVORTAQTable::SetKeyFields(int Index, const std::vector<db::Variant>& Values) {
  if (FIndexFieldCount == 0) db::DatabaseError(std::string(msg::kNoIndexFields), this);
  const bool wasModified = Modified();
  TKeyBuffer* savedKey = FKeyBuffer;
  const db::TDataSetState saved = SetTempState(db::dsSetKey);
  try {
    FKeyBuffer = FKeyBuffers[static_cast<std::size_t>(Index)].get();
    InitKeyBuffer(*FKeyBuffer);
    SetModified(false);
    for (std::size_t i = 0; i < Values.size(); ++i) {
      db::TField* field = GetIndexField(static_cast<int>(i));
      const db::Variant& value = Values[i];
      if (value.VarType() == db::varInt64 && dynamic_cast<db::TLargeintField*>(field) != nullptr)
        field->SetAsLargeInt(value.AsInt64());
      else
        field->AssignValue(value);
    }
    FKeyBuffer->FieldCount = static_cast<std::int32_t>(Values.size());
    FKeyBuffer->Modified = Modified();
  } catch (...) {
    FKeyBuffer = savedKey;
    RestoreState(saved);
    SetModified(wasModified);
    throw;
  }
  FKeyBuffer = savedKey;
  RestoreState(saved);
  SetModified(wasModified);
}

// --- Searching -----------------------------------------------------------------------------

void TVORTAQTable::BuildKey(int Index, std::vector<std::uint8_t>& Key) {
  Key.assign(static_cast<std::size_t>(kKeyBufferSize), 0);
  FHandle->GetKeyValues(FKeyBuffers[static_cast<std::size_t>(Index)]->Data.data(), Key.data());
}

bool TVORTAQTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (FHandle == nullptr) return false;
  std::vector<std::uint8_t> key;
  BuildKey(kLookupKey, key);
  if (!FHandle->Find(true, key.data(), FKeyBuffers[kLookupKey]->FieldCount, false, 0, nullptr))
    return false;
  try {
    Resync({db::rmExact, db::rmCenter});
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != kNoCurrentRecord) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

void TVORTAQTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  if (FHandle != nullptr) {
    std::vector<std::uint8_t> key;
    BuildKey(kLookupKey, key);
    FHandle->Find(true, key.data(), FKeyBuffers[kLookupKey]->FieldCount, true, 0, nullptr);
  }
  Resync({db::rmCenter});
  DoAfterScroll();
}

bool TVORTAQTable::FindKey(const std::vector<db::Variant>& Values) {
  CheckBrowseMode();
  SetKeyFields(kLookupKey, Values);
  return GotoKey();
}

void TVORTAQTable::FindNearest(const std::vector<db::Variant>& Values) {
  CheckBrowseMode();
  SetKeyFields(kLookupKey, Values);
  GotoNearest();
}

void TVORTAQTable::GotoCurrent(TVORTAQTable& Table) {
  CheckActive();
  CheckBrowseMode();
  Table.CheckBrowseMode();
  const std::string& mine = DatabaseName();
  const std::string& theirs = Table.DatabaseName();
  bool same;
  if (!IsPathName(mine) || IsMemoryDirectory(mine))
    same = AnsiCompareText(mine, theirs) == 0;
  else
    same = AnsiCompareShortText(mine, theirs) == 0;
  const std::string ext = GetEngineComponent()->TableDataExtension();
  auto fileName = [&](const std::string& Name) { return ReplaceFileExt(Name, ext, ext); };
  if (!same || AnsiCompareText(fileName(TableName()), fileName(Table.TableName())) != 0)
    db::DatabaseError(std::string(msg::kIncompatibleTables), this);
  Table.UpdateCursorPos();
  FHandle->SetToDataCursor(*Table.Handle());
  DoBeforeScroll();
  Resync({db::rmExact, db::rmCenter});
  DoAfterScroll();
}

// --- Ranges --------------------------------------------------------------------------------

bool TVORTAQTable::SetCursorRange() {
  if (FHandle == nullptr) return false;
  if (SameBuffer(*FKeyBuffers[kRangeStart], *FKeyBuffers[kAppliedStart]) &&
      SameBuffer(*FKeyBuffers[kRangeEnd], *FKeyBuffers[kAppliedEnd]))
    return false;
  std::vector<std::uint8_t> start;
  std::vector<std::uint8_t> end;
  const TKeyBuffer& first = *FKeyBuffers[kRangeStart];
  const TKeyBuffer& last = *FKeyBuffers[kRangeEnd];
  if (first.Modified) BuildKey(kRangeStart, start);
  if (last.Modified) BuildKey(kRangeEnd, end);
  FHandle->SetRange(true, first.Modified ? start.data() : nullptr,
                    static_cast<std::uint16_t>(first.FieldCount),
                    last.Modified ? end.data() : nullptr,
                    static_cast<std::uint16_t>(last.FieldCount));
  CopyKeyBuffer(first, *FKeyBuffers[kAppliedStart]);
  CopyKeyBuffer(last, *FKeyBuffers[kAppliedEnd]);
  return true;
}

bool TVORTAQTable::ResetCursorRange() {
  if (FHandle == nullptr || !FHandle->RangeInEffect()) return false;
  FHandle->ResetRange();
  for (int i = kRangeStart; i <= kAppliedEnd; ++i)
    InitKeyBuffer(*FKeyBuffers[static_cast<std::size_t>(i)]);
  return true;
}

void TVORTAQTable::SetRange(const std::vector<db::Variant>& StartValues,
                            const std::vector<db::Variant>& EndValues) {
  CheckBrowseMode();
  SetKeyFields(kRangeStart, StartValues);
  SetKeyFields(kRangeEnd, EndValues);
  ApplyRange();
}

void TVORTAQTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

void TVORTAQTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

// --- Master-detail -------------------------------------------------------------------------

void TVORTAQTable::SetMasterSource(db::TDataSource* Value) {
  if (Value != nullptr && IsLinkedTo(Value))
    db::DatabaseError(std::string(db::msg::kCircularDataLink), this);
  FMasterLink->SetDataSource(Value);
}

void TVORTAQTable::SetLinkRanges(const std::vector<db::TField*>& MasterFields) {
  const bool wasModified = Modified();
  TKeyBuffer* savedKey = FKeyBuffer;
  const db::TDataSetState saved = SetTempState(db::dsSetKey);
  try {
    FKeyBuffer = FKeyBuffers[kRangeStart].get();
    InitKeyBuffer(*FKeyBuffer);
    FKeyBuffer->Modified = true;
    for (std::size_t i = 0; i < MasterFields.size(); ++i)
      GetIndexField(static_cast<int>(i))->Assign(MasterFields[i]);
    FKeyBuffer->FieldCount = static_cast<std::int32_t>(MasterFields.size());
  } catch (...) {
    FKeyBuffer = savedKey;
    RestoreState(saved);
    SetModified(wasModified);
    throw;
  }
  FKeyBuffer = savedKey;
  RestoreState(saved);
  SetModified(wasModified);
  CopyKeyBuffer(*FKeyBuffers[kRangeStart], *FKeyBuffers[kRangeEnd]);
}

void TVORTAQTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  ApplyRange();
}

void TVORTAQTable::MasterDisabled() {
  CancelRange();
}

void TVORTAQTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<db::TField*>& fields = FMasterLink->Fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
      AssignIndexField(static_cast<int>(i), fields[i]);
  }
  TVORTAQDBDataSet::DoOnNewRecord();
}

void TVORTAQTable::GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                                       std::vector<db::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  db::TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || this->MasterFields().empty()) return;
  source->DataSet()->GetFieldList(MasterFields, this->MasterFields());
  UpdateIndexDefs();
  TVORTAQIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = FIndexDefs->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  } else {
    for (int i = 0; i < FIndexDefs->Count() && index == nullptr; ++i)
      if (FIndexDefs->Items(i)->Options().Contains(db::ixPrimary)) index = FIndexDefs->Items(i);
  }
  if (index != nullptr) GetFieldList(DetailFields, index->Fields());
}

// --- Cached updates --------------------------------------------------------------------

void TVORTAQTable::SaveCursorSettings() {
  TVORTAQDBDataSet::SaveCursorSettings();
  FSaveMasterFields = MasterFields();
  FSaveMasterSource = MasterSource();
  // The source may go while caching: its removal clears the saved link.
  if (FSaveMasterSource != nullptr) FSaveMasterSource->FreeNotification(this);
  SetMasterFields(std::string());
  SetMasterSource(nullptr);
}

void TVORTAQTable::Notification(db::TComponent* Component, db::TOperation Operation) {
  TVORTAQDBDataSet::Notification(Component, Operation);
  if (Operation == db::opRemove && Component != nullptr && Component == FSaveMasterSource)
    FSaveMasterSource = nullptr;
}

void TVORTAQTable::ClearCursorSettings() {
  TVORTAQDBDataSet::ClearCursorSettings();
  ResetCursorRange();
}

void TVORTAQTable::RestoreCursorSettings() {
  TVORTAQDBDataSet::RestoreCursorSettings();
  if (FKeyBuffers[kAppliedStart] != nullptr) {
    // The range is applied again to the table cursor.
    InitKeyBuffer(*FKeyBuffers[kAppliedStart]);
    InitKeyBuffer(*FKeyBuffers[kAppliedEnd]);
    SetCursorRange();
  }
  db::TDataSource* source = FSaveMasterSource;
  FSaveMasterSource = nullptr;
  if (source != nullptr) source->RemoveFreeNotification(this);
  if (source == nullptr && FSaveMasterFields.empty()) return;
  SetMasterFields(FSaveMasterFields);
  SetMasterSource(source);
  FSaveMasterFields.clear();
}

}  // namespace vortaq::components
