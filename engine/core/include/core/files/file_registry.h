// The engine's file registry: the one shared file object of every file the
// process uses, on disk or in memory.
//
// Two registries, one of disk files (TPhysicalFile) and one of in-memory
// files (TMemoryFile), each sorted by file name with surrounding blanks
// trimmed and compared ignoring case under the user's locale. Every engine
// file of every session that names the same file shares its registered
// object, so the process holds one operating-system handle per disk file,
// and an in-memory table lives in its object while nobody has it open. The
// registry is also where files are created, opened, closed, renamed and
// deleted, where temporary names are made, and where whole files are copied
// as copy streams (copy_stream.h).
//
// Results: >= 0 success (a new logical handle from CreateFile and
// OpenFile), negative the negated engine error code: -11013 for a create
// or rename onto a name that is open, a rename onto a registered name, an
// exclusive conflict, and a delete or rename of an open file; -11010 for an
// unknown in-memory name and for a close of an object that is not
// registered or has no handle; the operating system's code otherwise.
//
// Invariants:
//  1. A name appears at most once in each registry.
//  2. A registered disk file has a handle open, except after a copy closed
//     its own handle on the object directly; such an object is reopened,
//     renamed or deleted like any other. Its last registry close frees it.
//  4. A disk file's last close leaves its cache marks under its name
//     (TPhysicalFile::ClosingMarks), at most kKeptMarks names, the oldest
//     going first; the next open of the name hands them to its new object.
//     A create, rename or delete of the name drops them.
//  3. A registered in-memory file keeps its content with no handle open;
//     only DeleteFile, the last close of a temporary file and FreeFiles
//     remove it. A temporary file of either kind is deleted by its last
//     close.
//
// Locking: each registry operation holds the lock of the list it touches
// for its whole run, including the opening or creating of the file, and
// may take the file section lock of one file object inside it. The two
// lists are never locked together. So the order is list lock, then section
// lock: nobody calls the registry while holding a file's section lock (the
// copies open and create their files before they take any section lock).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/base_file.h"
#include "library/os/files.h"

namespace vortaq {

class TDataEngine;

// The progress hook of file copies, backups and restores: FileName is the
// file on the engine's side of the copy (the source of a copy out, the
// target of a copy in); PercentDone runs from 0 to 100. The result is
// ignored.
using pCopyFileCallback = bool (*)(std::intptr_t ClientData, std::string& FileName,
                                   std::uint16_t PercentDone);

class TFileRegistry {
 public:
  // The closed disk files whose cache marks are kept (invariant 4).
  static constexpr std::size_t kKeptMarks = 256;
  // Keeping the marks of closed files at all (on by default): off, every
  // open of a disk file starts with nothing of the shared cache.
  // With them, a table whose caches read around the shared cache reads its
  // small reads through it (TOwningTable::SharedCacheStampForSmallRead).
  static void SetKeepClosedMarks(bool On);
  static bool KeepsClosedMarks();

  explicit TFileRegistry(TDataEngine* Owner);
  // Frees every registered file object.
  ~TFileRegistry();

  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  // Clears List and fills it with the names (without folder; without
  // extension unless IncludeExtensions) of the files that match DirMask:
  // in memory by the file-style wildcard match, on disk by the operating
  // system's search.
  void GetFileNames(bool IsMemory, std::string_view DirMask, bool IncludeExtensions,
                    std::vector<std::string>& List);

  // True when Value is registered; IndexPos is its index, or where it would
  // be inserted. Takes no lock: the caller holds the list's lock.
  bool FindFile(std::string_view Value, bool IsMemory, std::int32_t& IndexPos);

  // In memory: registered. On disk: registered, or present on disk.
  bool FileExists(std::string_view Value, bool IsMemory, bool IsHidden);

  // TempDirectory\ + the thread id + "_" + i + Extension,
  // for the lowest i >= 0 that names no existing file.
  std::string GetTempFileName(std::string_view TempDirectory, std::string_view Extension,
                              bool IsMemory, bool IsHidden);

  // Creates (or empties) the file, exclusive, and opens a handle on it.
  std::int32_t CreateFile(std::string_view Value, bool IsMemory, TBaseFile*& NewFile,
                          bool IsTemporary, bool IsHidden);

  // Opens a handle on an existing file. IsReadOnly goes in as the request
  // and comes back as the state of the file object, with IsMarkedReadOnly.
  std::int32_t OpenFile(std::string_view Value, bool IsMemory, TBaseFile*& NewFile,
                        bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive,
                        bool IsTemporary, bool IsHidden);

  // Closes one handle; the last one frees the object (see invariants 2, 3).
  std::int32_t CloseFile(TBaseFile* ExistingFile, bool IsMemory, std::int32_t FileHandle);

  // Renames or deletes a file that nobody has open.
  std::int32_t RenameFile(std::string_view Value, bool IsMemory, std::string_view NewName);
  std::int32_t DeleteFile(std::string_view Value, bool IsMemory);

  // Copy streams (copy_stream.cpp). CopyToFile creates ToName where
  // ToIsMemory says and writes the whole of FromFile into it; CopyToHandle
  // writes it at the current position of the open ToFile. CopyFromFile
  // opens FromName exclusively and writes its content, expanded when it is
  // a compressed copy, into ToFile from offset 0; CopyFromHandle does the
  // same with an embedded copy of TotalBytes bytes at FromFile's position,
  // and SkipFromHandle moves FromFile's position to just after one
  // (always 0). Compression 0 writes the bytes plain; 1 to 9 compress.
  std::int32_t CopyToFile(TBaseFile* FromFile, std::int32_t FromHandle, bool ToIsMemory,
                          std::string_view ToName, std::uint8_t Compression,
                          std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                          std::uint16_t ProgressPercent);
  std::int32_t CopyFromFile(TBaseFile* ToFile, std::int32_t ToHandle, bool FromIsMemory,
                            std::string_view FromName, std::intptr_t ClientData,
                            pCopyFileCallback CopyFileCallback, std::uint16_t ProgressPercent);
  std::int32_t CopyToHandle(TBaseFile* FromFile, std::int32_t FromHandle, TBaseFile* ToFile,
                            std::int32_t ToHandle, std::uint8_t Compression,
                            std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                            std::uint16_t ProgressPercent);
  std::int32_t CopyFromHandle(TBaseFile* ToFile, std::int32_t ToHandle, TBaseFile* FromFile,
                              std::int32_t FromHandle, std::int64_t TotalBytes,
                              std::intptr_t ClientData, pCopyFileCallback CopyFileCallback,
                              std::uint16_t ProgressPercent);
  std::int32_t SkipFromHandle(TBaseFile* FromFile, std::int32_t FromHandle,
                              std::int64_t TotalBytes);

  // Frees every registered disk and in-memory file object (an engine
  // reset: every in-memory database is lost).
  void FreeFiles();

  // The number of registered objects.
  std::size_t FileCount(bool IsMemory);

 private:
  struct TFileList {
    std::recursive_mutex Section;
    std::vector<std::unique_ptr<TBaseFile>> Files;  // sorted by trimmed name
  };

  TFileList& ListFor(bool IsMemory) { return IsMemory ? FMemoryFileList : FPhysicalFileList; }
  // Under the disk list's lock.
  void DropMarks(std::string_view Value);
  std::unique_ptr<TBaseFile> MakeFile(bool IsMemory);

  struct TKeptMarks {
    std::string Name;
    TBaseFile::TCacheMarks Marks;
    TOSFileIdentity Identity;
  };

  TDataEngine* FDataEngine;
  TFileList FPhysicalFileList;
  // Oldest first; under the disk list's lock.
  std::vector<TKeptMarks> FKeptMarks;
  TFileList FMemoryFileList;
};

}  // namespace vortaq
