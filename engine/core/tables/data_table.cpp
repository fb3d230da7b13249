// The shared table state: life, open and close, structure, headers, buffers
// and passwords (contract in core/tables/data_table.h; the locks are in
// table_locks.cpp).
#include "core/tables/data_table.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "base/engine_error.h"
#include "core/buffers/shared_block_cache.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/files.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"

namespace vortaq {

namespace {

// Runs every step, even after one fails, and raises the first failure at
// the end.
class TFirstFailure {
 public:
  template <typename F>
  void Run(F&& Step) {
    try {
      Step();
    } catch (...) {
      if (!FFailure) FFailure = std::current_exception();
    }
  }
  void RaiseIfFailed() {
    if (FFailure) std::rethrow_exception(FFailure);
  }

 private:
  std::exception_ptr FFailure;
};

}  // namespace

TDataTable::TDataTable(TOwningDirectory& Owner)
    : FDataDirectory(Owner),
      FDataEngine(Owner.DataSession().Engine()),
      FJournal(Owner.DataSession().Engine()),
      FDataPassword(&Owner.DataSession()) {
  FRecordLocks.SetNumOfBits(kInitialRecordLockBits);
  FTransactionRecordLocks.SetNumOfBits(kInitialRecordLockBits);
  FSemaphoreLocks.SetNumOfBits(static_cast<std::int32_t>(FDataEngine.SemaphoreLockRange()));
  FDataFile = std::make_unique<TDataFile>(*this, &FDataEngine);
  FIndexFile = std::make_unique<TIndexFile>(*this, *FDataFile, &FDataEngine);
  FBlobFile = std::make_unique<TBlobFile>(*this, *FDataFile, &FDataEngine);
  FJournal.SetFiles(FDataFile.get(), FIndexFile.get(), FBlobFile.get());
}

TDataTable::~TDataTable() {
  try {
    CloseTable(true, false);
  } catch (...) {
  }
  // Whatever kept it open (a use, a transaction, the directory's keep-open
  // switch), the locks must not outlive the object on the process's shared
  // handles; a transaction still running has lost its changes.
  if (FIsOpen) {
    FInTransaction = false;
    try {
      ReleaseAndClose(true, true);
    } catch (...) {
    }
  }
}

// --- Names, counters and flags -------------------------------------------------------

std::string TDataTable::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TDataTable::ProperDataDirectoryName() const {
  return FDataDirectory.ProperDataDirectoryName();
}

TDataSession* TDataTable::DataSession() const {
  return &FDataDirectory.DataSession();
}

void TDataTable::LoadRemoteStructure(bool ReadOnly, bool MarkedReadOnly,
                                     const std::uint8_t* DataHeader,
                                     std::span<const TFieldDefinition> Fields,
                                     const std::uint8_t* IndexHeader,
                                     std::span<const TIndexDefinition> Indexes,
                                     const std::uint8_t* BlobHeader) {
  FReadOnly = ReadOnly || MarkedReadOnly;
  FMarkedReadOnly = MarkedReadOnly;
  TDataHeader data;
  ReadDataHeader(DataHeader, data);
  FDataFile->SetFieldDefinitions(Fields);
  // The header as the server has it, not as the definitions recount it.
  FDataFile->SetHeader(data);
  TIndexHeader index;
  ReadIndexHeader(IndexHeader, index);
  for (std::size_t i = 0; i < Indexes.size() && i < kIndexSlots; ++i) {
    FIndexFile->SetIndexDefinition(static_cast<std::uint8_t>(i), Indexes[i]);
  }
  FIndexFile->SetHeader(index);
  TBlobHeader blob;
  ReadBlobHeader(BlobHeader, blob);
  FBlobFile->SetHeader(blob);
}

void TDataTable::SetRemoteVariableInfo(std::int32_t PhysicalRecordsUsed,
                                       std::int32_t LastAutoIncID, double LastUpdated,
                                       std::int32_t TotalRecordCount) {
  FDataFile->SetRemoteCounts(PhysicalRecordsUsed + 1, LastAutoIncID, LastUpdated - kLastUpdatedDelta,
                             TotalRecordCount);
}

bool TDataTable::IsRemote() const {
  return FDataDirectory.DataSession().IsRemote();
}

void TDataTable::IncUseCount() {
  ++FUseCount;
}

void TDataTable::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TDataTable::IncClientUseCount() {
  ++FClientUseCount;
}

void TDataTable::DecClientUseCount() {
  if (FClientUseCount > 0) --FClientUseCount;
}

void TDataTable::RaiseTableError(std::uint16_t Code) const {
  TErrorNames names;
  names.TableName = ProperTableName();
  names.DatabaseName = ProperDataDirectoryName();
  FDataEngine.RaiseError(Code, names);
}

bool TDataTable::KeepsDirtyBlocks() const {
  // Held exclusively too: a block the cache wrote on its own would reach
  // the files without the journal, apart from the blocks and headers of
  // its operation, and a kill there leaves the three files disagreeing.
  return FInTransaction || JournalWanted();
}

namespace {

// What an exclusive table's file keeps of dirty blocks past its normal
// cache size before its cursor writes them: none by default, so that the
// caches keep the size the settings give them between operations.
std::atomic<std::int64_t> KeptDirtyBytes{0};

// The same while its cursor keeps word keys back, counting them: a load
// of thousands of records with memos is written, and its word keys go in,
// in a few large batches instead of one every few records (each writes
// the pages it touched and sends the keys along the leaves of a tree that
// holds keys already). What is kept is the process's alone until the
// flush: a kill loses it whole, as it loses an unflushed operation.
constexpr std::int64_t kKeptWithWordKeysBytes = std::int64_t{32} << 20;
std::atomic<std::int64_t> KeptWithWordKeysBytes{kKeptWithWordKeysBytes};

}  // namespace

namespace {

std::atomic<std::int64_t> StagedBytes{kStagedFileBytes};

}  // namespace

void TDataTable::SetLeanStagedTables(bool On) {
  SetFastPath(TFastPath::LeanStagedTables, On);
}

bool TDataTable::LeanStagedTables() {
  return FastPathOn(TFastPath::LeanStagedTables);
}

void TDataTable::SetStagedFileBytes(std::int64_t Bytes) {
  StagedBytes.store(std::max<std::int64_t>(Bytes, 0), std::memory_order_relaxed);
}

std::int64_t TDataTable::StagedFileBytes() {
  return StagedBytes.load(std::memory_order_relaxed);
}

void TDataTable::SetKeptDirtyBytes(std::int64_t Bytes) {
  KeptDirtyBytes.store(std::max<std::int64_t>(Bytes, 0), std::memory_order_relaxed);
}

void TDataTable::SetKeptWithWordKeysBytes(std::int64_t Bytes) {
  KeptWithWordKeysBytes.store(Bytes < 0 ? kKeptWithWordKeysBytes : Bytes,
                              std::memory_order_relaxed);
}

bool TDataTable::CachesOvergrown(std::int64_t HeldBackBytes) {
  if (FInTransaction || !FExclusive) return false;
  const std::int64_t kept =
      HeldBackBytes > 0 ? std::max(KeptDirtyBytes.load(std::memory_order_relaxed),
                                   KeptWithWordKeysBytes.load(std::memory_order_relaxed))
                        : KeptDirtyBytes.load(std::memory_order_relaxed);
  // Without word keys each file is measured alone, as it always was; with
  // them the table's dirty blocks and the keys together.
  std::int64_t total = HeldBackBytes;
  bool grown = false;
  bool overgrown = false;
  const auto add = [&](TBufferedFile& File) {
    if (!File.IsOpen() || File.DirtyBuffers().empty() ||
        File.BufferCapacity() <= File.GetMaxBuffers()) {
      return;
    }
    const std::int64_t dirty =
        static_cast<std::int64_t>(File.DirtyBuffers().size()) * File.IOBlockSize();
    grown = true;
    overgrown = overgrown || dirty >= kept;
    total += dirty;
  };
  add(*FDataFile);
  add(*FIndexFile);
  if (BlobFileInUse()) add(*FBlobFile);
  return HeldBackBytes > 0 ? grown && total >= kept : overgrown;
}

bool TDataTable::SharedCacheStamp(std::int32_t& Stamp) const {
  // Temporary tables are their owner's alone; in-memory and remote ones
  // have no disk file of this process to share.
  if (FTemporary || FDataDirectory.InMemory() || IsRemote()) return false;
  // Caches the settings size at least as large as the shared one hold as
  // much of the table as it could: it would only copy their blocks once
  // more, and a table larger than both would churn it on every miss.
  const std::int64_t budget = TSharedBlockCache::Process().Budget();
  if (FDataEngine.MaxDataBufferSize() >= budget || FDataEngine.MaxIndexBufferSize() >= budget)
    return false;
  return FDataFile->StampOnDisk(Stamp);
}

bool TDataTable::SharedCacheStampForSmallRead(std::int32_t& Stamp) const {
  if (FTemporary || FDataDirectory.InMemory() || IsRemote()) return false;
  if (!TFileRegistry::KeepsClosedMarks()) return SharedCacheStamp(Stamp);
  return FDataFile->StampOnDisk(Stamp);
}

bool TDataTable::SharedCacheLineage(std::int32_t Stamp, std::uint64_t& Lineage) const {
  const TBaseFile* file = FDataFile->BaseFile();
  return file != nullptr && file->LineageOf(Stamp, Lineage);
}

bool TDataTable::JournalWanted() const {
  return !FReadOnly && MayHaveJournal();
}

bool TDataTable::MayHaveJournal() const {
  return !FTemporary && !FDataDirectory.InMemory() && !IsRemote();
}

bool TDataTable::BlobFileInUse() const {
  return FDataFile->BlobFieldCount() > 0 && FBlobFile->IsOpen();
}

std::int32_t TDataTable::BlobBlockBufferSize() const {
  return FDataFile->BlobFieldCount() > 0 ? FBlobFile->GetBufferSize() : 0;
}

std::int32_t TDataTable::PhysicalBlocksUsed() const {
  return BlobFileInUse() ? FBlobFile->GetIOBlocksUsed() : 0;
}

std::int32_t TDataTable::LastBlobUpdateStamp() const {
  return BlobFileInUse() ? FBlobFile->GetLastUpdateStamp() : 0;
}

std::int64_t TDataTable::BlobFileSize() const {
  return BlobFileInUse() ? FBlobFile->FileSize() : 0;
}

// --- Files ------------------------------------------------------------------------------

void TDataTable::AssignTableParams(bool UseTemporaryFlag) {
  const std::string folder = FDataDirectory.Directory();
  const std::string& dataExtension = FDataEngine.DataExtension();
  const auto name = [&](const std::string& Extension) {
    return folder + ReplaceFileExt(FTableName, dataExtension, Extension);
  };
  FDataFile->SetFileName(
      name(FTemporary ? FDataEngine.DataTempExtension() : FDataEngine.DataExtension()));
  FIndexFile->SetFileName(
      name(FTemporary ? FDataEngine.IndexTempExtension() : FDataEngine.IndexExtension()));
  FBlobFile->SetFileName(
      name(FTemporary ? FDataEngine.BlobTempExtension() : FDataEngine.BlobExtension()));
  FJournal.SetFileName(name(std::string(TTableJournal::kExtension)));
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(FDataFile.get()), static_cast<TBufferedFile*>(FIndexFile.get()),
        static_cast<TBufferedFile*>(FBlobFile.get())}) {
    file->SetExclusive(FExclusive);
    file->SetReadOnly(FReadOnly);
    const bool staged = FStaged && UseTemporaryFlag && FTemporary;
    file->SetInMemory(FDataDirectory.InMemory() || staged);
    file->SetStagedBytes(staged ? StagedFileBytes() : 0);
    file->SetTemporary(UseTemporaryFlag && FTemporary);
  }
}

std::string TDataTable::ShownFileName(const TEngineFile& File) {
  // The name as the user knows it on this system: "/" between names, one
  // of them (a folder given with a trailing separator ends in two before
  // the engine's own); a network path keeps its two leading ones.
  const std::string path = File.FileName();
  std::string shown;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool separator = path[i] == '\\' || path[i] == '/';
    if (separator && i > 1 && shown.back() == '/') continue;
    shown += separator ? '/' : path[i];
  }
  return shown;
}

bool TDataTable::OpenFindsMissing(TBufferedFile& File, TMissingFiles Missing) {
  std::uint16_t code = 0;
  try {
    File.OpenFile();
    return false;
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != VORTAQ_OSENOENT && e.ErrorCode() != VORTAQ_READERR) throw;
    code = e.ErrorCode();
  }
  File.CloseFile();
  if (Missing == TMissingFiles::MakeEmpty) return true;
  TErrorNames names;
  names.TableName = ShownFileName(File);
  names.DatabaseName = ProperDataDirectoryName();
  FDataEngine.RaiseError(code, names);
}

void TDataTable::OpenIndexFile(TMissingFiles Missing) {
  if (!OpenFindsMissing(*FIndexFile, Missing)) return;
  FMissingIndex = true;
  // An index file that passes the header checks: the automatic primary
  // index and the full-text index without fields, both empty.
  TIndexDefinition text{};
  text.IndexName.Assign(kTextIndexName);
  text.KeySize = kTextIndexKeySize;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = 1;
  FIndexFile->CreateFile();
  FIndexFile->SetIndexDefinition(kPrimaryIndexSlot, AutoPrimaryIndexDefinition());
  FIndexFile->SetIndexDefinition(kTextIndexSlot, text);
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

void TDataTable::OpenBlobFile(TMissingFiles Missing) {
  if (FDataFile->BlobFieldCount() == 0 || !OpenFindsMissing(*FBlobFile, Missing)) return;
  FMissingBlobs = true;
  FBlobFile->CreateFile();
  FBlobFile->WriteHeader(true);
  FBlobFile->CloseFile();
  FBlobFile->OpenFile();
}

// --- Open and close ------------------------------------------------------------------------

void TDataTable::OpenTable(bool SystemOpen, bool DoHeaderChecks, TMissingFiles Missing) {
  if (!SystemOpen) IncUseCount();
  if (FIsOpen) return;
  if (IsRemote()) {
    FIsOpen = true;
    return;
  }
  try {
    FMissingIndex = false;
    FMissingBlobs = false;
    FIsOpen = true;
    // Staged files live only from their creation to their last close.
    FStaged = false;
    AssignTableParams(true);
    TDataDirectoryLocks* openLocks = FDataDirectory.Locks();
    if (FastPathOn(TFastPath::OpensReadUnderLock) && FOpenedWithLocks && openLocks != nullptr &&
        !FExclusive) {
      OpenFilesUnderReadLock(openLocks->AddDataTable(FTableName), DoHeaderChecks, Missing);
      FOpenedWithLocks = FDataTableLocks != nullptr;
      return;
    }
    // A write a dead process left half done is finished before anything
    // of the table is read.
    if (openLocks != nullptr && MayHaveJournal() && FJournal.Pending()) {
      RecoverDeadWritersJournal(openLocks->AddDataTable(FTableName));
    }
    // The definitions are read under the read lock with the headers they
    // go with, or taken from the last open while the files prove them
    // unchanged.
    const bool definitionsLater = FastPathOn(TFastPath::ParkedTablesKeepMore);
    FDataFile->SetDefinitionsLater(definitionsLater);
    FIndexFile->SetDefinitionsLater(definitionsLater);
    OpenFiles(Missing);

    FDataTableLocks = nullptr;
    TDataDirectoryLocks* locks = FDataDirectory.Locks();
    if (!FExclusive && !FMarkedReadOnly && locks != nullptr) {
      FDataTableLocks = locks->AddDataTable(FTableName);
    }

    // Headers as they stand between other sessions' writes.
    const bool readLocked = FDataTableLocks != nullptr && FDataTableLocks->ReadLock();
    try {
      // A writer that died after the look above left its journal applied
      // in part, or only its room taken: headers that disagree with the
      // files. Under the lock no writer is at work, and what one left is
      // taken up before anything is read.
      if (FDataTableLocks != nullptr && MayHaveJournal() && FJournal.Pending() &&
          RecoverJournal(FDataTableLocks)) {
        FDataFile->ReadHeader();
        FDataFile->ReadFieldDefinitions();
        FIndexFile->ReadHeader();
        FIndexFile->ReadIndexDefinitions();
      }
      ReadHeaders();
      if (definitionsLater) {
        FDataFile->ReadDefinitionsLater();
        FIndexFile->ReadDefinitionsLater();
      }
      if (DoHeaderChecks) CheckHeaders();
      TakeBackBlocks(readLocked);
    } catch (...) {
      if (readLocked) FDataTableLocks->ReadUnlock();
      throw;
    }
    if (readLocked) FDataTableLocks->ReadUnlock();
    FOpenedWithLocks = FDataTableLocks != nullptr;
  } catch (...) {
    FOpenedWithLocks = false;
    // Closed whatever keeps tables open: a half-open table must not stay,
    // and nothing of it is written.
    FDataFile->SetDefinitionsLater(false);
    FIndexFile->SetDefinitionsLater(false);
    if (!SystemOpen) DecUseCount();
    try {
      ReleaseAndClose(true, false);
    } catch (...) {
    }
    throw;
  }
}

// A pending journal's writer must be dead: a handle on the data file (the
// share lock refused while anybody has the table exclusively) proves no
// exclusive writer at work, the write range (taken in RecoverJournal) no
// shared one.
void TDataTable::RecoverDeadWritersJournal(TDataTableLocks* Locks) {
  const std::int32_t guard = OSOpenFile(FDataFile->FileName(), true, false, false, false);
  if (guard < 0) return;
  try {
    RecoverJournal(Locks);
  } catch (...) {
    OSCloseFile(guard);
    throw;
  }
  OSCloseFile(guard);
}

void TDataTable::OpenFiles(TMissingFiles Missing) {
  FDataFile->OpenFile();
  OpenIndexFile(Missing);
  OpenBlobFile(Missing);
  const bool blobs = BlobFileInUse();
  FReadOnly = FDataFile->ReadOnly() || FIndexFile->ReadOnly() || (blobs && FBlobFile->ReadOnly());
  FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                    (blobs && FBlobFile->MarkedReadOnly());
  if (FMarkedReadOnly) FReadOnly = true;
}

// A shared open whose slot is known: the read lock first, then the journal
// looked at and the files opened with their headers read under it, each
// once. No writer is at work while it is held, so what the files show is
// whole; a journal a dead writer left is taken up before any header is
// read, as when the files are opened first.
void TDataTable::OpenFilesUnderReadLock(TDataTableLocks* Locks, bool DoHeaderChecks,
                                        TMissingFiles Missing) {
  FDataTableLocks = nullptr;
  const bool readLocked = Locks->ReadLock();
  try {
    if (MayHaveJournal() && FJournal.Pending()) RecoverDeadWritersJournal(Locks);
    const bool definitionsLater = FastPathOn(TFastPath::ParkedTablesKeepMore);
    FDataFile->SetDefinitionsLater(definitionsLater);
    FIndexFile->SetDefinitionsLater(definitionsLater);
    OpenFiles(Missing);
    if (definitionsLater) {
      FDataFile->ReadDefinitionsLater();
      FIndexFile->ReadDefinitionsLater();
    }
    if (DoHeaderChecks) CheckHeaders();
    // A table marked read-only since goes without locks: nothing proves
    // its kept blocks then.
    TakeBackBlocks(readLocked && !FMarkedReadOnly);
  } catch (...) {
    if (readLocked) Locks->ReadUnlock();
    throw;
  }
  if (readLocked) Locks->ReadUnlock();
  // A table marked read-only since is used without locks, as one found
  // so at its first open.
  if (!FMarkedReadOnly) FDataTableLocks = Locks;
}

void TDataTable::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
  if (!FIsOpen) return;
  if (!SystemOpen) DecUseCount();
  if (FInTransaction) return;
  if (FDataDirectory.KeepTablesOpen() && !SystemOpen && !FExclusive) return;
  if (FUseCount > 0) return;
  ParkBlocks();
  ReleaseAndClose(FreeIfTemporary, true);
}

void TDataTable::ParkBlocks() {
  if (!FastPathOn(TFastPath::ClosedTablesParked) || FTemporary || FExclusive || FInTransaction ||
      FDataTableLocks == nullptr || IsRemote() || FDataDirectory.InMemory() ||
      !FDataFile->IsOpen()) {
    return;
  }
  const std::int32_t stamp = FDataFile->LastUpdateStamp();
  const std::uint32_t generation = FDataFile->Generation();
  FDataFile->ParkBuffers(stamp, generation);
  if (FIndexFile->IsOpen()) FIndexFile->ParkBuffers(stamp, generation);
  if (BlobFileInUse()) FBlobFile->ParkBuffers(stamp, generation);
}

void TDataTable::TakeBackBlocks(bool ReadLocked) {
  const std::int32_t stamp = FDataFile->LastUpdateStamp();
  const std::uint32_t generation = FDataFile->Generation();
  for (TBufferedFile* file : {static_cast<TBufferedFile*>(FDataFile.get()),
                              static_cast<TBufferedFile*>(FIndexFile.get()),
                              static_cast<TBufferedFile*>(FBlobFile.get())}) {
    if (ReadLocked && file->IsOpen()) {
      file->TakeBackBuffers(stamp, generation);
    } else {
      file->DropParkedBuffers();
    }
  }
}

void TDataTable::ReleaseAndClose(bool FreeIfTemporary, bool WritePending) {
  TFirstFailure failure;
  if (IsRemote()) {
    failure.Run([&] { UnlockAll(false); });
    FIsOpen = false;
    failure.RaiseIfFailed();
    return;
  }
  // A shared table has nothing pending: its cursors flush after each
  // change. An exclusive one writes now, unless it is a temporary table
  // that goes away.
  if (WritePending && FExclusive && !FReadOnly && FDataFile->IsOpen()) {
    failure.Run([&] {
      if (FTemporary && FreeIfTemporary) {
        FreeBuffers(true, false, false);
      } else {
        FlushBuffers(true, false, false, false, false);
      }
    });
  }
  ReleaseRecordsAhead();
  failure.Run([&] { UnlockAll(true); });
  failure.Run([&] { UnlockAll(false); });
  failure.Run([&] { UnlockAllSemaphores(); });
  if (FDataTableLocks != nullptr) {
    failure.Run([&] { FDataTableLocks->ReleaseReadLock(); });
    failure.Run([&] { FDataTableLocks->WriteUnlock(true); });
  }
  // Whatever could not be released is not held any more by this object.
  FRecordLocks.ClearBits();
  FTransactionRecordLocks.ClearBits();
  FSemaphoreLocks.ClearBits();
  FTableLock = false;
  FTransactionTableLock = false;
  FIndexFile->CloseFile();
  FBlobFile->CloseFile();
  FDataFile->CloseFile();
  // The journal's descriptor waits with the table's files for the next
  // statement's open.
  if (FastPathOn(TFastPath::ClosedTablesParked) && FastPathOn(TFastPath::ParkedTablesKeepMore) &&
      !FTemporary) {
    FJournal.Park();
  } else {
    FJournal.Close();
  }
  // Cuts never written go with the caches.
  FJournal.Clear();
  FDataTableLocks = nullptr;
  FMissingIndex = false;
  FMissingBlobs = false;
  FWrittenTo = false;
  FIsOpen = false;
  failure.RaiseIfFailed();
}

// --- Structure --------------------------------------------------------------------------------

void TDataTable::CreateTable(const TTableCreateSettings& Settings, bool UseTemporaryFlag) {
  IncUseCount();
  FIsOpen = true;
  if (IsRemote()) return;
  bool made[3] = {false, false, false};
  try {
    if (Settings.IndexDefinitions.size() < static_cast<std::size_t>(Settings.IndexCount) + 1) {
      RaiseTableError(VORTAQ_INDEXLIMIT);
    }
    FMissingIndex = false;
    FStaged = Settings.StagedInMemory && FTemporary && UseTemporaryFlag &&
              !FDataDirectory.InMemory() && StagedFileBytes() > 0;
    AssignTableParams(UseTemporaryFlag);
    FDataFile->CreateFile();
    made[0] = true;
    // A new table never takes up a journal left by an old one of its name;
    // a temporary one never reads one.
    if (MayHaveJournal()) FJournal.Remove();
    TDataHeaderSettings header;
    if (Settings.Encrypted) {
      FDataDirectory.DataSession().AddPassword(Settings.Password);
      header.Digest = GetDigestForPassword(Settings.Password);
    }
    header.LocaleID = Settings.LocaleID;
    header.UserMajorVersion = Settings.UserMajorVersion;
    header.UserMinorVersion = Settings.UserMinorVersion;
    header.Encrypted = Settings.Encrypted;
    header.Description = Settings.Description;
    header.IndexPageSize = Settings.IndexPageSize;
    header.BlobBlockSize = Settings.BlobBlockSize;
    header.LastAutoIncID = Settings.LastAutoIncID == -1 ? 0 : Settings.LastAutoIncID;
    FDataFile->UpdateHeader(header);
    FDataFile->SetFieldDefinitions(Settings.FieldDefinitions);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    FIndexFile->CreateFile();
    made[1] = true;
    FIndexFile->AddPrimaryIndex(Settings.IndexDefinitions[0]);
    for (std::size_t i = 1; i <= Settings.IndexCount; ++i) {
      FIndexFile->AddSecondaryIndex(Settings.IndexDefinitions[i]);
    }
    if (Settings.TextIndexDefinition != nullptr) {
      FIndexFile->SetIndexDefinition(kTextIndexSlot, *Settings.TextIndexDefinition);
    } else if (Settings.IndexDefinitions.size() > kTextIndexSlot) {
      FIndexFile->SetIndexDefinition(kTextIndexSlot, Settings.IndexDefinitions[kTextIndexSlot]);
    }
    FIndexFile->WriteHeader(true);
    // A lean staged table's definitions stay dirty in memory until its
    // first flush writes them (every read of them from the file, a backup
    // or a reopen, comes after one); one freed unwritten never does.
    if (!FStaged || !LeanStagedTables()) FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();

    if (FDataFile->BlobFieldCount() > 0) {
      FBlobFile->CreateFile();
      made[2] = true;
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }
  } catch (...) {
    TBufferedFile* files[3] = {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
    for (int i = 2; i >= 0; --i) {
      files[i]->CloseFile();
      if (!made[i]) continue;
      try {
        files[i]->DeleteFile();
      } catch (const EVORTAQEngineError&) {
      }
    }
    FWrittenTo = false;
    FIsOpen = false;
    DecUseCount();
    throw;
  }
}

void TDataTable::DeleteTable() {
  if (IsRemote()) return;
  AssignTableParams(true);
  FDataFile->DeleteFile();
  FIndexFile->DeleteFile();
  if (FBlobFile->Exists()) FBlobFile->DeleteFile();
  // The journal goes with its table.
  if (!FDataDirectory.InMemory()) FJournal.Remove();
}

void TDataTable::RenameTable(TOwningDirectory& NewDataDirectory, std::string_view NewTableName,
                             bool BackupExtensions) {
  if (IsRemote()) return;
  AssignTableParams(true);
  const std::string base =
      NewDataDirectory.Directory() + ExtractTableName(NewTableName, FDataEngine.DataExtension());
  struct Target {
    TBufferedFile* file;
    const std::string& extension;
  };
  const Target targets[] = {{FDataFile.get(), BackupExtensions ? FDataEngine.DataBackupExtension()
                                                               : FDataEngine.DataExtension()},
                            {FIndexFile.get(), BackupExtensions ? FDataEngine.IndexBackupExtension()
                                                                : FDataEngine.IndexExtension()},
                            {FBlobFile.get(), BackupExtensions ? FDataEngine.BlobBackupExtension()
                                                               : FDataEngine.BlobExtension()}};
  for (const Target& t : targets) {
    const std::string target = base + t.extension;
    if (BackupExtensions && FDataEngine.FileExists(target, NewDataDirectory.InMemory(), false)) {
      TEngineFile old(&FDataEngine);
      old.SetFileName(target);
      old.SetInMemory(NewDataDirectory.InMemory());
      old.DeleteFile();
    }
    if (t.file->Exists()) t.file->RenameFile(target);
  }
  // A pending journal follows the table to its new name; the backup
  // extensions have none of their own, and a retired one means nothing.
  if (FDataDirectory.InMemory()) return;
  if (!BackupExtensions && !NewDataDirectory.InMemory() && FJournal.Pending()) {
    FJournal.Close();
    TEngineFile journal(&FDataEngine);
    journal.SetFileName(FJournal.FileName());
    const std::string target = base + std::string(TTableJournal::kExtension);
    if (FDataEngine.FileExists(target, false, false)) {
      TEngineFile old(&FDataEngine);
      old.SetFileName(target);
      old.DeleteFile();
    }
    journal.RenameFile(target);
  } else {
    FJournal.Remove();
  }
}

namespace {

// A table whose writes go through its journal cuts its files there too:
// the cuts wait in the journal, as images, for the table's next write,
// which carries them with the headers and blocks that follow. Cut at once,
// a kill before the headers are written would leave headers counting
// blocks the files no longer hold.
template <class F>
void CutThroughJournal(TTableJournal& Journal, bool Journaled, F&& Cut) {
  if (!Journaled) {
    Cut();
    return;
  }
  Journal.StartCapture();
  try {
    Cut();
  } catch (...) {
    Journal.StopCapture();
    throw;
  }
  Journal.StopCapture();
}

}  // namespace

void TDataTable::EmptyTable() {
  CutThroughJournal(FJournal, JournalWanted() && !FInTransaction, [this] { ClearHeaders(); });
  FreeBuffers(true, false, false);
}

void TDataTable::EmptyIndex(bool RebuildPending) {
  // The data header's generation covers the index file's pages too: a
  // process that kept pages of the old trees must not take them for the
  // rebuilt ones.
  CutThroughJournal(FJournal, JournalWanted() && !FInTransaction, [this, RebuildPending] {
    FIndexFile->ClearHeader();
    if (RebuildPending) FIndexFile->SetRebuildPending(true);
    FDataFile->MoveGeneration();
  });
  FIndexFile->FreeBuffers();
}

void TDataTable::FinishIndexRebuild() {
  // Written with the last pages of the trees: every flush is one journaled
  // write, so the mark goes only with a whole rebuild, and every write of
  // the rebuild before it carries the mark.
  FIndexFile->SetRebuildPending(false);
}

std::string TDataTable::IndexBackupName(const TOwningDirectory& Directory) const {
  return Directory.Directory() + ReplaceFileExt(FTableName, FDataEngine.DataExtension(),
                                                FDataEngine.IndexBackupExtension());
}

void TDataTable::InternalBackupIndex(TOwningDirectory& TempDataDirectory) {
  FlushBuffers(false, false, false, false, false);
  FIndexFile->CopyToFile(IndexBackupName(TempDataDirectory), 0, 0, nullptr, 0);
}

void TDataTable::InternalRestoreIndex(TOwningDirectory& TempDataDirectory, bool RemoveOnly,
                                      bool RemoveBackup) {
  const std::string backupName = IndexBackupName(TempDataDirectory);
  if (!RemoveOnly) {
    FIndexFile->CopyFromFile(backupName, 0, nullptr, 0);
    // What the cache and the header in memory hold belongs to the index
    // file that was just replaced: a later flush must not write it back.
    FIndexFile->FreeBuffers();
    FIndexFile->ReadHeader();
    FIndexFile->ReadIndexDefinitions();
  }
  TEngineFile backup(&FDataEngine);
  backup.SetFileName(backupName);
  backup.SetInMemory(TempDataDirectory.InMemory());
  if (RemoveBackup) {
    if (backup.Exists()) backup.DeleteFile();
    return;
  }
  const bool sameFolder =
      TempDataDirectory.InMemory() == FDataDirectory.InMemory() &&
      AnsiCompareShortText(TempDataDirectory.Directory(), FDataDirectory.Directory()) == 0;
  if (sameFolder) return;
  backup.SetExclusive(true);
  backup.OpenFile();
  try {
    backup.CopyToFile(IndexBackupName(FDataDirectory), 0, 0, nullptr, 0);
  } catch (...) {
    backup.CloseFile();
    try {
      backup.DeleteFile();
    } catch (const EVORTAQEngineError&) {
    }
    throw;
  }
  backup.CloseFile();
  backup.DeleteFile();
}

// --- Headers ---------------------------------------------------------------------------------

void TDataTable::ReadHeaders() {
  FDataFile->ReadHeader();
  FIndexFile->ReadHeader();
  if (BlobFileInUse()) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
  FDataFile->CheckHeader();
  FIndexFile->CheckHeader();
  if (BlobFileInUse()) FBlobFile->CheckHeader();
}

void TDataTable::RepairHeaders(TReadingCursor* DataCursor, bool VerifyOnly, bool& DataValid,
                               bool& IndexValid, bool& BlobValid) {
  DataValid = FDataFile->RepairHeader(DataCursor, VerifyOnly);
  IndexValid = FIndexFile->RepairHeader(DataCursor, VerifyOnly);
  BlobValid = !BlobFileInUse() || FBlobFile->RepairHeader(DataCursor, VerifyOnly);
}

void TDataTable::ClearHeaders() {
  if (FDataFile->IsOpen()) FDataFile->ClearHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
  if (BlobFileInUse()) FBlobFile->ClearHeader();
}

void TDataTable::ClearIndexHeader() {
  FIndexFile->ClearHeader();
}

void TDataTable::UpdateDataHeader(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                                  std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                                  std::string_view NewPassword, std::string_view NewDescription,
                                  std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                                  std::int32_t NewLastAutoIncID) {
  TDataHeaderSettings header;
  header.LocaleID = NewLocaleID;
  header.UserMajorVersion = NewUserMajorVersion;
  header.UserMinorVersion = NewUserMinorVersion;
  header.Encrypted = NewEncrypted;
  if (NewEncrypted) header.Digest = GetDigestForPassword(NewPassword);
  header.Description = std::string(NewDescription);
  header.IndexPageSize = NewIndexPageSize;
  header.BlobBlockSize = NewBlobBlockSize;
  header.LastAutoIncID = NewLastAutoIncID;
  FDataFile->UpdateHeader(header);
}

void TDataTable::GetDataHeader(TDataHeader& Header) const {
  FDataFile->GetHeader(Header);
}

void TDataTable::GetIndexHeader(TIndexHeader& Header) const {
  FIndexFile->GetHeader(Header);
}

void TDataTable::GetBlobHeader(TBlobHeader& Header) const {
  if (FDataFile->BlobFieldCount() > 0) FBlobFile->GetHeader(Header);
}

// --- Buffers -------------------------------------------------------------------------------------

void TDataTable::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                              bool ForceBlobHeader, bool ForceOSFlush) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  DoHeldBackWords();
  const bool osFlush = ForceOSFlush || FDataDirectory.DataSession().ForceBufferFlush();
  if (!JournalWanted()) {
    WriteFiles(ForceDataHeader, ForceIndexHeader, ForceBlobHeader, osFlush);
  } else {
    // Every write lands in the journal first; it makes them whole.
    try {
      GatherWrites(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
      FJournal.Commit(osFlush);
      FDataFile->HeaderCommitted();
    } catch (...) {
      // The write did not happen: the caches forget it too, or the next
      // write would carry it to the files after all.
      try {
        FreeBuffers(true, true, false);
      } catch (...) {
      }
      throw;
    }
  }
  if (AdjustBuffers) {
    if (FDataFile->IsOpen()) FDataFile->AdjustBuffers();
    if (FIndexFile->IsOpen()) FIndexFile->AdjustBuffers();
    if (BlobFileInUse()) FBlobFile->AdjustBuffers();
  }
}

void TDataTable::GatherWrites(bool ForceDataHeader, bool ForceIndexHeader,
                              bool ForceBlobHeader) {
  // The journal holds nothing here but the cuts of an emptying, which go
  // first (see CutThroughJournal): every commit or failure clears it.
  FDataFile->ForgetContinuation();
  // Every dirty block, an image header each at most, and the headers.
  std::size_t expected = 3 * 4096;
  for (TBufferedFile* file : {static_cast<TBufferedFile*>(FDataFile.get()),
                              static_cast<TBufferedFile*>(FIndexFile.get()),
                              static_cast<TBufferedFile*>(FBlobFile.get())}) {
    if (file == nullptr || !file->IsOpen()) continue;
    const auto block = static_cast<std::size_t>(std::max<std::int64_t>(file->IOBlockSize(), 0));
    expected += file->DirtyBuffers().size() * (block + 16) + 1024;
  }
  FJournal.StartCapture(expected);
  try {
    WriteFiles(ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
    // The data stamp moves with every journaled write: readers look for a
    // journal only when it moved.
    if (FJournal.ImageCount() > 0 && !FJournal.HasDataHeaderImage() && FDataFile->IsOpen()) {
      FDataFile->WriteHeader(true);
    }
  } catch (...) {
    FJournal.StopCapture();
    FJournal.Clear();
    throw;
  }
  FJournal.StopCapture();
}

void TDataTable::WriteFiles(bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                            bool OSFlush) {
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (FDataFile->IsOpen()) {
    const bool records = FDataFile->FlushBuffers(false);
    // Definitions never go out without their header: its stamp tells
    // every process (and every copy kept of them) that they changed.
    dataHeaderWritten =
        FDataFile->WriteHeader(ForceDataHeader || records || FDataFile->FieldsDirty());
    const bool definitions = FDataFile->WriteFieldDefinitions();
    if ((records || dataHeaderWritten || definitions) && OSFlush) FDataFile->Flush();
  }
  if (FIndexFile->IsOpen()) {
    const bool pages = FIndexFile->FlushBuffers(false);
    const bool header =
        FIndexFile->WriteHeader(ForceIndexHeader || pages || FIndexFile->IndexesDirty());
    const bool definitions = FIndexFile->WriteIndexDefinitions(false);
    if ((pages || header || definitions) && OSFlush) FIndexFile->Flush();
    otherHeaderWritten = header;
  }
  if (BlobFileInUse()) {
    const bool blocks = FBlobFile->FlushBuffers(false);
    const bool header = FBlobFile->WriteHeader(ForceBlobHeader || blocks);
    if ((blocks || header) && OSFlush) FBlobFile->Flush();
    otherHeaderWritten = otherHeaderWritten || header;
  }
  // The data header carries the stamp that change detection compares:
  // it moves with every change to any of the three files.
  if (FDataFile->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    FDataFile->WriteHeader(true);
    if (OSFlush) FDataFile->Flush();
  }
}

void TDataTable::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader,
                                    bool UpdateBlobHeader) {
  if (UpdateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (UpdateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (UpdateBlobHeader && BlobFileInUse()) FBlobFile->UpdateHeaderStamp();
}

void TDataTable::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  if (FDataFile->IsOpen()) {
    FDataFile->FreeBuffers();
    if (AdjustBuffers) FDataFile->AdjustBuffers();
    if (ReadHeaders) FDataFile->ReadHeader();
  }
  if (FIndexFile->IsOpen()) {
    FIndexFile->FreeBuffers();
    if (AdjustBuffers) FIndexFile->AdjustBuffers();
    if (ReadHeaders) FIndexFile->ReadHeader();
    if (ReadIndexes) FIndexFile->ReadIndexDefinitions();
  }
  if (BlobFileInUse()) {
    FBlobFile->FreeBuffers();
    if (AdjustBuffers) FBlobFile->AdjustBuffers();
    if (ReadHeaders) FBlobFile->ReadHeader();
  }
}

void TDataTable::FlushOSBuffers() {
  if (FReadOnly || FDataDirectory.DataSession().ForceBufferFlush()) return;
  if (FDataFile->IsOpen()) FDataFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  if (BlobFileInUse()) FBlobFile->Flush();
}

bool TDataTable::GetRecord(TReadingCursor* DataCursor, std::int32_t RecordNum, bool ReadAhead,
                           std::uint8_t Direction, TRecord*& RecordToGet) {
  TBuffer* buffer = nullptr;
  const bool got = FDataFile->GetBuffer(DataCursor, 0, RecordNum, ReadAhead, Direction, buffer);
  RecordToGet = static_cast<TRecord*>(buffer);
  return got;
}

bool TDataTable::GetPage(TReadingCursor* DataCursor, std::uint8_t DefinitionPos,
                         std::int32_t PageNum, TPage*& PageToGet) {
  TBuffer* buffer = nullptr;
  const bool got = FIndexFile->GetBuffer(DataCursor, DefinitionPos, PageNum, false, 0, buffer);
  PageToGet = static_cast<TPage*>(buffer);
  return got;
}

bool TDataTable::GetBlock(TReadingCursor* DataCursor, std::int32_t BlockNum, bool ReadAhead,
                          std::uint8_t Direction, TBlock*& BlockToGet) {
  TBuffer* buffer = nullptr;
  const bool got = FBlobFile->GetBuffer(DataCursor, 0, BlockNum, ReadAhead, Direction, buffer);
  BlockToGet = static_cast<TBlock*>(buffer);
  return got;
}

std::unique_ptr<TPage> TDataTable::CreatePage(std::uint8_t IndexPos) {
  auto page = std::make_unique<TPage>(*FIndexFile);
  page->InitializeNew(IndexPos);
  return page;
}

std::unique_ptr<TRecord> TDataTable::CreateRecord() {
  auto record = std::make_unique<TRecord>(*FDataFile);
  record->Initialize(0);
  return record;
}

// --- Passwords
// -------------------------------------------------------------------------------------

void TDataTable::VerifyDigest(const TMD5Digest& Value) {
  TDataSession& session = FDataDirectory.DataSession();
  for (;;) {
    if (const TDataPassword* found = session.GetPasswordForDigest(Value)) {
      FDataPassword.Copy(*found);
      return;
    }
    if (!session.AskForPassword()) RaiseTableError(VORTAQ_NOTSUFFTABLERIGHTS);
  }
}

TMD5Digest TDataTable::GetDigestForPassword(std::string_view Value) {
  TDataSession& session = FDataDirectory.DataSession();
  const TDataPassword* found = nullptr;
  while ((found = session.GetDataPassword(Value)) == nullptr) {
    if (!session.AskForPassword()) RaiseTableError(VORTAQ_NOTSUFFTABLERIGHTS);
  }
  FDataPassword.Copy(*found);
  TMD5Digest digest = found->Digest();
  FDataEngine.Encrypt(found->Data(), &digest, sizeof digest);
  return digest;
}

void TDataTable::Encrypt(void* Buffer, std::int32_t BufferSize) {
  if (FDataPassword.Data() == nullptr) RaiseTableError(VORTAQ_NOTSUFFTABLERIGHTS);
  FDataEngine.Encrypt(FDataPassword.Data(), Buffer, BufferSize);
}

void TDataTable::Decrypt(void* Buffer, std::int32_t BufferSize) {
  if (FDataPassword.Data() == nullptr) RaiseTableError(VORTAQ_NOTSUFFTABLERIGHTS);
  FDataEngine.Decrypt(FDataPassword.Data(), Buffer, BufferSize);
}

}  // namespace vortaq
