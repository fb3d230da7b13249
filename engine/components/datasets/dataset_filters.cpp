// Filters, Find*, Locate and Lookup of the dataset over an engine cursor.
// The Filter text becomes an engine expression filter and OnFilterRecord a
// callback filter; both are the cursor's (bitmaps, optimization), active
// while Filtered and, for one search, inside FindFirst/Next/Prior/Last.
// Locate and Lookup put the key values into the temporary record buffer
// and let the cursor's Locate search, through an index the fields lead
// when one exists.
//
// Handles: the cursor owns every filter; FExprFilter and FFuncFilter are
// references, valid from their building until replaced or the cursor
// closes. Deactivating a filter keeps its handle.
#include <exception>
#include <vector>

#include "base/engine_error.h"
#include "components/datasets/vortaq_dataset.h"
#include "components/errors/component_messages.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "db/values/engine_text.h"

namespace vortaq::components {
namespace {

constexpr std::uint16_t kNoCurrentRecord = 8709;

// Restores the state and the filter buffer a temporary dsFilter changed.
class TFilterStateScope {
 public:
  TFilterStateScope(db::TRecordBuffer& Slot, db::TRecordBuffer Buffer) : slot_(Slot), saved_(Slot) {
    slot_ = Buffer;
  }
  ~TFilterStateScope() { slot_ = saved_; }
  TFilterStateScope(const TFilterStateScope&) = delete;
  TFilterStateScope& operator=(const TFilterStateScope&) = delete;

 private:
  db::TRecordBuffer& slot_;
  db::TRecordBuffer saved_;
};

}  // namespace

// --- Building and activating ---------------------------------------------------------------

TFilter* TVORTAQDataSet::CreateExprFilter(const std::string& Text, db::TFilterOptions Options) {
  if (FHandle == nullptr) return nullptr;
  TAddFilterOptions options;
  options.FreeTokens = true;
  options.UseExisting = false;
  options.CalculateCosts = true;
  options.CaseInsensitive = Options.Contains(db::foCaseInsensitive);
  options.NoPartialMatch = Options.Contains(db::foNoPartialCompare);
  const std::string text = db::ToEngineText(Text);
  TFilter* handle = nullptr;
  FHandle->AddFilter(0, text.c_str(), nullptr, nullptr, options, handle);
  return handle;
}

TFilter* TVORTAQDataSet::CreateFuncFilter() {
  if (FHandle == nullptr) return nullptr;
  TAddFilterOptions options;
  options.FreeTokens = false;
  options.UseExisting = true;
  options.CalculateCosts = true;
  TFilter* handle = nullptr;
  FHandle->AddFilter(reinterpret_cast<TClientData>(this), nullptr, nullptr,
                     &TVORTAQDataSet::FilterCallback, options, handle);
  return handle;
}

void TVORTAQDataSet::SetFilterHandle(TFilter*& Slot, TFilter* NewHandle) {
  // A null handle means every filter to the cursor: never passed on.
  if (Filtered() || FInternalFiltered) {
    CursorPosChanged();
    if (Slot != nullptr) FHandle->DropFilter(Slot);
    Slot = NewHandle;
    if (Slot != nullptr) FHandle->ActivateFilter(Slot);
  } else {
    if (Slot != nullptr) FHandle->DropFilter(Slot);
    Slot = NewHandle;
  }
}

void TVORTAQDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  if (!Filter().empty()) SetFilterHandle(FExprFilter, CreateExprFilter(Filter(), FilterOptions()));
  FFilterExecutionTime += FHandle->FilterExecutionTime();
  if (OnFilterRecord()) SetFilterHandle(FFuncFilter, CreateFuncFilter());
  FFilterExecutionTime += FHandle->FilterExecutionTime();
}

void TVORTAQDataSet::DeactivateFilters() {
  if (FHandle == nullptr) return;
  if (FFuncFilter != nullptr) FHandle->DeactivateFilter(FFuncFilter);
  if (FExprFilter != nullptr) FHandle->DeactivateFilter(FExprFilter);
}

void TVORTAQDataSet::SetInternalFiltered(bool Value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Value == FInternalFiltered) return;
  FInternalFiltered = Value;
  if (Value)
    ActivateFilters();
  else
    DeactivateFilters();
}

TOptimizeLevel TVORTAQDataSet::FilterOptimizeLevel() const {
  return FHandle == nullptr ? olNone : FHandle->GetFilterOptimizeLevel();
}

// --- The framework's settings --------------------------------------------------------------

void TVORTAQDataSet::SetFilterData(const std::string& Text, db::TFilterOptions Options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (Text != Filter() || !(Options == FilterOptions())) {
      TFilter* handle = Text.empty() ? nullptr : CreateExprFilter(Text, Options);
      FFilterExecutionTime = 0;
      SetFilterHandle(FExprFilter, handle);
      FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  db::TDataSet::SetFilterText(Text);
  db::TDataSet::SetFilterOptionsValue(Options);
  if (live) First();
}

void TVORTAQDataSet::SetFilterText(const std::string& Text) {
  SetFilterData(Text, FilterOptions());
}

void TVORTAQDataSet::SetFilterOptionsValue(db::TFilterOptions Options) {
  SetFilterData(Filter(), Options);
}

void TVORTAQDataSet::SetFilteredValue(bool Value) {
  if (!Active()) {
    db::TDataSet::SetFilteredValue(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    db::TDataSet::SetFilteredValue(Value);
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  First();
}

void TVORTAQDataSet::SetOnFilterRecordValue(db::TFilterRecordEvent Handler) {
  if (!Active() || !Filtered()) {
    db::TDataSet::SetOnFilterRecordValue(std::move(Handler));
    return;
  }
  CheckBrowseMode();
  db::TDataSet::SetOnFilterRecordValue(std::move(Handler));
  TFilter* handle = OnFilterRecord() ? CreateFuncFilter() : nullptr;
  FFilterExecutionTime = 0;
  SetFilterHandle(FFuncFilter, handle);
  FFilterExecutionTime = FHandle->FilterExecutionTime();
  First();
}

bool TVORTAQDataSet::FilterCallback(TClientData ClientData, std::int32_t,
                                    const std::uint8_t* RecordBuffer, std::int32_t) {
  auto* self = reinterpret_cast<TVORTAQDataSet*>(ClientData);
  bool accept = true;
  const db::TDataSetState saved = self->SetTempState(db::dsFilter);
  {
    // The handler reads the candidate's fields; the engine's image is
    // written only if the handler itself writes a field.
    TFilterStateScope scope(self->filterBuffer_, const_cast<std::uint8_t*>(RecordBuffer));
    try {
      if (self->OnFilterRecord()) self->OnFilterRecord()(self, accept);
    } catch (...) {
      try {
        self->InternalHandleException();
      } catch (...) {
      }
    }
  }
  self->RestoreState(saved);
  return accept;
}

// --- FindFirst / FindNext / FindPrior / FindLast -------------------------------------------

bool TVORTAQDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  // Where the search starts: the record shown, by its bookmark.
  std::vector<std::uint8_t> start;
  if (!Restart && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == db::bfCurrent)
    start.assign(ActiveBuffer() + FBookmarkOfs, ActiveBuffer() + FBookmarkOfs + BookmarkSize());
  const bool wasFiltered = Filtered();
  std::uint16_t code = 0;
  try {
    if (!wasFiltered) SetInternalFiltered(true);
    if (Restart) {
      if (GoForward)
        FHandle->SetToBegin();
      else
        FHandle->SetToEnd();
    }
    // Activating the filters moves the cursor off a record they hide, onto
    // a neighbour that passes: when that neighbour already lies beyond the
    // start in the search's direction it is the record found, and moving
    // on would skip it.
    bool onFound = false;
    if (!start.empty() && !FHandle->IsBOF() && !FHandle->IsEOF()) {
      std::vector<std::uint8_t> here(start.size());
      FHandle->GetBookmark(here.data());
      int order = FHandle->CompareBookmarks(here.data(), start.data());
      if (order == 2) order = 0;
      onFound = GoForward ? order > 0 : order < 0;
    }
    if (onFound)
      code = FHandle->GetCurrentRecord(nullptr, false);
    else
      code = GoForward ? FHandle->GetNextRecord(nullptr) : FHandle->GetPriorRecord(nullptr);
  } catch (...) {
    if (!wasFiltered) SetInternalFiltered(false);
    throw;
  }
  if (!wasFiltered) SetInternalFiltered(false);
  if (code == 0) {
    try {
      Resync({db::rmExact, db::rmCenter});
      SetFound(true);
    } catch (const EVORTAQEngineError& e) {
      if (e.ErrorCode() != kNoCurrentRecord) throw;
    }
  }
  if (Found()) DoAfterScroll();
  return Found();
}

// --- Locate and Lookup ---------------------------------------------------------------------

const TVORTAQDataSet::TLocateKeys& TVORTAQDataSet::LocateKeys(const std::string& KeyFields) {
  if (FLocateKeysCursor != FHandle || FLocateKeysGeneration != Fields().Generation()) {
    FLocateKeys.clear();
    FLocateKeysCursor = FHandle;
    FLocateKeysGeneration = Fields().Generation();
  }
  if (auto it = FLocateKeys.find(KeyFields); it != FLocateKeys.end()) return it->second;
  TLocateKeys keys;
  GetFieldList(keys.Fields, KeyFields);
  if (keys.Fields.empty()) db::DatabaseError(std::string(db::msg::kNoFieldsForLocate));
  if (keys.Fields.size() > kMaxKeyFields) db::DatabaseError(std::string(msg::kTooManyLocateFields));
  for (std::size_t i = 0; i < keys.Fields.size(); ++i) {
    db::TField* field = keys.Fields[i];
    if (field->IsBlob()) db::DatabaseErrorFmt(db::msg::kBlobNotAllowed, {field->DisplayName()});
    const std::string name = db::ToEngineText(field->FieldName());
    const TFieldDefinition* def = field->FieldNo() > 0 && FHandle->FieldExists(name)
                                      ? FHandle->GetPhysicalFieldDefinitionForFieldName(name)
                                      : nullptr;
    if (def == nullptr) db::DatabaseErrorFmt(db::msg::kFieldNotFound, {field->FieldName()});
    keys.Numbers.Fields[i] = def->FieldNum;
  }
  // Field lists come from the program's texts; a bound keeps generated ones
  // from piling up.
  constexpr std::size_t kMostLocateKeys = 64;
  if (FLocateKeys.size() >= kMostLocateKeys) FLocateKeys.clear();
  return FLocateKeys.emplace(KeyFields, std::move(keys)).first->second;
}

bool TVORTAQDataSet::LocateRecord(const std::string& KeyFields, const db::Variant& KeyValues,
                                  db::TLocateOptions Options) {
  CheckBrowseMode();
  CursorPosChanged();
  // A copy: setting the values may run a search of this dataset's own.
  const TLocateKeys keys = LocateKeys(KeyFields);
  const std::vector<db::TField*>& fields = keys.Fields;
  db::TRecordBuffer buffer = TempBuffer();
  const db::TDataSetState saved = SetTempState(db::dsFilter);
  bool found = false;
  try {
    TFilterStateScope scope(filterBuffer_, buffer);
    FHandle->ClearRecord(buffer);
    const bool array = KeyValues.IsArray();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      db::TField* field = fields[i];
      db::Variant value;
      if (array)
        value = static_cast<int>(i) < KeyValues.ArrayCount() ? KeyValues.Element(static_cast<int>(i))
                                                             : db::Variant::Null();
      else
        value = i == 0 ? KeyValues : db::Variant::Null();
      if (value.IsEmptyOrNull())
        field->Clear();
      else if (dynamic_cast<db::TLargeintField*>(field) != nullptr)
        field->SetAsLargeInt(value.AsInt64());
      else if (dynamic_cast<db::TStringField*>(field) != nullptr)
        field->SetAsString(value.AsString());
      else
        field->SetAsVariant(value);
    }
    // Partial lengths count engine characters.
    std::int32_t partial = 0;
    db::TField* last = fields.back();
    if (Options.Contains(db::loPartialKey) && last->DataType() == db::ftString)
      partial = static_cast<std::int32_t>(db::ToEngineText(last->AsString()).size());
    found = FHandle->Locate(static_cast<std::uint16_t>(fields.size()), keys.Numbers, buffer,
                            Options.Contains(db::loCaseInsensitive), partial, buffer);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return found;
}

bool TVORTAQDataSet::Locate(const std::string& KeyFields, const db::Variant& KeyValues,
                            db::TLocateOptions Options) {
  DoBeforeScroll();
  if (!LocateRecord(KeyFields, KeyValues, Options)) return false;
  try {
    Resync({db::rmExact, db::rmCenter});
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != kNoCurrentRecord) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

db::Variant TVORTAQDataSet::Lookup(const std::string& KeyFields, const db::Variant& KeyValues,
                                   const std::string& ResultFields) {
  if (!LocateRecord(KeyFields, KeyValues, {})) return db::Variant::Null();
  return BufferFieldValues(TempBuffer(), ResultFields);
}

bool TVORTAQDataSet::LookupUnfilteredBuffer(const std::string& KeyFields,
                                            const db::Variant& KeyValues,
                                            db::TRecordBuffer& Buffer) {
  Buffer = nullptr;
  if (!LocateRecord(KeyFields, KeyValues, {})) return false;
  Buffer = TempBuffer();
  return true;
}

}  // namespace vortaq::components
