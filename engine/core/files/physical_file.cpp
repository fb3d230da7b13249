#include "core/files/physical_file.h"

#include <algorithm>
#include <optional>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "library/os/locks.h"

namespace vortaq {

TPhysicalFile::TPhysicalFile(TDataEngine* Owner) : TBaseFile(Owner) {}

TPhysicalFile::~TPhysicalFile() {
  CloseSystemFile();
}

std::int32_t TPhysicalFile::PhysicalHandle() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  return FPhysicalHandle;
}

void TPhysicalFile::CloseSystemFile() {
  if (FPhysicalHandle > 0) OSCloseFile(FPhysicalHandle);
  FPhysicalHandle = 0;
  FHandleReadOnly = false;
}

std::int32_t TPhysicalFile::OpenSystemFile() {
  FMarkedReadOnly = false;
  bool marked = false;
  std::int32_t handle =
      OSOpenFileMarked(FFileName, FReadOnly, FExclusive, FTemporary, FHidden, marked);
  if (handle < 0) {
    if (FReadOnly) return -OSError();
    handle = OSOpenFileMarked(FFileName, true, FExclusive, FTemporary, FHidden, marked);
    if (handle < 0) return -OSError();
    FReadOnly = true;
  }
  if (marked) {
    FReadOnly = true;
    FMarkedReadOnly = true;
  }
  FPhysicalHandle = handle;
  FHandleReadOnly = FReadOnly;
  return 0;
}

std::int64_t TPhysicalFile::GetFileSize() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const std::int64_t size = OSSeekFile(FPhysicalHandle, kSeekFromEnd, 0);
  if (size < 0) OSError();
  return size;
}

std::int32_t TPhysicalFile::Open() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const bool first = FUseCount == 0;
  if (first && FResume) {
    // No reader knows this object yet: the marks are taken before the
    // open and dropped by a content change when the file is not the one
    // they were taken on.
    FResume = false;
    TakeCacheMarks(FResumeMarks);
    const std::int32_t result = OpenSystemFile();
    if (result < 0) return result;
    TOSFileIdentity identity;
    if (!OSGetFileIdentity(FPhysicalHandle, false, identity) || !(identity == FResumeIdentity)) {
      const TContentChange change(*this);
    }
    FOpenedVersion = ContentVersion();
  } else if (first) {
    // Whatever was cached of the name may be another file's now.
    {
      const TContentChange change(*this);
      const std::int32_t result = OpenSystemFile();
      if (result < 0) return result;
    }
    FOpenedVersion = ContentVersion();
  } else if (FHandleReadOnly) {
    FReadOnly = true;  // every opener shares the read-only handle
  }
  const std::int32_t handle = TBaseFile::Open();
  if (handle < 0 && first) CloseSystemFile();
  return handle;
}

bool TPhysicalFile::ClosingMarks(TCacheMarks& Marks, TOSFileIdentity& Identity) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  if (FPhysicalHandle <= 0 || !CacheMarks(Marks)) return false;
  // Unchanged here since the open: the file as the open found it (another
  // process's change since moves the stamp, which the next open reads).
  return OSGetFileIdentity(FPhysicalHandle, Marks.Version != FOpenedVersion, Identity);
}

void TPhysicalFile::ResumeFrom(const TCacheMarks& Marks, const TOSFileIdentity& Identity) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  if (FUseCount > 0) return;
  FResume = true;
  FResumeMarks = Marks;
  FResumeIdentity = Identity;
}

std::int32_t TPhysicalFile::CreateNew() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  if (FUseCount > 0) return -VORTAQ_OSEACCES;
  const TContentChange change(*this);
  CloseSystemFile();
  const std::int32_t handle = OSCreateFile(FFileName, FTemporary, FHidden);
  if (handle < 0) return -OSError();
  FPhysicalHandle = handle;
  FReadOnly = false;
  FMarkedReadOnly = false;
  const std::int32_t result = TBaseFile::CreateNew();
  if (result < 0) CloseSystemFile();
  return result;
}

void TPhysicalFile::Close(std::int32_t FileHandle) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  TBaseFile::Close(FileHandle);
  if (FUseCount == 0) {
    const TContentChange change(*this);
    // A table's file closed by its last user is likely opened again by
    // the next statement: its descriptor waits, holding nothing.
    if (FPhysicalHandle > 0 && !FTemporary && !FHidden &&
        FastPathOn(TFastPath::ClosedTablesParked)) {
      OSParkFile(FPhysicalHandle, FFileName);
      FPhysicalHandle = 0;
      FHandleReadOnly = false;
    }
    CloseSystemFile();
  }
}

std::int32_t TPhysicalFile::Rename(std::string_view NewName) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const TContentChange change(*this);
  if (!OSRenameFile(FFileName, NewName)) return -OSError();
  FFileName = NewName;
  return 0;
}

std::int32_t TPhysicalFile::Delete() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const TContentChange change(*this);
  if (!OSDeleteFile(FFileName)) return -OSError();
  return 0;
}

std::int32_t TPhysicalFile::Read(std::int32_t, void* Buffer, std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const std::int32_t count = OSReadFile(FPhysicalHandle, Buffer, NumBytes);
  if (count < 0) {
    OSError();
    return -1;
  }
  return count;
}

std::int32_t TPhysicalFile::ReadAt(std::int32_t, std::int64_t Position, void* Buffer,
                                  std::int32_t NumBytes) {
  // No section: the read names its own position, and the handle stays open
  // while its user reads.
  const std::int32_t count = OSReadFileAt(FPhysicalHandle.load(), Position, Buffer, NumBytes);
  if (count < 0) {
    OSError();
    return -1;
  }
  return count;
}

std::int32_t TPhysicalFile::Write(std::int32_t, const void* Buffer, std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  if (NumBytes == 0) {
    const TContentChange change(*this);
    if (OSTruncateFile(FPhysicalHandle)) return 0;
    OSError();
    return -1;
  }
  // A write changes its range alone; where the position is unknown, all.
  const std::int64_t position = OSSeekFile(FPhysicalHandle, kSeekFromCurrent, 0);
  std::optional<TContentChange> change;
  if (position >= 0 && NumBytes > 0) {
    change.emplace(*this, position, NumBytes);
  } else {
    change.emplace(*this);
  }
  const std::int32_t count = OSWriteFile(FPhysicalHandle, Buffer, NumBytes);
  if (count < 0) {
    OSError();
    return -1;
  }
  return count;
}

bool TPhysicalFile::Flush(std::int32_t) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  if (OSFlushFile(FPhysicalHandle)) return true;
  OSError();
  return false;
}

bool TPhysicalFile::Allocate(std::int32_t, std::int64_t From, std::int64_t To) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const TContentChange change(*this, std::max<std::int64_t>(From, 0),
                              std::max<std::int64_t>(To - std::max<std::int64_t>(From, 0), 0));
  if (OSAllocateFile(FPhysicalHandle, From, To)) return true;
  OSError();
  return false;
}

std::int64_t TPhysicalFile::Seek(std::int32_t, std::int64_t Position, std::uint16_t From) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const std::int64_t result = OSSeekFile(FPhysicalHandle, From, Position);
  if (result < 0) OSError();
  return result;
}

// Byte locks keep their own order in the operating-system layer (one
// mutex per file there); the section would only make every reader of the
// file wait for the lock calls of the others.
bool TPhysicalFile::Lock(std::int64_t Offset, std::int64_t LockLength) {
  return OSLockFile(FPhysicalHandle.load(), Offset, LockLength);
}

bool TPhysicalFile::Unlock(std::int64_t Offset, std::int64_t LockLength) {
  return OSUnlockFile(FPhysicalHandle.load(), Offset, LockLength);
}

std::size_t TPhysicalFile::LockBytes(const std::int64_t* Offsets, std::size_t Count) {
  return OSLockFileBytes(FPhysicalHandle.load(), Offsets, Count);
}

std::size_t TPhysicalFile::UnlockBytes(std::int64_t* Offsets, std::size_t Count) {
  return OSUnlockFileBytes(FPhysicalHandle.load(), Offsets, Count);
}

bool TPhysicalFile::ShareLockRegion(std::int64_t Offset, std::int64_t LockLength) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  return OSShareLockRegion(FPhysicalHandle, Offset, LockLength);
}

bool TPhysicalFile::WaitForUnlock(std::int64_t Offset, std::int64_t LockLength,
                                  std::uint32_t TimeoutMs, std::uint64_t& Place) {
  // Not under the file's section: the holder needs it to release.
  return OSWaitForLockRelease(FPhysicalHandle, Offset, LockLength, TimeoutMs, Place);
}

}  // namespace vortaq
