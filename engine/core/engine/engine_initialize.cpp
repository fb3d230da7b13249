// Initialize and Reset of the engine object: the settings turned into the
// values the engine reads while it runs (lock file name, size limits, lock
// layout), the custom functions, the server object; and their undoing.
#include <atomic>
#include <memory>

#include "core/engine/data_engine.h"
#include "core/engine/data_server.h"
#include "core/engine/engine_random.h"
#include "core/engine/lock_layout.h"
#include "library/os/process.h"

namespace vortaq {

namespace {

std::atomic<TDataServerFactory> gServerFactory{nullptr};

}  // namespace

void SetDataServerFactory(TDataServerFactory Factory) {
  gServerFactory.store(Factory);
}

TDataServerFactory GetDataServerFactory() {
  return gServerFactory.load();
}

void TDataEngine::Initialize(std::string_view LockFile, const TDataServerSettings& ServerSettings) {
  Randomize();
  // The Windows 9x family: version 4.0 on platform 1. Never this system.
  FIsWindows95 = OSGetVersion() == 4 * kCurrencyScale && OSGetPlatform() == 1;
  FLockFileName = LockFile;

  const TLockLayout layout = ComputeLockLayout(FLargeFileSupport);
  FMaximumFileSize = layout.MaximumFileSize;
  FMaximumNumRecords = layout.MaximumNumRecords;
  FFileLockByte = layout.FileLockByte;
  FRecordLockByte = layout.RecordLockByte;
  FFileLockRange = layout.FileLockRange;
  FTransLockRange = layout.TransLockRange;
  FReadLockRange = layout.ReadLockRange;
  FWriteLockRange = layout.WriteLockRange;
  FTransWriteLockRange = layout.TransWriteLockRange;
  FRecordLockRange = layout.RecordLockRange;
  FTransLockByte = layout.TransLockByte;
  FReadLockByte = layout.ReadLockByte;
  FWriteLockByte = layout.WriteLockByte;
  FTransWriteLockByte = layout.TransWriteLockByte;
  FSemaphoreLockByte = layout.SemaphoreLockByte;
  FSemaphoreLockRange = layout.SemaphoreLockRange;

  LoadFunctionDefinitions();

  if (FIsServer && FServer == nullptr) {
    if (const TDataServerFactory factory = GetDataServerFactory()) {
      FServer = factory(*this, ServerSettings).release();
    }
  }
  FInitialized = true;
}

void TDataEngine::Reset() {
  FreeFunctionDefinitions();
  if (FServer != nullptr) {
    std::unique_ptr<TDataServer> server(FServer);
    FServer = nullptr;
  }
  FreeFiles();
  FInitialized = false;
}

}  // namespace vortaq
