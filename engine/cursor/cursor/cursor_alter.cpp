// Altering a table: a new definition given to a closed table in the
// cheapest of three ways.
//
//  - Definitions only: nothing about the record layout or the keys changed
//    (names, descriptions, user versions, the counter): the stored field,
//    index and header definitions are rewritten; no record is touched.
//  - Index rebuild: the layout stayed but indexes or full-text parameters
//    changed: the changed trees are emptied and filled again from the
//    records, in place, with the index file copied aside first so that a
//    stopped or failed pass brings it back whole.
//  - Full rebuild: a new table is built in a work directory, every record
//    copied into it with its values converted, and the files swapped in
//    (core/tables/table_swap.h: the table survives a crash at any point).
//
// Records that cannot be carried over go to the data-lost callback, which
// may stop the whole operation; a stopped operation leaves the table as it
// was. During an index rebuild a record whose loss is accepted is removed
// (kept, it would be missing from a rebuilt index), and only once the pass
// has run to its end: removed at once, a stopped pass would bring back the
// copied index file with keys of slots already freed. A removed record
// keeps no key in any index.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/table_journal.h"
#include "cursor/cursor/data_cursor.h"
#include "core/tables/table_swap.h"
#include "cursor/records/record_buffers.h"
#include "library/expression/exp_convert.h"
#include "library/os/buffers.h"
#include "library/text/locale_string_list.h"
#include "library/text/path_routines.h"

namespace vortaq {

// What one AlterTable call works with.
struct TDataCursor::TAlterState {
  // Holds the caller's parameters, except that AlterTable rounds both page and block sizes up to a
  // multiple of 8 before they are compared with the stored ones.
  TCreateTableParams Params;
  bool SuppressBackups = false;
  std::uint16_t FieldCount = 0;
  TFieldDefinitionList FieldDefinitions;
  std::uint8_t IndexCount = 0;
  TIndexDefinitionList IndexDefinitions;
  // Opened and closed by AlterTable; the index and full rebuild borrow it for the index copy or
  // the staged table.
  TDataDirectory* Work = nullptr;
  // The resolved counter and full-text parameters.
  std::int32_t LastAutoIncID = 0;
  TLocaleStringList StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
  bool TextParamsChanged = false;
  // The data-lost answers so far.
  bool Continue = true;
  // Once set by the data-lost callback, the copy loop of the full rebuild asks no more and
  // Continue keeps its last value, so with Continue still true further losses are accepted without
  // a question.
  bool StopAsking = false;
  // The last percentage reported, 0 at the start. StepProgress measures its next step from here,
  // and AlterTable reads it to avoid sending 100 twice.
  std::uint16_t LastPercent = 0;

  explicit TAlterState(TIndexDefinitionList Indexes) : IndexDefinitions(Indexes) {}

  // Finds a field by its number, not by name or place in the list, so a renamed or moved field is
  // still matched to its old values. Null means the new definition dropped the field.
  const TFieldDefinition* NewFieldByNumber(std::uint16_t FieldNum) const {
    for (std::size_t i = 0; i < FieldCount; ++i) {
      if (FieldDefinitions[i]->FieldNum == FieldNum) return FieldDefinitions[i];
    }
    return nullptr;
  }
};

namespace {

// Compares raw bytes, which holds as long as TCharSet is plain data with no pointers or padding in
// it.
bool SameCharSet(const TCharSet& A, const TCharSet& B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// An empty set in the parameters stands for "not given": AlterTable then takes the stored set, so
// an empty set cannot be asked for.
bool EmptyCharSet(const TCharSet& Set) {
  const TCharSet none{};
  return SameCharSet(Set, none);
}

}  // namespace

// --- Comparing definitions -----------------------------------------------------------------

bool TDataCursor::FieldDefinitionChanged(const TFieldDefinition& Old, const TFieldDefinition& New) {
  // True means that stored records must be converted, so this is the test that sends AlterTable
  // into a full rebuild. Names and descriptions are not compared, which is what lets a mere rename
  // rewrite definitions alone.
  if (Old.FieldNum != New.FieldNum || Old.DataType != New.DataType) return true;
  // A plain field turned into a counter field counts as a change; the opposite direction does not,
  // and the values already stored remain as they are.
  if (New.SubType == fstAutoInc && Old.SubType == fstNone) return true;
  if (Old.DataSize != New.DataSize || Old.DataDecimals != New.DataDecimals ||
      Old.Required != New.Required || Old.CharCase != New.CharCase ||
      Old.Compression != New.Compression) {
    return true;
  }
  return Old.Default.View() != New.Default.View() || Old.Minimum.View() != New.Minimum.View() ||
         Old.Maximum.View() != New.Maximum.View();
}

// Decides whether a stored tree can still serve the new definition. Besides the index's own
// settings it looks at the key fields behind it, since a key built from a field of another type or
// size would no longer match. Raises VORTAQ_OUTOFRANGE if a key names a field that the new
// definitions do not have.
bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition& Old, const TIndexDefinition& New,
                                         std::uint16_t FieldCount,
                                         TFieldDefinitionList FieldDefinitions) {
  if (Old.KeySize != New.KeySize || Old.KeyFieldCount != New.KeyFieldCount ||
      Old.KeyCaseInsensitive != New.KeyCaseInsensitive || Old.KeyUnique != New.KeyUnique ||
      Old.KeyCompressionType != New.KeyCompressionType ||
      Old.NoKeyStatistics != New.NoKeyStatistics) {
    return true;
  }
  // The key field counts were found equal above, so one count bounds the walk through both key
  // lists.
  const std::size_t count = IndexKeyFieldCount(New);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t newNum = GetKeyField(New.KeyFields, i);
    const std::uint16_t oldNum = GetKeyField(Old.KeyFields, i);
    const TFieldDefinition* newField = nullptr;
    // The system fields have no entry in the definition list, so newField stays null for them and
    // the lookup is skipped.
    if (!IsSystemFieldNum(newNum)) {
      for (std::size_t f = 0; f < FieldCount && newField == nullptr; ++f) {
        if (FieldDefinitions[f]->FieldNum == newNum) newField = FieldDefinitions[f];
      }
      if (newField == nullptr) RaiseError(VORTAQ_OUTOFRANGE, std::to_string(newNum));
    }
    // The new key names fields by FieldNum and the stored one by position. The two agree because
    // RenumberFields leaves FieldNum equal to position in a table that was fully rebuilt.
    if (newNum != oldNum) return true;
    if (IsDescendingKeyField(Old, i) != IsDescendingKeyField(New, i)) return true;
    if (newField == nullptr) continue;  // RecordID and RecordHash stay themselves
    // The stored number is used as a position next, so one outside 1 to PhysicalFieldCount() is
    // reported as a change instead of being looked up.
    if (oldNum < 1 || oldNum > PhysicalFieldCount()) return true;
    if (FieldDefinitionChanged(*Table().GetFieldDefinitionByPos(static_cast<std::int16_t>(oldNum)),
                               *newField)) {
      return true;
    }
  }
  return false;
}

// --- Stored definitions ------------------------------------------------------------------------

void TDataCursor::MapKeyFieldsToPositions(TIndexDefinition& Definition) {
  const std::size_t count = IndexKeyFieldCount(Definition);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t number = GetKeyField(Definition.KeyFields, i);
    if (IsSystemFieldNum(number)) continue;
    for (std::uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
      if (Table().GetFieldDefinitionByPos(static_cast<std::int16_t>(position))->FieldNum ==
          number) {
        SetKeyField(Definition.KeyFields, i, position);
        // Leaving at the first match matters: the value just written is a position, and it must
        // not be looked up again as though it were a field number.
        break;
      }
    }
  }
}

// Makes FieldNum equal to position throughout the table. AlterFull calls it on the staged table
// after the copy, because until then the numbers are what ties a new field to its old one. New
// fields numbered 1, 3, 4 end up as 1, 2, 3.
void TDataCursor::RenumberFields() {
  // Key fields first: they are found by the numbers about to change.
  const std::uint8_t count = GetIndexCount();
  for (int position = 0; position < kIndexSlots; ++position) {
    // Slots 0 to count are in use, count being the number of indexes beyond slot 0. The full-text
    // slot lies apart from that range and is handled whatever the count: with count 2 the slots
    // visited are 0, 1, 2 and the text slot.
    if (position > count && position != kTextIndexSlot) continue;
    const auto slot = static_cast<std::uint8_t>(position);
    TIndexDefinition definition = *Table().GetIndexDefinition(slot);
    MapKeyFieldsToPositions(definition);
    Table().UpdateIndexDefinition(slot, definition);
  }
  for (std::uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    TFieldDefinition definition =
        *Table().GetFieldDefinitionByPos(static_cast<std::int16_t>(position));
    definition.FieldNum = position;
    UpdatePhysicalFieldDefinitionByPos(position, definition);
  }
}

void TDataCursor::SetIndexDefinition(std::uint8_t Position, const TIndexDefinition& Definition) {
  RequireLocal();
  Table().SetIndexDefinition(Position, Definition);
  // If the cursor stands on this index, it is loaded again so that the cursor does not go on
  // working with the replaced definition.
  if (FIndexPos == Position) ReloadIndex(Position);
}

void TDataCursor::UpdateIndexDefinition(std::uint8_t Position, const TIndexDefinition& Definition) {
  RequireLocal();
  Table().UpdateIndexDefinition(Position, Definition);
  if (FIndexPos == Position) ReloadIndex(Position);
}

void TDataCursor::UpdateDataHeader(TLocaleID NewLocaleID, std::uint16_t NewUserMajorVersion,
                                   std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                                   std::string_view NewPassword, std::string_view NewDescription,
                                   std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                                   std::int32_t NewLastAutoIncID) {
  RequireLocal();
  Table().UpdateDataHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                           NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                           NewLastAutoIncID);
}

// --- Work directory and swap -------------------------------------------------------------------

TDataDirectory* TDataCursor::OpenWorkDirectory(bool OwnFolder) {
  TDataSession& session = DataSession();
  if (FDataDirectory->InMemory()) {
    return session.OpenDataDirectory(FDataDirectory->Name(), "", false, false, true);
  }
  if (OwnFolder || session.Engine().TempTablesInDataDirectory()) {
    return session.OpenDataDirectory("", FDataDirectory->Directory(), false, false, false);
  }
  return session.OpenPrivateDataDirectory();
}

// Settles what an interrupted swap of this table left behind. A remote, temporary or in-memory
// table returns at once. A swap that is still running elsewhere is polled until it ends.
void TDataCursor::RecoverUnfinishedSwap() {
  if (IsRemote() || FTemporary || FDataDirectory->InMemory()) return;
  // A live swap lasts as long as its renames; waited for about three
  // seconds at most.
  constexpr int kWaits = 3000;
  for (int wait = 0;; ++wait) {
    const TSwapRecovery found = vortaq::RecoverTableSwap(
        DataSession().Engine(), {FDataDirectory->Directory(), false, FTableName}, Names());
    if (found != TSwapRecovery::Live) return;
    // Reached after 3000 sleeps of one millisecond, with the swap still live on the last look; the
    // table is then reported as not accessible.
    if (wait == kWaits) RaiseError(VORTAQ_OSEACCES);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Only looks, and neither waits nor recovers. It leaves out the same kinds of table as
// RecoverUnfinishedSwap.
bool TDataCursor::SwapUnderWay() const {
  if (IsRemote() || FTemporary || FDataDirectory->InMemory()) return false;
  return TableSwapUnderWay(DataSession().Engine(),
                           {FDataDirectory->Directory(), false, FTableName});
}

// Puts the staged table in the place of this one and leaves this cursor closed. The staged table
// must be closed beforehand, and this cursor must still be open exclusively when the hold is
// taken.
void TDataCursor::SwapInTable(TDataDirectory& Work, const std::string& StagedName,
                              bool KeepBackup) {
  // Held while still open exclusively: nobody opens (and writes) the old
  // files between the close and the swap.
  TTableSwapHold hold;
  if (!FDataDirectory->InMemory()) {
    hold.Take(DataSession().Engine(), {FDataDirectory->Directory(), false, FTableName}, Names());
  }
  // The old files have to be closed before they can be replaced. From here until the swap ends it
  // is the hold, not the open cursor, that keeps others out.
  CloseCursor(true);
  SwapTableFiles(DataSession().Engine(), {Work.Directory(), Work.InMemory(), StagedName},
                 {FDataDirectory->Directory(), FDataDirectory->InMemory(), FTableName}, KeepBackup,
                 Names(), &hold);
  // The swap moves the staged data, index and BLOB files only; the journal
  // the staged table kept beside itself would stay in the work folder for
  // good. It is retired (the staged table was closed), so it can just go.
  if (Work.InMemory()) return;
  // The journal has the staged table's file name with the data extension replaced by the
  // journal's, in the same work folder.
  TTableJournal journal(DataSession().Engine());
  journal.SetFileName(Work.Directory() + ReplaceFileExt(StagedName,
                                                        DataSession().Engine().DataExtension(),
                                                        TTableJournal::kExtension));
  try {
    journal.Remove();
  } catch (const EVORTAQEngineError&) {
    // The table is already in place; a leftover retired journal harms nothing.
  }
}

// Reports progress when at least Step percent has passed since the last report. With Total 2000,
// Step 5 and Last 0, record 99 gives 4 and is silent, while record 100 gives 5, is reported and
// becomes the new Last. A Step of 0 counts as 1, otherwise the same percentage would be sent again
// for record after record.
void TDataCursor::StepProgress(std::int64_t Done, std::int64_t Total, std::uint16_t Step,
                               std::uint16_t& Last) {
  // An empty table has no percentage, and dividing by it would fail.
  if (Total <= 0) return;
  const auto percent = static_cast<std::uint16_t>(Done * 100 / Total);
  if (percent >= Last + std::max<std::uint16_t>(Step, 1)) {
    Last = percent;
    DoProgress(percent);
  }
}

// --- AlterTable
// -----------------------------------------------------------------------------------

void TDataCursor::AlterTable(const TCreateTableParams& Params, bool SuppressBackups,
                             bool SendProgress, bool SendDataLost, std::uint16_t FieldCount,
                             TFieldDefinitionList FieldDefinitions, std::uint8_t IndexCount,
                             TIndexDefinitionList IndexDefinitions) {
  // These checks run before anything is opened: the table must be closed, set to exclusive use and
  // writable.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TAlterState state(IndexDefinitions);
  state.Params = Params;
  // Rounded before the structure test, which compares with the stored size: a request for 4001
  // becomes 4008, and asking for 4001 again later finds 4008 on both sides and causes no rebuild.
  state.Params.IndexPageSize =
      static_cast<std::int32_t>(RoundUpToMultiple(Params.IndexPageSize, 8));
  state.Params.BlobBlockSize =
      static_cast<std::int32_t>(RoundUpToMultiple(Params.BlobBlockSize, 8));
  state.SuppressBackups = SuppressBackups;
  state.FieldCount = FieldCount;
  state.FieldDefinitions = FieldDefinitions;
  state.IndexCount = IndexCount;
  // Done while the table is still closed, so a definition that is refused here has cost no work on
  // the files.
  CheckTableDefinitions(state.Params.LocaleID, state.Params.Encrypted, state.Params.Password,
                        FieldCount, FieldDefinitions, IndexCount, IndexDefinitions,
                        state.Params.IndexPageSize, state.Params.BlobBlockSize);
  // For a remote table the request carries the whole alteration, and nothing below runs on this
  // side.
  if (IsRemote()) {
    RemoteCreateOrAlter(REQUEST_ALTERTABLE, Params, false, SuppressBackups, SendProgress, SendDataLost, FieldCount,
                        FieldDefinitions, IndexCount, IndexDefinitions);
    return;
  }

  OpenCursor(false, false);
  // Failures are kept here instead of leaving the function at once, so that the work directory and
  // then the cursor are closed in any case. The first one is rethrown at the end; a later failure
  // while closing does not hide it.
  std::exception_ptr failure;
  try {
    // The passes below go through the table by physical record number, so no index is needed as
    // the current order.
    SelectIndex(kPhysicalOrderIndexPos);
    state.Work = OpenWorkDirectory(false);
    try {
      // The counter never goes down: values above it may be stored.
      state.LastAutoIncID = Params.LastAutoIncID == -1
                                ? LastAutoIncID()
                                : std::max(Params.LastAutoIncID, LastAutoIncID());
      // Loads the stored full-text parameters, which fill in for those the caller left out and are
      // then compared with the result.
      GetTextIndexParams();
      state.StopWords =
          Params.TextIndexStopWords != nullptr ? *Params.TextIndexStopWords : TextStopWords();
      state.StopWords.SetLocaleID(state.Params.LocaleID);
      state.SpaceChars =
          EmptyCharSet(Params.TextIndexSpaceChars) ? TextSpaceChars() : Params.TextIndexSpaceChars;
      state.IncludeChars = EmptyCharSet(Params.TextIndexIncludeChars)
                               ? TextIncludeChars()
                               : Params.TextIndexIncludeChars;
      state.TextParamsChanged =
          !SameLocaleStringLists(state.Params.LocaleID, &state.StopWords, &TextStopWords()) ||
          !SameCharSet(state.SpaceChars, TextSpaceChars()) ||
          !SameCharSet(state.IncludeChars, TextIncludeChars());

      // The structure test, in this order.
      bool full = Encrypted() != state.Params.Encrypted || Password() != state.Params.Password ||
                  IndexPageSize() != state.Params.IndexPageSize ||
                  BlobBlockSize() != state.Params.BlobBlockSize ||
                  LocaleID() != state.Params.LocaleID || PhysicalFieldCount() != FieldCount;
      // Compared position by position; the equal field counts tested before keep both lookups in
      // range. Swapping fields 2 and 3 puts FieldNum 3 at position 2 and so leads to a full
      // rebuild, even if nothing else differs.
      for (std::uint16_t i = 1; !full && i <= FieldCount; ++i) {
        full =
            FieldDefinitionChanged(*Table().GetFieldDefinitionByPos(static_cast<std::int16_t>(i)),
                                   *FieldDefinitions[i - 1u]);
      }
      bool indexes = false;
      if (!full) {
        indexes = IndexCount != GetIndexCount() || state.TextParamsChanged;
        // Runs up to and including IndexCount, because slot 0 is not part of the count. The first
        // difference is enough here; AlterIndexes compares again to find which trees are affected.
        for (int i = 0; !indexes && i <= IndexCount; ++i) {
          const auto slot = static_cast<std::uint8_t>(i);
          indexes = IndexDefinitionChanged(*Table().GetIndexDefinition(slot),
                                           *IndexDefinitions[slot], FieldCount, FieldDefinitions);
        }
        if (!indexes) {
          indexes = IndexDefinitionChanged(*Table().GetIndexDefinition(kTextIndexSlot),
                                           *IndexDefinitions[kTextIndexSlot], FieldCount,
                                           FieldDefinitions);
        }
      }
      if (full) {
        AlterFull(state);
      } else if (indexes) {
        AlterIndexes(state);
      } else {
        AlterDefinitionsOnly(state);
      }
      // The passes may have reported 100 already with their last record; altering definitions
      // alone reports nothing until here.
      if (state.LastPercent != 100) DoProgress(100);
    } catch (...) {
      failure = std::current_exception();
    }
    // Reached whether or not the alteration failed, and not at all if the work directory could not
    // be opened.
    DataSession().CloseDataDirectory(state.Work, false);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    CloseCursor(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// Writes the new field, index and header definitions and flushes them. Both callers hold the
// table's write lock around it, and in both the record layout is unchanged, so the field
// definitions can be replaced position by position.
void TDataCursor::StoreAlteredDefinitions(TAlterState& State) {
  for (std::uint16_t i = 1; i <= State.FieldCount; ++i) {
    UpdatePhysicalFieldDefinitionByPos(i, *State.FieldDefinitions[i - 1u]);
  }
  for (int i = 0; i <= State.IndexCount; ++i) {
    const auto slot = static_cast<std::uint8_t>(i);
    UpdateIndexDefinition(slot, *State.IndexDefinitions[slot]);
  }
  const TCreateTableParams& p = State.Params;
  UpdateDataHeader(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, p.Password,
                   p.Description, p.IndexPageSize, p.BlobBlockSize, State.LastAutoIncID);
  FlushBuffers(true, false, true, true, false);
}

void TDataCursor::AlterDefinitionsOnly(TAlterState& State) {
  WriteLockTable();
  try {
    StoreAlteredDefinitions(State);
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
}

// Empties the tree of one index and gives its pages back. It makes that index the loaded one, so a
// caller that needs another index afterwards has to load it again.
void TDataCursor::FreeIndexTree(std::uint8_t Position) {
  ReloadIndex(Position);
  const std::int32_t root = GetRootPageNumber();
  // A root of 0 means that the tree has no pages, so there is nothing to give back.
  if (root == 0) return;
  // One mark per page, indexed by page number. Numbers begin at 1, 0 being "no page", hence the
  // extra entry: 10 pages need entries 0 to 10.
  std::vector<bool> visited(static_cast<std::size_t>(PhysicalPagesUsed()) + 1, false);
  FreeIndexPages(root, 1, visited);
  // Cleared after the pages are freed, since the walk starts from the root; the next key added
  // then begins a new tree.
  SetRootPageNumber(0);
}

// Rebuilds the changed trees in the live index file in three stages: adjust the set of indexes and
// empty the changed trees, fill them in one pass over the records, then remove the records given
// up and store the definitions. An exception or a stop brings back the copied index file.
void TDataCursor::AlterIndexes(TAlterState& State) {
  TDataDirectory& work = *State.Work;
  // Taken before the lock and before the first change, so the copy is the index file as it was. If
  // copying fails, there is no lock to release and nothing to undo.
  InternalBackupIndex(work);
  WriteLockTable();
  std::vector<std::uint8_t> changed;
  bool textChanged = false;
  // Slot numbers of records whose loss was accepted. They are collected during the pass and
  // removed after it.
  std::vector<std::int32_t> dropped;
  try {
    const std::uint8_t oldCount = GetIndexCount();
    // Surplus indexes go from the highest slot down, so a removal does not shift one still to be
    // visited. Going from 5 to 3 indexes removes 5 and then 4.
    for (int position = oldCount; position > State.IndexCount; --position) {
      DeleteIndexByPos(static_cast<std::uint8_t>(position), false, true);
    }
    for (int position = State.IndexCount; position > oldCount; --position) {
      const auto slot = static_cast<std::uint8_t>(position);
      // Marks an added index as changed. The mark is set in the definition the list points to,
      // which the loop below reads again.
      State.IndexDefinitions[slot]->IndexChanged = 1;
      Table().SetIndexDefinition(slot, *State.IndexDefinitions[slot]);
    }
    SetIndexCount(State.IndexCount);
    for (int position = 0; position <= State.IndexCount; ++position) {
      const auto slot = static_cast<std::uint8_t>(position);
      TIndexDefinition& definition = *State.IndexDefinitions[slot];
      // Added slots are not compared: their stored definition was just replaced by the new one, so
      // they would look unchanged and their trees would stay empty.
      if (position <= oldCount) {
        definition.IndexChanged =
            IndexDefinitionChanged(*Table().GetIndexDefinition(slot), definition, State.FieldCount,
                                   State.FieldDefinitions)
                ? 1
                : 0;
        if (definition.IndexChanged != 0) {
          // The tree is freed while the old definition is still stored, and the new one is put in
          // place after that.
          FreeIndexTree(slot);
          Table().SetIndexDefinition(slot, definition);
        }
      }
      if (definition.IndexChanged != 0) changed.push_back(slot);
    }
    TIndexDefinition& text = *State.IndexDefinitions[kTextIndexSlot];
    textChanged = State.TextParamsChanged ||
                  IndexDefinitionChanged(*Table().GetIndexDefinition(kTextIndexSlot), text,
                                         State.FieldCount, State.FieldDefinitions);
    text.IndexChanged = textChanged ? 1 : 0;
    if (textChanged) {
      // A change of stop words or character sets alone also lands here, because the words drawn
      // from the records may differ even if the index definition is the same.
      FreeIndexTree(kTextIndexSlot);
      Table().SetIndexDefinition(kTextIndexSlot, text);
      SetTextIndexParams(&State.StopWords, State.SpaceChars, State.IncludeChars);
    }

    if (!changed.empty() || textChanged) {
      // Counts slots, not live records: freed slots are read as well, skipped by their status, and
      // still count towards progress.
      const std::int32_t used = PhysicalRecordsUsed();
      const std::uint16_t step = ProgressPercent();
      std::vector<std::uint8_t> image;
      std::array<std::uint8_t, kKeyBufferSize> key{};
      for (std::int32_t number = 1; number <= used && State.Continue; ++number) {
        ReadStoredRecord(number, image);
        if (GetRecordStatus(image.data()) == kRecordInUse) {
          try {
            // Uniqueness is tested in all changed unique indexes before a key is added to any of
            // them. If slots 1 and 2 are changed and slot 2 finds a duplicate, slot 1 has not
            // received a key for this record. The trees start empty, so a record is compared with
            // those before it: if records 3, 7 and 9 share a key, 3 stays while 7 and 9 are
            // reported.
            for (const std::uint8_t slot : changed) {
              if (!GetIndexUnique(slot)) continue;
              ReloadIndex(slot);
              GetKeyValues(image.data(), key.data());
              if (IsDuplicateKey(key.data())) RaiseKeyViolation();
            }
            for (const std::uint8_t slot : changed) {
              ReloadIndex(slot);
              GetKeyValues(image.data(), key.data());
              AddKey(key.data(), number);
            }
            if (textChanged) IndexRecordWords(image.data());
          } catch (const EVORTAQEngineError& e) {
            if (e.ErrorCode() == VORTAQ_KEYVIOL) {
              if (!State.StopAsking) {
                std::string context = e.IndexName();
                DoDataLost(dlKeyViolation, context, State.Continue, State.StopAsking);
              }
              // If the callback stopped the operation, the record is not noted down, and the loop
              // ends before the next one.
              if (State.Continue) dropped.push_back(number);
            } else {
              if (!State.StopAsking) {
                std::string context;
                DoDataLost(dlUnknown, context, State.Continue, State.StopAsking);
              }
              // Kept, the record would be missing from a rebuilt index.
              if (State.Continue) dropped.push_back(number);
            }
          } catch (const std::exception&) {
            std::string context;
            DoDataLost(dlUnknown, context, State.Continue, State.StopAsking);
            if (State.Continue) dropped.push_back(number);
          }
        }
        StepProgress(number, used, step, State.LastPercent);
      }
    }

    if (State.Continue) {
      // A dropped record keeps no key in any index and no word.
      for (const std::int32_t number : dropped) {
        // GetRecord may ask to be called again; after kMaxRestarts repeats the file is reported as
        // corrupt. A record obtained here is handed back through PutRecord on both paths, also
        // when its removal fails.
        TRecord* record = nullptr;
        for (int restarts = 0; !GetRecord(number, false, true, kDirectionNone, record);
             ++restarts) {
          if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
        }
        try {
          DeleteLostRecord(*record, GetIndexCount());
        } catch (...) {
          PutRecord(record);
          throw;
        }
        PutRecord(record);
      }
      // The pass and FreeIndexTree loaded one index after another, so the primary one is loaded
      // again before the definitions are stored.
      ReloadIndex(kPrimaryIndexSlot);
      StoreAlteredDefinitions(State);
    }
  } catch (...) {
    // The copy taken first is the index file again; the first failure is
    // the one reported.
    try {
      // Reset before the file is put back, so that the parameters set for the pass are not taken
      // for pending changes to the restored file.
      FTextParamsDirty = false;
      FTextParamsRead = false;
      InternalRestoreIndex(work, false, true);
      FreeBuffers(false, true, true);
    } catch (...) {
    }
    WriteUnlockTable();
    throw;
  }
  // Stands outside the first try block: a failure while finishing releases the lock and is
  // reported, but does not start the restore above a second time.
  try {
    if (State.Continue) {
      InternalRestoreIndex(work, true, State.SuppressBackups);
    } else {
      // The parameters set for the pass belong to the index file that goes.
      FTextParamsDirty = false;
      FTextParamsRead = false;
      InternalRestoreIndex(work, false, true);
      FreeBuffers(false, true, true);
    }
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
}

// Builds the new table under a temporary name, copies the records across and swaps the files at
// the end. Until SwapInTable the old table is only read, so a stop or a failure during the copy
// leaves it as it was.
void TDataCursor::AlterFull(TAlterState& State) {
  TDataDirectory& work = *State.Work;
  TDataSession& session = DataSession();
  // The session needs the password to open the staged table. It is added only if the session did
  // not know it, and removed again on success and on failure, so that the session's passwords end
  // as they began.
  const bool addPassword =
      State.Params.Encrypted && !session.CheckForPassword(State.Params.Password);
  if (addPassword) session.AddPassword(State.Params.Password);
  std::string stagedName;
  bool completed = false;
  try {
    // The staged cursor lives inside this block and is gone before the swap, which is why its name
    // is kept in a variable outside.
    TDataCursor fresh(work);
    fresh.SetTableName(work.GetTempDataTableName());
    stagedName = fresh.TableName();
    // Errors from the staged table then carry the name of the table being altered, not the
    // temporary one.
    fresh.SetErrorTableName(ProperTableName());
    fresh.SetTemporary(false);
    fresh.SetExclusive(true);
    fresh.SetAlteringStructure(true);
    // Progress is reported by this cursor as the records are read; the staged one must not send
    // its own.
    fresh.SetProgressCallback(0, nullptr);
    TCreateTableParams params = State.Params;
    // The resolved counter is applied after the copy, not here.
    params.LastAutoIncID = -1;
    params.TextIndexStopWords = &State.StopWords;
    params.TextIndexSpaceChars = State.SpaceChars;
    params.TextIndexIncludeChars = State.IncludeChars;
    fresh.CreateTable(params, true, State.FieldCount, State.FieldDefinitions, State.IndexCount,
                      State.IndexDefinitions, false);
    // Copied records bring their own record IDs, so the staged table must not assign new ones.
    fresh.SetSuppressRecordIDs(true);
    fresh.SetSuppressTriggers(true);
    fresh.OpenCursor(false, false);
    fresh.SelectIndex(kPhysicalOrderIndexPos);
    std::vector<std::uint8_t> record(fresh.RecordSize());
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> contents;

    const std::int32_t used = PhysicalRecordsUsed();
    const std::uint16_t step = ProgressPercent();
    // Puts a loss to the callback, unless it asked not to be asked again. The loops read
    // State.Continue afterwards to learn the answer.
    auto lost = [&](std::uint8_t Cause, std::string Context) {
      if (State.StopAsking) return;
      DoDataLost(Cause, Context, State.Continue, State.StopAsking);
    };
    for (std::int32_t number = 1; number <= used && State.Continue; ++number) {
      ReadStoredRecord(number, image);
      if (GetRecordStatus(image.data()) != kRecordInUse) {
        StepProgress(number, used, step, State.LastPercent);
        continue;
      }
      // Starts from a fresh record each time. A field that is new in the table, or one whose value
      // is lost, keeps what InitRecord gave it and not the value of the record before.
      fresh.InitRecord(record.data());
      for (std::uint16_t i = 1; i <= FFieldCount && State.Continue; ++i) {
        const TFieldDefinition& old = FFieldDefinitions[i - 1u];
        const TFieldDefinition* target = State.NewFieldByNumber(old.FieldNum);
        if (target == nullptr) {
          // Asked for a field that holds no value too, and again with the next record, until the
          // callback stops asking or stops the operation. If the loss is accepted, the other
          // fields are still copied.
          lost(dlFieldDeletion, old.FieldName.Str());
          continue;
        }
        bool blank = false;
        GetField(i, image.data(), nullptr, blank);
        // A null stays null in the new field whatever its type, so no conversion is tried.
        if (blank) {
          fresh.PutField(target->FieldNum, record.data(), nullptr);
          continue;
        }
        if (old.DataType == ftBlob) {
          // BLOB contents are carried over only into another BLOB field; any other target counts
          // as a failed conversion.
          if (target->DataType != ftBlob) {
            lost(dlFieldConversion, target->FieldName.Str());
            continue;
          }
          std::int32_t size = 0;
          OpenBlob(i, image.data(), kBlobRead, false, false, size);
          contents.resize(static_cast<std::size_t>(size));
          std::int32_t got = 0;
          if (size > 0) GetBlob(i, image.data(), 0, contents.data(), size, got, false);
          std::int32_t newSize = 0;
          fresh.OpenBlob(target->FieldNum, record.data(), kBlobReadWrite, false, false, newSize);
          // Cut to nothing before writing, so the new BLOB holds just the bytes read. An empty old
          // BLOB skips the write and stays empty.
          fresh.TruncateBlob(target->FieldNum, record.data(), 0, false);
          if (got > 0)
            fresh.PutBlob(target->FieldNum, record.data(), 0, contents.data(), got, false);
          continue;
        }
        // The conversion works in place, so the buffer must hold the larger of the two forms.
        // Sizes 20 and 1000 give 1064 bytes, two short fields 576. Zeroing it keeps out the rest
        // of a longer value before.
        value.assign(std::max<std::size_t>({old.DataSize, target->DataSize, 512}) + 64, 0);
        GetField(i, image.data(), value.data(), blank);
        if (ConvertFieldValue(old.DataType, old.DataSize, old.DataDecimals, target->DataType,
                              target->DataSize, target->DataDecimals, value.data())) {
          fresh.PutField(target->FieldNum, record.data(), value.data());
        } else {
          lost(dlFieldConversion, target->FieldName.Str());
        }
      }
      // A stop during the fields leaves the record half filled, so it is not appended.
      if (State.Continue) {
        // Carries the old record ID across, so that a record keeps its identity in the new table.
        PutRecordID(record.data(), GetRecordID(image.data()));
        try {
          fresh.AppendRecord(record.data(), false, true, false, false, false);
        } catch (const EVORTAQEngineError& e) {
          fresh.FreeAllBlobs(true, false);
          // Turns the error into the cause the callback sees: a key violation names the index, a
          // required, minimum or maximum check names the field, and anything else goes without a
          // name. An accepted loss leaves out the whole record.
          switch (e.ErrorCode()) {
            case VORTAQ_KEYVIOL:
              lost(dlKeyViolation, e.IndexName());
              break;
            case VORTAQ_REQDERR:
            case VORTAQ_MINVALERR:
            case VORTAQ_MAXVALERR:
              lost(dlValidityCheckFail, e.FieldName());
              break;
            default:
              lost(dlUnknown, {});
          }
        }
      }
      // BLOBs opened for this record are let go on both cursors before the next one, otherwise
      // they would pile up over the whole table.
      fresh.FreeAllBlobs(true, false);
      FreeAllBlobs(true, false);
      StepProgress(number, used, step, State.LastPercent);
    }
    if (State.Continue) {
      // Comes after the last record, because PutField and the BLOB calls above address the new
      // fields by their old numbers.
      fresh.RenumberFields();
      // Raises the counter but does not lower it: if the copy brought the staged table to 700 and
      // the resolved value is 500, 700 stays.
      if (fresh.LastAutoIncID() < State.LastAutoIncID) fresh.SetLastAutoIncID(State.LastAutoIncID);
      // No IDs were assigned during the copy, so the last one used is taken over from the old
      // table.
      fresh.SetLastRecordID(LastRecordID());
      completed = true;
    }
    fresh.CloseCursor(false);
    // A stopped copy removes its staged table, and the old one stays in place.
    if (!completed) fresh.DeleteTable();
  } catch (...) {
    if (addPassword) session.DeletePassword(State.Params.Password);
    throw;
  }
  try {
    if (completed) {
      // A backup of the old files is kept for a table on disk, unless the caller suppressed it.
      SwapInTable(work, stagedName, !FDataDirectory->InMemory() && !State.SuppressBackups);
    }
  } catch (...) {
    if (addPassword) session.DeletePassword(State.Params.Password);
    throw;
  }
  if (addPassword) session.DeletePassword(State.Params.Password);
}

}  // namespace vortaq
