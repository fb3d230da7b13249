// Database directories: life, the table registry, names and the relays of
// progress and log lines.
//
// Opening a table (OpenDataTable), for the name searched in the list:
//  1. Listed, and a system open: the table as it is.
//  2. Listed and in use, in a transaction, or kept open: an exclusive open
//     (asked, or the table's own) is refused (11013) while the table has
//     users or is outside a transaction; otherwise one more use.
//  3. Listed otherwise (closed): reopened with the flags asked; it joins a
//     running full transaction unless it is a result set.
//  4. Not listed: a new table object (or the one parked under the name),
//     opened, joining as in 3, inserted at its sorted place; a failure
//     frees it and leaves the list as it was.
// The client count follows every open (system opens excepted) whose
// result-set and source-table flags are equal, and every such close.
//
// Closing a table (CloseDataTable): one use less; the object stays listed
// while it has users, is in a transaction, or is kept open (and not
// exclusive); otherwise it is closed, and parked or freed (ParkTable).
#include "core/tables/journal_group.h"
#include "core/directories/data_directory.h"

#include <algorithm>
#include <utility>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "base/short_string.h"
#include "core/engine/data_engine.h"
#include "core/locks/lock_file.h"
#include "core/sessions/remote_client.h"
#include "core/tables/data_table.h"
#include "library/os/files.h"
#include "library/os/process.h"
#include "library/text/locale.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "library/text/text_routines.h"

namespace vortaq {

namespace {

constexpr std::string_view kMemoryDirectoryName = "Memory";

// Restores the directory's keep-open setting when the scope ends.
class TKeepTablesOpenOff {
 public:
  explicit TKeepTablesOpenOff(TDataDirectory& Directory)
      : FDirectory(Directory), FSaved(Directory.KeepTablesOpen()) {
    FDirectory.SetKeepTablesOpen(false);
  }
  ~TKeepTablesOpenOff() { FDirectory.SetKeepTablesOpen(FSaved); }
  TKeepTablesOpenOff(const TKeepTablesOpenOff&) = delete;
  TKeepTablesOpenOff& operator=(const TKeepTablesOpenOff&) = delete;

 private:
  TDataDirectory& FDirectory;
  bool FSaved;
};

int CompareTableNames(std::string_view Name1, std::string_view Name2) {
  return AnsiCompareText(TrimText(Name1), TrimText(Name2));
}

// Adds the tables of Folder (no trailing separator) and of every folder
// below it.
void ListTablesBelow(TDataEngine& Engine, const std::string& Folder,
                     std::vector<std::string>& List) {
  std::vector<std::string> names;
  Engine.GetFileNames(false, Folder + "\\*" + Engine.DataExtension(), false, names);
  List.insert(List.end(), names.begin(), names.end());
  std::vector<std::string> folders;
  OSFindFolders(folders, Folder + "\\*");
  for (const std::string& folder : folders) ListTablesBelow(Engine, Folder + "\\" + folder, List);
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& Owner, std::string_view NewName,
                               std::string_view NewDirectory)
    : TSafeObject(kSafeObjectKind),
      FDataSession(&Owner),
      FName(CutShortText(NewName, kMaxNameLength)),
      FDirectory(NewDirectory) {
  NoteName();
  if (!IsRemote()) {
    FLocks = std::make_unique<TDataDirectoryLocks>(*this);
    FLocks->Open();
    FReadOnly = FLocks->ReadOnly();
    // Records of group commits whose every journal is taken up.
    if (!FReadOnly && !InMemory()) TJournalGroup::Sweep(FDirectory);
  }
}

std::string TDataDirectory::ReadOnlyReason() const {
  return FLocks != nullptr ? FLocks->ReadOnlyReason() : std::string();
}

TDataDirectory::~TDataDirectory() {
  if (!IsRemote() && FInTransaction) {
    try {
      RollbackTransaction(true);
    } catch (...) {
      // The tables below close whatever the rollback left.
    }
  }
  // Each removes itself from its list when freed.
  while (!FQueryStatementList.empty()) {
    TDirectoryStatement* statement = FQueryStatementList.front();
    delete statement;
    if (!FQueryStatementList.empty() && FQueryStatementList.front() == statement) {
      FQueryStatementList.erase(FQueryStatementList.begin());
    }
  }
  while (!FDataCursorList.empty()) {
    TDirectoryCursor* cursor = FDataCursorList.front();
    delete cursor;
    if (!FDataCursorList.empty() && FDataCursorList.front() == cursor) {
      FDataCursorList.erase(FDataCursorList.begin());
    }
  }
  FTransactionDataTableList.clear();
  DropParkedTables();
  while (!FDataTableList.empty()) {
    std::unique_ptr<TDataTable> table = std::move(FDataTableList.back());
    FDataTableList.pop_back();
    try {
      table.reset();
    } catch (...) {
      // A table that cannot write its last blocks is gone all the same.
    }
  }
  FLocks.reset();
  FCallbackDatabaseObject.reset();
}

void TDataDirectory::SetName(std::string_view Value) {
  FName = CutShortText(Value, kMaxNameLength);
  NoteName();
}

void TDataDirectory::NoteName() {
  FNameLocale = GetUserLocaleID();
  FNamesMemory = AnsiSameText(FName, kMemoryDirectoryName);
}

void TDataDirectory::IncUseCount() {
  ++FUseCount;
}

void TDataDirectory::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

TDataTable* TDataDirectory::DataTableList(std::size_t Index) const {
  return FDataTableList.at(Index).get();
}

TDataTable* TDataDirectory::TransactionDataTableList(std::size_t Index) const {
  return FTransactionDataTableList.at(Index);
}

void TDataDirectory::SetCallbackDatabaseObject(std::unique_ptr<TCallbackObject> Value) {
  FCallbackDatabaseObject = std::move(Value);
}

bool TDataDirectory::InMemory() const {
  if (GetUserLocaleID() == FNameLocale) return FNamesMemory;
  return AnsiSameText(FName, kMemoryDirectoryName);
}

std::string TDataDirectory::ProperDataDirectoryName() const {
  // The in-memory database has no folder to name.
  if (IsRemote() || Engine().IsServer() || FDirectory.empty()) return FName;
  return RemoveTrailingBackslash(FDirectory);
}

[[noreturn]] void TDataDirectory::RaiseTableError(std::uint16_t Code,
                                                  std::string_view TableName) const {
  TErrorNames names;
  names.TableName = std::string(TableName);
  names.DatabaseName = ProperDataDirectoryName();
  Engine().RaiseError(Code, names);
}

// --- Cursors, statements and callbacks -------------------------------------------

void TDataDirectory::AddDataCursor(TDirectoryCursor* Cursor) {
  FDataCursorList.push_back(Cursor);
}

bool TDataDirectory::HasDataCursor(const TDirectoryCursor* Cursor) const {
  return std::find(FDataCursorList.begin(), FDataCursorList.end(), Cursor) != FDataCursorList.end();
}

void TDataDirectory::RemoveDataCursor(TDirectoryCursor* Cursor) {
  auto found = std::find(FDataCursorList.begin(), FDataCursorList.end(), Cursor);
  if (found != FDataCursorList.end()) FDataCursorList.erase(found);
}

void TDataDirectory::RestoreOnServer(bool Reopened) {
  for (TDirectoryStatement* statement : FQueryStatementList) statement->ServerTwinLost();
  // A cursor's restore runs requests but lists and unlists nothing; the
  // copy keeps the walk safe all the same.
  const std::vector<TDirectoryCursor*> cursors = FDataCursorList;
  for (TDirectoryCursor* cursor : cursors) {
    if (HasDataCursor(cursor)) cursor->RestoreOnServer(Reopened);
  }
}

void TDataDirectory::AddQueryStatement(TDirectoryStatement* Statement) {
  FQueryStatementList.push_back(Statement);
}

void TDataDirectory::RemoveQueryStatement(TDirectoryStatement* Statement) {
  auto found = std::find(FQueryStatementList.begin(), FQueryStatementList.end(), Statement);
  if (found != FQueryStatementList.end()) FQueryStatementList.erase(found);
}

void TDataDirectory::SetSteppedProgressCallback(TClientData ClientData,
                                                pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = Callback != nullptr ? ClientData : 0;
  FSteppedProgressCallback = Callback;
}

void TDataDirectory::SetLogCallback(TClientData ClientData, pLogCallback Callback) {
  FLogClientData = Callback != nullptr ? ClientData : 0;
  FLogCallback = Callback;
}

void TDataDirectory::CheckCallbacks(TClientData NewClientData) {
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  if (FLogCallback != nullptr) FLogClientData = NewClientData;
  for (TDirectoryCursor* cursor : FDataCursorList) cursor->CheckCallbacks(NewClientData);
  for (TDirectoryStatement* statement : FQueryStatementList) {
    statement->CheckCallbacks(NewClientData);
  }
}

bool TDataDirectory::DoSteppedProgress(TClientData ClientData, std::string& FileName,
                                       std::uint16_t PercentDone) {
  auto* directory = reinterpret_cast<TDataDirectory*>(ClientData);
  if (directory == nullptr || directory->FSteppedProgressCallback == nullptr) return true;
  if (directory->IsRemote()) {
    directory->FSteppedProgressCallback(directory->FSteppedProgressClientData, FileName,
                                        PercentDone);
    return true;
  }
  std::string_view fileName = FileName;
  const std::size_t cut = fileName.find_last_of("\\/:");
  if (cut != std::string_view::npos) fileName.remove_prefix(cut + 1);
  const std::size_t dot = fileName.rfind('.');
  const std::string name(fileName.substr(0, dot));
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
  const TDataEngine& engine = directory->Engine();
  std::string step;
  if (AnsiCompareShortText(extension, engine.DataExtension()) == 0) {
    step = name + " (data)";
  } else if (AnsiCompareShortText(extension, engine.IndexExtension()) == 0) {
    step = name + " (indexes)";
  } else if (AnsiCompareShortText(extension, engine.BlobExtension()) == 0) {
    step = name + " (BLOBs)";
  } else {
    return true;
  }
  directory->FSteppedProgressCallback(directory->FSteppedProgressClientData, step, PercentDone);
  return true;
}

void TDataDirectory::DoLog(const std::string& LogMessage) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogMessage);
}

// --- Tables ----------------------------------------------------------------------

bool TDataDirectory::FindDataTable(std::string_view TableName, std::size_t& Position) const {
  std::size_t low = 0;
  std::size_t high = FDataTableList.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareTableNames(FDataTableList[middle]->TableName(), TableName);
    if (order == 0) {
      Position = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  Position = low;
  return false;
}

std::string TDataDirectory::ListedTableName(std::string_view TableName, bool IsTemporary) const {
  const std::string& extension =
      IsTemporary ? Engine().DataTempExtension() : Engine().DataExtension();
  return CutShortText(StripFileExt(TrimText(TableName), extension), kMaxTableNameLength);
}

TDataTable* TDataDirectory::InsertDataTable(std::unique_ptr<TDataTable> Table) {
  std::size_t position = 0;
  FindDataTable(Table->TableName(), position);
  auto inserted = FDataTableList.insert(
      FDataTableList.begin() + static_cast<std::ptrdiff_t>(position), std::move(Table));
  return inserted->get();
}

std::unique_ptr<TDataTable> TDataDirectory::TakeDataTable(std::size_t Position) {
  std::unique_ptr<TDataTable> table = std::move(FDataTableList[Position]);
  FDataTableList.erase(FDataTableList.begin() + static_cast<std::ptrdiff_t>(Position));
  return table;
}

std::ptrdiff_t TDataDirectory::IndexOfTable(const TDataTable* Table) const {
  for (std::size_t i = 0; i < FDataTableList.size(); ++i) {
    if (FDataTableList[i].get() == Table) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

bool TDataDirectory::DataTableHeldOpen(std::string_view TableName) const {
  std::size_t position = 0;
  return FindDataTable(TableName, position) && FDataTableList[position]->IsOpen();
}

TDataTable* TDataDirectory::OpenDataTable(std::string_view ExistingTableName,
                                          std::string_view ExistingErrorTableName,
                                          const TOpenTableOptions& Options) {
  const bool countsForClient = Options.IsSourceTable == Options.IsResultSet;
  const TMissingFiles missing =
      Options.MakeMissingFiles ? TMissingFiles::MakeEmpty : TMissingFiles::Refuse;
  const bool joinsTransaction = FInTransaction && !FRestrictedTransaction && !Options.IsResultSet;
  std::size_t position = 0;
  if (FindDataTable(ExistingTableName, position)) {
    TDataTable* table = FDataTableList[position].get();
    if (Options.IsSystemOpen) return table;
    if (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen) {
      if ((table->Exclusive() || Options.IsExclusive) &&
          (table->UseCount() > 0 || !table->InTransaction())) {
        TErrorNames names;
        names.TableName = std::string(ExistingTableName);
        names.DatabaseName = table->ProperDataDirectoryName();
        Engine().RaiseError(VORTAQ_OSEACCES, names);
      }
      table->OpenTable(false, Options.DoHeaderChecks, missing);
    } else {
      table->SetExclusive(Options.IsExclusive);
      table->SetTemporary(Options.IsTemporary);
      table->OpenTable(false, Options.DoHeaderChecks, missing);
      if (joinsTransaction) table->StartTransaction(TTransactionKind::Full);
    }
    if (countsForClient) table->IncClientUseCount();
    return table;
  }

  DropIdleParkedTables();
  std::unique_ptr<TDataTable> table = UnparkTable(ExistingTableName);
  if (table == nullptr) table = std::make_unique<TDataTable>(*this);
  table->SetTableName(ExistingTableName);
  table->SetErrorTableName(ExistingErrorTableName);
  table->SetExclusive(Options.IsExclusive);
  table->SetTemporary(Options.IsTemporary);
  table->SetReadOnly(FReadOnly);
  table->OpenTable(Options.IsSystemOpen, Options.DoHeaderChecks, missing);
  if (!Options.IsSystemOpen && countsForClient) table->IncClientUseCount();
  if (joinsTransaction) table->StartTransaction(TTransactionKind::Full);
  return InsertDataTable(std::move(table));
}

void TDataDirectory::CloseDataTable(TDataTable* ExistingDataTable,
                                    const TCloseTableOptions& Options) {
  const std::ptrdiff_t index = IndexOfTable(ExistingDataTable);
  if (index < 0) {
    TErrorNames names;
    if (ExistingDataTable != nullptr) names.TableName = ExistingDataTable->ProperTableName();
    names.DatabaseName = ProperDataDirectoryName();
    Engine().RaiseError(VORTAQ_OSENOENT, names);
  }
  TDataTable* table = ExistingDataTable;
  if (Options.IsSystemOpen) {
    table->CloseTable(Options.FreeIfTemporary, true);
    if (table->UseCount() > 0 || table->InTransaction()) return;
  } else {
    if (table->UseCount() > 0) table->CloseTable(Options.FreeIfTemporary, false);
    if (table->UseCount() > 0 || table->InTransaction() ||
        (FKeepTablesOpen && !table->Exclusive())) {
      if (Options.IsSourceTable == Options.IsResultSet) table->DecClientUseCount();
      return;
    }
  }
  std::unique_ptr<TDataTable> closed = TakeDataTable(static_cast<std::size_t>(index));
  // Freed when it was not parked (its destructor closes what is open).
  ParkTable(closed);
  closed.reset();
  DropIdleParkedTables();
}

namespace {

// The descriptors the files of a parked table left parked go with it.
void CloseParkedFiles(TDataTable& Table) {
  OSCloseParkedFile(Table.DataFile().FileName());
  OSCloseParkedFile(Table.IndexFile().FileName());
  OSCloseParkedFile(Table.BlobFile().FileName());
  OSCloseParkedFile(Table.JournalFileName());
}

}  // namespace

void TDataDirectory::ParkTable(std::unique_ptr<TDataTable>& Table) {
  // Only an object that holds nothing: closed, shared, out of any
  // transaction. An encrypted table's object keeps the password it was
  // opened with, which a fresh open would ask the session for again.
  if (!FastPathOn(TFastPath::ClosedTablesParked) || IsRemote() || Table->IsOpen() ||
      Table->Temporary() || Table->Exclusive() || Table->InTransaction() ||
      Table->UseCount() > 0 || Table->Encrypted() || Table->HeldBackWordsOwner() != nullptr) {
    return;
  }
  DropParkedTable(Table->TableName());
  while (Table->ClientUseCount() > 0) Table->DecClientUseCount();
  if (FParkedTables.size() >= kParkedTables) {
    CloseParkedFiles(*FParkedTables.front().Table);
    FParkedTables.erase(FParkedTables.begin());
  }
  FParkedTables.push_back({std::move(Table), std::chrono::steady_clock::now()});
}

std::unique_ptr<TDataTable> TDataDirectory::UnparkTable(std::string_view TableName) {
  for (auto it = FParkedTables.begin(); it != FParkedTables.end(); ++it) {
    if (CompareTableNames(it->Table->TableName(), TableName) != 0) continue;
    std::unique_ptr<TDataTable> table = std::move(it->Table);
    FParkedTables.erase(it);
    return table;
  }
  return nullptr;
}

void TDataDirectory::DropParkedTable(std::string_view TableName) {
  std::unique_ptr<TDataTable> table = UnparkTable(TableName);
  if (table != nullptr) CloseParkedFiles(*table);
}

void TDataDirectory::DropIdleParkedTables() {
  if (FParkedTables.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(FParkedTables, [&](const TParkedTable& Parked) {
    if (now - Parked.Since < kParkedIdle) return false;
    CloseParkedFiles(*Parked.Table);
    return true;
  });
}

void TDataDirectory::DropParkedTables() {
  for (TParkedTable& parked : FParkedTables) CloseParkedFiles(*parked.Table);
  FParkedTables.clear();
}

void TDataDirectory::CheckNotReadOnly(std::string_view TableName) {
  if (FReadOnly) RaiseTableError(VORTAQ_OSEACCES, TableName);
}

TDataTable* TDataDirectory::CreateDataTable(std::string_view TableName,
                                            const TTableCreateSettings& Settings, bool IsTemporary,
                                            bool UseTemporaryFlag) {
  CheckNotReadOnly(TableName);
  DropParkedTable(TableName);
  std::size_t position = 0;
  if (FindDataTable(TableName, position)) {
    TDataTable* table = FDataTableList[position].get();
    if (table->UseCount() > 0 || table->InTransaction()) {
      RaiseTableError(VORTAQ_OSEACCES, TableName);
    }
    table->SetExclusive(true);
    table->SetTemporary(IsTemporary);
    table->CreateTable(Settings, UseTemporaryFlag);
    return table;
  }
  auto table = std::make_unique<TDataTable>(*this);
  table->SetTableName(TableName);
  table->SetExclusive(true);
  table->SetTemporary(IsTemporary);
  table->CreateTable(Settings, UseTemporaryFlag);
  return InsertDataTable(std::move(table));
}

void TDataDirectory::DeleteDataTable(std::string_view ExistingTableName) {
  CheckNotReadOnly(ExistingTableName);
  DropParkedTable(ExistingTableName);
  std::size_t position = 0;
  if (!FindDataTable(ExistingTableName, position)) {
    TDataTable table(*this);
    table.SetTableName(ExistingTableName);
    table.DeleteTable();
    return;
  }
  TDataTable* table = FDataTableList[position].get();
  // A table in a transaction is in use too: its object must outlive the
  // transaction's list.
  if (table->UseCount() > 0 || table->InTransaction()) {
    RaiseTableError(VORTAQ_OSEACCES, ExistingTableName);
  }
  if (FKeepTablesOpen) {
    TKeepTablesOpenOff keepOff(*this);
    table->CloseTable(true, false);
  }
  table->DeleteTable();
  TakeDataTable(position).reset();
}

void TDataDirectory::RenameDataTable(std::string_view ExistingTableName,
                                     TDataDirectory& NewDataDirectory,
                                     std::string_view NewTableName, bool BackupExtensions) {
  CheckNotReadOnly(ExistingTableName);
  DropParkedTable(ExistingTableName);
  NewDataDirectory.DropParkedTable(NewTableName);
  std::size_t position = 0;
  if (!FindDataTable(ExistingTableName, position)) {
    TDataTable table(*this);
    table.SetTableName(ExistingTableName);
    table.RenameTable(NewDataDirectory, NewTableName, BackupExtensions);
    return;
  }
  TDataTable* table = FDataTableList[position].get();
  if (table->UseCount() > 0 || table->InTransaction()) {
    RaiseTableError(VORTAQ_OSEACCES, ExistingTableName);
  }
  if (FKeepTablesOpen) {
    TKeepTablesOpenOff keepOff(*this);
    table->CloseTable(true, false);
  }
  table->RenameTable(NewDataDirectory, NewTableName, BackupExtensions);
  // The files carry the new name now, possibly in another folder; the next
  // open makes a fresh object under that name.
  TakeDataTable(position).reset();
}

bool TDataDirectory::DataTableExists(std::string_view SearchTableName, bool OpenOnly,
                                     bool IsTemporary) {
  std::size_t position = 0;
  if (FindDataTable(ListedTableName(SearchTableName, IsTemporary), position)) return true;
  if (OpenOnly) return false;
  if (IsRemote()) {
    TRemoteRequest request(*FDataSession, REQUEST_TABLEEXISTS);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.PackText(SearchTableName);
    request.Exchange(this);
    return request.UnpackBoolean();
  }
  const std::string& extension =
      IsTemporary ? Engine().DataTempExtension() : Engine().DataExtension();
  const std::string fileName = FDirectory + ReplaceFileExt(SearchTableName, extension, extension);
  return Engine().FileExists(fileName, InMemory(), false);
}

bool TDataDirectory::StagedTableExists(std::string_view SearchTableName) {
  std::size_t position = 0;
  if (FindDataTable(ListedTableName(SearchTableName, true), position)) return true;
  const std::string& extension = Engine().DataTempExtension();
  const std::string fileName = FDirectory + ReplaceFileExt(SearchTableName, extension, extension);
  return Engine().FileExists(fileName, true, false);
}

std::string TDataDirectory::GetTempDataTableName() {
  const auto thread = static_cast<std::int32_t>(OSGetCurrentThreadID());
  // The whole thread id and a separator: server sessions share one
  // temporary folder, and no two live threads then share a prefix.
  const std::string prefix = std::to_string(std::llabs(thread)) + "_";
  for (std::uint32_t n = 0; n <= 0xFFFF; ++n) {
    std::string candidate = prefix + std::to_string(n) + Engine().DataExtension();
    if (!DataTableExists(candidate, false, true)) return candidate;
  }
  RaiseTableError(VORTAQ_OSEACCES, prefix + Engine().DataExtension());
}

void TDataDirectory::ListTableNames(std::vector<std::string>& TableNameList,
                                    bool PartialDirectory) {
  TableNameList.clear();
  if (IsRemote()) {
    TRemoteRequest request(*FDataSession, REQUEST_GETTABLENAMES);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.Exchange(this);
    const std::int32_t count = request.UnpackInt32();
    // Each name is an item of at least 4 bytes: a count the reply cannot
    // hold runs into 15002 before the list grows past it.
    for (std::int32_t i = 0; i < count; ++i) TableNameList.push_back(request.UnpackText());
    return;
  }
  const std::string& extension = Engine().DataExtension();
  if (!PartialDirectory) {
    Engine().GetFileNames(InMemory(), FDirectory + "*" + extension, false, TableNameList);
    return;
  }
  const std::string start = RemoveTrailingBackslash(FDirectory);
  // In memory the wildcard match spans separators, so one mask names them
  // all; the in-memory database without a folder has its tables alone.
  if (InMemory()) {
    const std::string mask = start.empty() ? "*" + extension : start + "*\\*" + extension;
    Engine().GetFileNames(true, mask, false, TableNameList);
    return;
  }
  // The system's search takes no wildcard in a folder part: walk the
  // folders that the mask names instead.
  const std::size_t cut = start.find_last_of("\\/");
  const std::string parent = cut == std::string::npos ? std::string() : start.substr(0, cut + 1);
  std::vector<std::string> folders;
  OSFindFolders(folders, start + "*");
  for (const std::string& folder : folders) {
    ListTablesBelow(Engine(), parent + folder, TableNameList);
  }
}

void TDataDirectory::CloseUnusedTables() {
  for (std::size_t i = FDataTableList.size(); i-- > 0;) {
    if (i >= FDataTableList.size()) continue;
    TDataTable* table = FDataTableList[i].get();
    if (table->UseCount() == 0) {
      CloseDataTable(table, {.FreeIfTemporary = true});
    }
  }
}

}  // namespace vortaq
