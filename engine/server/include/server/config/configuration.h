// TConfiguration: everything an administrator sets on a database server.
//
// Which client addresses may connect; the server settings (logins allowed,
// connection limit, time-outs, dead-session rules, temporary directory);
// the users with their passwords and limits; the databases that clients
// open by name, with each user pattern's rights; the server procedures with
// each pattern's right to run them; and the scheduled events.
//
// Invariants, kept under FSection (a recursive lock held for the whole run
// of every operation, the saves included):
//  1. The four named lists and the pattern lists inside databases and
//     procedures are sorted by name in one stable order that ignores case
//     (bytes compared after upper-casing in the engine's code page, so "*"
//     sorts before letters); adding a name that is there changes nothing.
//     Look-ups by name ignore case; passwords compare byte for byte.
//  2. An operation that changes something marks the configuration dirty
//     and saves the file (configuration_file.h) before it returns true; one
//     that returns false has changed nothing. A failed save is logged and
//     leaves the configuration dirty, so the next change tries again.
//  3. Connection counts, events' in-progress state and start of run live
//     in memory only, as do the users' credential stamps and the change
//     count (below).
//  4. While some administrator can log in (administrator rights and at
//     least one connection), one always can: the last such user is neither
//     removed, nor demoted, nor given 0 connections.
// Lock order: configuration, then the server log (the log sink may be
// called while FSection is held, never the reverse).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/server_configuration.h"
#include "core/sessions/data_session.h"  // TDatabaseRight
#include "library/digest/md5.h"

namespace vortaq {

class TDataEngine;

// --- Log ----------------------------------------------------------------------------

enum TLogCategory : std::uint8_t { lcInformation = 0, lcWarning = 1, lcError = 2 };
enum TLogEventType : std::uint8_t {
  leNone, leServerStart, leServerStop, leConnect, leReconnect, leDisconnect, leLogin, leLogout,
  leDeadSession, leNoSession, leAddressBlock, leMaxConnect, leInvalidLogin, leLoginDenied,
  leConfiguration, leScheduledEvent, leEncryptionMismatch, leVersionMismatch,
};

// Where the configuration's log lines go; the server object implements it.
class TServerLogSink {
 public:
  virtual ~TServerLogSink() = default;
  virtual void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) = 0;
};

// --- Configuration objects ------------------------------------------------------------

// Compares names as the lists order them (invariant 1).
struct TConfigNameLess {
  bool operator()(std::string_view A, std::string_view B) const;
  using is_transparent = void;
};
bool SameConfigName(std::string_view A, std::string_view B);
// File-style pattern: "*" any run of characters, case ignored.
bool ConfigPatternMatch(std::string_view Text, std::string_view Pattern);

template <class T>
using TConfigList = std::map<std::string, T, TConfigNameLess>;

inline constexpr std::uint32_t kAllDatabaseRights = 2047;  // bits 0-10
inline constexpr std::uint32_t prExecuteRight = 1;         // bit 0 of a procedure's rights

struct TConfigDatabase {
  std::string Description;
  std::string Path;  // as entered, "/" made "\"
  TConfigList<std::uint32_t> AuthorizedUsers;  // pattern -> rights
};

struct TConfigProcedure {
  std::string Description;
  TConfigList<std::uint32_t> AuthorizedUsers;
};

inline constexpr char kDefaultConfigPassword[] = "brimwastoke";
inline constexpr char kDefaultAdminName[] = "Admin";
inline constexpr char kDefaultAdminPassword[] = "KrTowel";

class TConfiguration final : public TDataServerConfiguration {
 public:
  // The defaults and the default password, not dirty, no file name (nothing
  // is saved until one is set).
  TConfiguration(TDataEngine& Engine, TServerLogSink* Log);
  ~TConfiguration() override;

  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // --- File (configuration_file.cpp) ---------------------------------------------

  // "dbsrvr" when empty; the extension made ".scf" (a name with another
  // extension keeps it and gets ".scf" added).
  void SetFileName(std::string_view Value);
  const std::string& FileName() const { return FFileName; }
  // Equal to the current one ignoring case: nothing changes.
  void SetPassword(std::string_view Password);
  // Fills the configuration from the file; a missing file gives the
  // defaults, an unreadable one the defaults and an error log line.
  void ReadFromFile();
  // Saves when dirty; false when the save failed (logged).
  bool WriteToFile();
  bool IsDirty() const;
  // The file could not be read at start; it is set aside before the first
  // save instead of being overwritten or copied over the backup.
  bool FileWasUnreadable() const;

  // Adds "*", the default settings and the default administrator, without
  // emptying anything or replacing an existing "Admin".
  void SetDefault();
  // The temporary directory, created when missing; the system's temporary
  // folder when it cannot be.
  void CheckTemporaryDirectory();
  // The temporary directory the server program's settings give, used from
  // now on; not a change of the configuration by itself (the settings give
  // it again at every start), so nothing is saved for it.
  void UseTemporaryDirectory(std::string_view Folder);
  // True while the default administrator still has the default password;
  // logs a warning each time it is found so.
  bool WarnAboutDefaultAdministrator();

  // --- Authorization --------------------------------------------------------------

  bool CheckIPAddress(std::string_view RemoteIPAddress) const;
  bool LoginUser(std::string_view UserToLogin, std::string_view PasswordToUse) const;
  bool CheckForAdministrator(std::string_view UserName) const;
  bool CheckUserMaxConnections(std::string_view UserName);
  void DisconnectUser(std::string_view UserName);
  static std::uint32_t GetAdminRights() { return kAllDatabaseRights; }
  std::uint32_t GetDatabaseRights(std::string_view UserName, std::string_view DatabaseName) const;
  // The database's folder as an absolute system path.
  bool CheckForDatabase(std::string_view UserName, std::string_view DatabaseName, std::string& DataPath) const;
  bool CheckForProcedure(std::string_view UserName, std::string_view ProcedureName) const;

  // --- Lists ----------------------------------------------------------------------

  std::vector<std::string> GetUserList() const override;
  std::vector<std::string> GetDatabaseList(std::string_view UserName, bool CheckForAdmin) const;
  std::vector<std::string> GetAllDatabaseList() const override;
  bool GetDatabaseUserList(std::string_view DatabaseName, std::vector<std::string>& List) const override;
  std::vector<std::string> GetProcedureList(std::string_view UserName, bool CheckForAdmin) const;
  std::vector<std::string> GetAllProcedureList() const override;
  bool GetProcedureUserList(std::string_view ProcedureName, std::vector<std::string>& List) const override;
  std::vector<std::string> GetEventList() const override;

  // --- Users ----------------------------------------------------------------------

  // ModifyUser and DeleteUser refuse (false, nothing changed) to leave no
  // administrator able to log in (invariant 4): the administration port
  // would be closed to everyone.
  bool AddUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
               bool IsAdministrator, std::uint16_t MaxConnect) override;
  bool ModifyUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                  bool IsAdministrator, std::uint16_t MaxConnect) override;
  bool ModifyUserPassword(std::string_view UserName, std::string_view UserPassword) override;
  bool DeleteUser(std::string_view UserName) override;
  bool GetUser(std::string_view UserName, TConfigUser& User) const override;
  // UserName is an administrator able to log in and no other user is.
  bool IsLastAdministrator(std::string_view UserName) const;
  // Some administrator is able to log in.
  bool HasAdministrator() const;
  // Changes when the user's password changes or the user goes (a user
  // added again under the name gets a new one); 0 when there is no such
  // user. A session remembers it from its log-in: a different one means
  // its credentials are no longer good.
  std::uint64_t UserStamp(std::string_view UserName) const;
  // Grows with every saved change; read without the lock, so that a
  // session can tell at each request whether to look at its rights again.
  std::uint64_t ChangeCount() const { return FChangeCount.load(std::memory_order_acquire); }

  // --- Databases ------------------------------------------------------------------

  bool AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                   std::string_view DataPath, bool& DirectoryError) override;
  bool ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                      std::string_view DataPath, bool& DirectoryError) override;
  bool DeleteDatabase(std::string_view DatabaseName) override;
  bool GetDatabase(std::string_view DatabaseName, std::string& DatabaseDescription, std::string& DataPath) const override;
  bool AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, std::uint32_t Rights) override;
  bool ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, std::uint32_t Rights) override;
  bool DeleteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) override;
  bool GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, std::uint32_t& Rights) const override;

  // --- Procedures -----------------------------------------------------------------

  bool AddProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) override;
  bool ModifyProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) override;
  bool DeleteProcedure(std::string_view ProcedureName) override;
  bool GetProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) const override;
  bool AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser, std::uint32_t Rights) override;
  bool ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser, std::uint32_t Rights) override;
  bool DeleteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) override;
  bool GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                        std::uint32_t& Rights) const override;

  // --- Events ---------------------------------------------------------------------

  // The fields of Event but its last run and in-progress state.
  bool AddEvent(std::string_view EventName, const TConfigEvent& Event) override;
  // Replaces those fields; keeps the last run and the in-progress state.
  bool ModifyEvent(std::string_view EventName, const TConfigEvent& Event) override;
  bool DeleteEvent(std::string_view EventName) override;
  bool GetEvent(std::string_view EventName, TConfigEvent& Event) const override;
  // Memory only: not saved.
  bool ModifyEventInProgress(std::string_view EventName, bool EventInProgress, double StartRun);
  // The last run := the start of the run that completed; saved.
  bool ModifyEventLastRun(std::string_view EventName);

  // --- Settings -------------------------------------------------------------------

  TConfigServerSettings GetServer() const override;
  // Replaces every setting and both address lists, and saves.
  bool ModifyServer(const TConfigServerSettings& Settings);

  // A copy of every stored field, for comparisons (the memory-only fields
  // left at their defaults).
  struct TSnapshot {
    TConfigServerSettings Server;
    TConfigList<TConfigUser> Users;
    TConfigList<TConfigDatabase> Databases;
    TConfigList<TConfigProcedure> Procedures;
    TConfigList<TConfigEvent> Events;
  };
  TSnapshot Snapshot() const;

 private:
  friend class TConfigurationFile;

  bool Changed();
  void Log(TLogCategory Category, TLogEventType EventType, const std::string& Text);
  bool SetDatabase(TConfigDatabase& Database, std::string_view Description, std::string_view DataPath,
                   bool& DirectoryError);

  TDataEngine& FEngine;
  TServerLogSink* FLog;
  mutable std::recursive_mutex FSection;
  std::string FFileName;
  std::string FPassword;
  TMD5Digest FDigest;
  void* FData = nullptr;
  std::uint32_t FDataSize = 0;
  TConfigServerSettings FServer;
  TConfigList<TConfigUser> FUsers;
  TConfigList<TConfigDatabase> FDatabases;
  TConfigList<TConfigProcedure> FProcedures;
  TConfigList<TConfigEvent> FEvents;
  bool FIsDirty = false;
  bool FFileWasUnreadable = false;
  // Stamps of users whose password changed or who were added while
  // running; the others have stamp 1.
  TConfigList<std::uint64_t> FUserStamps;
  std::uint64_t FLastStamp = 1;
  std::atomic<std::uint64_t> FChangeCount{0};
};

bool operator==(const TConfigUser& A, const TConfigUser& B);
bool operator==(const TConfigDatabase& A, const TConfigDatabase& B);
bool operator==(const TConfigProcedure& A, const TConfigProcedure& B);
bool operator==(const TConfigEvent& A, const TConfigEvent& B);
bool operator==(const TConfigServerSettings& A, const TConfigServerSettings& B);
bool operator==(const TConfiguration::TSnapshot& A, const TConfiguration::TSnapshot& B);

}  // namespace vortaq
