// The lock file of a database: slot list, open and create, and the slot
// and range locks of tables and the database (layout and rules in
// core/locks/lock_file.h).
#include "core/locks/lock_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/buffers/buffered_file.h"
#include "core/engine/data_engine.h"
#include "core/engine/engine_random.h"
#include "core/engine/lock_layout.h"
#include "core/files/base_file.h"
#include "core/sessions/data_session.h"
#include "library/os/paths.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// The lock file's own read and write locks wait on other processes' list
// reads and writes, which are short.
constexpr std::uint32_t kLockFileRetries = 32768;
constexpr std::uint16_t kLockFileWait = 3;

// Why a lock file that is there could not be opened, when the engine
// refused it: a link (another user's, maybe, redirecting the locks) or
// something other than a plain file.
std::string RefusedLockFileReason(const std::string& FileName) {
  std::string path;
  if (!EnginePathToSystemPath(FileName, path)) return {};
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) {
    return "the lock file " + path + " is a link, which is never followed; remove it";
  }
  if (!S_ISREG(info.st_mode)) return "the lock file " + path + " is not a plain file; remove it";
  return {};
}

// Opening: attempts while another process is making the file.
constexpr int kOpenAttempts = 11;
constexpr int kOpenAttemptWait = 100;

void Pause(std::uint32_t Milliseconds) {
  if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// The pauses of one slot or range lock between its attempts. Retries
// pauses of Wait milliseconds make its time budget, counted from the first
// refusal. Each pause lasts Wait milliseconds, but one for a lock held by
// another session of this process ends early when a lock overlapping the
// wanted bytes is released, which wakes only the waiters of those bytes (of
// those waiting for the same bytes, the one that came first). The others
// still look again after Wait: on a busy machine a lock kept for one
// sleeping waiter until it runs would stand idle. A lock held by another
// process cannot wake this thread. The caller tries the lock after every
// pause. A writer's wait is counted in Writers from its first refusal to
// its end.
class TLockFileWait {
 public:
  TLockFileWait(std::uint32_t Retries, std::uint16_t Wait,
                std::atomic<std::int32_t>* Writers = nullptr)
      : FRetries(Retries), FWait(Wait), FWriters(Writers) {}
  ~TLockFileWait() {
    if (FWriters != nullptr && FFailures > 0) --*FWriters;
  }
  TLockFileWait(const TLockFileWait&) = delete;
  TLockFileWait& operator=(const TLockFileWait&) = delete;

  // Before the next attempt on [Start, Start + Length): false when the
  // budget is spent.
  bool Next(TEngineFile& File, std::int64_t Start, std::int64_t Length) {
    if (FWriters != nullptr && FFailures == 0) ++*FWriters;
    if (FWait == 0) return FFailures++ < FRetries;
    const auto now = std::chrono::steady_clock::now();
    if (FFailures++ == 0) {
      FDeadline = now + std::chrono::milliseconds(static_cast<std::uint64_t>(FRetries) * FWait);
    }
    if (FRetries == 0 || now >= FDeadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(FDeadline - now).count();
    const auto wait = static_cast<std::uint32_t>(std::min<std::int64_t>(left, FWait));
    if (!File.WaitForUnlock(Start, Length, wait, FPlace)) Pause(wait);
    return true;
  }

 private:
  std::uint32_t FRetries;
  std::uint16_t FWait;
  std::atomic<std::int32_t>* FWriters;
  std::uint32_t FFailures = 0;
  std::uint64_t FPlace = 0;
  std::chrono::steady_clock::time_point FDeadline;
};

// A read slot: 1 to 65534.
std::uint16_t DrawSlot() {
  const std::int32_t slot = Random(static_cast<std::int32_t>(kMaxReadLockSlots + 1));
  return static_cast<std::uint16_t>(slot == 0 ? 1 : slot);
}

}  // namespace

// --- TDataTableLocks -------------------------------------------------------------

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& Owner) : FDataDirectoryLocks(Owner) {}

std::string TDataTableLocks::ProperDataDirectoryName() const {
  return FDataDirectoryLocks.ProperDataDirectoryName();
}

void TDataTableLocks::SetTableName(std::string_view Value) {
  FTableName = CutShortText(Value);
}

std::int32_t TDataTableLocks::EntrySize() const {
  return 1 + static_cast<std::int32_t>(FTableName.size());
}

std::int32_t TDataTableLocks::Read(const std::uint8_t* Buffer, std::int32_t Available) {
  if (Available < 1) return 0;
  const std::int32_t length = Buffer[0];
  if (1 + length > Available) return 0;
  FTableName.assign(reinterpret_cast<const char*>(Buffer + 1), static_cast<std::size_t>(length));
  return 1 + length;
}

void TDataTableLocks::Write(std::uint8_t* Buffer) const {
  Buffer[0] = static_cast<std::uint8_t>(FTableName.size());
  FTableName.copy(reinterpret_cast<char*>(Buffer + 1), FTableName.size());
}

void TDataTableLocks::RaiseTableError(std::uint16_t Code) const {
  TErrorNames names;
  names.TableName = FTableName;
  names.DatabaseName = ProperDataDirectoryName();
  FDataDirectoryLocks.DataEngine().RaiseError(Code, names);
}

std::int64_t TDataTableLocks::RangeStart() const {
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  return engine.ReadLockByte() - FTableID * engine.ReadLockRange();
}

std::int64_t TDataTableLocks::TransByte() const {
  return FDataDirectoryLocks.DataEngine().TransLockByte() - FTableID;
}

bool TDataTableLocks::ReadLock() {
  if (!FLockStates.Empty()) return false;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  if (!FDataDirectoryLocks.LockSlot(RangeStart(), engine.ReadLockRetries(),
                                    engine.ReadLockWaitTime(), FReadLockSlot, true)) {
    RaiseTableError(VORTAQ_READLOCK);
  }
  FLockStates.Include(lsReadLocked);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (FReadLockHolds > 0) return;
  ReleaseReadLock();
}

bool TDataTableLocks::HoldReadLock() {
  const bool taken = ReadLock();
  if (FLockStates.Contains(lsReadLocked)) ++FReadLockHolds;
  return taken;
}

void TDataTableLocks::UnholdReadLock() {
  if (FReadLockHolds == 0) return;
  if (--FReadLockHolds == 0) ReleaseReadLock();
}

std::uint32_t TDataTableLocks::ReleaseReadLock() {
  const std::uint32_t holds = FReadLockHolds;
  FReadLockHolds = 0;
  if (!FLockStates.Contains(lsReadLocked)) return holds;
  // The state goes whatever the release says: a slot kept in it would make
  // every later ReadLock take nothing.
  FLockStates.Exclude(lsReadLocked);
  if (!FDataDirectoryLocks.UnlockRange(RangeStart() + FReadLockSlot - 1, 1)) {
    RaiseTableError(VORTAQ_READUNLOCK);
  }
  return holds;
}

void TDataTableLocks::RestoreReadLock(std::uint32_t Holds) {
  ReadLock();
  if (FLockStates.Contains(lsReadLocked)) FReadLockHolds = Holds;
}

bool TDataTableLocks::WriteLock(bool TransLock) {
  if (FLockStates.Contains(lsWriteLocked)) return false;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  const std::uint32_t retries = engine.WriteLockRetries();
  const std::uint16_t wait = engine.WriteLockWaitTime();
  bool tookTransByte = false;
  if (TransLock && !FLockStates.Contains(lsTransLocked)) {
    if (!FDataDirectoryLocks.LockRange(TransByte(), 1, FDataDirectoryLocks.TransactionRetries(retries, wait),
                                       wait)) {
      RaiseTableError(VORTAQ_WRITELOCK);
    }
    FLockStates.Include(lsTransLocked);
    tookTransByte = true;
  }
  if (!FDataDirectoryLocks.LockRange(RangeStart(), engine.WriteLockRange(), retries, wait, true)) {
    if (tookTransByte) {
      FDataDirectoryLocks.UnlockRange(TransByte(), 1);
      FLockStates.Exclude(lsTransLocked);
    }
    RaiseTableError(VORTAQ_WRITELOCK);
  }
  FLockStates.Include(lsWriteLocked);
  return tookTransByte;
}

void TDataTableLocks::WriteUnlock(bool TransUnlock) {
  if (!FLockStates.Contains(lsWriteLocked)) return;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  FLockStates.Exclude(lsWriteLocked);
  bool released = FDataDirectoryLocks.UnlockRange(RangeStart(), engine.WriteLockRange());
  if (TransUnlock && FLockStates.Contains(lsTransLocked)) {
    FLockStates.Exclude(lsTransLocked);
    released = FDataDirectoryLocks.UnlockRange(TransByte(), 1) && released;
  }
  if (!released) RaiseTableError(VORTAQ_WRITEUNLOCK);
}

bool TDataTableLocks::TransLock() {
  if (FLockStates.Contains(lsTransLocked)) return false;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  if (!FDataDirectoryLocks.LockRange(
          TransByte(), 1,
          FDataDirectoryLocks.TransactionRetries(engine.TransLockRetries(), engine.TransLockWaitTime()),
          engine.TransLockWaitTime())) {
    FDataDirectoryLocks.RaiseDatabaseError(VORTAQ_TRANSLOCK);
  }
  FLockStates.Include(lsTransLocked);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!FLockStates.Contains(lsTransLocked)) return;
  FLockStates.Exclude(lsTransLocked);
  if (!FDataDirectoryLocks.UnlockRange(TransByte(), 1)) {
    FDataDirectoryLocks.RaiseDatabaseError(VORTAQ_TRANSUNLOCK);
  }
}

// --- TDataDirectoryLocks: locks ------------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(TOwningDirectory& Owner)
    : FDataDirectory(Owner), FDataEngine(Owner.DataSession().Engine()), FLockFile(&FDataEngine) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  ReleaseAll();
  FDataTableLocksList.clear();
  FLockFile.CloseFile();
}

void TDataDirectoryLocks::ReleaseAll() noexcept {
  // The file object may be shared with other sessions of the process, so
  // closing this handle would not drop the locks: release them one by one.
  if (FReadOnly || !FLockFile.IsOpen()) return;
  const TDataEngine& engine = FDataEngine;
  for (const auto& slot : FDataTableLocksList) {
    if (slot->FLockStates.Contains(lsReadLocked)) {
      UnlockRange(slot->RangeStart() + slot->FReadLockSlot - 1, 1);
    }
    if (slot->FLockStates.Contains(lsWriteLocked) && !FTransWriteLocked) {
      UnlockRange(slot->RangeStart(), engine.WriteLockRange());
    }
    if (slot->FLockStates.Contains(lsTransLocked) && !FTransLocked) {
      UnlockRange(slot->TransByte(), 1);
    }
    slot->FLockStates = TLockStates{};
    slot->FReadLockHolds = 0;
  }
  if (FTransWriteLocked) {
    UnlockRange(engine.WriteLockByte() - engine.TransWriteLockRange(),
                engine.TransWriteLockRange());
  }
  if (FTransLocked)
    UnlockRange(engine.TransLockByte() - engine.TransLockRange(), engine.TransLockRange());
  FTransLocked = false;
  FTransWriteLocked = false;
}

bool TDataDirectoryLocks::LockSlot(std::int64_t RegionStart, std::uint32_t Retries,
                                   std::uint16_t Wait, std::uint16_t& Slot, bool BehindWriters) {
  Slot = DrawSlot();
  if (FReadOnly) return true;
  TLockFileWait wait(Retries, Wait);
  for (;;) {
    if (!(BehindWriters && WriterWaitsFirst()) &&
        FLockFile.LockRegion(RegionStart + Slot - 1, 1, true)) {
      return true;
    }
    if (!wait.Next(FLockFile, RegionStart + Slot - 1, 1)) return false;
    Slot = DrawSlot();
  }
}

bool TDataDirectoryLocks::LockRange(std::int64_t Start, std::int64_t Length, std::uint32_t Retries,
                                    std::uint16_t Wait, bool Writer) {
  if (FReadOnly) return true;
  TBaseFile* base = FLockFile.BaseFile();
  TLockFileWait wait(Retries, Wait, Writer && base != nullptr ? &base->WritersWaiting() : nullptr);
  for (;;) {
    if (FLockFile.LockRegion(Start, Length, true)) return true;
    if (!wait.Next(FLockFile, Start, Length)) return false;
  }
}

bool TDataDirectoryLocks::WriterWaitsFirst() const {
  TBaseFile* base = FLockFile.BaseFile();
  if (base == nullptr || base->WritersWaiting().load(std::memory_order_relaxed) == 0) return false;
  // A session that holds a lock here already may be what the writer waits
  // for: it goes on.
  if (FTransLocked || FTransWriteLocked) return false;
  return std::all_of(FDataTableLocksList.begin(), FDataTableLocksList.end(),
                     [](const auto& Slot) { return Slot->FLockStates.Empty(); });
}

std::uint32_t TDataDirectoryLocks::TransactionRetries(std::uint32_t EngineRetries, std::uint16_t Wait) const {
  const TDataSession& session = FDataDirectory.DataSession();
  if (!session.IsServer()) return EngineRetries;
  // A client's transaction held by a dead connection must not stall every
  // other client for the engine's minutes; each client bounds its own wait.
  const std::uint64_t budget = (static_cast<std::uint64_t>(session.LockRetries()) + 1) * session.LockWait();
  const std::uint64_t retries = budget / std::max<std::uint16_t>(Wait, 1);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(EngineRetries, retries));
}

bool TDataDirectoryLocks::UnlockRange(std::int64_t Start, std::int64_t Length) {
  if (FReadOnly) return true;
  return FLockFile.LockRegion(Start, Length, false);
}

void TDataDirectoryLocks::RaiseDatabaseError(std::uint16_t Code) const {
  TErrorNames names;
  names.DatabaseName = ProperDataDirectoryName();
  FDataEngine.RaiseError(Code, names);
}

void TDataDirectoryLocks::ReadLockLockFile() {
  if (!LockSlot(FDataEngine.FileLockByte() - FDataEngine.FileLockRange(), kLockFileRetries,
                kLockFileWait, FLockSlot)) {
    RaiseDatabaseError(VORTAQ_LOCKREADLOCK);
  }
}

void TDataDirectoryLocks::ReadUnlockLockFile() {
  if (!UnlockRange(FDataEngine.FileLockByte() - FDataEngine.FileLockRange() + FLockSlot - 1, 1)) {
    RaiseDatabaseError(VORTAQ_LOCKREADUNLOCK);
  }
}

void TDataDirectoryLocks::WriteLockLockFile() {
  if (!LockRange(FDataEngine.FileLockByte() - FDataEngine.FileLockRange(),
                 FDataEngine.FileLockRange(), kLockFileRetries, kLockFileWait)) {
    RaiseDatabaseError(VORTAQ_LOCKWRITELOCK);
  }
}

void TDataDirectoryLocks::WriteUnlockLockFile() {
  if (!UnlockRange(FDataEngine.FileLockByte() - FDataEngine.FileLockRange(),
                   FDataEngine.FileLockRange())) {
    RaiseDatabaseError(VORTAQ_LOCKWRITEUNLOCK);
  }
}

void TDataDirectoryLocks::MarkAllSlots(TLockState State, bool Include) {
  for (const auto& slot : FDataTableLocksList) {
    if (Include) {
      slot->FLockStates.Include(State);
    } else {
      slot->FLockStates.Exclude(State);
    }
  }
}

void TDataDirectoryLocks::TransLockDataDirectory() {
  if (!LockRange(FDataEngine.TransLockByte() - FDataEngine.TransLockRange(),
                 FDataEngine.TransLockRange(),
                 TransactionRetries(FDataEngine.TransLockRetries(), FDataEngine.TransLockWaitTime()),
                 FDataEngine.TransLockWaitTime())) {
    RaiseDatabaseError(VORTAQ_TRANSLOCK);
  }
  FTransLocked = true;
  MarkAllSlots(lsTransLocked, true);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  FTransLocked = false;
  MarkAllSlots(lsTransLocked, false);
  if (!UnlockRange(FDataEngine.TransLockByte() - FDataEngine.TransLockRange(),
                   FDataEngine.TransLockRange())) {
    RaiseDatabaseError(VORTAQ_TRANSUNLOCK);
  }
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  if (!LockRange(FDataEngine.WriteLockByte() - FDataEngine.TransWriteLockRange(),
                 FDataEngine.TransWriteLockRange(), FDataEngine.WriteLockRetries(),
                 FDataEngine.WriteLockWaitTime(), true)) {
    RaiseDatabaseError(VORTAQ_TRANSLOCK);
  }
  FTransWriteLocked = true;
  MarkAllSlots(lsWriteLocked, true);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  FTransWriteLocked = false;
  MarkAllSlots(lsWriteLocked, false);
  if (!UnlockRange(FDataEngine.WriteLockByte() - FDataEngine.TransWriteLockRange(),
                   FDataEngine.TransWriteLockRange())) {
    RaiseDatabaseError(VORTAQ_TRANSUNLOCK);
  }
}

// --- TDataDirectoryLocks: the slot list -----------------------------------------------

void TDataDirectoryLocks::CheckTableLimit() {
  if (FDataTableLocksList.size() >= static_cast<std::size_t>(kMaxLockFileSlots)) {
    RaiseDatabaseError(VORTAQ_DATABASEFULL);
  }
}

std::int32_t TDataDirectoryLocks::FindDataTable(std::string_view TableName) const {
  for (std::size_t i = 0; i < FDataTableLocksList.size(); ++i) {
    if (AnsiCompareShortText(FDataTableLocksList[i]->TableName(), TableName) == 0) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

TDataTableLocks* TDataDirectoryLocks::AppendSlot(std::string_view TableName) {
  auto slot = std::make_unique<TDataTableLocks>(*this);
  slot->SetTableID(static_cast<std::int32_t>(FDataTableLocksList.size()) + 1);
  slot->SetTableName(TableName);
  if (FTransLocked) slot->FLockStates.Include(lsTransLocked);
  if (FTransWriteLocked) slot->FLockStates.Include(lsWriteLocked);
  FDataTableLocksList.push_back(std::move(slot));
  return FDataTableLocksList.back().get();
}

void TDataDirectoryLocks::ReadDataTableList() {
  if (FReadOnly) return;
  TFileSectionLock section(FLockFile);
  std::uint8_t header[kLockFileHeaderSize];
  FLockFile.Seek(0, kSeekFromStart);
  FLockFile.Read(header, 4, false);
  const auto updateCount = static_cast<std::int32_t>(LoadLE32(header));
  if (updateCount == FUpdateCount) return;
  FLockFile.Read(header + 4, 4, false);
  const auto listSize = static_cast<std::int32_t>(LoadLE32(header + 4));
  // A size no writer makes is a damaged file: read nothing rather than
  // trust it.
  if (listSize < 4 || listSize > kMaxLockFileListSize) {
    TErrorNames names;
    names.TableName = FLockFile.FileName();
    names.DatabaseName = ProperDataDirectoryName();
    FDataEngine.RaiseError(VORTAQ_READERR, names);
  }
  const std::int32_t entriesSize = listSize - 4;
  if (FLockFileBuffer.size() < static_cast<std::size_t>(entriesSize)) {
    FLockFileBuffer.resize(static_cast<std::size_t>(entriesSize));
  }
  if (entriesSize > 0) FLockFile.Read(FLockFileBuffer.data(), entriesSize, false);

  // Walk the entries; only slots beyond the list this object holds are
  // new. A damaged list (an entry running past the end, more than 4096
  // entries) adds nothing at all.
  std::vector<std::string> names;
  TDataTableLocks entry(*this);
  std::int32_t position = 0;
  while (position < entriesSize) {
    const std::int32_t taken =
        entry.Read(FLockFileBuffer.data() + position, entriesSize - position);
    if (taken == 0 || names.size() >= static_cast<std::size_t>(kMaxLockFileSlots)) {
      TErrorNames errorNames;
      errorNames.TableName = FLockFile.FileName();
      errorNames.DatabaseName = ProperDataDirectoryName();
      FDataEngine.RaiseError(VORTAQ_READERR, errorNames);
    }
    names.push_back(entry.TableName());
    position += taken;
  }
  for (std::size_t i = FDataTableLocksList.size(); i < names.size(); ++i) AppendSlot(names[i]);
  // Kept only now, so that a failed read is read again next time.
  FUpdateCount = updateCount;
}

void TDataDirectoryLocks::WriteDataTableList(TEngineFile& File) {
  if (FReadOnly) return;
  std::int32_t listSize = 4;
  for (const auto& slot : FDataTableLocksList) listSize += slot->EntrySize();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kLockFileHeaderSize + listSize - 4));
  const std::int32_t updateCount =
      FUpdateCount == std::numeric_limits<std::int32_t>::max() ? 1 : FUpdateCount + 1;
  StoreLE32(bytes.data(), static_cast<std::uint32_t>(updateCount));
  StoreLE32(bytes.data() + 4, static_cast<std::uint32_t>(listSize));
  std::size_t position = kLockFileHeaderSize;
  for (const auto& slot : FDataTableLocksList) {
    slot->Write(bytes.data() + position);
    position += static_cast<std::size_t>(slot->EntrySize());
  }
  {
    TFileSectionLock section(File);
    File.Seek(0, kSeekFromStart);
    File.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  File.Flush();
  FUpdateCount = updateCount;
}

TDataTableLocks* TDataDirectoryLocks::AddDataTable(std::string_view TableName) {
  // The stored list only grows while the file is open (a slot, once
  // listed, keeps its name and place): a slot this object knows needs no
  // look at the file.
  if (FastPathOn(TFastPath::ParkedTablesKeepMore)) {
    const std::int32_t known = FindDataTable(TableName);
    if (known >= 0) return FDataTableLocksList[static_cast<std::size_t>(known)].get();
  }
  WriteLockLockFile();
  TDataTableLocks* result = nullptr;
  try {
    ReadDataTableList();
    const std::int32_t index = FindDataTable(TableName);
    if (index >= 0) {
      result = FDataTableLocksList[static_cast<std::size_t>(index)].get();
    } else {
      CheckTableLimit();
      result = AppendSlot(TableName);
      try {
        WriteDataTableList(FLockFile);
      } catch (...) {
        // The slot was never stored: forget it.
        FDataTableLocksList.pop_back();
        throw;
      }
    }
  } catch (...) {
    try {
      WriteUnlockLockFile();
    } catch (const EVORTAQEngineError&) {
      // The first failure is the one to report.
    }
    throw;
  }
  WriteUnlockLockFile();
  return result;
}

// --- TDataDirectoryLocks: opening -------------------------------------------------------

void TDataDirectoryLocks::CreateLockFile() {
  std::vector<std::string> tables;
  FDataDirectory.ListTableNames(tables, false);
  FDataTableLocksList.clear();
  FUpdateCount = 0;
  for (const std::string& name : tables) {
    CheckTableLimit();
    AppendSlot(name);
  }

  // The file appears complete or not at all: it is written under a name of
  // this process and thread, then renamed to the lock file's name by a
  // rename that never replaces. So two processes never both make it, and
  // nobody reads a half-written list.
  TEngineFile made(&FDataEngine);
  made.SetFileName(FLockFile.FileName() + "." + std::to_string(OSGetCurrentProcessID()) + "." +
                   std::to_string(OSGetCurrentThreadID()));
  made.SetInMemory(FLockFile.InMemory());
  made.SetHidden(true);
  made.CreateFile();
  bool renamed = false;
  try {
    WriteDataTableList(made);
    made.CloseFile();
    made.RenameFile(FLockFile.FileName());
    renamed = true;
  } catch (const EVORTAQEngineError&) {
    made.CloseFile();
    try {
      made.DeleteFile();
    } catch (const EVORTAQEngineError&) {
    }
  }
  if (!renamed) {
    // Somebody else's file, or none: what the folder holds is read later.
    FDataTableLocksList.clear();
    FUpdateCount = 0;
  }
}

void TDataDirectoryLocks::OpenAttempt() {
  if (!FLockFile.IsOpen()) FLockFile.OpenFile();
  // Locks through a handle that cannot write would not keep other
  // processes out: such a file is read-only for the engine as well.
  FReadOnly = FLockFile.MarkedReadOnly() || FLockFile.ReadOnly();
  if (FDataTableLocksList.empty()) {
    ReadLockLockFile();
    try {
      ReadDataTableList();
    } catch (...) {
      try {
        ReadUnlockLockFile();
      } catch (const EVORTAQEngineError&) {
      }
      throw;
    }
    ReadUnlockLockFile();
  }
}

void TDataDirectoryLocks::Open() {
  std::string folder = FDataDirectory.Directory();
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  FLockFile.CloseFile();
  FLockFile.SetFileName(folder + FDataEngine.LockFileName());
  FLockFile.SetInMemory(FDataDirectory.InMemory());
  FLockFile.SetHidden(true);
  FLockFile.SetReadOnly(false);
  FReadOnly = false;
  FReadOnlyReason.clear();

  if (!FLockFile.Exists()) {
    try {
      CreateLockFile();
    } catch (const EVORTAQEngineError&) {
      FDataTableLocksList.clear();
      FUpdateCount = 0;
      FReadOnly = true;
    }
  }
  FLockFile.SetExclusive(false);
  if (!FLockFile.Exists()) {
    FReadOnly = true;
    return;
  }
  for (int attempt = 0; attempt < kOpenAttempts && FLockFile.Exists(); ++attempt) {
    if (attempt > 0) Pause(kOpenAttemptWait);
    try {
      OpenAttempt();
      break;
    } catch (const EVORTAQEngineError&) {
      // Most likely the file is still being made: try again afresh.
      FLockFile.CloseFile();
      FLockFile.SetReadOnly(false);
    }
  }
  if (!FLockFile.IsOpen()) {
    FReadOnly = true;
    FReadOnlyReason = RefusedLockFileReason(FLockFile.FileName());
  }
}

}  // namespace vortaq
