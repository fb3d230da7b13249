// TDataDirectory: one open database of a session.
//
// A folder on disk, the in-memory database (named "Memory", any case, with
// no folder) or, for a remote session, a database of the server. The
// session makes it at the first open and frees it at the last close. It
// keeps the shared table objects (TDataTable) of the tables open in it,
// sorted by name; the cursors and statements opened in it; the folder's
// lock file; and the transaction state. It creates, opens, closes, renames
// and deletes tables, lists them, invents names for temporary ones, makes
// and restores backups, and relays the progress and log lines of those
// long operations to the callbacks registered on it.
//
// Table names: compared with surrounding blanks trimmed, ignoring case
// under the user's locale. Callers cut names to 60 characters after
// removing a trailing data-file extension.
//
// Invariants:
//  1. The table list is sorted by that comparison and holds a name at most
//     once. A table object is listed from its first open or creation until
//     it is closed with no users, outside a transaction and not kept open.
//  2. A failed open or create leaves the list as it was.
//  3. A remote directory holds no lock file and no files: its tables are
//     bookkeeping, and everything else would go to the server (failing
//     with 11276 until the remote client exists).
//
// Transactions (kept here and in each TDataTable; transactions.cpp):
//  T1. Nothing is written while a transaction runs: the block caches keep
//      every changed block and grow instead of writing one back; a commit
//      writes them, a rollback drops them and re-reads the headers.
//  T2. Full transaction: covers every table of the directory and every
//      table opened while it runs (result sets excepted). The directory's
//      transaction lock (every table's transaction byte at once) is held
//      from the start to the end; the commit takes the directory's write
//      lock (every table's write range), writes the tables from the last
//      listed to the first, releases the write lock and only then the
//      transaction lock.
//  T3. Restricted transaction: covers the named tables only (opened
//      without a cursor when needed). They are sorted by lock-file slot
//      (tables without a slot first) and take their transaction bytes in
//      ascending slot order at the start. The commit takes the write range
//      of every table, in descending order, before it writes any, and
//      releases the write ranges and then the transaction bytes after all
//      are written; a refused write range leaves the transaction as it was.
//  T4. Lock order: transaction bytes are taken in ascending slot order
//      (the directory's transaction lock takes them all at once), and a
//      table's write range is taken only by a session that holds its
//      transaction byte. Two transactions therefore never wait on each
//      other in a cycle, whatever order their tables were named in. Every
//      attempt retries with the engine's waits and retries and then fails
//      (10229, 10227) rather than wait for ever.
//  T5. Start while a transaction runs, and commit or rollback while none
//      does, are ignored; so is all of it on a read-only directory. A
//      failed start leaves the directory idle.
//  T6. The operating system's buffers are flushed at commit only when the
//      caller forces it or the session's ForceBufferFlush is on.
//  T7. When a transaction ends, every listed table without users is closed.
//  T8. A commit is whole across its tables: their journals are committed
//      as one group (core/tables/journal_group.h), so after a kill every
//      table shows the commit or none does. A commit that fails to write
//      ends the transaction rolled back: nothing of it reaches the files,
//      the caches drop it and every lock it held is released.
//  T9. After a commit that failed and left the directory idle, the
//      directory remembers it (CommitFailed) until the next start or
//      rollback: the caller's usual rollback on failure is then no misuse.
//  T10. A remote directory mirrors the server's transaction. A commit the
//      server answers with an error ended the server's transaction as T8
//      and T9 say, and so ends the mirror's, CommitFailed; but a refused
//      write lock (10227, 10229) leaves both as they were (T3), and so
//      does a commit that got no answer, so that the rollback still
//      reaches the server. A rollback after a failed commit tells the
//      server too, which remembers the failure as well.
//
// A directory is used by its session's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/directories/directory_roles.h"
#include "core/engine/callbacks.h"
#include "core/locks/owning_directory.h"
#include "core/sessions/data_session.h"
#include "library/objects/safe_object.h"

namespace vortaq {

class TDataEngine;
class TDataTable;
class TDataDirectoryLocks;
struct TTableCreateSettings;

// Progress of backup and restore: the step (a table name and the kind of
// its file) and the percentage done.
using pSteppedProgressCallback = bool (*)(TClientData ClientData, const std::string& StepText,
                                          std::uint16_t PercentDone);
// One line of the log of backup and restore.
using pLogCallback = bool (*)(TClientData ClientData, const std::string& LogMessage);

// Request codes of the directory's remote operations.
inline constexpr std::uint16_t REQUEST_GETTABLENAMES = 50;
inline constexpr std::uint16_t REQUEST_STARTTRANS = 110;
inline constexpr std::uint16_t REQUEST_COMMITTRANS = 120;
inline constexpr std::uint16_t REQUEST_ROLLBACKTRANS = 130;
inline constexpr std::uint16_t REQUEST_BACKUP = 131;
inline constexpr std::uint16_t REQUEST_BACKUPINFO = 132;
inline constexpr std::uint16_t REQUEST_RESTORE = 133;
inline constexpr std::uint16_t REQUEST_TABLEEXISTS = 450;

// How OpenDataTable opens a table.
struct TOpenTableOptions {
  bool IsExclusive = false;
  bool IsTemporary = false;
  // An SQL result table, and a source table of a statement: an open counts
  // for the client count only when both are false or both true.
  bool IsResultSet = false;
  bool IsSourceTable = false;
  // The engine's own open (no use counted): a listed table comes back as
  // it is.
  bool IsSystemOpen = false;
  bool DoHeaderChecks = true;
  // A missing or unreadable index or BLOB file is made again, empty (a
  // repair's open); otherwise it fails the open.
  bool MakeMissingFiles = false;
};

// How CloseDataTable closes one.
struct TCloseTableOptions {
  bool FreeIfTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool IsSystemOpen = false;
};

class TDataDirectory : public TSafeObject, public TOwningDirectory {
 public:
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::DatabaseDirectory;
  // Names of databases: at most this many characters.
  static constexpr std::size_t kMaxNameLength = 60;
  // Table names: at most this many characters.
  static constexpr std::size_t kMaxTableNameLength = 60;

  // The name is cut to 60 characters; the folder is kept as given (the
  // session ends it with "\"). A local directory opens the folder's lock
  // file and is read-only when the lock file says so.
  TDataDirectory(TDataSession& Owner, std::string_view NewName, std::string_view NewDirectory);
  // Rolls back a running transaction (local), then frees the statements,
  // the cursors, every table object (each closing its table) and the lock
  // file.
  ~TDataDirectory() override;

  TDataSession& DataSession() const override { return *FDataSession; }
  TDataEngine& Engine() const { return FDataSession->Engine(); }
  std::uint32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(std::uint32_t Value) { FRemoteID = Value; }
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value);
  // The folder with its trailing "\"; empty for the in-memory database.
  std::string Directory() const override { return FDirectory; }
  bool ReadOnly() const { return FReadOnly; }
  // Why, when the lock file was refused (TDataDirectoryLocks); else empty.
  std::string ReadOnlyReason() const;
  // Set from the server's answer for a remote directory.
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // Tables stay open when their last cursor closes.
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
  std::uint16_t UseCount() const { return FUseCount; }
  void IncUseCount();
  // Never below 0.
  void DecUseCount();
  // The folder's lock file; null for a remote directory.
  TDataDirectoryLocks* Locks() const override { return FLocks.get(); }
  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const { return FRestrictedTransaction; }
  // The last transaction ended in a commit that failed (rolled back), and
  // neither a start nor a rollback came since (T9).
  bool CommitFailed() const { return FCommitFailed; }
  std::uint32_t ServerRights() const { return FServerRights; }
  void SetServerRights(std::uint32_t Value) { FServerRights = Value; }
  std::size_t DataTableCount() const { return FDataTableList.size(); }
  // Closed table objects kept for the next open of their names.
  std::size_t ParkedTableCount() const { return FParkedTables.size(); }
  TDataTable* DataTableList(std::size_t Index) const;
  std::size_t TransactionDataTableCount() const { return FTransactionDataTableList.size(); }
  TDataTable* TransactionDataTableList(std::size_t Index) const;
  TCallbackObject* CallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
  void SetCallbackDatabaseObject(std::unique_ptr<TCallbackObject> Value);

  bool IsRemote() const { return FDataSession->IsRemote(); }
  bool IsEncrypted() const { return FDataSession->IsEncrypted(); }
  bool Connected() const { return FDataSession->Connected(); }
  // The name is "Memory", ignoring case.
  bool InMemory() const override;
  // The name messages give: the name for a remote or server session (and
  // the in-memory database), else the folder without its trailing "\".
  std::string ProperDataDirectoryName() const override;
  bool HasOpenTables() const { return !FDataTableList.empty(); }
  std::uint16_t ProgressPercent() const { return FDataSession->ProgressPercent(); }
  std::int32_t RemoteEngineVersion() const { return FDataSession->RemoteEngineVersion(); }
  std::int32_t RemoteEngineBuildNumber() const { return FDataSession->RemoteEngineBuildNumber(); }

  // --- Cursors, statements and callbacks -------------------------------------

  void AddDataCursor(TDirectoryCursor* Cursor);
  // Removing an object that is not listed does nothing.
  void RemoveDataCursor(TDirectoryCursor* Cursor);
  void AddQueryStatement(TDirectoryStatement* Statement);
  void RemoveQueryStatement(TDirectoryStatement* Statement);
  std::size_t DataCursorCount() const { return FDataCursorList.size(); }
  TDirectoryCursor* DataCursor(std::size_t Index) const { return FDataCursorList[Index]; }
  // After the session logged in again as a new server session: every
  // listed cursor puts itself back on the server (or, when the directory
  // was not reopened, marks itself lost), and every statement learns that
  // its twin is gone. Never raises.
  void RestoreOnServer(bool Reopened);
  // Whether Cursor is one of this directory's (compares addresses only).
  bool HasDataCursor(const TDirectoryCursor* Cursor) const;
  std::size_t QueryStatementCount() const { return FQueryStatementList.size(); }

  // A null callback unregisters.
  void SetSteppedProgressCallback(TClientData ClientData, pSteppedProgressCallback Callback);
  void SetLogCallback(TClientData ClientData, pLogCallback Callback);
  // The new client value to the registered callbacks, then to every cursor
  // and statement.
  void CheckCallbacks(TClientData NewClientData);

  // The copy-progress hook that backup and restore hand to file copies
  // (ClientData is the directory): the step text is the table name and
  // " (data)", " (indexes)" or " (BLOBs)" by the file's extension; other
  // extensions report nothing.
  static bool DoSteppedProgress(TClientData ClientData, std::string& FileName,
                                std::uint16_t PercentDone);
  void DoLog(const std::string& LogMessage);

  // --- Tables ----------------------------------------------------------------

  // True when a table of that name is listed; Position is its index, or
  // where it would be inserted.
  bool FindDataTable(std::string_view TableName, std::size_t& Position) const;

  // A table of that name is listed with its files open: this process holds
  // it open, so nobody can have swapped its files since it was opened.
  bool DataTableHeldOpen(std::string_view TableName) const;

  // The table object, opened once more (see the rules in data_directory.cpp).
  TDataTable* OpenDataTable(std::string_view ExistingTableName,
                            std::string_view ExistingErrorTableName,
                            const TOpenTableOptions& Options);
  // One use less; the object goes when nothing keeps it. 11010 for a table
  // object that is not listed here.
  void CloseDataTable(TDataTable* ExistingDataTable, const TCloseTableOptions& Options);
  // A new table of that name (in the temporary table's files when
  // IsTemporary and UseTemporaryFlag), left open, exclusive, with one use;
  // 11013 in a read-only directory or when the table is listed and in use
  // or in a transaction.
  TDataTable* CreateDataTable(std::string_view TableName, const TTableCreateSettings& Settings,
                              bool IsTemporary, bool UseTemporaryFlag);
  // Deletes the table's files; 11013 when it is in use.
  void DeleteDataTable(std::string_view ExistingTableName);
  // Renames the table's files, into NewDataDirectory's folder; 11013 when
  // it is in use.
  void RenameDataTable(std::string_view ExistingTableName, TDataDirectory& NewDataDirectory,
                       std::string_view NewTableName, bool BackupExtensions);
  // Listed, or (unless OpenOnly) present as a file.
  bool DataTableExists(std::string_view SearchTableName, bool OpenOnly, bool IsTemporary);
  // A temporary table of this name listed, or staged in this process's
  // memory (TDataTable::SetStagedFileBytes): what a staged table's name
  // must not meet. The disk is not asked.
  bool StagedTableExists(std::string_view SearchTableName);
  // A table name (with the data extension) that names no open or existing
  // table.
  std::string GetTempDataTableName();
  // The names of the folder's tables, without extension, in place of what
  // the list held. PartialDirectory takes the folder's path as the start of
  // a path: the tables of every folder whose path begins with it (the
  // folder, folders whose names extend its name, and every folder below
  // them), as the mask "<folder>*\*<data extension>" names them in memory.
  // The in-memory database, which has no folder, lists its own tables.
  void ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory) override;
  // 11013 with the table name when the directory is read-only.
  void CheckNotReadOnly(std::string_view TableName);

  // --- Transactions (transactions.cpp) ---------------------------------------

  // Full without a list (or with an empty one), restricted to the named
  // tables otherwise.
  void StartTransaction(bool NoRemoteCall, const std::vector<std::string>* TablesList = nullptr);
  // ForceFlush has the system write its buffers; ReleaseLocks false writes
  // the changes so far and keeps the transaction.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall);
  void RollbackTransaction(bool NoRemoteCall);
  // Commits a running transaction, flushing.
  void CheckTransaction();
  // The mirror's side of a commit the server answered with the error Code
  // (T10).
  void EndRefusedCommit(std::uint16_t Code);

  // --- Backup and restore (backup.cpp) ---------------------------------------

  // They never raise for failures of the work itself: the failure becomes
  // the last log line and the result false.
  bool Backup(std::string_view BackupName, std::string_view BackupDescription,
              std::uint8_t Compression, const std::vector<std::string>& BackupTables,
              bool SendProgress, bool SendLog);
  bool BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                  double& BackupDateTime, std::vector<std::string>& BackupTables);
  bool Restore(std::string_view BackupName, const std::vector<std::string>& BackupTables,
               bool SendProgress, bool SendLog);

 private:
  // The table name reduced to what the list compares: the data (or
  // temporary data) extension removed, cut to 60 characters.
  std::string ListedTableName(std::string_view TableName, bool IsTemporary) const;
  // Inserts a new table object at the sorted position of its name.
  TDataTable* InsertDataTable(std::unique_ptr<TDataTable> Table);
  std::unique_ptr<TDataTable> TakeDataTable(std::size_t Position);
  std::ptrdiff_t IndexOfTable(const TDataTable* Table) const;
  // Closes every listed table without users (the end of a transaction).
  void CloseUnusedTables();
  // Parked tables: the objects of shared tables on disk that their last
  // user closed, kept for the next open of their name so that it skips
  // making them. A parked object is closed like any freed one (no file
  // open, no lock held, no slot state in the lock file): only memory is
  // kept, and an open of it reads everything afresh, so other sessions and
  // processes see no difference. At most kParkedTables, each for
  // kParkedIdle after its close (looked at by opens and closes); dropped
  // by a create, delete or rename of the name here and by the directory's
  // end, each with the descriptors its files left parked
  // (OSParkFile). Takes Table when it parks it.
  void ParkTable(std::unique_ptr<TDataTable>& Table);
  // The parked object of the name, taken out of the list; null when none.
  std::unique_ptr<TDataTable> UnparkTable(std::string_view TableName);
  void DropParkedTable(std::string_view TableName);
  void DropIdleParkedTables();
  void DropParkedTables();
  [[noreturn]] void RaiseTableError(std::uint16_t Code, std::string_view TableName) const;
  // Compares FName with the in-memory database's name into FNamesMemory.
  void NoteName();

  TDataSession* FDataSession;
  std::uint32_t FRemoteID = 0;
  std::string FName;
  // Whether FName names the in-memory database, as the user locale in
  // FNameLocale compares it: asked on every block a table reads, so it is
  // compared once per name (and again only under another locale).
  bool FNamesMemory = false;
  std::uint32_t FNameLocale = 0;
  std::string FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
  std::vector<std::unique_ptr<TDataTable>> FDataTableList;
  static constexpr std::size_t kParkedTables = 8;
  static constexpr std::chrono::seconds kParkedIdle{5};
  struct TParkedTable {
    std::unique_ptr<TDataTable> Table;
    std::chrono::steady_clock::time_point Since;
  };
  std::vector<TParkedTable> FParkedTables;
  std::vector<TDataTable*> FTransactionDataTableList;
  std::vector<TDirectoryCursor*> FDataCursorList;
  std::vector<TDirectoryStatement*> FQueryStatementList;
  std::uint16_t FUseCount = 0;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  bool FCommitFailed = false;
  std::uint32_t FServerRights = 0;
  TClientData FSteppedProgressClientData = 0;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  TClientData FLogClientData = 0;
  pLogCallback FLogCallback = nullptr;
  std::unique_ptr<TCallbackObject> FCallbackDatabaseObject;
};

}  // namespace vortaq
