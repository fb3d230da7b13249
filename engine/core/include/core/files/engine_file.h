// TEngineFile: the file the rest of the engine works with.
//
// A named file, on disk or in memory, with its open mode and one logical
// handle on the shared file object of the engine's registry. Its
// operations raise the engine exception (through the engine's RaiseError,
// with ProperFileName as the table name) instead of returning codes: a
// missing file 11010 (in memory before the registry is asked, on disk once
// its open failed, whatever the failure was), a sharing conflict
// 11013, a short read 9217 unless the caller allows it (a failed read
// always), a short write 9218. The lock file, backup files and the server's
// configuration file use it directly; the buffered table files derive from
// it and give their table's name for messages.
//
// States: closed (no base file, handle 0) -> OpenFile or CreateFile -> open
// (base file, handle > 0, IsOpen) -> CloseFile -> closed. A failed open or
// create leaves the object closed. The flags and the name are set while it
// is closed.
//
// Disk files share one position among all handles of the process: a user
// that seeks and then reads or writes holds LockFile ... UnlockFile around
// the pair. GetSize does so itself and leaves the position where it was.
//
// While a write capture is set, Write hands its bytes and position to the
// capture instead of the file (and moves the position past them), and
// Flush does nothing: a table gathers one flush of its files that way and
// writes it through its journal.
//
// A file staged in memory (SetStagedBytes before it is created) lives in
// the in-memory registry under its disk name until a write, cut or
// allocation would take it past its bound; it then moves to a disk file of
// that name (another name beside it when a file of another process holds
// that one), its bytes and position with it, and stays there until closed.
// The in-memory object it leaves stays open, emptied, until the close, so
// that a section lock taken on it is released on it (LockFile and
// UnlockFile pair on the object that was locked). Only a file that one
// thread uses alone may be staged: a temporary table's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/base_file.h"
#include "core/files/file_registry.h"

namespace vortaq {

class TDataEngine;
class TEngineFile;

// Receives the writes of an engine file instead of the file.
class TWriteCapture {
 public:
  virtual ~TWriteCapture() = default;
  // NumBytes = 0 stands for the end of the file at Position.
  virtual void CaptureWrite(TEngineFile& File, std::int64_t Position, const void* Buffer,
                            std::int32_t NumBytes) = 0;
};

class TEngineFile {
 public:
  // The engine whose registry holds the file; the process's engine when
  // none is given.
  explicit TEngineFile(TDataEngine* Engine = nullptr);
  // Closes the file when it is open.
  virtual ~TEngineFile();

  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name given in error messages: here the file name.
  virtual std::string GetProperFileName();

  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();
  // The file must not be open anywhere.
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view NewName);
  // A copy stream of this whole file into a new file NewName, on disk or in
  // memory as this file is.
  virtual void CopyToFile(std::string_view NewName, std::uint8_t Compression,
                          std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                          std::uint16_t ProgressPercent);
  // This file's content from offset 0 becomes the content of the copy (or
  // plain file) FromName.
  virtual void CopyFromFile(std::string_view FromName, std::intptr_t ClientData,
                            pCopyFileCallback CopyFileCallback, std::uint16_t ProgressPercent);
  // A copy stream of this file at EngineFile's current position.
  virtual void CopyTo(TEngineFile& EngineFile, std::uint8_t Compression, std::intptr_t ClientData,
                      pCopyFileCallback CopyFileCallback, std::uint16_t ProgressPercent);
  // The embedded copy of TotalBytes bytes at EngineFile's position becomes
  // this file's content.
  virtual void CopyFrom(TEngineFile& EngineFile, std::int64_t TotalBytes, std::intptr_t ClientData,
                        pCopyFileCallback CopyFileCallback, std::uint16_t ProgressPercent);
  // Moves EngineFile's position past an embedded copy of TotalBytes bytes.
  virtual void SkipFrom(TEngineFile& EngineFile, std::int64_t TotalBytes);
  // The count read: NumBytes, or fewer at the end of the file when
  // IgnoreLessBytes is set.
  virtual std::int32_t Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes);
  // Read at Position, the file's position left alone (TBaseFile::ReadAt):
  // no section lock is needed around it.
  virtual std::int32_t ReadAt(std::int64_t Position, void* Buffer, std::int32_t NumBytes,
                              bool IgnoreLessBytes);
  // NumBytes = 0 ends the file at the current position.
  virtual void Write(const void* Buffer, std::int32_t NumBytes);
  // Where this object last ended the file, raised by its writes past that
  // end since; -1 when it does not know (opened, closed, copied into,
  // allocated, or writes captured). Only an exclusive file's is its size.
  std::int64_t KnownEnd() const { return FKnownEnd; }
  // Hands the system's buffers of a disk file to the disk; unchecked.
  virtual void Flush();
  // Takes the disk's room for the bytes From up to To, so that writes there
  // cannot fail for room (9218 when refused).
  void Allocate(std::int64_t From, std::int64_t To);

  // From: 0 start, 1 current, 2 end. 0 without a base file.
  std::int64_t Seek(std::int64_t Position, std::uint16_t From);
  std::int64_t GetPos();
  std::int64_t GetSize();
  // Takes (LockIt) or releases a byte-range lock without waiting; false when
  // refused, or without a base file.
  bool LockRegion(std::int64_t Offset, std::int64_t LockLength, bool LockIt);
  // Declares a region of many byte locks (TBaseFile::ShareLockRegion);
  // false when refused, or without a base file.
  bool ShareLockRegion(std::int64_t Offset, std::int64_t LockLength);
  // Takes single-byte locks together up to the first refused
  // (TBaseFile::LockBytes); without a base file none is taken.
  std::size_t LockBytes(const std::int64_t* Offsets, std::size_t Count);
  // Releases single-byte locks together (TBaseFile::UnlockBytes); without a
  // base file none is released.
  std::size_t UnlockBytes(std::int64_t* Offsets, std::size_t Count);
  // Waits for a release of an overlapping lock held in this process
  // (TBaseFile::WaitForUnlock); false, at once, without a base file.
  bool WaitForUnlock(std::int64_t Offset, std::int64_t LockLength, std::uint32_t TimeoutMs,
                     std::uint64_t& Place);
  bool Exists();
  // The base file's section lock; nothing without a base file.
  void LockFile();
  void UnlockFile();

  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  // 0: not staged. Set while closed; the file must be InMemory and
  // temporary.
  std::int64_t StagedBytes() const { return FStagedBytes; }
  void SetStagedBytes(std::int64_t Value) { FStagedBytes = Value; }
  // True once a staged file moved to disk (until it is closed).
  bool MovedToDisk() const { return FStagedFrom != nullptr; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // Requested read-only; after opening, the state of the file object.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string_view Value) { FFileName = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  TBaseFile* BaseFile() const { return FBaseFile; }
  std::int32_t Handle() const { return FHandle; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }
  std::string ProperFileName() { return GetProperFileName(); }
  TDataEngine* DataEngine() const { return FDataEngine; }
  // Null switches capturing off.
  TWriteCapture* WriteCapture() const { return FWriteCapture; }
  void SetWriteCapture(TWriteCapture* Value) { FWriteCapture = Value; }

 protected:
  // Raises Code with ProperFileName (or Name) as the table name.
  [[noreturn]] void RaiseFileError(std::int32_t Code);
  [[noreturn]] void RaiseFileError(std::int32_t Code, const std::string& Name);

 private:
  // A staged file whose end would pass End moves to disk first.
  void StageUpTo(std::int64_t End) {
    if (FStagedBytes > 0 && FInMemory && FBaseFile != nullptr && End > FStagedBytes) MoveToDisk();
  }
  void MoveToDisk();

  TDataEngine* FDataEngine;
  bool FInMemory = false;
  TBaseFile* FBaseFile = nullptr;
  std::string FFileName;
  std::int32_t FHandle = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
  TWriteCapture* FWriteCapture = nullptr;
  std::int64_t FKnownEnd = -1;
  std::int64_t FStagedBytes = 0;
  // The in-memory object a staged file left, and its handle.
  TBaseFile* FStagedFrom = nullptr;
  std::int32_t FStagedHandle = 0;
  std::string FStagedName;
  // The object whose section LockFile took, while held (nested count).
  TBaseFile* FSectionFile = nullptr;
  std::int32_t FSectionDepth = 0;
};

}  // namespace vortaq
