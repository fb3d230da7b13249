// TDataEngine: the one engine object of a process.
//
// It holds every engine-wide setting (file extensions, block-cache budgets,
// lock waits and retries, the lock file name, the large-file switch), the
// signature text with its MD5 digest, the record of the last raised error,
// the list of locales, the custom function definitions, the slots of every
// replaceable service and host notification, and the registry of engine
// sessions. Every engine part reaches it through GetDataEngine.
//
// Guarantees:
//  1. A new object has every setting at its documented default (the table
//     of members below), Initialized false, an empty last-error record, no
//     custom functions, no locales and empty slots.
//  2. SignatureDigest is always the MD5 digest of the bytes of Signature.
//     Writers store the current digest; IsValidSignatureDigest accepts the
//     current digest or the digest of the default signature text.
//  3. Destruction frees the server object first (its threads use the
//     engine's sessions until it has stopped them), then the registered
//     sessions (each closes its
//     directories, tables and files, flushing what they hold), and only
//     then resets the engine, which frees the definitions and the files
//     still registered. Sessions must never outlive the files they use.
//
// Locks (recursive critical sections), and what they guard:
//   FErrorSection          the last-error record, from its recording until
//                          the engine exception has copied it
//   the registry's list locks
//                          the registries of open disk and in-memory files
//   FDataSessionSection    the session registry
// Sessions are built and freed inside the session-list lock, and whatever
// they take meanwhile (directories, tables, file-list locks) is taken inside
// it: the session-list lock always comes first. The process-wide format
// settings have a lock of their own (library/values/format_settings.h).
// Settings, slots and the locale list are plain fields without a lock: they
// are set while the engine is configured, before sessions run; the engine
// component refuses changes while the engine is active. Character maps are
// built on first use, once, whichever threads ask.
//
// Errors: RaiseError records the failure and raises EVORTAQEngineError.
// The pending operating-system and socket numbers that a raise takes over
// belong to the calling thread, so threads that fail at once never take
// each other's numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "core/engine/callbacks.h"
#include "core/engine/data_server.h"
#include "core/files/file_registry.h"
#include "core/locales/data_locale.h"
#include "core/locales/word_lists.h"
#include "library/digest/md5.h"
#include "library/text/locale.h"
#include "library/text/locale_string_list.h"
#include "library/values/format_settings.h"

namespace vortaq {

// The file registry's operations (CreateFile, OpenFile, the copies, ...)
// are the engine object's own (core/files/file_registry.h).
class TDataEngine : public TFileRegistry {
 public:
  // Custom functions: at most this many definitions.
  static constexpr std::uint16_t kMaxFunctionCount = 1024;

  TDataEngine();
  ~TDataEngine();

  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // --- State -----------------------------------------------------------------

  bool Initialized() const { return FInitialized; }
  bool IsServer() const { return FIsServer; }
  void SetIsServer(bool Value) { FIsServer = Value; }
  bool IsWindows95() const { return FIsWindows95; }
  TDataServer* Server() const { return FServer; }

  // Makes the engine ready (core/engine/engine_initialize.cpp): the lock
  // file name, the size limits and lock layout of the large-file setting,
  // the custom functions and, for a server engine, the server object.
  // LargeFileSupport and IsServer are set before.
  void Initialize(std::string_view LockFile, const TDataServerSettings& ServerSettings = {});

  // Frees the custom function definitions, the server object and the files
  // still registered; Initialized becomes false. Expects every session to
  // be closed.
  void Reset();

  // --- Signature and table-file versions -------------------------------------

  const std::string& Signature() const { return FSignature; }
  // Stores the text (cut to 255 characters) and its digest.
  void SetSignature(std::string_view Value);
  const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }
  // The digest of the default signature text.
  static const TMD5Digest& DefaultSignatureDigest();
  // True when a stored digest is the current one or the default one.
  bool IsValidSignatureDigest(const TMD5Digest& StoredDigest) const;

  // Version bytes 0 to 6 are known; 6 is the current one.
  static constexpr std::uint8_t kCurrentTableVersion = 6;
  static bool ValidVersion(std::uint8_t VersionByte);
  // "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"; empty for others.
  static std::string VersionToStr(std::uint8_t VersionByte);

  // --- Settings --------------------------------------------------------------

  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value) { FLargeFileSupport = Value; }
  std::int64_t MaximumFileSize() const { return FMaximumFileSize; }
  std::int32_t MaximumNumRecords() const { return FMaximumNumRecords; }
  const std::string& LockFileName() const { return FLockFileName; }

  // Byte-range lock positions, computed by Initialize.
  std::int64_t FileLockByte() const { return FFileLockByte; }
  std::int64_t RecordLockByte() const { return FRecordLockByte; }
  std::int64_t FileLockRange() const { return FFileLockRange; }
  std::int64_t TransLockRange() const { return FTransLockRange; }
  std::int64_t ReadLockRange() const { return FReadLockRange; }
  std::int64_t WriteLockRange() const { return FWriteLockRange; }
  std::int64_t TransWriteLockRange() const { return FTransWriteLockRange; }
  std::int64_t RecordLockRange() const { return FRecordLockRange; }
  std::int64_t TransLockByte() const { return FTransLockByte; }
  std::int64_t ReadLockByte() const { return FReadLockByte; }
  std::int64_t WriteLockByte() const { return FWriteLockByte; }
  std::int64_t TransWriteLockByte() const { return FTransWriteLockByte; }
  std::int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
  std::int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

  // File extensions (texts of at most 255 characters; longer ones are cut).
  const std::string& DataExtension() const { return FDataExtension; }
  void SetDataExtension(std::string_view Value);
  const std::string& IndexExtension() const { return FIndexExtension; }
  void SetIndexExtension(std::string_view Value);
  const std::string& BlobExtension() const { return FBlobExtension; }
  void SetBlobExtension(std::string_view Value);
  const std::string& DataBackupExtension() const { return FDataBackupExtension; }
  void SetDataBackupExtension(std::string_view Value);
  const std::string& IndexBackupExtension() const { return FIndexBackupExtension; }
  void SetIndexBackupExtension(std::string_view Value);
  const std::string& BlobBackupExtension() const { return FBlobBackupExtension; }
  void SetBlobBackupExtension(std::string_view Value);
  const std::string& DataUpgradeExtension() const { return FDataUpgradeExtension; }
  void SetDataUpgradeExtension(std::string_view Value);
  const std::string& IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
  void SetIndexUpgradeExtension(std::string_view Value);
  const std::string& BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
  void SetBlobUpgradeExtension(std::string_view Value);
  const std::string& DataTempExtension() const { return FDataTempExtension; }
  void SetDataTempExtension(std::string_view Value);
  const std::string& IndexTempExtension() const { return FIndexTempExtension; }
  void SetIndexTempExtension(std::string_view Value);
  const std::string& BlobTempExtension() const { return FBlobTempExtension; }
  void SetBlobTempExtension(std::string_view Value);

  bool TempTablesInDataDirectory() const { return FTempTablesInDataDirectory; }
  void SetTempTablesInDataDirectory(bool Value) { FTempTablesInDataDirectory = Value; }

  // Block-cache budgets per file: bytes and number of buffers.
  std::int32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
  void SetMaxDataBufferSize(std::int32_t Value) { FMaxDataBufferSize = Value; }
  std::int32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
  void SetMaxDataBufferCount(std::int32_t Value) { FMaxDataBufferCount = Value; }
  std::int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(std::int32_t Value) { FMaxIndexBufferSize = Value; }
  std::int32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
  void SetMaxIndexBufferCount(std::int32_t Value) { FMaxIndexBufferCount = Value; }
  std::int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(std::int32_t Value) { FMaxBlobBufferSize = Value; }
  std::int32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
  void SetMaxBlobBufferCount(std::int32_t Value) { FMaxBlobBufferCount = Value; }
  // The budgets above from one figure in megabytes (clamped to 1 to
  // kMaxCacheMegabytes), as the application and the server set them: each
  // data and index file may cache that much, each BLOB file a quarter of
  // it, and the counts never stop a cache short of its memory. Each cache
  // fills only with the blocks read, so a small table costs what it holds.
  // Files opened before keep their size until their caches are next sized.
  void SetCacheMegabytes(std::int32_t Megabytes);
  static constexpr std::int32_t kMaxCacheMegabytes = 2047;
  // The same in kilobytes (clamped to 16 up to the megabytes' limit), for
  // a process whose files read through the shared block cache: each
  // session's own caches then hold just its working blocks (BLOB files
  // at least 32 KB) and the blocks it changes.
  void SetCacheKilobytes(std::int32_t Kilobytes);
  // The process's shared block cache (shared_block_cache.h) in megabytes,
  // clamped to 0 (off) up to kMaxCacheMegabytes; shared by every engine
  // of the process.
  static void SetSharedCacheMegabytes(std::int32_t Megabytes);

  std::uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
  void SetFilterIndexThreshhold(std::uint8_t Value) { FFilterIndexThreshhold = Value; }

  // Table lock attempts: pause in milliseconds and number of retries.
  std::uint16_t ReadLockWaitTime() const { return FReadLockWaitTime; }
  void SetReadLockWaitTime(std::uint16_t Value) { FReadLockWaitTime = Value; }
  std::uint16_t ReadLockRetries() const { return FReadLockRetries; }
  void SetReadLockRetries(std::uint16_t Value) { FReadLockRetries = Value; }
  std::uint16_t WriteLockWaitTime() const { return FWriteLockWaitTime; }
  void SetWriteLockWaitTime(std::uint16_t Value) { FWriteLockWaitTime = Value; }
  std::uint16_t WriteLockRetries() const { return FWriteLockRetries; }
  void SetWriteLockRetries(std::uint16_t Value) { FWriteLockRetries = Value; }
  std::uint16_t TransLockWaitTime() const { return FTransLockWaitTime; }
  void SetTransLockWaitTime(std::uint16_t Value) { FTransLockWaitTime = Value; }
  std::uint16_t TransLockRetries() const { return FTransLockRetries; }
  void SetTransLockRetries(std::uint16_t Value) { FTransLockRetries = Value; }

  std::uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
  void SetMaxReadLockCount(std::uint16_t Value) { FMaxReadLockCount = Value; }

  // --- Server administration (core/engine/server_administration.cpp) --------
  // Each reaches the server object of a server engine; on any other engine
  // it does nothing (counts 0, look-ups false, time 0).

  void StartMainServer();
  void StopMainServer();
  void StartAdminServer();
  void StopAdminServer();
  double GetServerUTCDateTime() const;
  std::int64_t GetServerUpTime() const;
  double GetServerMemoryUsage() const;
  std::int32_t GetServerSessionCount() const;
  std::int32_t GetServerConnectedSessionCount() const;
  bool GetServerSessionInfo(std::int32_t SessionNum, TServerSessionInfo& Info) const;
  // An administrator's disconnect (the session stays as a dead session)
  // and remove (the session goes) of the session with that handle.
  bool DisconnectServerSession(std::int32_t SessionID) const;
  bool RemoveServerSession(std::int32_t SessionID) const;
  // The host's log as the server reads it: 0 records, and Record (416
  // bytes) zeroed, without a server.
  std::int32_t GetServerLogCount() const;
  void GetServerLogRecord(std::int32_t Number, void* Record) const;

  // The server's configuration (core/engine/server_configuration_forwarders.cpp).
  // Lists are cleared first. A name that is empty (or a reserved database
  // name), unknown, or already there raises the configuration's error
  // (11290-11307) with the server's name as the remote name.
  void GetServerUserNames(std::vector<std::string>& List);
  void GetServerUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, std::uint16_t& MaxConnections);
  void AddServerUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                     bool IsAdministrator, std::uint16_t MaxConnections);
  void ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                        std::string_view UserDescription, bool IsAdministrator, std::uint16_t MaxConnections);
  void ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteServerUser(std::string_view UserName);
  void GetServerDatabaseNames(std::vector<std::string>& List);
  void GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription, std::string& ServerPath);
  void AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteServerDatabase(std::string_view DatabaseName);
  void GetServerDatabaseUserNames(std::string_view DatabaseName, std::vector<std::string>& List);
  void GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             std::uint32_t& UserRights);
  void AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             std::uint32_t RightsToAssign);
  void ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                std::uint32_t RightsToAssign);
  void DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);
  void GetServerProcedureNames(std::vector<std::string>& List);
  void GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteServerProcedure(std::string_view ProcedureName);
  void GetServerProcedureUserNames(std::string_view ProcedureName, std::vector<std::string>& List);
  void GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              std::uint32_t& UserRights);
  void AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              std::uint32_t RightsToAssign);
  void ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 std::uint32_t RightsToAssign);
  void DeleteServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);
  void GetServerEventNames(std::vector<std::string>& List);
  // Every field of the event, its last run included.
  void GetServerEvent(std::string_view EventName, TConfigEvent& Event);
  void AddServerEvent(std::string_view EventName, const TConfigEvent& Event);
  void ModifyServerEvent(std::string_view EventName, const TConfigEvent& Event);
  void DeleteServerEvent(std::string_view EventName);
  // The settings with both address lists; the defaults without a server.
  void GetServerConfig(TConfigServerSettings& Settings);
  // A time-out below 60 seconds becomes 60; the dead-session sweep is
  // re-timed.
  void ModifyServerConfig(const TConfigServerSettings& Settings);

  // --- Sessions --------------------------------------------------------------

  // A new session owned by this engine, registered until CloseDataSession
  // or the engine's destruction.
  TDataSession* StartDataSession();
  // Frees a registered session; does nothing for any other pointer.
  void CloseDataSession(TDataSession* Value);
  std::size_t DataSessionCount() const;
  bool IsDataSession(const TDataSession* Value) const;

  // --- Errors ----------------------------------------------------------------

  // Records the failure as the last error, taking over the calling thread's
  // pending operating-system and socket numbers (which become 0), and
  // raises the engine exception. A write error (9218) without a message
  // takes the condition of the operating-system number as its message
  // (a full disk, the file-size limit). Never returns.
  [[noreturn]] void RaiseError(std::uint16_t ErrorCode, const TErrorNames& Names = {});

  // The message of a code filled from the last-error record: at most 254
  // characters and a terminating zero into Msg, which holds 255 bytes.
  void GetErrorString(std::uint16_t ErrorCode, char* Msg) const;
  std::string GetErrorString(std::uint16_t ErrorCode) const;
  static std::string TranslateErrorConstant(std::uint16_t Value);
  static std::uint16_t ConvertExceptionToCode(const std::exception& E);
  // Takes the calling thread's last operating-system error as its pending
  // number and returns the engine code for it (11010 to 11025, 9218 for a
  // full disk or the file-size limit, else 11047).
  std::int32_t OSError();

  // Pending numbers of the calling thread.
  std::int32_t OSErrorNumber() const;
  std::int32_t SocketErrorNumber() const;
  void SetSocketErrorNumber(std::int32_t Value);

  // The last-error record (copies, read under the error lock).
  std::uint16_t LastErrorNumber() const;
  std::int32_t LastOSErrorNumber() const;
  std::int32_t LastSocketErrorNumber() const;
  TErrorNames LastErrorNames() const;
  std::string LastErrorRemoteName() const;
  std::string LastErrorUserName() const;
  std::string LastErrorDatabaseName() const;
  std::string LastErrorTableName() const;
  std::string LastErrorFieldName() const;
  std::string LastErrorIndexName() const;
  std::string LastErrorMessage() const;
  std::string LastErrorProcedureName() const;
  std::string LastErrorEventName() const;
  std::int32_t LastErrorLine() const;
  std::int32_t LastErrorColumn() const;

  // --- Encryption and compression --------------------------------------------

  // A cipher context for the key (the built-in one: 4184 bytes of Blowfish
  // CBC state with a zero IV). The caller owns the block and frees it with
  // std::free.
  void CryptoInit(const void* Key, std::uint32_t KeyLen, void*& OutData,
                  std::uint32_t& OutDataBytes);
  void EncryptBlock(void* Data, void* BlockBuffer);
  void DecryptBlock(void* Data, void* BlockBuffer);
  void CryptoReset(void* Data);
  // Enciphers (deciphers) the first BufferSize div 8 blocks in place, leaves
  // the rest as it is and restarts the chain, also when a block fails.
  void Encrypt(void* Data, void* Buffer, std::int32_t BufferSize);
  void Decrypt(void* Data, void* Buffer, std::int32_t BufferSize);

  // One complete zlib stream per call; the output comes from std::malloc and
  // belongs to the caller. Any failure raises 15001 (Compress) or 15002
  // (Decompress) and leaves OutBuffer null.
  // MaxOutBytes is the largest expansion the caller accepts; a stream that
  // expands further fails with 15002, the built-in codec allocating no more
  // than MaxOutBytes. A host's decompress hook keeps its signature and is
  // not told the bound: its output is checked after it returns, and one
  // longer than MaxOutBytes is freed and fails with 15002.
  void Compress(const void* InBuffer, std::uint32_t InBytes, std::uint8_t Level, void*& OutBuffer,
                std::uint32_t& OutBytes);
  void Decompress(const void* InBuffer, std::uint32_t InBytes, void*& OutBuffer,
                  std::uint32_t& OutBytes, std::uint32_t MaxOutBytes);

  // --- Callback slots --------------------------------------------------------

  void SetCryptoInitCallback(TClientData ClientData, pCryptoInitCallback Callback);
  void SetEncryptBlockCallback(TClientData ClientData, pEncryptBlockCallback Callback);
  void SetDecryptBlockCallback(TClientData ClientData, pDecryptBlockCallback Callback);
  void SetCryptoResetCallback(TClientData ClientData, pCryptoResetCallback Callback);
  void SetCompressCallback(TClientData ClientData, pCompressCallback Callback);
  void SetDecompressCallback(TClientData ClientData, pDecompressCallback Callback);
  void SetTextIndexFilterCallback(TClientData ClientData, pTextIndexFilterCallback Callback);
  void SetTextIndexTokenFilterCallback(TClientData ClientData,
                                       pTextIndexTokenFilterCallback Callback);
  void SetCustomFunctionCallback(TClientData ClientData, pFunctionCallback Callback);
  void SetGetCustomFunctionsCallback(TClientData ClientData, pGetFunctionsCallback Callback);
  void SetTriggerCallback(TClientData ClientData, pTriggerCallback Callback);
  void SetErrorCallback(TClientData ClientData, pErrorCallback Callback);
  void SetServerStartCallback(TClientData ClientData, pServerNotifyCallback Callback);
  void SetServerStopCallback(TClientData ClientData, pServerNotifyCallback Callback);
  void SetServerLogEventCallback(TClientData ClientData, pServerLogEventCallback Callback);
  void SetServerLogCountCallback(TClientData ClientData, pServerLogCountCallback Callback);
  void SetServerLogRecordCallback(TClientData ClientData, pServerLogRecordCallback Callback);
  void SetServerConnectCallback(TClientData ClientData, pServerConnectCallback Callback);
  void SetServerReconnectCallback(TClientData ClientData, pServerReconnectCallback Callback);
  void SetServerLoginCallback(TClientData ClientData, pServerLoginCallback Callback);
  void SetServerLogoutCallback(TClientData ClientData, pServerLogoutCallback Callback);
  void SetServerDisconnectCallback(TClientData ClientData, pServerDisconnectCallback Callback);
  void SetServerScheduledEventCallback(TClientData ClientData,
                                       pServerScheduledEventCallback Callback);
  void SetServerProcedureCallback(TClientData ClientData, pServerProcedureCallback Callback);

  TClientData CryptoInitClientData() const { return FCryptoInitClientData; }
  pCryptoInitCallback CryptoInitCallback() const { return FCryptoInitCallback; }
  TClientData EncryptBlockClientData() const { return FEncryptBlockClientData; }
  pEncryptBlockCallback EncryptBlockCallback() const { return FEncryptBlockCallback; }
  TClientData DecryptBlockClientData() const { return FDecryptBlockClientData; }
  pDecryptBlockCallback DecryptBlockCallback() const { return FDecryptBlockCallback; }
  TClientData CryptoResetClientData() const { return FCryptoResetClientData; }
  pCryptoResetCallback CryptoResetCallback() const { return FCryptoResetCallback; }
  TClientData CompressClientData() const { return FCompressClientData; }
  pCompressCallback CompressCallback() const { return FCompressCallback; }
  TClientData DecompressClientData() const { return FDecompressClientData; }
  pDecompressCallback DecompressCallback() const { return FDecompressCallback; }
  TClientData TextIndexFilterClientData() const { return FTextIndexFilterClientData; }
  pTextIndexFilterCallback TextIndexFilterCallback() const { return FTextIndexFilterCallback; }
  TClientData TextIndexTokenFilterClientData() const { return FTextIndexTokenFilterClientData; }
  pTextIndexTokenFilterCallback TextIndexTokenFilterCallback() const {
    return FTextIndexTokenFilterCallback;
  }
  TClientData FunctionClientData() const { return FFunctionClientData; }
  pFunctionCallback FunctionCallback() const { return FFunctionCallback; }
  TClientData GetFunctionsClientData() const { return FGetFunctionsClientData; }
  pGetFunctionsCallback GetFunctionsCallback() const { return FGetFunctionsCallback; }
  TClientData TriggerClientData() const { return FTriggerClientData; }
  pTriggerCallback TriggerCallback() const { return FTriggerCallback; }
  TClientData ErrorClientData() const { return FErrorClientData; }
  pErrorCallback ErrorCallback() const { return FErrorCallback; }
  TClientData ServerStartClientData() const { return FServerStartClientData; }
  pServerNotifyCallback ServerStartCallback() const { return FServerStartCallback; }
  TClientData ServerStopClientData() const { return FServerStopClientData; }
  pServerNotifyCallback ServerStopCallback() const { return FServerStopCallback; }
  TClientData ServerLogEventClientData() const { return FServerLogEventClientData; }
  pServerLogEventCallback ServerLogEventCallback() const { return FServerLogEventCallback; }
  TClientData ServerLogCountClientData() const { return FServerLogCountClientData; }
  pServerLogCountCallback ServerLogCountCallback() const { return FServerLogCountCallback; }
  TClientData ServerLogRecordClientData() const { return FServerLogRecordClientData; }
  pServerLogRecordCallback ServerLogRecordCallback() const { return FServerLogRecordCallback; }
  TClientData ServerConnectClientData() const { return FServerConnectClientData; }
  pServerConnectCallback ServerConnectCallback() const { return FServerConnectCallback; }
  TClientData ServerReconnectClientData() const { return FServerReconnectClientData; }
  pServerReconnectCallback ServerReconnectCallback() const { return FServerReconnectCallback; }
  TClientData ServerLoginClientData() const { return FServerLoginClientData; }
  pServerLoginCallback ServerLoginCallback() const { return FServerLoginCallback; }
  TClientData ServerLogoutClientData() const { return FServerLogoutClientData; }
  pServerLogoutCallback ServerLogoutCallback() const { return FServerLogoutCallback; }
  TClientData ServerDisconnectClientData() const { return FServerDisconnectClientData; }
  pServerDisconnectCallback ServerDisconnectCallback() const { return FServerDisconnectCallback; }
  TClientData ServerScheduledEventClientData() const { return FServerScheduledEventClientData; }
  pServerScheduledEventCallback ServerScheduledEventCallback() const {
    return FServerScheduledEventCallback;
  }
  TClientData ServerProcedureClientData() const { return FServerProcedureClientData; }
  pServerProcedureCallback ServerProcedureCallback() const { return FServerProcedureCallback; }

  // --- Locales (core/locales/locales.h) ---------------------------------------

  // Fills the locale list: "ANSI Standard" first, then the system's locales
  // by name. Once: a later call leaves the list (and the character maps
  // handed out) as they are.
  void PopulateLocales();
  std::size_t LocaleCount() const { return FLocaleList.size(); }
  const TDataLocale& LocaleList(std::size_t Index) const { return *FLocaleList.at(Index); }

  // True for 0 and for any locale installed on the system.
  static bool IsValidLocale(TLocaleID LocaleID);
  // Whether a listed locale has the name, ignoring case under the user's
  // locale.
  bool IsValidLocaleConstant(std::string_view LocaleConstant) const;
  // The id of the first listed locale with the name; 0 when none has it.
  TLocaleID ConvertLocaleConstantToID(std::string_view LocaleConstant) const;
  // The name of the first listed locale with the id; empty when none has it.
  std::string ConvertIDToLocaleConstant(TLocaleID LocaleID) const;
  // The character map of the first listed locale with the id; otherwise
  // that of the first locale ("ANSI Standard", every entry its index). Never
  // null; valid for the life of the engine.
  const TLocaleCharMap* GetLocaleCharMap(TLocaleID LocaleID) const;
  // Every listed locale's name and id, in list order, in place of what List
  // held.
  void GetLocaleNames(std::vector<TLocaleName>& List) const;

  // The process-wide format settings and their lock.
  static void LockLocaleSettings();
  static void UnlockLocaleSettings();
  static void GetLocaleSettings(TLocaleSettings& LocaleSettings);
  static void SetLocaleSettings(const TLocaleSettings& NewLocaleSettings);
  static void GetDefaultLocaleSettings(TLocaleID LocaleID, TLocaleSettings& LocaleSettings);

  // --- Full-text word lists (core/locales/word_lists.h) -----------------------

  // Adds the 22 default stop words to the list (callers pass an empty one)
  // and fills both sets with the defaults.
  static void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, TCharSet& TextSpaceChars,
                                        TCharSet& TextIncludeChars);
  static TCharSet GetDefaultTextIndexSpaceChars();
  static TCharSet GetDefaultTextIndexIncludeChars();

  // Clears WordList and fills it with the words of the WordBufferSize bytes
  // at WordBuffer (none when WordBuffer is null or the size not positive).
  // TableName and FieldName only go to the token filter.
  void BuildWordList(std::string& TableName, std::string& FieldName, const char* WordBuffer,
                     std::int32_t WordBufferSize, TLocaleStringList& WordList,
                     const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                     TWordListOptions Options);
  // Lets the text filter replace the text to index. Without a callback, or
  // when it raises, OutBuffer and OutBytes are InBuffer and InBytes;
  // otherwise OutBuffer is a new std::malloc block of OutBytes bytes
  // holding the text the callback left, which the caller frees with
  // std::free (only when it differs from InBuffer).
  void TextIndexFilter(std::string& TableName, std::string& FieldName, const void* InBuffer,
                       std::int32_t InBytes, const void*& OutBuffer, std::int32_t& OutBytes);
  // Whether a word goes into a word list: true without a callback or when
  // it raises; otherwise as the callback leaves Include (it may also
  // rewrite the word).
  void TextIndexTokenFilter(std::string& TableName, std::string& FieldName,
                            std::string& TextIndexToken, bool& Include);

  // --- Custom functions, triggers and error hooks ----------------------------

  std::uint16_t FunctionCount() const { return FFunctionCount; }
  // Fills the definitions through the get-custom-functions callback (when
  // one is set), after freeing any loaded before; Initialize calls it. A
  // definition that cannot be one (more than 64 parameters) is left out.
  void LoadFunctionDefinitions();
  // Frees the definitions; Reset calls it.
  void FreeFunctionDefinitions();
  // The definition at position 1 .. FunctionCount; null for 0 and beyond.
  const TFunctionDefinition* GetFunctionDefinitionByPos(std::uint16_t FunctionIndex) const;
  // The first definition, in position order, whose name equals the name
  // ignoring case under the user's locale; null when none does.
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view NameOfFunction) const;
  // Hands a call to the custom-function callback. ResultBuffer null means a
  // null result (always so without a callback); otherwise it is a block of
  // ResultSize bytes that the caller frees with std::free.
  void CustomFunction(const TCustomFunctionCall& Call, std::int32_t& ResultSize,
                      void*& ResultBuffer);

  // Trigger types: before and after insert (0, 1), update (2, 3), delete
  // (4, 5). Calls the trigger callback, when one is set, with the session
  // marked as inside the engine; the callback may change RecordBuffer
  // before an insert or update, and what it raises passes to the caller.
  void Trigger(std::uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
               TDataCursor* DataCursor, std::int32_t RecordNumber, void* RecordBuffer,
               const void* OldRecordBuffer);
  // Error types: insert 0, update 1, delete 3. Asks the error callback,
  // when one is set, with the session marked as inside the engine, what to
  // do about E: Response 0 fail, 1 abort, 2 retry. Without a callback
  // Response stays as the caller set it.
  void Error(std::uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
             TDataCursor* DataCursor, std::int32_t RecordNumber, void* RecordBuffer,
             const std::exception& E, std::uint8_t& Response);

 protected:
  // Registers a session made elsewhere (StartDataSession makes plain ones).
  TDataSession* AddDataSession(std::unique_ptr<TDataSession> Session);

 private:
  bool FInitialized = false;
  bool FIsServer = false;
  bool FIsWindows95 = false;
  TDataServer* FServer = nullptr;

  // Last-error record, guarded by FErrorSection.
  mutable std::recursive_mutex FErrorSection;
  std::uint16_t FLastErrorNumber = 0;
  std::int32_t FLastOSErrorNumber = 0;
  std::int32_t FLastSocketErrorNumber = 0;
  TErrorNames FLastError;

  // Filled once by PopulateLocales, read without a lock afterwards.
  std::vector<std::unique_ptr<TDataLocale>> FLocaleList;

  bool FLargeFileSupport = false;
  std::int64_t FMaximumFileSize = 0;
  std::int32_t FMaximumNumRecords = 0;
  std::string FLockFileName;

  std::int64_t FFileLockByte = 0;
  std::int64_t FRecordLockByte = 0;
  std::int64_t FFileLockRange = 0;
  std::int64_t FTransLockRange = 0;
  std::int64_t FReadLockRange = 0;
  std::int64_t FWriteLockRange = 0;
  std::int64_t FTransWriteLockRange = 0;
  std::int64_t FRecordLockRange = 0;
  std::int64_t FTransLockByte = 0;
  std::int64_t FReadLockByte = 0;
  std::int64_t FWriteLockByte = 0;
  std::int64_t FTransWriteLockByte = 0;
  std::int64_t FSemaphoreLockByte = 0;
  std::int64_t FSemaphoreLockRange = 0;

  std::string FSignature;
  TMD5Digest FSignatureDigest;

  std::string FDataExtension;
  std::string FIndexExtension;
  std::string FBlobExtension;
  std::string FDataBackupExtension;
  std::string FIndexBackupExtension;
  std::string FBlobBackupExtension;
  std::string FDataUpgradeExtension;
  std::string FIndexUpgradeExtension;
  std::string FBlobUpgradeExtension;
  std::string FDataTempExtension;
  std::string FIndexTempExtension;
  std::string FBlobTempExtension;
  bool FTempTablesInDataDirectory = false;

  std::int32_t FMaxDataBufferSize = 0;
  std::int32_t FMaxDataBufferCount = 0;
  std::int32_t FMaxIndexBufferSize = 0;
  std::int32_t FMaxIndexBufferCount = 0;
  std::int32_t FMaxBlobBufferSize = 0;
  std::int32_t FMaxBlobBufferCount = 0;
  std::uint8_t FFilterIndexThreshhold = 0;
  std::uint16_t FReadLockWaitTime = 0;
  std::uint16_t FReadLockRetries = 0;
  std::uint16_t FWriteLockWaitTime = 0;
  std::uint16_t FWriteLockRetries = 0;
  std::uint16_t FTransLockWaitTime = 0;
  std::uint16_t FTransLockRetries = 0;
  std::uint16_t FMaxReadLockCount = 0;

  std::uint16_t FFunctionCount = 0;
  std::array<TFunctionDefinition*, kMaxFunctionCount> FFunctionDefinitions{};

  TClientData FCryptoInitClientData = 0;
  pCryptoInitCallback FCryptoInitCallback = nullptr;
  TClientData FEncryptBlockClientData = 0;
  pEncryptBlockCallback FEncryptBlockCallback = nullptr;
  TClientData FDecryptBlockClientData = 0;
  pDecryptBlockCallback FDecryptBlockCallback = nullptr;
  TClientData FCryptoResetClientData = 0;
  pCryptoResetCallback FCryptoResetCallback = nullptr;
  TClientData FCompressClientData = 0;
  pCompressCallback FCompressCallback = nullptr;
  TClientData FDecompressClientData = 0;
  pDecompressCallback FDecompressCallback = nullptr;
  TClientData FTextIndexFilterClientData = 0;
  pTextIndexFilterCallback FTextIndexFilterCallback = nullptr;
  TClientData FTextIndexTokenFilterClientData = 0;
  pTextIndexTokenFilterCallback FTextIndexTokenFilterCallback = nullptr;
  TClientData FFunctionClientData = 0;
  pFunctionCallback FFunctionCallback = nullptr;
  TClientData FGetFunctionsClientData = 0;
  pGetFunctionsCallback FGetFunctionsCallback = nullptr;
  TClientData FTriggerClientData = 0;
  pTriggerCallback FTriggerCallback = nullptr;
  TClientData FErrorClientData = 0;
  pErrorCallback FErrorCallback = nullptr;
  TClientData FServerStartClientData = 0;
  pServerNotifyCallback FServerStartCallback = nullptr;
  TClientData FServerStopClientData = 0;
  pServerNotifyCallback FServerStopCallback = nullptr;
  TClientData FServerLogEventClientData = 0;
  pServerLogEventCallback FServerLogEventCallback = nullptr;
  TClientData FServerLogCountClientData = 0;
  pServerLogCountCallback FServerLogCountCallback = nullptr;
  TClientData FServerLogRecordClientData = 0;
  pServerLogRecordCallback FServerLogRecordCallback = nullptr;
  TClientData FServerConnectClientData = 0;
  pServerConnectCallback FServerConnectCallback = nullptr;
  TClientData FServerReconnectClientData = 0;
  pServerReconnectCallback FServerReconnectCallback = nullptr;
  TClientData FServerLoginClientData = 0;
  pServerLoginCallback FServerLoginCallback = nullptr;
  TClientData FServerLogoutClientData = 0;
  pServerLogoutCallback FServerLogoutCallback = nullptr;
  TClientData FServerDisconnectClientData = 0;
  pServerDisconnectCallback FServerDisconnectCallback = nullptr;
  TClientData FServerScheduledEventClientData = 0;
  pServerScheduledEventCallback FServerScheduledEventCallback = nullptr;
  TClientData FServerProcedureClientData = 0;
  pServerProcedureCallback FServerProcedureCallback = nullptr;

  mutable std::recursive_mutex FDataSessionSection;
  std::vector<std::unique_ptr<TDataSession>> FDataSessionList;
};

// The process's engine object, made on first use; it is then also the
// expression machinery's engine services (custom functions, data file
// extension). Callers never keep the pointer across the engine's lifetime.
TDataEngine* GetDataEngine();

// Frees the process's engine object and its registration as the engine
// services (its owner does this once, when no expression runs and the
// engine is no longer wanted); the next GetDataEngine makes a new one.
void FreeDataEngine();

}  // namespace vortaq
