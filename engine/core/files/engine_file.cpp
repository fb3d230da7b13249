/*
 * Gives one named file, in memory or on disk, to the engine's higher layers and turns failing
 * result codes into raised errors. OpenFile or CreateFile obtains FBaseFile and FHandle from the
 * engine, and reads, writes, seeks and locks go through that pair until CloseFile. Writes may
 * instead go to FWriteCapture, and a staged in-memory file can move to disk, after which the same
 * fields describe the disk file. FKnownEnd remembers the end of the file after writes and is -1
 * whenever it isn't certain.
 */
#include "core/files/engine_file.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"

namespace vortaq {

// Without an engine given, the one from GetDataEngine() is used.
TEngineFile::TEngineFile(TDataEngine* Engine)
    : FDataEngine(Engine != nullptr ? Engine : GetDataEngine()) {}

TEngineFile::~TEngineFile() {
  // Qualified because a derived class's override can't run any more at this point.
  if (FIsOpen || FBaseFile != nullptr) TEngineFile::CloseFile();
}

std::string TEngineFile::GetProperFileName() {
  return FFileName;
}

void TEngineFile::RaiseFileError(std::int32_t Code) {
  RaiseFileError(Code, GetProperFileName());
}

void TEngineFile::RaiseFileError(std::int32_t Code, const std::string& Name) {
  TErrorNames names;
  names.TableName = Name;
  // File calls return errors as negative codes while RaiseError takes the positive number; abs
  // accepts either form.
  FDataEngine->RaiseError(static_cast<std::uint16_t>(std::abs(Code)), names);
}

void TEngineFile::OpenFile() {
  FKnownEnd = -1;
  // An in-memory file is checked before the open, a disk file only after a failed one.
  if (FInMemory && !Exists()) RaiseFileError(VORTAQ_OSENOENT);
  FMarkedReadOnly = false;
  TBaseFile* file = nullptr;
  const std::int32_t result = FDataEngine->OpenFile(FFileName, FInMemory, file, FMarkedReadOnly,
                                                    FReadOnly, FExclusive, FTemporary, FHidden);
  if (result < 0) {
    // A disk file is looked for only when it cannot be opened: a missing
    // one (or a folder of its name) raises 11010 whatever the open said.
    if (!FInMemory && !Exists()) RaiseFileError(VORTAQ_OSENOENT);
    RaiseFileError(result);
  }
  // Set only after success, so a raised error leaves the earlier file and handle in place.
  FBaseFile = file;
  FHandle = result;
  FIsOpen = true;
}

void TEngineFile::CreateFile() {
  FKnownEnd = -1;
  TBaseFile* file = nullptr;
  const std::int32_t result =
      FDataEngine->CreateFile(FFileName, FInMemory, file, FTemporary, FHidden);
  if (result < 0) RaiseFileError(result);
  FBaseFile = file;
  FHandle = result;
  FIsOpen = true;
}

void TEngineFile::CloseFile() {
  FKnownEnd = -1;
  // Handles start at 1, so 0 stands for none and a second close does nothing here.
  if (FHandle > 0 && FBaseFile != nullptr) {
    FDataEngine->CloseFile(FBaseFile, FInMemory, FHandle);
    FBaseFile = nullptr;
    FHandle = 0;
  }
  // Comes after the close above, which needs FInMemory still false to close the disk file as one.
  if (FStagedFrom != nullptr) {
    // The emptied in-memory object goes too (a temporary file's last
    // close); the name is the staged one again.
    FDataEngine->CloseFile(FStagedFrom, true, FStagedHandle);
    FStagedFrom = nullptr;
    FStagedHandle = 0;
    FInMemory = true;
    FFileName = FStagedName;
  }
  FIsOpen = false;
}

// Copies an open in-memory file to a new disk file and switches this object over. The fields
// change only after every byte has been copied, so an error leaves the in-memory file in use and
// whole.
void TEngineFile::MoveToDisk() {
  TBaseFile* memory = FBaseFile;
  const std::int32_t memoryHandle = FHandle;
  // Held while the bytes move: whatever the caller holds is this object's
  // section too, and it stays valid until the close.
  memory->LockFileSection();
  // Releases the section on a raised error as well as at the normal end.
  struct TRelease {
    TBaseFile* File;
    ~TRelease() { File->UnlockFileSection(); }
  } release{memory};
  // Saved so that the disk handle can go on from the same place.
  const std::int64_t position = memory->Seek(memoryHandle, 0, kSeekFromCurrent);
  const std::int64_t size = memory->GetFileSize();
  // The name as staged; a disk file of that name that another process
  // holds (its share lock refuses the create) leaves a name beside it.
  constexpr int kNamesTried = 8;
  const std::size_t dot = FFileName.find_last_of('.');
  const std::size_t slash = FFileName.find_last_of("\\/");
  // A dot in a folder name is not an extension: in "a.b/data" the dot comes before the slash, so a
  // number goes at the very end.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string name = FFileName;
  TBaseFile* disk = nullptr;
  std::int32_t handle = FDataEngine->CreateFile(name, false, disk, FTemporary, FHidden);
  // "t.dat" is followed by "t_1.dat" and so on up to "t_7.dat", eight names in all. If none can be
  // created, the last error is raised.
  for (int n = 1; handle < 0 && n < kNamesTried; ++n) {
    name = hasExtension ? FFileName.substr(0, dot) + "_" + std::to_string(n) + FFileName.substr(dot)
                        : FFileName + "_" + std::to_string(n);
    handle = FDataEngine->CreateFile(name, false, disk, FTemporary, FHidden);
  }
  if (handle < 0) RaiseFileError(handle);
  constexpr std::int64_t kPiece = 256 * 1024;
  // No larger than the file, and empty for an empty one, whose copy loop doesn't run.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(size, kPiece)));
  // A file of 600 KiB moves in pieces of 256, 256 and 88 KiB.
  for (std::int64_t at = 0; at < size;) {
    const auto count = static_cast<std::int32_t>(std::min(size - at, kPiece));
    if (memory->ReadAt(memoryHandle, at, piece.data(), count) != count ||
        disk->Seek(handle, at, kSeekFromStart) != at ||
        disk->Write(handle, piece.data(), count) != count) {
      FDataEngine->CloseFile(disk, false, handle);  // temporary: removed
      RaiseFileError(VORTAQ_WRITEERR);
    }
    at += count;
  }
  disk->Seek(handle, position, kSeekFromStart);
  // Emptied: its memory goes now, the object at the close.
  memory->Seek(memoryHandle, 0, kSeekFromStart);
  // Writing zero bytes at the start cuts the file to nothing. It must wait until the copy is
  // complete.
  memory->Write(memoryHandle, nullptr, 0);
  // The in-memory object and its handle stay open until CloseFile, since a caller may still hold
  // its section.
  FStagedFrom = memory;
  FStagedHandle = memoryHandle;
  FStagedName = FFileName;
  FBaseFile = disk;
  FHandle = handle;
  FInMemory = false;
  // This may be a numbered name; FStagedName keeps the one to go back to.
  FFileName = name;
  FKnownEnd = -1;
}

void TEngineFile::DeleteFile() {
  const std::int32_t result = FDataEngine->DeleteFile(FFileName, FInMemory);
  if (result < 0) RaiseFileError(result);
}

void TEngineFile::RenameFile(std::string_view NewName) {
  const std::int32_t result = FDataEngine->RenameFile(FFileName, FInMemory, NewName);
  if (result < 0) RaiseFileError(result);
  // Changed only after the rename has succeeded, so the object never carries a name its file
  // didn't get.
  FFileName = NewName;
}

void TEngineFile::CopyToFile(std::string_view NewName, std::uint8_t Compression,
                             std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                             std::uint16_t ProgressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(VORTAQ_READERR);
  const std::int32_t result =
      FDataEngine->CopyToFile(FBaseFile, FHandle, FInMemory, NewName, Compression, ClientData,
                              CopyFileCallback, ProgressPercent);
  if (result < 0) RaiseFileError(result);
}

void TEngineFile::CopyFromFile(std::string_view FromName, std::intptr_t ClientData,
                               pCopyFileCallback CopyFileCallback, std::uint16_t ProgressPercent) {
  // The copy changes the file's length without passing through Write, so the remembered end no
  // longer holds.
  FKnownEnd = -1;
  if (FBaseFile == nullptr) RaiseFileError(VORTAQ_WRITEERR, FFileName);
  const std::int32_t result = FDataEngine->CopyFromFile(
      FBaseFile, FHandle, FInMemory, FromName, ClientData, CopyFileCallback, ProgressPercent);
  if (result < 0) RaiseFileError(result, FFileName);
}

void TEngineFile::CopyTo(TEngineFile& EngineFile, std::uint8_t Compression,
                         std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                         std::uint16_t ProgressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(VORTAQ_READERR);
  // Raised on the other object, so that the error names the file that isn't open.
  if (EngineFile.FBaseFile == nullptr) EngineFile.RaiseFileError(VORTAQ_WRITEERR);
  const std::int32_t result =
      FDataEngine->CopyToHandle(FBaseFile, FHandle, EngineFile.FBaseFile, EngineFile.FHandle,
                                Compression, ClientData, CopyFileCallback, ProgressPercent);
  if (result < 0) RaiseFileError(result);
}

void TEngineFile::CopyFrom(TEngineFile& EngineFile, std::int64_t TotalBytes,
                           std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                           std::uint16_t ProgressPercent) {
  FKnownEnd = -1;
  if (FBaseFile == nullptr) RaiseFileError(VORTAQ_WRITEERR);
  if (EngineFile.FBaseFile == nullptr) EngineFile.RaiseFileError(VORTAQ_READERR);
  const std::int32_t result =
      FDataEngine->CopyFromHandle(FBaseFile, FHandle, EngineFile.FBaseFile, EngineFile.FHandle,
                                  TotalBytes, ClientData, CopyFileCallback, ProgressPercent);
  if (result < 0) RaiseFileError(result);
}

// Moves only EngineFile's position; this object supplies just the engine.
void TEngineFile::SkipFrom(TEngineFile& EngineFile, std::int64_t TotalBytes) {
  if (EngineFile.FBaseFile == nullptr) EngineFile.RaiseFileError(VORTAQ_READERR);
  FDataEngine->SkipFromHandle(EngineFile.FBaseFile, EngineFile.FHandle, TotalBytes);
}

// Returns a short count only when IgnoreLessBytes is set. Otherwise a short read, a failed one or
// a file that isn't open raises.
std::int32_t TEngineFile::Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes) {
  if (FBaseFile != nullptr) {
    const std::int32_t count = FBaseFile->Read(FHandle, Buffer, NumBytes);
    // A failed read is never a short one.
    if (count == NumBytes || (IgnoreLessBytes && count >= 0)) return count;
  }
  RaiseFileError(VORTAQ_READERR);
}

// Unlike Read, leaves the handle's position where it was.
std::int32_t TEngineFile::ReadAt(std::int64_t Position, void* Buffer, std::int32_t NumBytes,
                                 bool IgnoreLessBytes) {
  if (FBaseFile != nullptr) {
    const std::int32_t count = FBaseFile->ReadAt(FHandle, Position, Buffer, NumBytes);
    if (count == NumBytes || (IgnoreLessBytes && count >= 0)) return count;
  }
  RaiseFileError(VORTAQ_READERR);
}

void TEngineFile::Write(const void* Buffer, std::int32_t NumBytes) {
  // The capture receives the bytes and the file stays untouched. The position still moves on, so
  // consecutive writes line up as they would on the file. A write of zero bytes is passed on too
  // and moves nothing.
  if (FWriteCapture != nullptr && FBaseFile != nullptr) {
    FKnownEnd = -1;
    const std::int64_t position = GetPos();
    FWriteCapture->CaptureWrite(*this, position, Buffer, NumBytes);
    if (NumBytes > 0) Seek(position + NumBytes, kSeekFromStart);
    return;
  }
  if (FStagedBytes > 0 && FInMemory && FBaseFile != nullptr) {
    const std::int64_t at = GetPos();
    // Called with the offset where this write will end, before FBaseFile is used below, because a
    // move to disk replaces FBaseFile and FHandle.
    StageUpTo(at + std::max<std::int32_t>(NumBytes, 0));
  }
  const std::int64_t known = FKnownEnd;
  // The position is asked for only when it can help: a cut fixes the end by itself, and any other
  // write needs an end already known.
  const std::int64_t position = NumBytes == 0 || known >= 0 ? GetPos() : -1;
  FKnownEnd = -1;  // a failed write leaves the end unknown
  if (FBaseFile != nullptr && FBaseFile->Write(FHandle, Buffer, NumBytes) == NumBytes) {
    // With a known end of 100, writing 20 bytes at 90 makes it 110, while 20 bytes at 10 leave it
    // at 100. A cut puts it at the position.
    if (position >= 0)
      FKnownEnd = NumBytes == 0 ? position : std::max(known, position + NumBytes);
    return;
  }
  RaiseFileError(VORTAQ_WRITEERR);
}

void TEngineFile::Flush() {
  // Under a capture the writes haven't reached the file, so there is nothing to flush.
  if (FBaseFile != nullptr && FWriteCapture == nullptr) FBaseFile->Flush(FHandle);
}

void TEngineFile::Allocate(std::int64_t From, std::int64_t To) {
  // Goes first for the same reason as in Write: the file may be a different object afterwards.
  StageUpTo(To);
  FKnownEnd = -1;
  if (FBaseFile != nullptr && FBaseFile->Allocate(FHandle, From, To)) return;
  RaiseFileError(VORTAQ_WRITEERR);
}

std::int64_t TEngineFile::Seek(std::int64_t Position, std::uint16_t From) {
  return FBaseFile != nullptr ? FBaseFile->Seek(FHandle, Position, From) : 0;
}

std::int64_t TEngineFile::GetPos() {
  return Seek(0, kSeekFromCurrent);
}

std::int64_t TEngineFile::GetSize() {
  if (FBaseFile == nullptr) return 0;
  // Held over all three seeks, so that no other thread using the section finds the handle at the
  // end of the file.
  FBaseFile->LockFileSection();
  const std::int64_t position = GetPos();
  const std::int64_t size = Seek(0, kSeekFromEnd);
  Seek(position, kSeekFromStart);
  FBaseFile->UnlockFileSection();
  return size;
}

bool TEngineFile::LockRegion(std::int64_t Offset, std::int64_t LockLength, bool LockIt) {
  if (FBaseFile == nullptr) return false;
  return LockIt ? FBaseFile->Lock(Offset, LockLength) : FBaseFile->Unlock(Offset, LockLength);
}

std::size_t TEngineFile::LockBytes(const std::int64_t* Offsets, std::size_t Count) {
  return FBaseFile != nullptr ? FBaseFile->LockBytes(Offsets, Count) : 0;
}

std::size_t TEngineFile::UnlockBytes(std::int64_t* Offsets, std::size_t Count) {
  // Without a file nothing can be released, so all offsets count as kept.
  return FBaseFile != nullptr ? FBaseFile->UnlockBytes(Offsets, Count) : Count;
}

bool TEngineFile::ShareLockRegion(std::int64_t Offset, std::int64_t LockLength) {
  return FBaseFile != nullptr && FBaseFile->ShareLockRegion(Offset, LockLength);
}

bool TEngineFile::WaitForUnlock(std::int64_t Offset, std::int64_t LockLength,
                                std::uint32_t TimeoutMs, std::uint64_t& Place) {
  return FBaseFile != nullptr && FBaseFile->WaitForUnlock(Offset, LockLength, TimeoutMs, Place);
}

bool TEngineFile::Exists() {
  return FDataEngine->FileExists(FFileName, FInMemory, FHidden);
}

void TEngineFile::LockFile() {
  if (FStagedBytes == 0) {
    if (FBaseFile != nullptr) FBaseFile->LockFileSection();
    return;
  }
  // A staged file may move while the section is held: the release goes to
  // the object locked. Its one thread alone counts.
  if (FSectionDepth == 0) {
    // With no file open nothing is counted, so the matching UnlockFile finds depth 0 and does
    // nothing.
    if (FBaseFile == nullptr) return;
    FSectionFile = FBaseFile;
  }
  // Inner locks go to the object noted by the outermost one, even if FBaseFile has changed since.
  // After lock, move to disk, unlock, the in-memory object is the one released.
  FSectionFile->LockFileSection();
  ++FSectionDepth;
}

void TEngineFile::UnlockFile() {
  if (FStagedBytes == 0) {
    if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
    return;
  }
  if (FSectionDepth == 0) return;
  // Copied first because the field is cleared at depth 0. Both are updated while the section is
  // still held.
  TBaseFile* file = FSectionFile;
  if (--FSectionDepth == 0) FSectionFile = nullptr;
  file->UnlockFileSection();
}

}  // namespace vortaq
