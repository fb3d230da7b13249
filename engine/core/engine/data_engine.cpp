// The engine object: creation with its defaults, destruction, signature,
// table-file versions, setters, the session registry and the process's one
// engine.
#include "core/engine/data_engine.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/short_string.h"
#include "base/signature.h"
#include "core/buffers/shared_block_cache.h"
#include "core/hooks/custom_functions.h"
#include "core/sessions/data_session.h"

namespace vortaq {

// Holds the engine's settings, owns its sessions and gives the process one shared engine. The
// constructor fills in defaults and the setters replace them, cutting texts and clamping cache
// sizes on the way. Sessions sit in one list that is used under a recursive lock; closing one
// takes it off the list first and destroys it afterwards. Destruction has a fixed order: server,
// sessions, then the rest through Reset. GetDataEngine makes the shared engine on first use and
// FreeDataEngine destroys it, after which the next GetDataEngine makes a new one.
TDataEngine::TDataEngine()
    : TFileRegistry(this),
      FLockFileName("vortaq.lck"),
      FSignature(kDefaultSignature),
      FSignatureDigest(MD5DigestOfString(kDefaultSignature)),
      FDataExtension(".dat"),
      FIndexExtension(".idx"),
      FBlobExtension(".blb"),
      FDataBackupExtension(".dbk"),
      FIndexBackupExtension(".ibk"),
      FBlobBackupExtension(".bbk"),
      FDataUpgradeExtension(".dup"),
      FIndexUpgradeExtension(".iup"),
      FBlobUpgradeExtension(".bup"),
      FDataTempExtension(".dat"),
      FIndexTempExtension(".idx"),
      FBlobTempExtension(".blb"),
      FMaxDataBufferSize(32768),
      FMaxDataBufferCount(8192),
      FMaxIndexBufferSize(65536),
      FMaxIndexBufferCount(8192),
      FMaxBlobBufferSize(32768),
      FMaxBlobBufferCount(8192),
      FFilterIndexThreshhold(1),
      FReadLockWaitTime(3),
      FReadLockRetries(32768),
      FWriteLockWaitTime(3),
      FWriteLockRetries(32768),
      FTransLockWaitTime(3),
      FTransLockRetries(32768),
      FMaxReadLockCount(100) {}

// Clamps before multiplying, so a huge argument cannot overflow the conversion to kilobytes. Zero
// and negative values become 1 MB; 8 is passed on as 8192 KB.
void TDataEngine::SetCacheMegabytes(std::int32_t Megabytes) {
  SetCacheKilobytes(std::clamp(Megabytes, 1, kMaxCacheMegabytes) * 1024);
}

// Sets the budget of the cache the whole process shares, so with several engines the last call
// counts for all of them. Unlike the engine's own cache, 0 is accepted here.
void TDataEngine::SetSharedCacheMegabytes(std::int32_t Megabytes) {
  // The clamped value is widened first, so both multiplications run in 64 bits.
  TSharedBlockCache::Process().SetBudget(std::int64_t{std::clamp(Megabytes, 0, kMaxCacheMegabytes)} *
                                         1024 * 1024);
}

// Derives all six buffer limits from one figure. With 8192 KB, data and index get 8,388,608 bytes
// each, blobs a quarter of that (2,097,152), and each count limit is 524,288.
void TDataEngine::SetCacheKilobytes(std::int32_t Kilobytes) {
  // The product is a 32-bit one, so kMaxCacheMegabytes has to stay below 2048. The lower bound of
  // 16 KB gives 16,384 bytes and a count of 1024.
  const std::int32_t bytes = std::clamp(Kilobytes, 16, kMaxCacheMegabytes * 1024) * 1024;
  // No buffer is smaller than 16 bytes with its object around it.
  const std::int32_t count = bytes / 16;
  FMaxDataBufferSize = bytes;
  FMaxDataBufferCount = count;
  FMaxIndexBufferSize = bytes;
  FMaxIndexBufferCount = count;
  // The floor takes effect below 128 KB: at 16 KB a quarter would be 4096 bytes, and blobs get
  // 32,768 instead, more than the data buffers have.
  FMaxBlobBufferSize = std::max(bytes / 4, 32768);
  FMaxBlobBufferCount = count;
}

TDataEngine::~TDataEngine() {
  // A server first: its connection threads work on sessions of this engine
  // until it has stopped them, and it closes the sessions it made.
  if (FServer != nullptr) {
    // The engine owns the server through a plain pointer. The local owner deletes it at the end of
    // this block, when FServer is already null, so code that runs during the server's destruction
    // no longer finds it there.
    std::unique_ptr<TDataServer> server(FServer);
    FServer = nullptr;
  }
  // Sessions go next: closing them closes their tables and files, which
  // flush what they hold into file objects that Reset frees afterwards.
  {
    // Held while the sessions are destroyed. The lock is recursive, so a closing session may call
    // the registry methods on this thread without blocking itself.
    std::lock_guard<std::recursive_mutex> guard(FDataSessionSection);
    // Last session first. The list is tested afresh on each pass, and a session has left it before
    // its destructor runs.
    while (!FDataSessionList.empty()) {
      std::unique_ptr<TDataSession> session = std::move(FDataSessionList.back());
      FDataSessionList.pop_back();
      session.reset();
    }
  }
  Reset();
}

// --- Signature and versions ----------------------------------------------------

void TDataEngine::SetSignature(std::string_view Value) {
  // The digest is taken from the cut text, not from Value, so that the stored signature and its
  // digest always belong together.
  FSignature = CutShortText(Value);
  FSignatureDigest = MD5DigestOfString(FSignature);
}

const TMD5Digest& TDataEngine::DefaultSignatureDigest() {
  // Computed on the first call and kept; C++ guarantees that a local static is initialised once
  // even if several threads arrive together.
  static const TMD5Digest digest = MD5DigestOfString(kDefaultSignature);
  return digest;
}

// Either digest is enough: after SetSignature has changed the engine's own signature, a digest
// made from the default one is still accepted.
bool TDataEngine::IsValidSignatureDigest(const TMD5Digest& StoredDigest) const {
  return SameMD5Digest(StoredDigest, FSignatureDigest) ||
         SameMD5Digest(StoredDigest, DefaultSignatureDigest());
}

// The byte is unsigned, so the upper bound is the whole test and 0 counts as valid.
bool TDataEngine::ValidVersion(std::uint8_t VersionByte) {
  return VersionByte <= kCurrentTableVersion;
}

// The version byte is the index into the table: 3 gives "1.08", 6 gives "4.00", and 7 or more
// gives an empty string.
std::string TDataEngine::VersionToStr(std::uint8_t VersionByte) {
  static constexpr const char* kVersions[] = {"1.00", "1.02", "1.04", "1.08",
                                              "2.00", "3.00", "4.00"};
  // Ties the table to the version constant: raising kCurrentTableVersion without adding a text
  // stops the build instead of letting the index run past the end.
  static_assert(std::size(kVersions) == kCurrentTableVersion + 1);
  return ValidVersion(VersionByte) ? kVersions[VersionByte] : "";
}

// --- Settings --------------------------------------------------------------------

void TDataEngine::SetDataExtension(std::string_view Value) {
  // Like the other extension setters, this adds no dot; the caller supplies it, as the defaults
  // do.
  FDataExtension = CutShortText(Value);
}
void TDataEngine::SetIndexExtension(std::string_view Value) {
  FIndexExtension = CutShortText(Value);
}
void TDataEngine::SetBlobExtension(std::string_view Value) {
  FBlobExtension = CutShortText(Value);
}
void TDataEngine::SetDataBackupExtension(std::string_view Value) {
  FDataBackupExtension = CutShortText(Value);
}
void TDataEngine::SetIndexBackupExtension(std::string_view Value) {
  FIndexBackupExtension = CutShortText(Value);
}
void TDataEngine::SetBlobBackupExtension(std::string_view Value) {
  FBlobBackupExtension = CutShortText(Value);
}
void TDataEngine::SetDataUpgradeExtension(std::string_view Value) {
  FDataUpgradeExtension = CutShortText(Value);
}
void TDataEngine::SetIndexUpgradeExtension(std::string_view Value) {
  FIndexUpgradeExtension = CutShortText(Value);
}
void TDataEngine::SetBlobUpgradeExtension(std::string_view Value) {
  FBlobUpgradeExtension = CutShortText(Value);
}
void TDataEngine::SetDataTempExtension(std::string_view Value) {
  // The default temporary extensions equal those of ordinary table files, so by default an
  // extension alone does not tell the two apart.
  FDataTempExtension = CutShortText(Value);
}
void TDataEngine::SetIndexTempExtension(std::string_view Value) {
  FIndexTempExtension = CutShortText(Value);
}
void TDataEngine::SetBlobTempExtension(std::string_view Value) {
  FBlobTempExtension = CutShortText(Value);
}

// --- Sessions --------------------------------------------------------------------

TDataSession* TDataEngine::StartDataSession() {
  // AddDataSession takes the same lock again, which works because it is recursive. If the
  // session's constructor throws, nothing has been registered.
  std::lock_guard<std::recursive_mutex> guard(FDataSessionSection);
  return AddDataSession(std::make_unique<TDataSession>(*this));
}

// Takes ownership and returns a plain pointer for use only. It stays good while the list grows,
// since the list holds owners and not the objects, and ends with CloseDataSession or the engine.
TDataSession* TDataEngine::AddDataSession(std::unique_ptr<TDataSession> Session) {
  std::lock_guard<std::recursive_mutex> guard(FDataSessionSection);
  FDataSessionList.push_back(std::move(Session));
  return FDataSessionList.back().get();
}

void TDataEngine::CloseDataSession(TDataSession* Value) {
  std::lock_guard<std::recursive_mutex> guard(FDataSessionSection);
  // Matches by address alone, so a pointer that is not registered, such as one closed before,
  // falls through to the quiet return below.
  auto found = std::find_if(FDataSessionList.begin(), FDataSessionList.end(),
                            [Value](const auto& s) { return s.get() == Value; });
  if (found == FDataSessionList.end()) return;
  // Out of the list before it goes, so that nothing it does while closing
  // finds it registered.
  std::unique_ptr<TDataSession> session = std::move(*found);
  // The move above left an empty owner in this slot, so erasing it destroys no session.
  FDataSessionList.erase(found);
  session.reset();
}

// A snapshot: other threads may add or close sessions as soon as the lock is released.
std::size_t TDataEngine::DataSessionCount() const {
  std::lock_guard<std::recursive_mutex> guard(FDataSessionSection);
  return FDataSessionList.size();
}

// Compares addresses and never reads through Value, so it can be asked about a pointer whose
// session may be gone. A true answer can become outdated once the lock is released.
bool TDataEngine::IsDataSession(const TDataSession* Value) const {
  std::lock_guard<std::recursive_mutex> guard(FDataSessionSection);
  return std::any_of(FDataSessionList.begin(), FDataSessionList.end(),
                     [Value](const auto& s) { return s.get() == Value; });
}

// --- Callback slots --------------------------------------------------------------

void TDataEngine::SetCryptoInitCallback(TClientData ClientData, pCryptoInitCallback Callback) {
  // Each setter in this section replaces the client data and the function as a pair. The earlier
  // client data is dropped without being freed, so it remains the caller's to release.
  FCryptoInitClientData = ClientData;
  FCryptoInitCallback = Callback;
}
void TDataEngine::SetEncryptBlockCallback(TClientData ClientData, pEncryptBlockCallback Callback) {
  FEncryptBlockClientData = ClientData;
  FEncryptBlockCallback = Callback;
}
void TDataEngine::SetDecryptBlockCallback(TClientData ClientData, pDecryptBlockCallback Callback) {
  FDecryptBlockClientData = ClientData;
  FDecryptBlockCallback = Callback;
}
void TDataEngine::SetCryptoResetCallback(TClientData ClientData, pCryptoResetCallback Callback) {
  FCryptoResetClientData = ClientData;
  FCryptoResetCallback = Callback;
}
void TDataEngine::SetCompressCallback(TClientData ClientData, pCompressCallback Callback) {
  FCompressClientData = ClientData;
  FCompressCallback = Callback;
}
void TDataEngine::SetDecompressCallback(TClientData ClientData, pDecompressCallback Callback) {
  FDecompressClientData = ClientData;
  FDecompressCallback = Callback;
}
void TDataEngine::SetTextIndexFilterCallback(TClientData ClientData,
                                             pTextIndexFilterCallback Callback) {
  FTextIndexFilterClientData = ClientData;
  FTextIndexFilterCallback = Callback;
}
void TDataEngine::SetTextIndexTokenFilterCallback(TClientData ClientData,
                                                  pTextIndexTokenFilterCallback Callback) {
  FTextIndexTokenFilterClientData = ClientData;
  FTextIndexTokenFilterCallback = Callback;
}
void TDataEngine::SetCustomFunctionCallback(TClientData ClientData, pFunctionCallback Callback) {
  FFunctionClientData = ClientData;
  FFunctionCallback = Callback;
}
void TDataEngine::SetGetCustomFunctionsCallback(TClientData ClientData,
                                                pGetFunctionsCallback Callback) {
  FGetFunctionsClientData = ClientData;
  FGetFunctionsCallback = Callback;
}
void TDataEngine::SetTriggerCallback(TClientData ClientData, pTriggerCallback Callback) {
  FTriggerClientData = ClientData;
  FTriggerCallback = Callback;
}
void TDataEngine::SetErrorCallback(TClientData ClientData, pErrorCallback Callback) {
  FErrorClientData = ClientData;
  FErrorCallback = Callback;
}
void TDataEngine::SetServerStartCallback(TClientData ClientData, pServerNotifyCallback Callback) {
  FServerStartClientData = ClientData;
  FServerStartCallback = Callback;
}
void TDataEngine::SetServerStopCallback(TClientData ClientData, pServerNotifyCallback Callback) {
  FServerStopClientData = ClientData;
  FServerStopCallback = Callback;
}
void TDataEngine::SetServerLogEventCallback(TClientData ClientData,
                                            pServerLogEventCallback Callback) {
  FServerLogEventClientData = ClientData;
  FServerLogEventCallback = Callback;
}
void TDataEngine::SetServerLogCountCallback(TClientData ClientData,
                                            pServerLogCountCallback Callback) {
  FServerLogCountClientData = ClientData;
  FServerLogCountCallback = Callback;
}
void TDataEngine::SetServerLogRecordCallback(TClientData ClientData,
                                             pServerLogRecordCallback Callback) {
  FServerLogRecordClientData = ClientData;
  FServerLogRecordCallback = Callback;
}
void TDataEngine::SetServerConnectCallback(TClientData ClientData,
                                           pServerConnectCallback Callback) {
  FServerConnectClientData = ClientData;
  FServerConnectCallback = Callback;
}
void TDataEngine::SetServerReconnectCallback(TClientData ClientData,
                                             pServerReconnectCallback Callback) {
  FServerReconnectClientData = ClientData;
  FServerReconnectCallback = Callback;
}
void TDataEngine::SetServerLoginCallback(TClientData ClientData, pServerLoginCallback Callback) {
  FServerLoginClientData = ClientData;
  FServerLoginCallback = Callback;
}
void TDataEngine::SetServerLogoutCallback(TClientData ClientData, pServerLogoutCallback Callback) {
  FServerLogoutClientData = ClientData;
  FServerLogoutCallback = Callback;
}
void TDataEngine::SetServerDisconnectCallback(TClientData ClientData,
                                              pServerDisconnectCallback Callback) {
  FServerDisconnectClientData = ClientData;
  FServerDisconnectCallback = Callback;
}
void TDataEngine::SetServerScheduledEventCallback(TClientData ClientData,
                                                  pServerScheduledEventCallback Callback) {
  FServerScheduledEventClientData = ClientData;
  FServerScheduledEventCallback = Callback;
}
void TDataEngine::SetServerProcedureCallback(TClientData ClientData,
                                             pServerProcedureCallback Callback) {
  FServerProcedureClientData = ClientData;
  FServerProcedureCallback = Callback;
}

// --- The process's engine --------------------------------------------------------

namespace {

// Serialises making and freeing the shared engine; it is not recursive, which matters in
// FreeDataEngine.
std::mutex processEngineLock;
// A plain owning pointer: nothing destroys the engine at process exit unless FreeDataEngine is
// called.
std::atomic<TDataEngine*> processEngine{nullptr};
// The process engine as the expression machinery sees it.
std::unique_ptr<TEngineFunctionServices> processServices;

}  // namespace

TDataEngine* GetDataEngine() {
  // The usual path takes no lock. This acquire pairs with the release store below, so a thread
  // that sees the pointer also sees the finished engine and its services.
  TDataEngine* engine = processEngine.load(std::memory_order_acquire);
  if (engine != nullptr) return engine;
  std::lock_guard<std::mutex> guard(processEngineLock);
  // Looks again under the lock, because another thread may have made the engine while this one
  // waited. The mutex already gives the ordering, so a relaxed load is enough.
  engine = processEngine.load(std::memory_order_relaxed);
  if (engine == nullptr) {
    // Held by a local owner until the services exist: if building them throws, the engine is
    // freed, nothing is published and a later call tries again.
    auto made = std::make_unique<TDataEngine>();
    processServices = std::make_unique<TEngineFunctionServices>(*made);
    SetExpEngineServices(processServices.get());
    engine = made.release();
    // Published last, since from here on other threads pass by without the lock.
    processEngine.store(engine, std::memory_order_release);
  }
  return engine;
}

// Does nothing when there is no engine. Pointers obtained from GetDataEngine are dead afterwards,
// so other threads must have finished with the engine before this call.
void FreeDataEngine() {
  std::lock_guard<std::mutex> guard(processEngineLock);
  TDataEngine* engine = processEngine.load(std::memory_order_relaxed);
  if (engine == nullptr) return;
  // Unhooked before the services are freed, and those before the engine they were built on, so
  // neither is left pointing at a destroyed object.
  SetExpEngineServices(nullptr);
  processServices.reset();
  // The object stays published while it is destroyed: sessions and files
  // freed by its destructor may still reach it.
  delete engine;
  // Cleared only after the delete: with a null pointer, a GetDataEngine call from the destructor
  // would go on to lock processEngineLock, which this thread already holds.
  processEngine.store(nullptr, std::memory_order_release);
}

}  // namespace vortaq
