// The engine component's settings, activation, session list and guards.
#include "components/engine/vortaq_engine.h"

#include <algorithm>
#include <mutex>

#include "base/short_string.h"
#include "base/signature.h"
#include "components/engine/engine_unit.h"
#include "components/errors/component_messages.h"
#include "components/sessions/vortaq_session.h"
#include "db/classes/exceptions.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"

namespace vortaq::components {
namespace {

// The engine's form of a setting's text: 8-bit, at most 255 characters.
std::string EngineShortText(const std::string& Value) {
  return CutShortText(db::ToEngineText(Value));
}

using TExtensionSetter = void (TDataEngine::*)(std::string_view);

constexpr TExtensionSetter kExtensionSetters[] = {
    &TDataEngine::SetDataExtension,         &TDataEngine::SetIndexExtension,
    &TDataEngine::SetBlobExtension,         &TDataEngine::SetDataBackupExtension,
    &TDataEngine::SetIndexBackupExtension,  &TDataEngine::SetBlobBackupExtension,
    &TDataEngine::SetDataUpgradeExtension,  &TDataEngine::SetIndexUpgradeExtension,
    &TDataEngine::SetBlobUpgradeExtension,  &TDataEngine::SetDataTempExtension,
    &TDataEngine::SetIndexTempExtension,    &TDataEngine::SetBlobTempExtension,
};

constexpr const char* kDefaultExtensions[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                              ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};

}  // namespace

TVORTAQEngine::TVORTAQEngine()
    : db::TComponent(nullptr), FFunctions(std::make_unique<TVORTAQFunctions>(this)) {}

TVORTAQEngine::~TVORTAQEngine() = default;

void TVORTAQEngine::SetEngineDefaults() {
  FEngineType = etClient;
  FEngineSignature = std::string(kDefaultSignature);
  FFunctions->Clear();
  FLargeFileSupport = false;
  FFilterRecordCounts = true;
  FLockFileName = "vortaq.lck";
  for (std::size_t i = 0; i < FExtensions.size(); ++i) FExtensions[i] = kDefaultExtensions[i];
  FTableFilterIndexThreshhold = 1;
  FTableReadLockWaitTime = 3;
  FTableReadLockRetryCount = 32768;
  FTableWriteLockWaitTime = 3;
  FTableWriteLockRetryCount = 32768;
  FTableTransLockWaitTime = 3;
  FTableTransLockRetryCount = 32768;
  FTableMaxReadLockCount = 100;
  FMaxTableDataBufferSize = 32768;
  FMaxTableDataBufferCount = 8192;
  FMaxTableIndexBufferSize = 65536;
  FMaxTableIndexBufferCount = 8192;
  FMaxTableBlobBufferSize = 32768;
  FMaxTableBlobBufferCount = 8192;
  FServerName = "DBSRVR";
  FServerDescription = "VORTAQ Database Server";
  FServerMainAddress.clear();
  FServerMainPort = 12005;
  FServerMainThreadCacheSize = 10;
  FServerAdminAddress.clear();
  FServerAdminPort = 12006;
  FServerAdminThreadCacheSize = 1;
  FServerEncryptedOnly = false;
  FServerEncryptionPassword = "brimwastoke";
  FServerConfigFileName = db::FromEngineText(ReplaceFileExt("dbsrvr", "", ".scf"));
  FServerConfigPassword = "brimwastoke";
}

// --- Activation --------------------------------------------------------------------

void TVORTAQEngine::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    if (OnStartup) OnStartup(this);
    TDataServerSettings settings;
    settings.ServerName = EngineShortText(FServerName);
    settings.ServerDescription = EngineShortText(FServerDescription);
    settings.ServerMainAddress = EngineShortText(FServerMainAddress);
    settings.ServerMainPort = FServerMainPort;
    settings.ServerMainThreadCacheSize = FServerMainThreadCacheSize;
    settings.ServerAdminAddress = EngineShortText(FServerAdminAddress);
    settings.ServerAdminPort = FServerAdminPort;
    settings.ServerAdminThreadCacheSize = FServerAdminThreadCacheSize;
    settings.ServerEncryptedOnly = FServerEncryptedOnly;
    settings.ServerEncryptionPassword = EngineShortText(FServerEncryptionPassword);
    settings.ServerConfigFileName = EngineShortText(FServerConfigFileName);
    settings.ServerConfigPassword = EngineShortText(FServerConfigPassword);
    FHandle->Initialize(EngineShortText(FLockFileName), settings);
    // A server engine's listeners (a client engine has none to start): a
    // port that cannot be had leaves the engine inactive.
    try {
      FHandle->StartAdminServer();
      FHandle->StartMainServer();
    } catch (...) {
      FHandle->Reset();
      throw;
    }
  } else {
    DeactivateAllSessions();
    FHandle->Reset();
    if (OnShutdown) OnShutdown(this);
  }
}

// --- Guards --------------------------------------------------------------------------

void TVORTAQEngine::CheckActive() const {
  if (!Active()) db::DatabaseError(std::string(msg::kEngineNotActive), this);
}

void TVORTAQEngine::CheckInactive() const {
  if (Active()) db::DatabaseError(std::string(msg::kEngineActive), this);
}

// --- Settings ------------------------------------------------------------------------

void TVORTAQEngine::SetEngineType(TEngineType Value) {
  if (!Changing(FEngineType, Value)) return;
  FEngineType = Value;
  FHandle->SetIsServer(Value == etServer);
}

void TVORTAQEngine::SetEngineSignature(const std::string& Value) {
  if (!Changing(FEngineSignature, Value)) return;
  FEngineSignature = Value;
  FHandle->SetSignature(EngineShortText(Value));
}

void TVORTAQEngine::SetFunctions(const TVORTAQFunctions* Value) {
  FFunctions->Assign(Value);
}

void TVORTAQEngine::SetLargeFileSupport(bool Value) {
  if (!Changing(FLargeFileSupport, Value)) return;
  FLargeFileSupport = Value;
  FHandle->SetLargeFileSupport(Value);
}

void TVORTAQEngine::SetLockFileName(const std::string& Value) {
  if (!Changing(FLockFileName, Value)) return;
  FLockFileName = Value;
}

// A value below the minimum stands for the minimum: the comparison with the
// stored value is of what would be stored.
void TVORTAQEngine::SetBufferSetting(std::int32_t& Field, std::int32_t Value, std::int32_t Minimum,
                                     void (TDataEngine::*Push)(std::int32_t)) {
  const std::int32_t value = std::max(Value, Minimum);
  if (!Changing(Field, value)) return;
  Field = value;
  (FHandle->*Push)(value);
}

void TVORTAQEngine::SetMaxTableDataBufferSize(std::int32_t Value) {
  SetBufferSetting(FMaxTableDataBufferSize, Value, 8192, &TDataEngine::SetMaxDataBufferSize);
}
void TVORTAQEngine::SetMaxTableDataBufferCount(std::int32_t Value) {
  SetBufferSetting(FMaxTableDataBufferCount, Value, 16, &TDataEngine::SetMaxDataBufferCount);
}
void TVORTAQEngine::SetMaxTableIndexBufferSize(std::int32_t Value) {
  SetBufferSetting(FMaxTableIndexBufferSize, Value, 32768, &TDataEngine::SetMaxIndexBufferSize);
}
void TVORTAQEngine::SetMaxTableIndexBufferCount(std::int32_t Value) {
  SetBufferSetting(FMaxTableIndexBufferCount, Value, 8, &TDataEngine::SetMaxIndexBufferCount);
}
void TVORTAQEngine::SetMaxTableBlobBufferSize(std::int32_t Value) {
  SetBufferSetting(FMaxTableBlobBufferSize, Value, 8192, &TDataEngine::SetMaxBlobBufferSize);
}
void TVORTAQEngine::SetMaxTableBlobBufferCount(std::int32_t Value) {
  SetBufferSetting(FMaxTableBlobBufferCount, Value, 32, &TDataEngine::SetMaxBlobBufferCount);
}

// An empty extension has no first character to test and would make every
// table file's name its table name alone: refused, the old one kept.
void TVORTAQEngine::SetTableExtension(TTableExtension Which, const std::string& Value) {
  if (Value.empty()) db::DatabaseError(std::string(msg::kEmptyExtension), this);
  const std::string value = Value[0] == '.' ? Value : "." + Value;
  if (!Changing(FExtensions[Which], value)) return;
  FExtensions[Which] = value;
  const std::string text = EngineShortText(value);
  const TExtensionSetter push = kExtensionSetters[Which];
  (FHandle->*push)(text);
}

void TVORTAQEngine::SetCreateTempTablesInDatabase(bool Value) {
  if (!Changing(FCreateTempTablesInDatabase, Value)) return;
  FCreateTempTablesInDatabase = Value;
  FHandle->SetTempTablesInDataDirectory(Value);
}

void TVORTAQEngine::SetTableFilterIndexThreshhold(std::uint8_t Value) {
  if (!Changing(FTableFilterIndexThreshhold, Value)) return;
  if (Value <= 100) FTableFilterIndexThreshhold = Value;
  FHandle->SetFilterIndexThreshhold(FTableFilterIndexThreshhold);
}

void TVORTAQEngine::SetLockSetting(std::uint16_t& Field, std::uint16_t Value,
                                   void (TDataEngine::*Push)(std::uint16_t)) {
  if (!Changing(Field, Value)) return;
  Field = Value;
  (FHandle->*Push)(Value);
}

void TVORTAQEngine::SetTableReadLockWaitTime(std::uint16_t Value) {
  SetLockSetting(FTableReadLockWaitTime, Value, &TDataEngine::SetReadLockWaitTime);
}
void TVORTAQEngine::SetTableReadLockRetryCount(std::uint16_t Value) {
  SetLockSetting(FTableReadLockRetryCount, Value, &TDataEngine::SetReadLockRetries);
}
void TVORTAQEngine::SetTableWriteLockWaitTime(std::uint16_t Value) {
  SetLockSetting(FTableWriteLockWaitTime, Value, &TDataEngine::SetWriteLockWaitTime);
}
void TVORTAQEngine::SetTableWriteLockRetryCount(std::uint16_t Value) {
  SetLockSetting(FTableWriteLockRetryCount, Value, &TDataEngine::SetWriteLockRetries);
}
void TVORTAQEngine::SetTableTransLockWaitTime(std::uint16_t Value) {
  SetLockSetting(FTableTransLockWaitTime, Value, &TDataEngine::SetTransLockWaitTime);
}
void TVORTAQEngine::SetTableTransLockRetryCount(std::uint16_t Value) {
  SetLockSetting(FTableTransLockRetryCount, Value, &TDataEngine::SetTransLockRetries);
}

void TVORTAQEngine::SetTableMaxReadLockCount(std::uint16_t Value) {
  if (!Changing(FTableMaxReadLockCount, Value)) return;
  if (Value == 0) return;
  FTableMaxReadLockCount = Value;
  FHandle->SetMaxReadLockCount(Value);
}

void TVORTAQEngine::SetServerText(std::string& Field, const std::string& Value) {
  if (!Changing(Field, Value)) return;
  Field = Value;
}

void TVORTAQEngine::SetServerName(const std::string& Value) {
  SetServerText(FServerName, Value);
}
void TVORTAQEngine::SetServerDescription(const std::string& Value) {
  SetServerText(FServerDescription, Value);
}
void TVORTAQEngine::SetServerMainAddress(const std::string& Value) {
  SetServerText(FServerMainAddress, Value);
}
void TVORTAQEngine::SetServerAdminAddress(const std::string& Value) {
  SetServerText(FServerAdminAddress, Value);
}
void TVORTAQEngine::SetServerEncryptionPassword(const std::string& Value) {
  SetServerText(FServerEncryptionPassword, Value);
}
void TVORTAQEngine::SetServerConfigFileName(const std::string& Value) {
  SetServerText(FServerConfigFileName, Value);
}
void TVORTAQEngine::SetServerConfigPassword(const std::string& Value) {
  SetServerText(FServerConfigPassword, Value);
}

void TVORTAQEngine::SetServerMainPort(std::int32_t Value) {
  if (Changing(FServerMainPort, Value)) FServerMainPort = Value;
}
void TVORTAQEngine::SetServerMainThreadCacheSize(std::int32_t Value) {
  if (Changing(FServerMainThreadCacheSize, Value)) FServerMainThreadCacheSize = Value;
}
void TVORTAQEngine::SetServerAdminPort(std::int32_t Value) {
  if (Changing(FServerAdminPort, Value)) FServerAdminPort = Value;
}
void TVORTAQEngine::SetServerAdminThreadCacheSize(std::int32_t Value) {
  if (Changing(FServerAdminThreadCacheSize, Value)) FServerAdminThreadCacheSize = Value;
}
void TVORTAQEngine::SetServerEncryptedOnly(bool Value) {
  if (Changing(FServerEncryptedOnly, Value)) FServerEncryptedOnly = Value;
}

// --- Sessions ------------------------------------------------------------------------

int TVORTAQEngine::SessionCount() const {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  return static_cast<int>(FSessions.size());
}

TVORTAQSession* TVORTAQEngine::FindSession(const std::string& SessionName) const {
  if (SessionName.empty()) return GetDefaultSession();
  const std::string name = db::ToEngineText(SessionName);
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  for (TVORTAQSession* session : FSessions) {
    if (AnsiSameText(db::ToEngineText(session->FSessionName), name)) return session;
  }
  return nullptr;
}

TVORTAQSession* TVORTAQEngine::GetSession(const std::string& SessionName) const {
  TVORTAQSession* session = FindSession(SessionName);
  if (session == nullptr) db::DatabaseErrorFmt(msg::kInvalidSessionName, {SessionName});
  return session;
}

TVORTAQSession* TVORTAQEngine::OpenSession(const std::string& SessionName) {
  TVORTAQSession* session = FindSession(SessionName);
  if (session == nullptr) {
    session = new TVORTAQSession(nullptr);
    session->SetSessionName(SessionName);
  }
  session->SetActive(true);
  return session;
}

void TVORTAQEngine::GetSessionNames(db::TStrings& List) const {
  List.BeginUpdate();
  try {
    List.Clear();
    std::lock_guard<std::recursive_mutex> guard(FSessionSection);
    for (const TVORTAQSession* session : FSessions) List.Add(session->FSessionName);
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

void TVORTAQEngine::AddSession(TVORTAQSession* Session) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  if (FSessions.empty()) Session->FDefault = true;
  FSessions.push_back(Session);
}

void TVORTAQEngine::RemoveSession(TVORTAQSession* Session) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
}

int TVORTAQEngine::AllocSessionNumber() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  const int number = FSessionNumbers.OpenBit();
  FSessionNumbers.SetBit(number, true);
  return number;
}

void TVORTAQEngine::FreeSessionNumber(int Number) {
  if (Number < 0) return;
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  FSessionNumbers.SetBit(Number, false);
}

// Each session leaves the list itself (RemoveSession, re-entering the lock)
// or stays in it inactive; walking from the end keeps the positions still
// to visit in place either way.
void TVORTAQEngine::DeactivateAllSessions() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  for (std::size_t i = FSessions.size(); i-- > 0;) {
    if (i < FSessions.size()) FSessions[i]->SetActive(false);
  }
}

void TVORTAQEngine::FreeAllSessions() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  while (!FSessions.empty()) delete FSessions.back();
}

}  // namespace vortaq::components
