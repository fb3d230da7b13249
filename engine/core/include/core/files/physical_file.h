// Disk files: one operating-system handle per file and process.
//
// A TPhysicalFile opens the file with its first logical handle and closes
// it with its last; every logical handle in between shares the one
// operating-system handle, and with it one file position and one set of
// byte-range locks. So two sessions of a process that lock the same bytes
// conflict exactly as two processes do, and the process holds a single
// descriptor per file. The FileHandle argument of Read, Write, Flush and
// Seek is therefore ignored; a user that positions and then reads or writes
// holds the file section lock around both steps.
//
// Opening: a file carrying the read-only attribute is opened read-only and
// reported MarkedReadOnly; a read-write open that the system refuses is
// tried once more read-only. A file already open read-only stays read-only
// for every later opener, whatever it asks, since all share its handle.
//
// Every operation runs under the file section lock of TBaseFile and calls
// the operating-system layer, but for ReadAt, Lock and Unlock: the
// positional read and the byte locks need no shared position, and the
// operating-system layer orders the locks of a file itself; failures record the pending operating-system
// error through OSError.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/files/base_file.h"
#include "library/os/files.h"

namespace vortaq {

class TPhysicalFile : public TBaseFile {
 public:
  explicit TPhysicalFile(TDataEngine* Owner);
  ~TPhysicalFile() override;

  bool OnDisk() const override { return true; }

  // Also moves the shared position to the end of the file; -1 while closed.
  std::int64_t GetFileSize() override;
  std::int32_t CreateNew() override;
  std::int32_t Open() override;
  void Close(std::int32_t FileHandle) override;
  std::int32_t Rename(std::string_view NewName) override;
  std::int32_t Delete() override;
  std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) override;
  std::int32_t ReadAt(std::int32_t FileHandle, std::int64_t Position, void* Buffer,
                      std::int32_t NumBytes) override;
  std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes) override;
  bool Flush(std::int32_t FileHandle) override;
  bool Allocate(std::int32_t FileHandle, std::int64_t From, std::int64_t To) override;
  std::int64_t Seek(std::int32_t FileHandle, std::int64_t Position, std::uint16_t From) override;
  bool Lock(std::int64_t Offset, std::int64_t LockLength) override;
  bool Unlock(std::int64_t Offset, std::int64_t LockLength) override;
  std::size_t LockBytes(const std::int64_t* Offsets, std::size_t Count) override;
  std::size_t UnlockBytes(std::int64_t* Offsets, std::size_t Count) override;
  bool ShareLockRegion(std::int64_t Offset, std::int64_t LockLength) override;
  bool WaitForUnlock(std::int64_t Offset, std::int64_t LockLength,
                     std::uint32_t TimeoutMs, std::uint64_t& Place) override;

  // The operating-system handle; 0 while the file is closed.
  std::int32_t PhysicalHandle();

  // Before its last close: the cache marks (base_file.h) and the identity
  // the file has as they were taken; false when either is unknown.
  bool ClosingMarks(TCacheMarks& Marks, TOSFileIdentity& Identity);
  // Before the first open of a new object: the marks a close of the same
  // name left with Identity. The open takes them over when it finds the
  // file with that identity; otherwise it opens as any new object does.
  void ResumeFrom(const TCacheMarks& Marks, const TOSFileIdentity& Identity);

 private:
  std::int32_t OpenSystemFile();
  void CloseSystemFile();

  // Written under the section by open and close; read without it by the
  // calls that need no section (ReadAt, Lock, Unlock), whose caller holds a
  // logical handle, so the system handle stays open meanwhile.
  std::atomic<std::int32_t> FPhysicalHandle{0};
  bool FHandleReadOnly = false;  // the system handle was opened read-only
  // The content version the system file was opened at.
  std::uint64_t FOpenedVersion = 0;
  bool FResume = false;
  TCacheMarks FResumeMarks;
  TOSFileIdentity FResumeIdentity;
};

}  // namespace vortaq
