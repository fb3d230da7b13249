// TVORTAQEngine: the component face of the process's one engine object
// (TDataEngine, its Handle).
//
// Exactly one instance exists per process; the components unit makes it
// (engine/engine_unit.h), an application places it through a
// TVORTAQEngineRef, and nothing else constructs or deletes it. Every other
// component reaches the engine through it.
//
// Settings. Each setting has the default below. A guarded setter acts only
// when the value it would store differs from the stored one (texts compared
// exactly), and then first calls CheckInactive ("Cannot perform this
// operation when the engine is active"), so an unchanged value is accepted
// while the engine runs. A pushed value is also written into the engine
// object at once; texts go to the engine as 8-bit text of at most 255
// characters.
//   EngineType etClient (pushed as the engine's server flag),
//   EngineSignature "VORTAQ_SIG" (the engine's own default; pushed),
//   LargeFileSupport false (pushed), FilterRecordCounts true (no guard),
//   LockFileName "vortaq.lck" (handed to the engine when it starts),
//   MaxTableDataBufferSize 32768 (at least 8192), MaxTableDataBufferCount
//   8192 (at least 16), MaxTableIndexBufferSize 65536 (at least 32768),
//   MaxTableIndexBufferCount 8192 (at least 8), MaxTableBlobBufferSize
//   32768 (at least 8192), MaxTableBlobBufferCount 8192 (at least 32);
//   smaller values become the minimum (pushed),
//   the twelve table file extensions ".dat .idx .blb .dbk .ibk .bbk .dup
//   .iup .bup .dat .idx .blb" (pushed; "." put in front when missing; an
//   empty one is refused, "A file extension cannot be empty", and the
//   previous one kept),
//   CreateTempTablesInDatabase false (pushed),
//   TableFilterIndexThreshhold 1 (a value above 100 is not stored; the
//   stored one is pushed),
//   TableRead/Write/TransLockWaitTime 3 and RetryCount 32768 (pushed),
//   TableMaxReadLockCount 100 (0 is not stored; pushed),
//   ServerName "DBSRVR", ServerDescription "VORTAQ Database Server",
//   ServerMainAddress and ServerAdminAddress empty (all local addresses),
//   ServerMainPort 12005, ServerAdminPort 12006, thread caches 10 and 1,
//   ServerEncryptedOnly false, ServerEncryptionPassword and
//   ServerConfigPassword "brimwastoke", ServerConfigFileName "dbsrvr.scf"
//   (all kept for the start).
// EngineVersion reads "4.29 Build 1".
//
// Active is the engine object's Initialized. Setting it true fires
// OnStartup, then initializes the engine with, in this order, LockFileName,
// ServerName, ServerDescription, ServerMainAddress, ServerMainPort,
// ServerMainThreadCacheSize, ServerAdminAddress, ServerAdminPort,
// ServerAdminThreadCacheSize, ServerEncryptedOnly, ServerEncryptionPassword,
// ServerConfigFileName and ServerConfigPassword; the engine then reads the
// custom function declarations (Functions), and a server engine starts its
// administration port, then its data port. A failure propagates after
// OnStartup has fired and leaves the engine inactive. Setting it false
// deactivates every session component (last first), resets the engine and
// fires OnShutdown. Sessions set it true themselves when they open.
//
// Sessions. The session components register themselves in creation order
// (AddSession, RemoveSession); the first one registered carries the default
// flag. The list, its count and the session numbers are read and changed
// only under the session lock, a recursive mutex: DeactivateAllSessions
// and FreeAllSessions hold it while the sessions they touch leave the list
// through RemoveSession on the same thread. Settings are not locked: they
// are set while the engine is configured, before sessions run.
//
// The literal conversions, the text-index and the locale methods need no
// active engine; their texts are the application's (UTF-8).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/bridges/engine_events.h"
#include "components/functions/vortaq_functions.h"
#include "components/literals/sql_literals.h"
#include "components/types/component_types.h"
#include "components/types/log_record.h"
#include "components/types/server_admin_types.h"
#include "components/types/vortaq_string_list.h"
#include "core/engine/data_engine.h"
#include "db/classes/component.h"
#include "db/classes/lists.h"
#include "db/classes/strings.h"

namespace vortaq::components {

class TVORTAQSession;
class TVORTAQEngineRef;

class TVORTAQEngine : public db::TComponent {
 public:
  std::string ClassName() const override { return "TVORTAQEngine"; }

  TDataEngine* Handle() const { return FHandle; }

  bool Active() const { return FHandle->Initialized(); }
  void SetActive(bool Value);

  std::string EngineVersion() const { return "4.29 Build 1"; }

  TEngineType EngineType() const { return FEngineType; }
  void SetEngineType(TEngineType Value);
  const std::string& EngineSignature() const { return FEngineSignature; }
  void SetEngineSignature(const std::string& Value);

  TVORTAQFunctions* Functions() const { return FFunctions.get(); }
  void SetFunctions(const TVORTAQFunctions* Value);

  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value);
  bool FilterRecordCounts() const { return FFilterRecordCounts; }
  void SetFilterRecordCounts(bool Value) { FFilterRecordCounts = Value; }
  const std::string& LockFileName() const { return FLockFileName; }
  void SetLockFileName(const std::string& Value);

  std::int32_t MaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(std::int32_t Value);
  std::int32_t MaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(std::int32_t Value);
  std::int32_t MaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(std::int32_t Value);
  std::int32_t MaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(std::int32_t Value);
  std::int32_t MaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(std::int32_t Value);
  std::int32_t MaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(std::int32_t Value);

  // The table file extensions, in the order of the defaults above.
  enum TTableExtension : std::uint8_t {
    teData,
    teIndex,
    teBlob,
    teDataBackup,
    teIndexBackup,
    teBlobBackup,
    teDataUpgrade,
    teIndexUpgrade,
    teBlobUpgrade,
    teDataTemp,
    teIndexTemp,
    teBlobTemp,
  };
  const std::string& TableExtension(TTableExtension Which) const { return FExtensions[Which]; }
  void SetTableExtension(TTableExtension Which, const std::string& Value);
  const std::string& TableDataExtension() const { return FExtensions[teData]; }
  void SetTableDataExtension(const std::string& Value) { SetTableExtension(teData, Value); }
  const std::string& TableIndexExtension() const { return FExtensions[teIndex]; }
  void SetTableIndexExtension(const std::string& Value) { SetTableExtension(teIndex, Value); }
  const std::string& TableBlobExtension() const { return FExtensions[teBlob]; }
  void SetTableBlobExtension(const std::string& Value) { SetTableExtension(teBlob, Value); }
  const std::string& TableDataBackupExtension() const { return FExtensions[teDataBackup]; }
  void SetTableDataBackupExtension(const std::string& Value) {
    SetTableExtension(teDataBackup, Value);
  }
  const std::string& TableIndexBackupExtension() const { return FExtensions[teIndexBackup]; }
  void SetTableIndexBackupExtension(const std::string& Value) {
    SetTableExtension(teIndexBackup, Value);
  }
  const std::string& TableBlobBackupExtension() const { return FExtensions[teBlobBackup]; }
  void SetTableBlobBackupExtension(const std::string& Value) {
    SetTableExtension(teBlobBackup, Value);
  }
  const std::string& TableDataUpgradeExtension() const { return FExtensions[teDataUpgrade]; }
  void SetTableDataUpgradeExtension(const std::string& Value) {
    SetTableExtension(teDataUpgrade, Value);
  }
  const std::string& TableIndexUpgradeExtension() const { return FExtensions[teIndexUpgrade]; }
  void SetTableIndexUpgradeExtension(const std::string& Value) {
    SetTableExtension(teIndexUpgrade, Value);
  }
  const std::string& TableBlobUpgradeExtension() const { return FExtensions[teBlobUpgrade]; }
  void SetTableBlobUpgradeExtension(const std::string& Value) {
    SetTableExtension(teBlobUpgrade, Value);
  }
  const std::string& TableDataTempExtension() const { return FExtensions[teDataTemp]; }
  void SetTableDataTempExtension(const std::string& Value) {
    SetTableExtension(teDataTemp, Value);
  }
  const std::string& TableIndexTempExtension() const { return FExtensions[teIndexTemp]; }
  void SetTableIndexTempExtension(const std::string& Value) {
    SetTableExtension(teIndexTemp, Value);
  }
  const std::string& TableBlobTempExtension() const { return FExtensions[teBlobTemp]; }
  void SetTableBlobTempExtension(const std::string& Value) {
    SetTableExtension(teBlobTemp, Value);
  }

  bool CreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool Value);
  std::uint8_t TableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(std::uint8_t Value);

  std::uint16_t TableReadLockWaitTime() const { return FTableReadLockWaitTime; }
  void SetTableReadLockWaitTime(std::uint16_t Value);
  std::uint16_t TableReadLockRetryCount() const { return FTableReadLockRetryCount; }
  void SetTableReadLockRetryCount(std::uint16_t Value);
  std::uint16_t TableWriteLockWaitTime() const { return FTableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(std::uint16_t Value);
  std::uint16_t TableWriteLockRetryCount() const { return FTableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(std::uint16_t Value);
  std::uint16_t TableTransLockWaitTime() const { return FTableTransLockWaitTime; }
  void SetTableTransLockWaitTime(std::uint16_t Value);
  std::uint16_t TableTransLockRetryCount() const { return FTableTransLockRetryCount; }
  void SetTableTransLockRetryCount(std::uint16_t Value);
  std::uint16_t TableMaxReadLockCount() const { return FTableMaxReadLockCount; }
  void SetTableMaxReadLockCount(std::uint16_t Value);

  const std::string& ServerName() const { return FServerName; }
  void SetServerName(const std::string& Value);
  const std::string& ServerDescription() const { return FServerDescription; }
  void SetServerDescription(const std::string& Value);
  const std::string& ServerMainAddress() const { return FServerMainAddress; }
  void SetServerMainAddress(const std::string& Value);
  std::int32_t ServerMainPort() const { return FServerMainPort; }
  void SetServerMainPort(std::int32_t Value);
  std::int32_t ServerMainThreadCacheSize() const { return FServerMainThreadCacheSize; }
  void SetServerMainThreadCacheSize(std::int32_t Value);
  const std::string& ServerAdminAddress() const { return FServerAdminAddress; }
  void SetServerAdminAddress(const std::string& Value);
  std::int32_t ServerAdminPort() const { return FServerAdminPort; }
  void SetServerAdminPort(std::int32_t Value);
  std::int32_t ServerAdminThreadCacheSize() const { return FServerAdminThreadCacheSize; }
  void SetServerAdminThreadCacheSize(std::int32_t Value);
  bool ServerEncryptedOnly() const { return FServerEncryptedOnly; }
  void SetServerEncryptedOnly(bool Value);
  const std::string& ServerEncryptionPassword() const { return FServerEncryptionPassword; }
  void SetServerEncryptionPassword(const std::string& Value);
  const std::string& ServerConfigFileName() const { return FServerConfigFileName; }
  void SetServerConfigFileName(const std::string& Value);
  const std::string& ServerConfigPassword() const { return FServerConfigPassword; }
  void SetServerConfigPassword(const std::string& Value);

  db::TNotifyEvent OnStartup;
  db::TNotifyEvent OnShutdown;

  // --- Event bridges (bridges/engine_bridges.cpp) ------------------------------
  // Each of these setters registers its hook with the engine object when a
  // handler is assigned and clears it (no hook) when the handler is cleared.
  const TCryptoInitEvent& OnCryptoInit() const { return FOnCryptoInit; }
  void SetOnCryptoInit(TCryptoInitEvent Value);
  const TEncryptBlockEvent& OnEncryptBlock() const { return FOnEncryptBlock; }
  void SetOnEncryptBlock(TEncryptBlockEvent Value);
  const TDecryptBlockEvent& OnDecryptBlock() const { return FOnDecryptBlock; }
  void SetOnDecryptBlock(TDecryptBlockEvent Value);
  const TCryptoResetEvent& OnCryptoReset() const { return FOnCryptoReset; }
  void SetOnCryptoReset(TCryptoResetEvent Value);
  const TCompressEvent& OnCompress() const { return FOnCompress; }
  void SetOnCompress(TCompressEvent Value);
  const TDecompressEvent& OnDecompress() const { return FOnDecompress; }
  void SetOnDecompress(TDecompressEvent Value);
  const TTextIndexFilterEvent& OnTextIndexFilter() const { return FOnTextIndexFilter; }
  void SetOnTextIndexFilter(TTextIndexFilterEvent Value);
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const {
    return FOnTextIndexTokenFilter;
  }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value);
  const TCustomFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
  void SetOnCustomFunction(TCustomFunctionEvent Value);

  // Looked at on every call: assigning them registers nothing.
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger;
  TTriggerEvent BeforeUpdateTrigger, AfterUpdateTrigger;
  TTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;

  // The events of the database server a server engine hosts, likewise
  // looked at on every call (bridges/engine_events.h).
  db::TNotifyEvent OnServerStart, OnServerStop;
  TServerLogEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEvent OnServerScheduledEvent;
  TServerProcedureEvent OnServerProcedure;

  // --- Sessions ----------------------------------------------------------------

  int SessionCount() const;
  // Empty name: the default session; otherwise the first session in list
  // order whose name equals SessionName ignoring case; nullptr when none.
  TVORTAQSession* FindSession(const std::string& SessionName) const;
  // The session component whose engine session is DataSession; nullptr
  // when none.
  TVORTAQSession* FindSessionByHandle(const TDataSession* DataSession) const;
  // FindSession, or "Session name '%s' is not valid".
  TVORTAQSession* GetSession(const std::string& SessionName) const;
  // FindSession, or a new session without owner of that name; made active.
  TVORTAQSession* OpenSession(const std::string& SessionName);
  // The list's lines become the session names in list order.
  void GetSessionNames(db::TStrings& List) const;

  void AddSession(TVORTAQSession* Session);
  void RemoveSession(TVORTAQSession* Session);
  // The lowest free session number, taken; FreeSessionNumber gives it back
  // (a negative number is ignored).
  int AllocSessionNumber();
  void FreeSessionNumber(int Number);
  void DeactivateAllSessions();
  void FreeAllSessions();

  // "Cannot perform this operation when the engine is not active" unless
  // active; "... is active" unless inactive.
  void CheckActive() const;
  void CheckInactive() const;

  // --- Server administration (engine/server_administration.cpp) ----------------
  // A server engine's administration of its own server. Each method first
  // requires an active engine (CheckActive); texts go to the engine as
  // 8-bit text of at most 255 characters and come back as the
  // application's; lists are filled by the engine (cleared first). On a
  // client engine every method does nothing: empty lists and texts, zero
  // counts, False. Unknown, duplicate or empty names raise the engine's
  // error (EVORTAQEngineError: 11290-11307).

  void GetServerUserNames(db::TStrings& List);
  void GetServerUser(const std::string& UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator,
                     std::uint16_t& MaxConnections);
  void AddServerUser(const std::string& UserName, const std::string& UserPassword,
                     const std::string& UserDescription, bool IsAdministrator,
                     std::uint16_t MaxConnections);
  void ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                        const std::string& UserDescription, bool IsAdministrator,
                        std::uint16_t MaxConnections);
  void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteServerUser(const std::string& UserName);

  void GetServerDatabaseNames(db::TStrings& List);
  void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyServerDatabase(const std::string& DatabaseName,
                            const std::string& DatabaseDescription, const std::string& ServerPath);
  void DeleteServerDatabase(const std::string& DatabaseName);
  void GetServerDatabaseUserNames(const std::string& DatabaseName, db::TStrings& List);
  // UserRights is emptied first.
  void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyServerDatabaseUser(const std::string& DatabaseName,
                                const std::string& AuthorizedUser, TDatabaseRights RightsToAssign);
  void DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);

  void GetServerProcedureNames(db::TStrings& List);
  void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyServerProcedure(const std::string& ProcedureName,
                             const std::string& ProcedureDescription);
  void DeleteServerProcedure(const std::string& ProcedureName);
  void GetServerProcedureUserNames(const std::string& ProcedureName, db::TStrings& List);
  // UserRights is emptied first.
  void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);

  void GetServerEventNames(db::TStrings& List);
  void GetServerEvent(const std::string& EventName, std::string& EventDescription,
                      TEventRunType& EventRunType, TDateTime& EventStartDate,
                      TDateTime& EventEndDate, TDateTime& EventStartTime,
                      TDateTime& EventEndTime, std::uint16_t& EventInterval,
                      TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                      TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                      TDateTime& EventLastRun);
  void AddServerEvent(const std::string& EventName, const std::string& EventDescription,
                      TEventRunType EventRunType, TDateTime EventStartDate,
                      TDateTime EventEndDate, TDateTime EventStartTime, TDateTime EventEndTime,
                      std::uint16_t EventInterval, const TEventDays& EventDays,
                      TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                      const TEventMonths& EventMonths);
  void ModifyServerEvent(const std::string& EventName, const std::string& EventDescription,
                         TEventRunType EventRunType, TDateTime EventStartDate,
                         TDateTime EventEndDate, TDateTime EventStartTime, TDateTime EventEndTime,
                         std::uint16_t EventInterval, const TEventDays& EventDays,
                         TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                         const TEventMonths& EventMonths);
  void DeleteServerEvent(const std::string& EventName);

  // Both address lists are cleared first.
  void GetServerConfig(bool& DenyLogins, std::uint16_t& MaxConnections,
                       std::uint16_t& ConnectTimeout, std::uint16_t& DeadSessionInterval,
                       std::uint16_t& DeadSessionExpires, std::uint16_t& MaxDeadSessions,
                       std::string& TempDirectory, db::TStrings& AuthorizedAddresses,
                       db::TStrings& BlockedAddresses);
  void ModifyServerConfig(bool DenyLogins, std::uint16_t MaxConnections,
                          std::uint16_t ConnectTimeout, std::uint16_t DeadSessionInterval,
                          std::uint16_t DeadSessionExpires, std::uint16_t MaxDeadSessions,
                          const std::string& TempDirectory, const db::TStrings& AuthorizedAddresses,
                          const db::TStrings& BlockedAddresses);

  std::int32_t GetServerLogCount();
  TLogRecord GetServerLogRecord(std::int32_t Number);

  void StartMainServer();
  void StopMainServer();
  void StartAdminServer();
  void StopAdminServer();
  TDateTime GetServerUTCDateTime();
  std::int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  std::int32_t GetServerSessionCount();
  std::int32_t GetServerConnectedSessionCount();
  // False when there is no session numbered SessionNum (from 1); the
  // three texts are set only when True.
  bool GetServerSessionInfo(std::int32_t SessionNum, std::int32_t& SessionID,
                            TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                            std::string& UserName, std::string& UserAddress, bool& Encrypted,
                            std::string& LastUserAddress);
  bool DisconnectServerSession(std::int32_t SessionID);
  bool RemoveServerSession(std::int32_t SessionID);

  // --- Literal conversions (literals/sql_literals.h) ---------------------------

  std::string QuotedSQLStr(const std::string& Value) const {
    return components::QuotedSQLStr(Value);
  }
  std::string DateToAnsiStr(TDateTime Value) const { return components::DateToAnsiStr(Value); }
  std::string TimeToAnsiStr(TDateTime Value, bool MilitaryTime) const {
    return components::TimeToAnsiStr(Value, MilitaryTime);
  }
  std::string DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime) const {
    return components::DateTimeToAnsiStr(Value, MilitaryTime);
  }
  TDateTime AnsiStrToDate(const std::string& Value) const {
    return components::AnsiStrToDate(Value);
  }
  TDateTime AnsiStrToTime(const std::string& Value) const {
    return components::AnsiStrToTime(Value);
  }
  TDateTime AnsiStrToDateTime(const std::string& Value) const {
    return components::AnsiStrToDateTime(Value);
  }
  std::string BooleanToAnsiStr(bool Value) const { return components::BooleanToAnsiStr(Value); }
  bool AnsiStrToBoolean(const std::string& Value) const {
    return components::AnsiStrToBoolean(Value);
  }
  std::string FloatToAnsiStr(long double Value) const {
    return components::FloatToAnsiStr(Value);
  }
  std::string CurrToAnsiStr(Currency Value) const { return components::CurrToAnsiStr(Value); }
  long double AnsiStrToFloat(const std::string& Value) const {
    return components::AnsiStrToFloat(Value);
  }
  Currency AnsiStrToCurr(const std::string& Value) const {
    return components::AnsiStrToCurr(Value);
  }

  // --- Text index and locales (engine/engine_text.cpp) -------------------------

  // The words the full-text index of that table and field would store for
  // WordBuffer, with their positions (or occurrence counts), split at
  // SpaceChars and made of IncludeChars; PartialWords keeps "*" in words.
  void BuildWordList(const std::string& TableName, const std::string& FieldName,
                     const std::string& WordBuffer, TVORTAQStringList& WordList,
                     const std::string& SpaceChars, const std::string& IncludeChars,
                     bool Occurrences, bool PartialWords);
  // The engine's default stop words (in place of the list's lines) and its
  // default space and include characters, as texts of their characters in
  // code order.
  void GetDefaultTextIndexParams(db::TStrings& StopWordsList, std::string& TextSpaceChars,
                                 std::string& TextIncludeChars) const;

  bool IsValidLocale(std::int32_t LocaleID) const;
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const;
  std::int32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const;
  std::string ConvertIDToLocaleConstant(std::int32_t LocaleID) const;
  // The list's lines become the names of the engine's locales, in order.
  void GetLocaleNames(db::TStrings& List) const;

 private:
  friend class TVORTAQEngineRef;
  friend class TEngineBridges;
  friend class TVORTAQSession;
  friend void InitializeComponentsUnit();
  friend void FinalizeComponentsUnit();

  TVORTAQEngine();
  ~TVORTAQEngine() override;

  // The single-instance mechanism (engine/engine_unit.cpp), under the
  // unit's lock: NewInstance makes the instance or takes another reference
  // to it ("An engine component already exists" when two are held);
  // FreeInstance drops one and frees the instance with the last.
  static TVORTAQEngine* NewInstance();
  static void FreeInstance();

  // Every setting back to its default, in the component only (the engine
  // object, new with the instance, has the same defaults).
  void SetEngineDefaults();
  // Calls CheckInactive and returns true when Value differs from Field.
  template <class T>
  bool Changing(const T& Field, const T& Value) const {
    if (Field == Value) return false;
    CheckInactive();
    return true;
  }
  void SetBufferSetting(std::int32_t& Field, std::int32_t Value, std::int32_t Minimum,
                        void (TDataEngine::*Push)(std::int32_t));
  void SetLockSetting(std::uint16_t& Field, std::uint16_t Value,
                      void (TDataEngine::*Push)(std::uint16_t));
  void SetServerText(std::string& Field, const std::string& Value);

  TDataEngine* FHandle = nullptr;
  TEngineType FEngineType = etClient;
  std::string FEngineSignature;

  mutable std::recursive_mutex FSessionSection;
  std::vector<TVORTAQSession*> FSessions;
  db::TBits FSessionNumbers;

  std::unique_ptr<TVORTAQFunctions> FFunctions;

  bool FLargeFileSupport = false;
  bool FFilterRecordCounts = true;
  std::string FLockFileName;
  std::int32_t FMaxTableDataBufferSize = 0;
  std::int32_t FMaxTableDataBufferCount = 0;
  std::int32_t FMaxTableIndexBufferSize = 0;
  std::int32_t FMaxTableIndexBufferCount = 0;
  std::int32_t FMaxTableBlobBufferSize = 0;
  std::int32_t FMaxTableBlobBufferCount = 0;
  std::array<std::string, 12> FExtensions;
  bool FCreateTempTablesInDatabase = false;
  std::uint8_t FTableFilterIndexThreshhold = 0;
  std::uint16_t FTableReadLockWaitTime = 0;
  std::uint16_t FTableReadLockRetryCount = 0;
  std::uint16_t FTableWriteLockWaitTime = 0;
  std::uint16_t FTableWriteLockRetryCount = 0;
  std::uint16_t FTableTransLockWaitTime = 0;
  std::uint16_t FTableTransLockRetryCount = 0;
  std::uint16_t FTableMaxReadLockCount = 0;
  std::string FServerName;
  std::string FServerDescription;
  std::string FServerMainAddress;
  std::int32_t FServerMainPort = 0;
  std::int32_t FServerMainThreadCacheSize = 0;
  std::string FServerAdminAddress;
  std::int32_t FServerAdminPort = 0;
  std::int32_t FServerAdminThreadCacheSize = 0;
  bool FServerEncryptedOnly = false;
  std::string FServerEncryptionPassword;
  std::string FServerConfigFileName;
  std::string FServerConfigPassword;

  TCryptoInitEvent FOnCryptoInit;
  TEncryptBlockEvent FOnEncryptBlock;
  TDecryptBlockEvent FOnDecryptBlock;
  TCryptoResetEvent FOnCryptoReset;
  TCompressEvent FOnCompress;
  TDecompressEvent FOnDecompress;
  TTextIndexFilterEvent FOnTextIndexFilter;
  TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
  TCustomFunctionEvent FOnCustomFunction;
};

}  // namespace vortaq::components
