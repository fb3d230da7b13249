// Table maintenance, locks, import, export and streams through the table
// component (contract in vortaq_table.h).
#include <algorithm>
#include <memory>

#include "components/errors/component_messages.h"
#include "components/errors/engine_errors.h"
#include "components/tables/table_definitions.h"
#include "components/tables/vortaq_table.h"
#include "db/classes/exceptions.h"
#include "db/classes/streams.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"
#include "library/text/locale_string_list.h"
#include "library/text/text_routines.h"

namespace vortaq::components {
namespace {

// Use flags (vortaq_db_dataset.h).
constexpr int kTableFlag = 3;
constexpr int kIndexFlag = 5;

// Converts first and cuts afterwards, so the limit counts characters of the engine's text and not
// of the caller's. A converted text of 300 keeps its first 255; a shorter one passes whole.
std::string EngineText255(const std::string& Value) {
  return db::ToEngineText(Value).substr(0, 255);
}

}  // namespace

// Makes a second cursor on the component's table, separate from FHandle. The caller owns the
// result; Maintain hands it to FreeTemporaryCursor. Until release() the unique_ptr holds it, so an
// exception from OpenCursor does not leak it. With Open false the cursor carries only the name and
// the modes, which is how the operations on a closed table use it.
TDataCursor* TVORTAQTable::OpenTempCursor(bool Open, bool Exclusive) {
  TDataDirectory* directory = DBHandle();
  if (directory == nullptr) db::DatabaseError(std::string(msg::kNoTableHandle), this);
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->SetTableName(EngineText255(FTableName));
  cursor->SetExclusive(Exclusive);
  cursor->SetReadOnly(FReadOnly);
  if (Open) cursor->OpenCursor(false, false);
  return cursor.release();
}

// The frame around the maintenance operations: it sets the use flag, picks a cursor, runs Work on
// it and undoes both steps whether Work returns or throws. UseOwn prefers FHandle and falls back
// to a temporary cursor when there is none. Open and Exclusive count only for that temporary
// cursor; the component's own one keeps the mode it was opened with.
template <class R, class F>
R TVORTAQTable::Maintain(int Flag, bool UseOwn, bool Open, bool Exclusive, F&& Work) {
  if (FTableName.empty()) db::DatabaseError(std::string(msg::kMissingTableName), this);
  // The earlier state decides the cleanup: a flag that was already set stays set for whoever set
  // it, and only a flag set here is cleared again.
  const bool was = SetDatabaseUseFlag(Flag, true);
  TDataCursor* temporary = nullptr;
  try {
    TDataCursor* cursor = UseOwn ? FHandle : nullptr;
    // temporary stays null when the component's own cursor is used, so FHandle is not what gets
    // freed below.
    if (cursor == nullptr) cursor = temporary = OpenTempCursor(Open, Exclusive);
    // The result is taken before the temporary cursor goes, so Work must return a value that does
    // not point into the cursor.
    R result = Work(*cursor);
    FreeTemporaryCursor(temporary);
    if (!was) SetDatabaseUseFlag(Flag, false);
    return result;
  } catch (...) {
    FreeTemporaryCursor(temporary);
    if (!was) SetDatabaseUseFlag(Flag, false);
    throw;
  }
}

// --- Creating and altering ---------------------------------------------------------------

void TVORTAQTable::CopyFieldsToDefs() {
  // Fills the definitions from one of two sources: the field objects when the dataset has ones
  // that are not default fields, otherwise the dataset's plain definitions. Whatever the list held
  // before is dropped.
  TVORTAQFieldDefs& defs = FieldDefs();
  defs.Clear();
  if (!DefaultFields() && Fields().Count() > 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      const db::TField* field = Fields()[i];
      // Calculated and lookup fields have no column in the table; without this test they would be
      // created as stored ones.
      if (field->FieldKind() != db::fkData) continue;
      // A field object gives name, type, size, required state and number here; the default,
      // minimum, maximum and description start out empty.
      defs.Add(field->FieldName(), field->DataType(), field->Size(), field->Required(), "", "", "",
               "", fcNoChange, 0, field->FieldNo());
    }
    return;
  }
  db::TFieldDefs& plain = db::TDataSet::FieldDefs();
  for (int i = 0; i < plain.Count(); ++i) defs.AddFieldDef()->Assign(plain.Items(i));
}

// The shared path of creating and altering. The steps build on each other: the fields get their
// numbers, the primary index moves to the front, the engine's definitions are built from both
// lists, and only then does an exclusive, unopened temporary cursor do the work. The table must be
// closed.
void TVORTAQTable::CreateOrAlter(const TTableSettings& Settings, bool Alter, bool SuppressBackups) {
  CheckInactive();
  TVORTAQFieldDefs& fields = FieldDefs();
  TVORTAQIndexDefs& indexes = IndexDefs();
  // Definitions that the caller has filled in win; only an empty list is derived from the fields.
  if (fields.Count() == 0) CopyFieldsToDefs();
  if (fields.Count() > kMaxTableFields) RaiseEngineError(VORTAQ_FLDLIMIT);
  if (Alter) {
    // The engine relates old and new fields by number: new ones go after
    // the highest.
    int highest = 0;
    for (int i = 0; i < fields.Count(); ++i)
      highest = std::max(highest, fields.Items(i)->FieldNo());
    // With numbers 1, 4, 0, 0 the highest is 4, so the two new fields become 5 and 6 while 1 and 4
    // keep their link to the old fields.
    for (int i = 0; i < fields.Count(); ++i)
      if (fields.Items(i)->FieldNo() == 0) fields.Items(i)->SetFieldNo(++highest);
  } else {
    // A new table has no old fields to relate to, so position alone decides and earlier numbers
    // are overwritten: 7, 0, 3 become 1, 2, 3.
    for (int i = 0; i < fields.Count(); ++i) fields.Items(i)->SetFieldNo(i + 1);
  }
  // Has to come before the definitions are built, since they are made from this list in its order.
  PlacePrimaryIndexFirst(indexes);
  TTableDefinitions defs;
  BuildTableDefinitions(fields, indexes, Settings.TextIndexFields, defs);

  // Declared at this level because params keeps a pointer to it, which must stay valid until the
  // engine call in Maintain is over. The words are converted into this copy, so the caller's list
  // is not changed.
  TLocaleStringList stopWords;
  TCreateTableParams params;
  params.LocaleID = Settings.LocaleID;
  params.UserMajorVersion = Settings.UserMajorVersion;
  params.UserMinorVersion = Settings.UserMinorVersion;
  params.Encrypted = Settings.Encrypted;
  params.Password = EngineText255(Settings.Password);
  params.Description = EngineText255(Settings.Description);
  params.IndexPageSize = Settings.IndexPageSize;
  params.BlobBlockSize = Settings.BlobBlockSize;
  params.LastAutoIncID = Settings.LastAutoIncValue;
  if (Settings.TextIndexStopWords != nullptr) {
    for (int i = 0; i < Settings.TextIndexStopWords->Count(); ++i)
      stopWords.Add(db::ToEngineText((*Settings.TextIndexStopWords)[i]));
    params.TextIndexStopWords = &stopWords;
  }
  // The text is converted before the set is built, so the set holds characters as the engine
  // encodes them.
  params.TextIndexSpaceChars = StrToCharSet(db::ToEngineText(Settings.TextIndexSpaceChars));
  params.TextIndexIncludeChars = StrToCharSet(db::ToEngineText(Settings.TextIndexIncludeChars));

  Maintain<bool>(kTableFlag, false, false, true, [&](TDataCursor& c) {
    if (!Alter) {
      // OpenTempCursor copied FReadOnly to the cursor; it is cleared so that a component set to
      // read-only can still create its table.
      c.SetReadOnly(false);
      c.CreateTable(params, false, defs.FieldCount(), defs.FieldList, defs.SecondaryCount,
                    defs.IndexDefinitions(), false);
      return true;
    }
    // Links the engine's callbacks to the component's events. It lives in the lambda so that it
    // lasts for the whole engine call.
    TCursorEvents events(c, this);
    events.Progress(OnAlterProgress);
    events.DataLost(OnDataLost);
    c.AlterTable(params, SuppressBackups, events.SendProgress(), events.SendDataLost(),
                 defs.FieldCount(), defs.FieldList, defs.SecondaryCount, defs.IndexDefinitions());
    return true;
  });
  // Reached only when the engine call succeeded. The lists are marked stale so that the next
  // Update reads what the table now has; after an exception they stay as they were.
  fields.Updated = false;
  indexes.Updated = false;
}

void TVORTAQTable::CreateTable(const TTableSettings& Settings) {
  CreateOrAlter(Settings, false, false);
}

void TVORTAQTable::AlterTable(const TTableSettings& Settings, bool SuppressBackups) {
  CreateOrAlter(Settings, true, SuppressBackups);
}

// --- Indexes ---------------------------------------------------------------------------------

void TVORTAQTable::ReselectIndex() {
  // Brings the open cursor back to a valid index after indexes were added or deleted. name stays
  // empty if the selected index can no longer be resolved, and the empty name then goes to
  // SwitchToIndex.
  std::string name;
  try {
    name = ResolveIndexName(FIndexName, FFieldsIndex);
  } catch (const db::EDatabaseError&) {
    // Its index went: the primary one.
    FIndexName.clear();
    FFieldsIndex = false;
  }
  SwitchToIndex(name);
  // A range is made of values for the fields of the current index, so the master link's range can
  // be set again only after the switch and before the records are read.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    SetLinkRanges(FMasterLink->Fields());
    SetCursorRange();
  }
  // The record buffers still show the old order and range; this fills them again from the cursor.
  Resync({});
}

void TVORTAQTable::AddIndex(const std::string& Name, const std::string& Fields,
                            db::TIndexOptions Options, const std::string& DescFields,
                            TIndexCompression Compression, bool NoKeyStatistics) {
  // BuildIndexDefinition reads FFieldDefs, so the definitions are brought up to date first.
  FieldDefs().Update();
  // Descending without a list of its own means all fields: Fields "A;B" with an empty DescFields
  // gives "A;B", while DescFields "B" is passed on as it is.
  const std::string desc =
      Options.Contains(db::ixDescending) && DescFields.empty() ? Fields : DescFields;
  TIndexDefinition index =
      BuildIndexDefinition(*FFieldDefs, Name, Fields, Options, desc, Compression, NoKeyStatistics);
  // True when the table is open, so that the work runs on the dataset's own cursor. Pending edits
  // then have to be settled before, and index and buffers restored after. Otherwise a temporary
  // cursor does it and there is nothing to refresh.
  const bool own = Active() && FHandle != nullptr;
  if (own) {
    CheckBrowseMode();
    // Building the index may move the cursor, so its position no longer counts as that of the
    // active record.
    CursorPosChanged();
  }
  Maintain<bool>(kIndexFlag, true, true, true, [&](TDataCursor& c) {
    TCursorEvents events(c, this);
    events.Progress(OnIndexProgress);
    events.DataLost(OnDataLost);
    if (Options.Contains(db::ixPrimary))
      c.AddPrimaryIndex(index, false, events.SendProgress(), events.SendDataLost());
    else
      c.AddSecondaryIndex(index, false, events.SendProgress(), events.SendDataLost());
    return true;
  });
  FIndexDefs->Updated = false;
  if (own) ReselectIndex();
}

// Works like AddIndex on the own or a temporary cursor, then repairs the component's index
// selection if the table is open.
void TVORTAQTable::DeleteIndex(const std::string& Name) {
  const bool own = Active() && FHandle != nullptr;
  if (own) CheckBrowseMode();
  Maintain<bool>(kIndexFlag, true, true, true, [&](TDataCursor& c) {
    c.DeleteIndex(db::ToEngineText(Name));
    return true;
  });
  FIndexDefs->Updated = false;
  if (!own) return;
  // Only a selection by index name is compared, without regard to case or outer blanks: " byname "
  // matches "ByName". When FFieldsIndex is set, FIndexName holds field names instead, and
  // ReselectIndex finds out whether an index for them is left.
  if (!FFieldsIndex && AnsiSameText(TrimText(Name), TrimText(FIndexName))) FIndexName.clear();
  ReselectIndex();
}

void TVORTAQTable::DeleteAllIndexes() {
  const bool own = Active() && FHandle != nullptr;
  if (own) CheckBrowseMode();
  Maintain<bool>(kIndexFlag, true, true, true, [](TDataCursor& c) {
    c.DeleteAllIndexes();
    return true;
  });
  FIndexDefs->Updated = false;
  if (!own) return;
  // No index is left to select, so both parts of the selection are reset before ReselectIndex
  // resolves them.
  FIndexName.clear();
  FFieldsIndex = false;
  ReselectIndex();
}

// --- Whole-table operations ---------------------------------------------------------------

void TVORTAQTable::EmptyTable() {
  const bool own = Active() && FHandle != nullptr;
  if (own) CheckBrowseMode();
  Maintain<bool>(kTableFlag, true, true, true, [](TDataCursor& c) {
    c.EmptyTable();
    return true;
  });
  if (own) {
    // The buffers still hold records that are gone; they are dropped before the event makes
    // attached controls read the dataset again.
    ClearBuffers();
    DataEvent(db::deDataSetChange, 0);
  }
}

void TVORTAQTable::DeleteTable() {
  CheckInactive();
  Maintain<bool>(kTableFlag, false, false, true, [](TDataCursor& c) {
    c.DeleteTable();
    return true;
  });
}

// The new name is stored only after Maintain has returned, so a failed rename leaves FTableName as
// it was. The name kept is the one the cursor reports, which may differ from the text passed in.
void TVORTAQTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  const std::string name =
      Maintain<std::string>(kTableFlag, false, false, true, [&](TDataCursor& c) {
        const std::string wanted = EngineText255(NewTableName);
        c.RenameTable(wanted);
        // The cursor keeps the old name; the name it would give the new one
        // is the table's name from now on.
        c.SetTableName(wanted);
        return c.TableName();
      });
  FTableName = db::FromEngineText(name);
  DataEvent(db::dePropertyChange, 0);
}

// Asks for no exclusive use, unlike the operations that change the table, and can run on the open
// table's own cursor.
void TVORTAQTable::CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName) {
  const bool own = Active() && FHandle != nullptr;
  if (own) CheckBrowseMode();
  try {
    Maintain<bool>(kTableFlag, true, true, false, [&](TDataCursor& c) {
      TCursorEvents events(c, this);
      events.Progress(OnCopyProgress);
      c.CopyTable(EngineText255(NewDatabaseName), EngineText255(NewTableName), true,
                  events.SendProgress());
      return true;
    });
  } catch (...) {
    // The copy moves the cursor through the records.
    if (own) CursorPosChanged();
    throw;
  }
  if (own) {
    // Marking the position as changed first is what makes UpdateCursorPos move the cursor back to
    // the active record. After a failure only the mark is set, and the next UpdateCursorPos does
    // the move.
    CursorPosChanged();
    UpdateCursorPos();
  }
}

void TVORTAQTable::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  Maintain<bool>(kTableFlag, false, false, true, [&](TDataCursor& c) {
    TCursorEvents events(c, this);
    events.Progress(OnOptimizeProgress);
    c.OptimizeTable(db::ToEngineText(OptimizeIndexName), SuppressBackups, events.SendProgress());
    return true;
  });
}

// Runs the same engine routine as RepairTable; the first argument, true here and false there,
// tells the two apart. The engine's answer is returned unchanged, and progress and log go to the
// verify events.
bool TVORTAQTable::VerifyTable() {
  CheckInactive();
  return Maintain<bool>(kTableFlag, false, false, true, [&](TDataCursor& c) {
    TCursorEvents events(c, this);
    events.SteppedProgress(OnVerifyProgress);
    events.Log(OnVerifyLog);
    return c.RepairTable(true, false, events.SendProgress(), events.SendLog(), false, false);
  });
}

// ForceIndexRebuild reaches the engine only from here; VerifyTable passes false in its place.
bool TVORTAQTable::RepairTable(bool ForceIndexRebuild) {
  CheckInactive();
  return Maintain<bool>(kTableFlag, false, false, true, [&](TDataCursor& c) {
    TCursorEvents events(c, this);
    events.SteppedProgress(OnRepairProgress);
    events.Log(OnRepairLog);
    return c.RepairTable(false, false, events.SendProgress(), events.SendLog(), ForceIndexRebuild,
                         false);
  });
}

void TVORTAQTable::UpgradeTable() {
  CheckInactive();
  Maintain<bool>(kTableFlag, false, false, true, [&](TDataCursor& c) {
    TCursorEvents events(c, this);
    events.SteppedProgress(OnUpgradeProgress);
    events.Log(OnUpgradeLog);
    c.UpgradeTable(events.SendProgress(), events.SendLog());
    return true;
  });
}

// --- Import, export and streams ------------------------------------------------------------

std::int32_t TVORTAQTable::WithTransferCursor(const TTransferWork& Work) {
  return Maintain<std::int32_t>(kTableFlag, true, true, false, Work);
}

// --- Locks ---------------------------------------------------------------------------------

void TVORTAQTable::LockTable() {
  // The lock methods go straight to FHandle without Maintain, so the table must be open: a closed
  // one raises here before the handle is used.
  CheckActive();
  FHandle->LockTable();
}

void TVORTAQTable::UnlockTable() {
  CheckActive();
  FHandle->UnlockTable();
}

bool TVORTAQTable::TableIsLocked() {
  CheckActive();
  return FHandle->TableIsLocked();
}

bool TVORTAQTable::RecordIsLocked() {
  CheckActive();
  // The dataset buffers several records, so the cursor may stand on another one than the active
  // record; without this the answer could be about the wrong record.
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

// The engine's answer comes back as the result, so a caller has to test it before relying on the
// semaphore.
bool TVORTAQTable::LockSemaphore(std::int32_t Value) {
  CheckActive();
  return FHandle->LockSemaphore(Value);
}

bool TVORTAQTable::UnlockSemaphore(std::int32_t Value) {
  CheckActive();
  return FHandle->UnlockSemaphore(Value);
}

}  // namespace vortaq::components
