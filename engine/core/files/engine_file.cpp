#include "core/files/engine_file.h"

#include <algorithm>
#include <cstdlib>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"

namespace vortaq {

TEngineFile::TEngineFile(TDataEngine* Engine)
    : FDataEngine(Engine != nullptr ? Engine : GetDataEngine()) {}

TEngineFile::~TEngineFile() {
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
  FDataEngine->RaiseError(static_cast<std::uint16_t>(std::abs(Code)), names);
}

void TEngineFile::OpenFile() {
  FKnownEnd = -1;
  if (!Exists()) RaiseFileError(VORTAQ_OSENOENT);
  FMarkedReadOnly = false;
  TBaseFile* file = nullptr;
  const std::int32_t result = FDataEngine->OpenFile(FFileName, FInMemory, file, FMarkedReadOnly,
                                                    FReadOnly, FExclusive, FTemporary, FHidden);
  if (result < 0) RaiseFileError(result);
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
  if (FHandle > 0 && FBaseFile != nullptr) {
    FDataEngine->CloseFile(FBaseFile, FInMemory, FHandle);
    FBaseFile = nullptr;
    FHandle = 0;
  }
  FIsOpen = false;
}

void TEngineFile::DeleteFile() {
  const std::int32_t result = FDataEngine->DeleteFile(FFileName, FInMemory);
  if (result < 0) RaiseFileError(result);
}

void TEngineFile::RenameFile(std::string_view NewName) {
  const std::int32_t result = FDataEngine->RenameFile(FFileName, FInMemory, NewName);
  if (result < 0) RaiseFileError(result);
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

void TEngineFile::SkipFrom(TEngineFile& EngineFile, std::int64_t TotalBytes) {
  if (EngineFile.FBaseFile == nullptr) EngineFile.RaiseFileError(VORTAQ_READERR);
  FDataEngine->SkipFromHandle(EngineFile.FBaseFile, EngineFile.FHandle, TotalBytes);
}

std::int32_t TEngineFile::Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes) {
  if (FBaseFile != nullptr) {
    const std::int32_t count = FBaseFile->Read(FHandle, Buffer, NumBytes);
    // A failed read is never a short one.
    if (count == NumBytes || (IgnoreLessBytes && count >= 0)) return count;
  }
  RaiseFileError(VORTAQ_READERR);
}

std::int32_t TEngineFile::ReadAt(std::int64_t Position, void* Buffer, std::int32_t NumBytes,
                                 bool IgnoreLessBytes) {
  if (FBaseFile != nullptr) {
    const std::int32_t count = FBaseFile->ReadAt(FHandle, Position, Buffer, NumBytes);
    if (count == NumBytes || (IgnoreLessBytes && count >= 0)) return count;
  }
  RaiseFileError(VORTAQ_READERR);
}

void TEngineFile::Write(const void* Buffer, std::int32_t NumBytes) {
  if (FWriteCapture != nullptr && FBaseFile != nullptr) {
    FKnownEnd = -1;
    const std::int64_t position = GetPos();
    FWriteCapture->CaptureWrite(*this, position, Buffer, NumBytes);
    if (NumBytes > 0) Seek(position + NumBytes, kSeekFromStart);
    return;
  }
  const std::int64_t known = FKnownEnd;
  const std::int64_t position = NumBytes == 0 || known >= 0 ? GetPos() : -1;
  FKnownEnd = -1;  // a failed write leaves the end unknown
  if (FBaseFile != nullptr && FBaseFile->Write(FHandle, Buffer, NumBytes) == NumBytes) {
    if (position >= 0)
      FKnownEnd = NumBytes == 0 ? position : std::max(known, position + NumBytes);
    return;
  }
  RaiseFileError(VORTAQ_WRITEERR);
}

void TEngineFile::Flush() {
  if (FBaseFile != nullptr && FWriteCapture == nullptr) FBaseFile->Flush(FHandle);
}

void TEngineFile::Allocate(std::int64_t From, std::int64_t To) {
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

std::size_t TEngineFile::UnlockBytes(std::int64_t* Offsets, std::size_t Count) {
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
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace vortaq
