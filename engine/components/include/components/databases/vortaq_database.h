// TVORTAQDatabase: a database component, one database of a session by
// name. While connected it holds the engine's directory of it (Handle): a
// folder of table files, the in-memory database, or a database of a
// server. It carries the transactions, backup and restore of that
// database.
//
// Names, normalised by their setters ("/" read as "\"):
//   DatabaseName  the key datasets find it by in the session; a folder path
//                 is refused ("Database name '%s' is not valid") unless the
//                 database is temporary; unique in the session ignoring case
//                 ("Database name '%s' already exists"; a temporary one
//                 nobody uses gives way and is freed). "Memory" is the
//                 in-memory database, whatever Directory holds.
//   Directory     the folder (trailing "\" removed); empty: current folder.
//   RemoteDatabase the server's database name (surrounding "\" removed).
// Names, Directory, RemoteDatabase, KeepTablesOpen and SessionName can only
// change while closed ("Cannot perform this operation on an open database").
//
// Session: the owner when that is a session component, else the default
// session; SessionName picks another by name (empty: the default). When
// its session goes, the database moves to the default session.
//
// Connecting (Connected true, Open): "Database name is missing" for a
// database without a name that is not temporary; the session is looked up
// ("Session name '%s' is not valid") and activated; the directory is opened
// in the engine session: on a server by RemoteDatabase, in memory, or on
// the folder, which must exist (engine error 11293, nothing left open).
// Disconnecting closes the datasets of the database, then the directory
// (an acquired one is only let go).
//
// Transactions: StartTransaction (all tables, or those named), Commit
// (locks released; ForceFlush has the system write its buffers) and
// Rollback need a connected database ("Cannot perform this operation on a
// closed database"); a second start raises "Database '%s' already has an
// active transaction", an end without one "Database '%s' has no active
// transaction"; a Rollback right after a Commit that failed (and so rolled
// back) succeeds and does nothing. The transaction itself is the directory's: what it locks
// and when the files are written is kept there.
//
// Backup, BackupInfo and Restore need a connected database; the progress
// and log events are installed on the directory for the call only, and
// removed however it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "components/types/component_types.h"
#include "core/directories/data_directory.h"
#include "db/classes/strings.h"
#include "db/datasets/connection.h"

namespace vortaq::components {

class TVORTAQSession;
class TVORTAQParams;
class TVORTAQQuery;
class TVORTAQDBDataSet;

// Sender, the step (a table and the kind of its file) and the percentage.
using TSteppedProgressEvent =
    std::function<void(db::TObject* Sender, const std::string& Step, std::uint16_t PercentDone)>;
// Sender and one line of the log.
using TLogEvent = std::function<void(db::TObject* Sender, const std::string& LogMessage)>;

class TVORTAQDatabase : public db::TCustomConnection {
 public:
  explicit TVORTAQDatabase(db::TComponent* Owner);
  ~TVORTAQDatabase() override;
  std::string ClassName() const override { return "TVORTAQDatabase"; }

  std::string EngineVersion() const { return "4.29 Build 1"; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& Directory() const { return FDirectory; }
  void SetDirectory(const std::string& Value);
  const std::string& RemoteDatabase() const { return FRemoteDatabase; }
  void SetRemoteDatabase(const std::string& Value);
  bool KeepConnection() const { return FKeepConnection; }
  // Switching it off closes the database when nobody uses it.
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);

  // The directory while connected, else nullptr.
  TDataDirectory* Handle() const { return FHandle; }
  TVORTAQSession* Session() const { return FSession; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // Uses counted by the session's OpenDatabase and CloseDatabase.
  std::int32_t RefCount() const { return FRefCount; }
  bool InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }

  // Closes every dataset of the database, the last first.
  void CloseDataSets();
  // Nothing for an empty name or without a session; see the header.
  void ValidateName(const std::string& Name);

  // Tables: nullptr or empty for every table of the database.
  void StartTransaction(const db::TStrings* Tables = nullptr);
  void Commit(bool ForceFlush = false);
  void Rollback();

  // Connects and runs SQL (a script) through Query, or through a query of
  // its own for this call, with the values of Params; the rows affected.
  std::int32_t Execute(const std::string& SQL, TVORTAQParams* Params = nullptr,
                       TVORTAQQuery* Query = nullptr);

  bool Backup(const std::string& BackupName, const std::string& BackupDescription,
              std::uint8_t Compression, const db::TStrings& BackupTables);
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  double& BackupDateTime, db::TStrings& BackupTables);
  bool Restore(const std::string& BackupName, const db::TStrings& BackupTables);

  // Wraps a directory the engine opened itself; disconnecting lets it go.
  void AcquireHandle(TDataDirectory* Directory);

  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }
  void Notification(db::TComponent* Component, db::TOperation Operation) override;

 private:
  friend class TVORTAQSession;
  friend class TVORTAQDBDataSet;

  void CheckOpen() const;
  void CheckClosed() const;
  void CheckDatabaseName() const;
  void ResolveSession(bool Connecting);
  // Moves to another session (nullptr: none), keeping both lists right.
  void AttachSession(TVORTAQSession* Session);
  // Called by a session that goes: the database leaves it, and joins the
  // default session unless the one going is the default.
  void SessionGone(TVORTAQSession* Session);
  void EndTransaction(bool Commit, bool ForceFlush);
  // Runs Work with the progress and log events installed on the directory.
  bool WithBackupEvents(const TSteppedProgressEvent& Progress, const TLogEvent& Log,
                        const std::function<bool(bool SendProgress, bool SendLog)>& Work);

  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  std::int32_t FRefCount = 0;
  bool FAcquiredHandle = false;
  TDataDirectory* FHandle = nullptr;
  TVORTAQSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
  std::string FRemoteDatabase;
};

}  // namespace vortaq::components
