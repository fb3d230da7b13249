// The table component: naming, opening, definitions, index selection and
// the stored properties of the table (contract in vortaq_table.h; keys,
// ranges and master-detail are in table_keys.cpp).
#include "components/tables/vortaq_table.h"

#include <cstring>
#include <memory>

#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/component_messages.h"
#include "components/sessions/vortaq_session.h"
#include "components/types/field_type_maps.h"
#include "db/classes/exceptions.h"
#include "db/values/engine_text.h"
#include "library/text/path_routines.h"
#include "library/text/text_routines.h"

namespace vortaq::components {
namespace {

// Use flags of the table's own reads (vortaq_db_dataset.h).
constexpr int kTableFlag = 3;
constexpr int kFieldDefsFlag = 4;
constexpr int kIndexDefsFlag = 5;
// The engine keeps the full-text index definition at this position.
constexpr std::uint8_t kTextIndexPos = 31;
// These two numbers stand for key parts that have no field definition to look up. KeyFieldNames
// gives them fixed names before it tests the number against the range 1 to FieldCount.
constexpr std::uint16_t kRecordIDField = 0xFFFF;
constexpr std::uint16_t kRecordHashField = 0xFFFE;

// The names of Count key fields of Index joined by ";", those whose
// descending flag is set when OnlyDescending.
std::string KeyFieldNames(TDataCursor& Cursor, const TIndexDefinition& Index,
                          bool OnlyDescending) {
  std::string names;
  // Caps the stored count so the loop cannot go beyond kMaxKeyFields entries.
  const int count = std::min<int>(Index.KeyFieldCount, static_cast<int>(kMaxKeyFields));
  for (int i = 0; i < count; ++i) {
    if (OnlyDescending && Index.KeyDescendingFields.Descending[i] == 0) continue;
    const std::uint16_t number = Index.KeyFields.Fields[i];
    std::string name;
    if (number == kRecordIDField)
      name = "RecordID";
    else if (number == kRecordHashField)
      name = "RecordHash";
    else if (number >= 1 && number <= Cursor.FieldCount())
      name = db::FromEngineText(std::string(Cursor.GetFieldDefinition(number)->FieldName.View()));
    else
      continue;
    // The separator depends on what was already written, not on i, so skipped entries leave no
    // empty parts: if the second of three keys is skipped, the result is "a;c" and not "a;;c".
    if (!names.empty()) names += ';';
    names += name;
  }
  return names;
}

}  // namespace

TVORTAQTable::TVORTAQTable(db::TComponent* Owner)
    : TVORTAQDBDataSet(Owner),
      FFieldDefs(std::make_unique<TVORTAQFieldDefs>(this)),
      FIndexDefs(std::make_unique<TVORTAQIndexDefs>(this)),
      FMasterLink(std::make_unique<db::TMasterDataLink>(this)),
      FTempStopWords(std::make_unique<db::TStringList>()) {
  FMasterLink->OnMasterChange = [this](db::TObject*) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](db::TObject*) { MasterDisabled(); };
}

// Closes the table here, while the definition lists and the master link still exist. By the time
// the base destructor runs these members are gone, and virtual calls no longer reach this class.
TVORTAQTable::~TVORTAQTable() {
  Destroying();
  Close();
  FMasterLink->SetDataSource(nullptr);
}

// --- Definitions -------------------------------------------------------------------------

void TVORTAQTable::CheckDefsSource() {
  // The line break keeps the two parts apart, so database "ab" with table "c" does not look the
  // same as database "a" with table "bc". A new pair marks both lists as out of date but reads
  // nothing yet.
  std::string source = DatabaseName() + '\n' + FTableName;
  if (source == FDefsSource) return;
  FDefsSource = std::move(source);
  FFieldDefs->Updated = false;
  FIndexDefs->Updated = false;
}

TVORTAQFieldDefs& TVORTAQTable::FieldDefs() {
  CheckDefsSource();
  return *FFieldDefs;
}

TVORTAQIndexDefs& TVORTAQTable::IndexDefs() {
  CheckDefsSource();
  return *FIndexDefs;
}

// Sets FStoreDefs when a definition changes, except while the table itself is clearing or filling
// the lists; FAddingTableDef and FClearingTableDef mark those stretches.
void TVORTAQTable::DefChanged(db::TDefCollection*) {
  if (!FAddingTableDef && !FClearingTableDef) FStoreDefs = true;
}

void TVORTAQTable::ClearFieldDefs() {
  // Both the base list and FFieldDefs are emptied under this flag, so DefChanged does not take the
  // clearing for a change of the definitions. It is reset on failure too, or later real changes
  // would go unnoticed.
  FClearingTableDef = true;
  try {
    TVORTAQDBDataSet::ClearFieldDefs();
    FFieldDefs->Clear();
  } catch (...) {
    FClearingTableDef = false;
    throw;
  }
  FClearingTableDef = false;
}

void TVORTAQTable::InitFieldDefs() {
  // SetDatabaseUseFlag returns the earlier state. The flag is switched off at the end only if this
  // call switched it on, so a read nested inside another with the same flag does not end the outer
  // one's use.
  const bool was = SetDatabaseUseFlag(kFieldDefsFlag, true);
  TDataCursor* temporary = nullptr;
  try {
    if (FTableName.empty()) db::DatabaseError(std::string(msg::kMissingTableName), this);
    TDataCursor* cursor = FHandle;
    // An open table lends its own cursor. Otherwise a temporary one is made and remembered
    // separately, so that cleanup frees that one and leaves FHandle alone.
    if (cursor == nullptr) cursor = temporary = CreateTemporaryCursor(true);
    ClearFieldDefs();
    // Definitions read from the table are not a change of them.
    FAddingTableDef = true;
    for (std::uint16_t n = 1; n <= cursor->FieldCount(); ++n) {
      const TFieldDefinition& engine = *cursor->GetFieldDefinition(n);
      if (engine.Hidden != 0) continue;
      const TConvertedFieldDefinition def = ConvertFieldDefinition(engine);
      AddFieldDefinition(def.FieldNo, def.Name, def.DataType, def.Size, def.Required);
      // A field of unknown type has already reached the base list through AddFieldDefinition, but
      // it gets no entry in FFieldDefs.
      if (def.DataType == db::ftUnknown) continue;
      FFieldDefs->Add(def.Name, def.DataType, def.Size,
                      def.Required && def.DataType != db::ftAutoInc, def.DefaultValue,
                      def.MinimumValue, def.MaximumValue, def.Description,
                      static_cast<TFieldCharCase>(def.CharCase), def.Compression, def.FieldNo);
    }
    FAddingTableDef = false;
    FFieldDefs->Updated = true;
  } catch (...) {
    FAddingTableDef = false;
    FreeTemporaryCursor(temporary);
    if (!was) SetDatabaseUseFlag(kFieldDefsFlag, false);
    throw;
  }
  FreeTemporaryCursor(temporary);
  if (!was) SetDatabaseUseFlag(kFieldDefsFlag, false);
}

void TVORTAQTable::UpdateIndexDefs() {
  CheckDefsSource();
  if (FIndexDefs->Updated) return;
  const bool was = SetDatabaseUseFlag(kIndexDefsFlag, true);
  TDataCursor* temporary = nullptr;
  try {
    // Has to run before FAddingTableDef is set below: InitFieldDefs resets that flag when it ends,
    // so a field read inside the guarded stretch would switch the guard off too early. The
    // qualified call picks the base dataset's list, not this class's FieldDefs().
    db::TDataSet::FieldDefs().Update();
    TDataCursor* cursor = FHandle;
    if (cursor == nullptr) cursor = temporary = CreateTemporaryCursor(true);
    FAddingTableDef = true;
    FIndexDefs->BeginUpdate();
    try {
      FIndexDefs->Clear();
      // The bound is inclusive because position 0 is the primary index and the others follow from
      // 1. With a GetIndexCount() of 2, positions 0, 1 and 2 are asked for, and null definitions
      // are skipped.
      for (int pos = 0; pos <= cursor->GetIndexCount(); ++pos) {
        const TIndexDefinition* index = cursor->GetIndexDefinition(static_cast<std::uint8_t>(pos));
        if (index == nullptr) continue;
        db::TIndexOptions options;
        // Primary is known by position and not by a flag in the definition. The same test leaves
        // the name empty, which DisplayName shows as "<Primary>".
        if (pos == 0) options.Include(db::ixPrimary);
        if (index->KeyDescending != 0) options.Include(db::ixDescending);
        if (index->KeyCaseInsensitive != 0) options.Include(db::ixCaseInsensitive);
        if (index->KeyUnique != 0) options.Include(db::ixUnique);
        // Stored as read: the options as the engine gives them.
        auto* def = new TVORTAQIndexDef(
            FIndexDefs.get(), pos == 0 ? std::string() : db::FromEngineText(std::string(index->IndexName.View())),
            KeyFieldNames(*cursor, *index, false), options, KeyFieldNames(*cursor, *index, true),
            static_cast<TIndexCompression>(index->KeyCompressionType),
            index->NoKeyStatistics != 0);
        (void)def;
      }
    } catch (...) {
      // The inner handler closes the update block and the guard, and the outer one frees the
      // cursor and the use flag. Updated stays false, so the next call reads the definitions
      // again.
      FIndexDefs->EndUpdate();
      FAddingTableDef = false;
      throw;
    }
    FIndexDefs->EndUpdate();
    FAddingTableDef = false;
    FIndexDefs->Updated = true;
  } catch (...) {
    FreeTemporaryCursor(temporary);
    if (!was) SetDatabaseUseFlag(kIndexDefsFlag, false);
    throw;
  }
  FreeTemporaryCursor(temporary);
  if (!was) SetDatabaseUseFlag(kIndexDefsFlag, false);
}

void TVORTAQTable::GetIndexNames(db::TStrings& List) {
  UpdateIndexDefs();
  FIndexDefs->GetItemNames(List);
}

// --- Naming --------------------------------------------------------------------------------

void TVORTAQTable::SetTableName(const std::string& Value) {
  std::string name = SlashesToBackslashes(Value.substr(0, 255));
  // Compared before CheckInactive, so assigning the current name to an open table is accepted and
  // does nothing. SetExclusive and SetReadOnly keep the same order.
  if (name == FTableName) return;
  CheckInactive();
  if (IsPathName(name)) {
    // Splits at the last separator: "C:\dados\cli" gives database "C:\dados" and table "cli",
    // while "C:cli" gives "C:" and "cli".
    const std::size_t cut = name.find_last_of("\\:");
    // A drive delimiter belongs to the folder, a "\" does not.
    SetDatabaseName(name[cut] == ':' ? name.substr(0, cut + 1) : name.substr(0, cut));
    FTableName = name.substr(cut + 1);
  } else {
    FTableName = std::move(name);
  }
  DataEvent(db::dePropertyChange, 0);
}

void TVORTAQTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TVORTAQTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

// An open table answers without a lookup, and an empty name is false without touching the
// database. With no directory handle the result stays false; errors raised by the lookup go on to
// the caller after the use flag is restored.
bool TVORTAQTable::Exists() {
  if (Active()) return true;
  if (FTableName.empty()) return false;
  const bool was = SetDatabaseUseFlag(kTableFlag, true);
  bool exists = false;
  try {
    if (TDataDirectory* directory = DBHandle())
      exists = directory->DataTableExists(db::ToEngineText(FTableName), false, false);
  } catch (...) {
    if (!was) SetDatabaseUseFlag(kTableFlag, false);
    throw;
  }
  if (!was) SetDatabaseUseFlag(kTableFlag, false);
  return exists;
}

std::string TVORTAQTable::FullTableName() const {
  CheckActive();
  TVORTAQDatabase* database = Database();
  if (database == nullptr) return FTableName;
  const bool remote = database->Session() != nullptr && database->Session()->SessionType() == stRemote;
  const std::string& folder = remote ? database->RemoteDatabase() : database->Directory();
  return AddTrailingBackslash(folder) + FTableName;
}

// --- Opening -------------------------------------------------------------------------------

TDataCursor* TVORTAQTable::CreateTemporaryCursor(bool Open) {
  // The caller owns the returned cursor and gives it back through FreeTemporaryCursor. Until
  // release() the unique_ptr holds it, so a failing OpenCursor does not leak it. With Open false
  // the cursor has its table name but is not opened.
  TDataDirectory* directory = DBHandle();
  if (directory == nullptr) db::DatabaseError(std::string(msg::kNoTableHandle), this);
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->SetTableName(db::ToEngineText(FTableName).substr(0, 255));
  if (Open) cursor->OpenCursor();
  return cursor.release();
}

// Accepts null and swallows errors from closing, so it can run inside catch blocks without
// replacing the error being handled. The delete happens whether or not the close succeeded.
void TVORTAQTable::FreeTemporaryCursor(TDataCursor* Cursor) {
  if (Cursor == nullptr) return;
  try {
    Cursor->CloseCursor(true);
  } catch (...) {
  }
  delete Cursor;
}

// Runs Read on the open table's cursor, or on a temporary one that lives just for this call, with
// the database marked in use by Flag. The stored properties below share it for their cursor and
// flag cleanup.
template <class R, class F>
R TVORTAQTable::WithCursor(int Flag, bool Open, F&& Read) {
  const bool was = SetDatabaseUseFlag(Flag, true);
  TDataCursor* temporary = nullptr;
  try {
    TDataCursor* cursor = FHandle;
    if (cursor == nullptr) cursor = temporary = CreateTemporaryCursor(Open);
    // Held by value because a temporary cursor is freed before the return. Read must not return a
    // pointer or reference into the cursor.
    R result = Read(*cursor);
    FreeTemporaryCursor(temporary);
    if (!was) SetDatabaseUseFlag(Flag, false);
    return result;
  } catch (...) {
    FreeTemporaryCursor(temporary);
    if (!was) SetDatabaseUseFlag(Flag, false);
    throw;
  }
}

TDataCursor* TVORTAQTable::OpenTableCursor() {
  TDataDirectory* directory = DBHandle();
  if (directory == nullptr) db::DatabaseError(std::string(msg::kNoTableHandle), this);
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->SetTableName(db::ToEngineText(FTableName).substr(0, 255));
  cursor->SetExclusive(FExclusive);
  cursor->SetReadOnly(FReadOnly);
  cursor->OpenCursor(false, false);
  // Takes over what the cursor reports after opening, which replaces the mode that was asked for.
  FReadOnly = cursor->ReadOnly();
  return cursor.release();
}

// Turns a field list into the name of an index that serves it; a plain name passes through
// unchanged. The list is marked out of date first, so the search works on definitions read afresh.
// The primary index resolves to an empty name.
std::string TVORTAQTable::ResolveIndexName(const std::string& Value, bool FieldsIndex) {
  if (!FieldsIndex) return Value;
  FIndexDefs->Updated = false;
  return FIndexDefs->FindIndexForFields(Value)->Name();
}

TDataCursor* TVORTAQTable::CreateCursorHandle() {
  if (FTableName.empty()) db::DatabaseError(std::string(msg::kMissingTableName), this);
  CheckDefsSource();
  FIndexDefs->Updated = false;
  TDataCursor* cursor = OpenTableCursor();
  // The index definitions read through the new cursor.
  FHandle = cursor;
  try {
    const std::string name = ResolveIndexName(FIndexName, FFieldsIndex);
    // An empty name means no index was chosen, or the field list led to the primary index; the
    // cursor then keeps the order it opened with.
    if (!name.empty()) cursor->SetIndexName(db::ToEngineText(name));
  } catch (...) {
    // Cleared before the cursor is deleted, so the table does not keep a pointer to a freed cursor
    // after a failed open.
    FHandle = nullptr;
    FreeTemporaryCursor(cursor);
    throw;
  }
  return cursor;
}

void TVORTAQTable::SetupCursor() {
  TVORTAQDBDataSet::SetupCursor();
  // A detail table gets its range at opening, from the master's current field values. SetIndexData
  // repeats these steps because changing the index drops the range.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    SetLinkRanges(FMasterLink->Fields());
    SetCursorRange();
  }
}

void TVORTAQTable::SwitchToIndex(const std::string& EngineIndexName) {
  // The steps depend on each other. The range goes first, as it was set for the old index. Then
  // the bookmark size may change with the index, so the layout is computed from it, the old-record
  // buffer takes the new FRecBufSize, and the record buffers are reallocated last. Needs a
  // non-null FHandle.
  ResetCursorRange();
  FHandle->SetIndexName(db::ToEngineText(EngineIndexName));
  SetBookmarkSize(FHandle->GetBookmarkSize());
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  GetIndexInfo();
  ReallocateBuffers();
}

void TVORTAQTable::SetIndexData(const std::string& Value, bool FieldsIndex) {
  // Stands before the comparison below, so an open table passes this check even when the index
  // turns out to be unchanged.
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  // The switch happens before the new values are stored, so a failed switch leaves FIndexName and
  // FFieldsIndex as they were. On a closed table the values are just stored, and
  // CreateCursorHandle resolves them at opening.
  if (Active() && FHandle != nullptr) {
    SwitchToIndex(ResolveIndexName(Value, FieldsIndex));
    if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
      SetLinkRanges(FMasterLink->Fields());
      SetCursorRange();
    }
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync({});
}

// --- Stored properties ---------------------------------------------------------------------

std::string TVORTAQTable::VersionNum() {
  // With false, a temporary cursor is not opened for this value. The text index properties further
  // down pass true, because they work on an opened cursor.
  return WithCursor<std::string>(kTableFlag, false, [](TDataCursor& c) { return c.VersionNum(); });
}

std::uint16_t TVORTAQTable::UserMajorVersion() {
  return WithCursor<std::uint16_t>(kTableFlag, false,
                                   [](TDataCursor& c) { return c.UserMajorVersion(); });
}

std::uint16_t TVORTAQTable::UserMinorVersion() {
  return WithCursor<std::uint16_t>(kTableFlag, false,
                                   [](TDataCursor& c) { return c.UserMinorVersion(); });
}

TLocaleID TVORTAQTable::LocaleID() {
  return WithCursor<TLocaleID>(kTableFlag, false, [](TDataCursor& c) { return c.LocaleID(); });
}

bool TVORTAQTable::Encrypted() {
  return WithCursor<bool>(kTableFlag, false, [](TDataCursor& c) { return c.Encrypted(); });
}

std::string TVORTAQTable::Password() {
  return WithCursor<std::string>(kTableFlag, false,
                                 [](TDataCursor& c) { return db::FromEngineText(c.Password()); });
}

std::string TVORTAQTable::Description() {
  return WithCursor<std::string>(
      kTableFlag, false, [](TDataCursor& c) { return db::FromEngineText(c.Description()); });
}

double TVORTAQTable::LastUpdated() {
  return WithCursor<double>(kTableFlag, false, [](TDataCursor& c) { return c.LastUpdated(); });
}

std::int32_t TVORTAQTable::IndexPageSize() {
  return WithCursor<std::int32_t>(kTableFlag, false,
                                  [](TDataCursor& c) { return c.IndexPageSize(); });
}

std::int32_t TVORTAQTable::BlobBlockSize() {
  return WithCursor<std::int32_t>(kTableFlag, false,
                                  [](TDataCursor& c) { return c.BlobBlockSize(); });
}

std::int32_t TVORTAQTable::LastAutoIncValue() {
  return WithCursor<std::int32_t>(kTableFlag, false,
                                  [](TDataCursor& c) { return c.LastAutoIncID(); });
}

std::string TVORTAQTable::TextIndexFields() {
  return WithCursor<std::string>(kTableFlag, true, [](TDataCursor& c) {
    // A table without a text index has no definition at this position and gives an empty string.
    const TIndexDefinition* index = c.GetIndexDefinition(kTextIndexPos);
    return index == nullptr ? std::string() : KeyFieldNames(c, *index, false);
  });
}

// The returned list belongs to the table and is refilled by each call, so a caller that needs the
// words for longer must copy them. The bool result exists because WithCursor has to return
// something.
db::TStrings& TVORTAQTable::TextIndexStopWords() {
  WithCursor<bool>(kTableFlag, true, [this](TDataCursor& c) {
    const TLocaleStringList& words = c.TextStopWords();
    FTempStopWords->BeginUpdate();
    FTempStopWords->Clear();
    for (int i = 0; i < words.Count(); ++i)
      FTempStopWords->Add(db::FromEngineText(words.Strings(i)));
    FTempStopWords->EndUpdate();
    return true;
  });
  return *FTempStopWords;
}

std::string TVORTAQTable::TextIndexSpaceChars() {
  return WithCursor<std::string>(kTableFlag, true, [](TDataCursor& c) {
    return db::FromEngineText(CharSetToStr(c.TextSpaceChars()));
  });
}

std::string TVORTAQTable::TextIndexIncludeChars() {
  return WithCursor<std::string>(kTableFlag, true, [](TDataCursor& c) {
    return db::FromEngineText(CharSetToStr(c.TextIncludeChars()));
  });
}

std::int32_t TVORTAQTable::PhysicalRecordCount() const {
  // Unlike the properties above, this one and TableSize need an open table and do not fall back on
  // a temporary cursor.
  CheckActive();
  return FHandle == nullptr ? 0 : FHandle->TotalRecordCount();
}

std::int64_t TVORTAQTable::TableSize() const {
  CheckActive();
  return FHandle == nullptr ? 0 : FHandle->TableSize();
}

}  // namespace vortaq::components
