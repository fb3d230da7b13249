// Execution of the table statements: each sets the open flags of the
// statement's target cursor, honours IF [NOT] EXISTS, connects the
// statement's progress relays and calls one maintenance operation of the
// cursor, whose failures pass through unchanged. Whatever a run opens it
// closes again on every way out, and the field-list copies of EXPORT and
// IMPORT are freed also on failure. Also: saving a SELECT's result to a
// table.
#include <algorithm>
#include <array>
#include <exception>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/text/locale_string_list.h"
#include "library/text/path_routines.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

// The limit is tested before any definition is copied. A list of 1024 names passes and one of 1025
// is refused, which also keeps the count far inside the 16 bits it is cast to in
// ExecuteTransferTable.
constexpr std::size_t kMaxTransferFields = 1024;

// The cursor's callback types, forwarded to the statement's relays.
bool ProgressRelay(TClientData ClientData, std::uint16_t PercentDone) {
  // ClientData is the TDataQuery that registered the relay, carried as an integer. The relay hands
  // it back unopened.
  TDataQuery::DoProgress(ClientData, PercentDone);
  return true;
}

bool DataLostRelay(TClientData ClientData, std::uint8_t Cause, std::string& ContextInfo,
                   bool& Continue, bool& StopAsking) {
  // The answers travel back through the reference parameters Continue and StopAsking. The relay's
  // own true result says nothing about whether the record may be lost.
  TDataQuery::DoDataLost(ClientData, Cause, ContextInfo, Continue, StopAsking);
  return true;
}

bool SteppedProgressRelay(TClientData ClientData, const std::string& StepText,
                          std::uint16_t PercentDone) {
  // The text is copied because the cursor hands it over as const. Whatever happens to the copy
  // stays in this call and does not reach the cursor's string.
  std::string step = StepText;
  TDataQuery::DoSteppedProgress(ClientData, step, PercentDone);
  return true;
}

bool LogRelay(TClientData ClientData, const std::string& LogMessage) {
  std::string message = LogMessage;
  TDataQuery::DoLog(ClientData, message);
  return true;
}

// Runs Work on the opened cursor and closes it on every way out; a failure
// of the work wins over one of the close.
template <typename F>
void WithOpenCursor(TDataCursor& Cursor, bool FreeIfTemporary, F&& Work) {
  // The open stands outside the try, so a failed open goes straight to the caller and no close is
  // attempted on a cursor that did not open.
  Cursor.OpenCursor(false, false);
  try {
    Work();
  } catch (...) {
    try {
      Cursor.CloseCursor(FreeIfTemporary);
    } catch (...) {
      // The work's failure is the one reported.
    }
    // By now the inner handler has ended, so this rethrows the exception that Work raised, even if
    // the close raised one in between.
    throw;
  }
  // This close is outside the try as well: its failure after successful work reaches the caller,
  // and the handler above does not close the cursor a second time.
  Cursor.CloseCursor(FreeIfTemporary);
}

}  // namespace

// Position counts from 1, so with three definitions 1 to 3 give elements 0 to 2, while 0 and 4
// give null. The statement keeps ownership of what is returned.
const TFieldDefinition* TDataQuery::FieldDefinitionSlot(std::uint16_t Position) const {
  if (Position < 1 || Position > FFieldDefinitions.size()) return nullptr;
  return FFieldDefinitions[Position - 1u].get();
}

// Slots count from 0, unlike field positions. Null comes back both for a slot past the end and for
// one that holds no definition, so callers need a single test.
const TIndexDefinition* TDataQuery::IndexDefinitionSlot(std::uint8_t Slot) const {
  return Slot < FIndexDefinitions.size() ? FIndexDefinitions[Slot].get() : nullptr;
}

// The result points at StopWords instead of holding the words, so the caller's list has to outlive
// the parameters. That is why the callers declare the list just before this call and keep both
// until the table operation returns.
TCreateTableParams TDataQuery::TableParams(TLocaleStringList& StopWords) const {
  TCreateTableParams params;
  params.LocaleID = FLocaleID;
  params.UserMajorVersion = FUserMajorVersion;
  params.UserMinorVersion = FUserMinorVersion;
  params.Encrypted = FEncrypted;
  params.Password = FEncryptionPassword.Str();
  params.Description = FDescription.Str();
  params.IndexPageSize = FIndexPageSize;
  params.BlobBlockSize = FBlobBlockSize;
  params.LastAutoIncID = FLastAutoInc;
  // One setting given is enough to send all three: with only the space characters set, the stop
  // words and include characters go along as the statement holds them. With none given, the three
  // parameters keep the defaults of TCreateTableParams.
  if (FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet) {
    StopWords.Clear();
    // The locale is set before the first word is added, so the list is filled under the
    // statement's locale.
    StopWords.SetLocaleID(FLocaleID);
    for (const std::string& word : FStopWords) StopWords.Add(word);
    params.TextIndexStopWords = &StopWords;
    params.TextIndexSpaceChars = FSpaceChars;
    params.TextIndexIncludeChars = FIncludeChars;
  }
  return params;
}

// A false argument leaves that callback of the cursor as it is and does not clear it. A true one
// registers this statement as client data, so the statement must still exist while the cursor's
// operation runs.
void TDataQuery::SetTargetCallbacks(bool Progress, bool DataLost, bool Stepped) {
  TDataCursor& cursor = *FResultTable;
  const auto self = reinterpret_cast<TClientData>(this);
  if (Progress) cursor.SetProgressCallback(self, &ProgressRelay);
  // Without a callback of the handle nobody can agree to lose a record:
  // the cursor then fails instead of dropping it.
  if (DataLost) {
    cursor.SetDataLostCallback(
        self, FQueryStatement->FDataLostCallback != nullptr ? &DataLostRelay : nullptr);
  }
  if (Stepped) {
    cursor.SetSteppedProgressCallback(self, &SteppedProgressRelay);
    cursor.SetLogCallback(self, &LogRelay);
  }
}

void TDataQuery::ExecuteTableStatement() {
  if (FResultTable == nullptr) ExecuteError("Internal error: the statement has no target table");
  // Reset before the dispatch, so a run that ends early under IF EXISTS or IF NOT EXISTS, or that
  // counts no rows at all, reports 0 and not the count of an earlier run.
  FRowsAffected = 0;
  TDataCursor& cursor = *FResultTable;
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
  // Committed before the target opens: the commit closes the tables no
  // cursor counts, and a target opened for the work (a system open) would
  // be freed under it.
  if (CommitsTransactionFirst(FQueryType)) cursor.CheckTransaction();
  // Each handler sets the exclusive flag itself, since the statements differ in it. A statement
  // type without a case does nothing here.
  switch (FQueryType) {
    case qtCreateTable:
      ExecuteCreateTable();
      break;
    case qtCreateIndex:
      ExecuteCreateIndex();
      break;
    case qtAlterTable:
      ExecuteAlterTable();
      break;
    case qtEmptyTable:
      ExecuteEmptyTable();
      break;
    case qtOptimizeTable:
      ExecuteOptimizeTable();
      break;
    case qtExportTable:
      ExecuteTransferTable(false);
      break;
    case qtImportTable:
      ExecuteTransferTable(true);
      break;
    case qtVerifyTable:
      ExecuteVerifyTable();
      break;
    case qtRepairTable:
      ExecuteRepairTable();
      break;
    case qtUpgradeTable:
      ExecuteUpgradeTable();
      break;
    case qtDropTable:
      ExecuteDropTable();
      break;
    case qtRenameTable:
      ExecuteRenameTable();
      break;
    case qtDropIndex:
      ExecuteDropIndex();
      break;
    default:
      break;
  }
}

void TDataQuery::ExecuteCreateTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  cursor.SetSystemOpen(false);
  // Leaving at this point is still free of clean-up: no password has been added to the session
  // yet.
  if (FOnlyIfNotExists && TargetTableExists()) return;
  // At least one slot is allocated, so that data() points at real storage even without fields. The
  // length passed on below is still the true number of definitions, and the pointers are borrowed
  // from FFieldDefinitions.
  std::vector<TFieldDefinition*> fields(std::max<std::size_t>(FFieldDefinitions.size(), 1),
                                        nullptr);
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i) fields[i] = FFieldDefinitions[i].get();
  std::array<TIndexDefinition*, kIndexDefinitionSlots> indexes{};
  // Bounded by both sizes: definitions past the fixed array are not read, and slots without a
  // definition stay null from the array's initialisation.
  for (std::size_t i = 0; i < kIndexDefinitionSlots && i < FIndexDefinitions.size(); ++i)
    indexes[i] = FIndexDefinitions[i].get();
  TLocaleStringList stopWords;
  const TCreateTableParams params = TableParams(stopWords);
  // The new table's password is known to the session while it is made.
  TDataSession& session = FResultDataDirectory->DataSession();
  // The flag remembers whether this run added the password. One the session already knew is left
  // alone, because deleting it afterwards would take away something the session had before the
  // statement.
  const bool addPassword = FEncrypted && !session.CheckForPassword(FEncryptionPassword.View());
  if (addPassword) session.AddPassword(FEncryptionPassword.View());
  try {
    cursor.CreateTable(params, false, FFieldCount,
                       TFieldDefinitionList(fields.data(), FFieldDefinitions.size()), FIndexCount,
                       TIndexDefinitionList(indexes), false);
  } catch (...) {
    if (addPassword) session.DeletePassword(FEncryptionPassword.View());
    throw;
  }
  if (addPassword) session.DeletePassword(FEncryptionPassword.View());
}

void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& cursor = *FResultTable;
  // FIndexCount is used as the slot number of the index to create: with a count of 0 the
  // definition is taken from slot 0.
  TIndexDefinition* definition =
      FIndexCount < FIndexDefinitions.size() ? FIndexDefinitions[FIndexCount].get() : nullptr;
  if (definition == nullptr) ExecuteError("Internal error: no index definition");
  cursor.SetExclusive(false);
  bool exists = false;
  // The index is looked for in a first, non-exclusive open that is closed again. A statement that
  // finds its index already there thus ends without asking for exclusive access; otherwise the
  // table is opened a second time, exclusively.
  WithOpenCursor(cursor, true, [&] {
    // Without IF NOT EXISTS the lookup is skipped and exists stays false, so the work goes on to
    // AddSecondaryIndex.
    exists = FOnlyIfNotExists && cursor.IndexExists(definition->IndexName.View());
  });
  if (exists) return;
  cursor.SetExclusive(true);
  WithOpenCursor(cursor, true, [&] {
    SetTargetCallbacks(true, true, false);
    cursor.AddSecondaryIndex(*definition, false, false, false);
  });
}

void TDataQuery::ExecuteAlterTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  // With nothing to alter the statement ends here, before the table is even looked for.
  if (!FStructureAltered) return;
  if (FOnlyIfExists && !TargetTableExists()) return;
  // The callbacks go in before AlterTable, which is called without an open made by this method,
  // unlike AddSecondaryIndex above.
  SetTargetCallbacks(true, true, false);
  std::vector<TFieldDefinition*> fields(std::max<std::size_t>(FFieldDefinitions.size(), 1),
                                        nullptr);
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i) fields[i] = FFieldDefinitions[i].get();
  std::array<TIndexDefinition*, kIndexDefinitionSlots> indexes{};
  for (std::size_t i = 0; i < kIndexDefinitionSlots && i < FIndexDefinitions.size(); ++i)
    indexes[i] = FIndexDefinitions[i].get();
  TLocaleStringList stopWords;
  const TCreateTableParams params = TableParams(stopWords);
  cursor.AlterTable(params, FNoBackups, false, false, FFieldCount,
                    TFieldDefinitionList(fields.data(), FFieldDefinitions.size()), FIndexCount,
                    TIndexDefinitionList(indexes));
}

void TDataQuery::ExecuteEmptyTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  WithOpenCursor(cursor, false, [&] {
    // The count has to be read before the table is emptied. It is stored as the rows affected only
    // after EmptyTable returns, so a failure leaves the 0 set at the start.
    const std::int32_t count = cursor.TotalRecordCount();
    cursor.EmptyTable();
    FRowsAffected = count;
  });
}

void TDataQuery::ExecuteOptimizeTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  SetTargetCallbacks(true, false, false);
  FRowsAffected = cursor.OptimizeTable(FResultIndexName.View(), FNoBackups, false);
}

void TDataQuery::PrepareTransferFields(std::vector<TFieldDefinition>& Copies) {
  TDataCursor& cursor = *FResultTable;
  Copies.clear();
  // Without a field list in the statement, all fields of the open table are taken in their order,
  // positions running from 1 to FieldCount. FFieldsCreated marks that list as made here, to be
  // dropped after the run.
  if (FFields == nullptr) {
    FFields = std::make_unique<std::vector<std::string>>();
    FFieldsCreated = true;
    for (std::uint16_t i = 1; i <= cursor.FieldCount(); ++i)
      FFields->push_back(cursor.GetFieldDefinitionByPos(i)->FieldName.Str());
  }
  if (FFields->size() > kMaxTransferFields) RaiseLimitError(VORTAQ_FLDLIMIT);
  Copies.reserve(FFields->size());
  // A name the table does not have is the cursor's 9985.
  for (const std::string& name : *FFields) Copies.push_back(*cursor.GetFieldDefinitionByName(name));
}

// Only a list made by PrepareTransferFields is dropped; one given with the statement stays for the
// next run. Dropping the made one lets a later run read the table's fields afresh.
void TDataQuery::FreeTransferFields(std::vector<TFieldDefinition>& Copies) {
  Copies.clear();
  if (FFieldsCreated) {
    FFields.reset();
    FFieldsCreated = false;
  }
}

void TDataQuery::ExecuteTransferTable(bool Import) {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(FResultExclusive);
  if (FOnlyIfExists && !TargetTableExists()) return;
  // In a server the client's file name follows the server's rule for files.
  std::string file(FResultFile.View());
  // The name is changed in a local copy, so FResultFile keeps what the statement gave and a second
  // run starts again from the same name.
  cursor.DataSession().DoFileName(&cursor.DataDirectory(), file);
  WithOpenCursor(cursor, false, [&] {
    std::vector<TFieldDefinition> copies;
    try {
      PrepareTransferFields(copies);
      std::vector<TFieldDefinition*> pointers;
      // The pointers are taken only once Copies is complete, because a vector that grows may move
      // its elements and leave earlier pointers dangling.
      for (TFieldDefinition& copy : copies) pointers.push_back(&copy);
      SetTargetCallbacks(true, false, false);
      const auto count = static_cast<std::uint16_t>(FFields->size());
      const TFieldDefinitionList fields(pointers.data(), pointers.size());
      FRowsAffected = Import ? cursor.ImportTable(file, FDelimiter, count, fields,
                                                  FDateFormat.View(), FTimeFormat.View(),
                                                  FDecSeparator, FHeaders, false)
                             : cursor.ExportTable(file, FDelimiter, count, fields,
                                                  FDateFormat.View(), FTimeFormat.View(),
                                                  FDecSeparator, FHeaders, false);
    } catch (...) {
      // The field copies go first, then the rethrow lets WithOpenCursor close the cursor, so both
      // are released before the failure leaves the statement.
      FreeTransferFields(copies);
      throw;
    }
    FreeTransferFields(copies);
  });
}

void TDataQuery::ExecuteVerifyTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  SetTargetCallbacks(false, false, true);
  // VERIFY and REPAIR share one cursor operation. The first argument tells them apart, true here
  // and false for REPAIR, and only REPAIR passes on the wish to rebuild the indexes.
  cursor.RepairTable(true, false, false, false, false, false);
}

void TDataQuery::ExecuteRepairTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  SetTargetCallbacks(false, false, true);
  cursor.RepairTable(false, false, false, false, FForceIndexRebuild, false);
}

void TDataQuery::ExecuteUpgradeTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  SetTargetCallbacks(false, false, true);
  cursor.UpgradeTable(false, false);
}

void TDataQuery::ExecuteDropTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  cursor.DeleteTable();
}

void TDataQuery::ExecuteRenameTable() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  cursor.RenameTable(FNewResultTableName.View());
}

void TDataQuery::ExecuteDropIndex() {
  TDataCursor& cursor = *FResultTable;
  cursor.SetExclusive(true);
  // IF EXISTS speaks of the index here, not of the table: the table is opened without a test for
  // it, and a failure to open it goes to the caller.
  WithOpenCursor(cursor, true, [&] {
    if (AnsiCompareText(FResultIndexName.View(), "PRIMARY") == 0) {
      // IF EXISTS only drops a declared primary index.
      if (!FOnlyIfExists || !cursor.GetAutoPrimaryIndex()) cursor.DeleteIndex("");
      // This leaves only the lambda, so WithOpenCursor still closes the cursor.
      return;
    }
    if (FOnlyIfExists && !cursor.IndexExists(FResultIndexName.View())) return;
    cursor.DeleteIndex(FResultIndexName.View());
  });
}

void TDataQuery::SaveResultToTable(std::string& NewDataDirectoryName, std::string& NewTableName,
                                   bool SendProgress) {
  DrainResultStream();
  TDataCursor* source = FResultTable;
  // For an in-place result the rows are read through the cursor of the master source table, and
  // FResultTable serves only when there is no such table.
  if (FInPlaceResult && MasterSourceTable() != nullptr) source = MasterSourceTable()->FDataCursor;
  if (FQueryType != qtSelect || source == nullptr || !source->IsOpen())
    ExecuteError("Internal error: there is no result to save");
  TDataSession& session = source->DataSession();
  // A copy, since the caller's string comes by reference and is not to change when a database name
  // is filled in below.
  std::string destinationName = NewDataDirectoryName;
  if (session.IsServer()) {
    // The copy asks for the create right; replacing a table destroys it,
    // which takes the drop right as well.
    std::string name = TrimBackslashes(NewDataDirectoryName);
    if (name.empty()) {
      // A canned result lies in the session's scratch folder, which has no
      // database name: an unnamed copy goes to the statement's database.
      TDataDirectory* own = DataDirectory() != nullptr ? DataDirectory()->CoreDirectory() : nullptr;
      // The source's own database name wins if it has one: a source in "Stock" gives "Stock". With
      // an empty name there and a statement database "Sales" it gives "Sales", and without a
      // statement database the name stays empty.
      name = source->DataDirectory().Name().empty() && own != nullptr ? own->Name()
                                                                      : source->DataDirectory().Name();
      destinationName = name;
    }
    std::string path;
    session.DoGetPath(name, path);
    // This directory is opened only to test rights and is closed again on both ways out, before
    // the copy starts.
    TDataDirectory* destination = session.OpenDataDirectory(name, path, false, false, true);
    try {
      std::uint32_t rights = 0;
      session.DoGetRights(name, rights);
      // The rights are put on the directory first, so that the check for the drop right below is
      // made against a directory that carries them.
      destination->SetServerRights(rights);
      if (destination->DataTableExists(NewTableName, false, false))
        session.DoCheckRights(destination, drDrop);
    } catch (...) {
      session.CloseDataDirectory(destination, false);
      throw;
    }
    session.CloseDataDirectory(destination, false);
  }
  // Registered whatever SendProgress says; that flag goes to CopyTable itself.
  source->SetProgressCallback(reinterpret_cast<TClientData>(this), &ProgressRelay);
  source->CopyTable(destinationName, NewTableName, true, SendProgress);
}

void TQueryStatement::SaveResultToTable(std::string& NewDataDirectoryName,
                                        std::string& NewTableName, bool SendProgress) {
  // The remote case comes first because the tests below look at the local prepared query, which
  // the remote call does not use.
  if (IsRemote()) {
    RemoteSaveResult(NewDataDirectoryName, NewTableName, SendProgress);
    return;
  }
  if (!FPrepared || FDataQuery == nullptr)
    ExecuteError("Internal error: there is no result to save");
  FDataQuery->SaveResultToTable(NewDataDirectoryName, NewTableName, SendProgress);
}

void TDataQuery::CheckIntoRights(TDataDirectory& Directory, const std::string& TableName) {
  TDataSession& session = Directory.DataSession();
  // The create right is asked for in every case and before the table is looked for; the drop right
  // is added only when the name is already taken.
  session.DoCheckRights(&Directory, drCreate);
  // Replacing a table destroys it.
  if (Directory.DataTableExists(TableName, false, false)) session.DoCheckRights(&Directory, drDrop);
}

}  // namespace vortaq
