// Backup and restore of a database directory's tables (the file's layout:
// backup_file.h).
//
// Backup: under the directory's transaction lock, so that no transaction
// runs and no table of the folder is written meanwhile, each table is
// opened as a cursor would open it and its data, index and BLOB files are
// copied into the backup one after the other. A backup that fails leaves
// no backup file.
//
// Restore: under the directory's transaction and write locks, each entry
// of the backup that the caller names is copied into the folder under a
// staged name and swapped in for the table (core/tables/table_swap.h), so
// that each table is either as it was or as restored, whenever the process
// dies; the others are passed over. Stored names are checked before use (a
// backup names files inside the folder only, and the index and BLOB files
// of an entry carry its data file's base name), and a file that comes back
// shorter than its recorded size fails the restore (nothing is swapped in
// then). The swaps come after the directory's write lock is let go, so that
// readers waiting for it close the table; tables swapped in before a
// failure stay.
//
// Neither raises for a failure of the work itself: the failure becomes the
// last log line and the result false.
#include <exception>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "core/directories/backup_file.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "core/locks/lock_file.h"
#include "core/tables/data_file.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "core/tables/table_swap.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "library/values/date_time_text.h"

namespace vortaq {

namespace {

// The local date and time in the user's format.
std::string NowText() {
  return FormatDateTime("c", OSGetLocalDateTime());
}

// The file-name part of a path, extension included.
std::string FileNamePart(std::string_view Path) {
  const std::size_t cut = Path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? Path : Path.substr(cut + 1));
}

// Runs Work, then Release in every case; when Work fails, a failure of
// Release is dropped and Work's passed on.
template <class TWork, class TRelease>
void RunThenRelease(TWork&& Work, TRelease&& Release) {
  try {
    Work();
  } catch (...) {
    try {
      Release();
    } catch (...) {
    }
    throw;
  }
  Release();
}

[[noreturn]] void RaiseBackupError(TDataEngine& Engine, std::uint16_t Code,
                                   std::string_view BackupName) {
  TErrorNames names;
  names.TableName = std::string(BackupName);
  Engine.RaiseError(Code, names);
}

// One table of a backup: its data, index and BLOB files into the stream.
void BackupTable(TDataDirectory& Directory, TBackupStream& Stream, const std::string& TableName,
                 std::uint8_t Compression) {
  Directory.DoLog("Starting backup of table " + TableName);
  TDataTable* table = Directory.OpenDataTable(TableName, TableName, {});
  RunThenRelease(
      [&] {
        const auto copyFile = [&](TEngineFile& File, bool IsDataFile, const char* Kind) {
          const std::int64_t size = File.GetSize();
          Stream.WriteText(FileNamePart(File.FileName()));
          if (IsDataFile) Stream.WriteInt32(table->BlobFieldCount());
          Stream.WriteInt64(size);
          Directory.DoLog("Backing up table " + TableName + " (" + Kind + ") " +
                          std::to_string(size) + " bytes");
          File.CopyTo(Stream.File(), Compression, reinterpret_cast<TClientData>(&Directory),
                      TDataDirectory::DoSteppedProgress, Directory.ProgressPercent());
        };
        copyFile(table->DataFile(), true, "data");
        copyFile(table->IndexFile(), false, "index");
        if (table->BlobFieldCount() > 0) copyFile(table->BlobFile(), false, "BLOBs");
      },
      [&] { Directory.CloseDataTable(table, {}); });
  Directory.DoLog("Backup of table " + TableName + " completed");
}

// Creates the backup file and writes it whole; a failure deletes it.
void WriteBackup(TDataDirectory& Directory, std::string_view BackupName,
                 std::string_view BackupDescription, std::uint8_t Compression,
                 const std::vector<std::string>& BackupTables) {
  TDataEngine& engine = Directory.Engine();
  TEngineFile backup(&engine);
  backup.SetFileName(BackupName);
  backup.SetExclusive(true);
  backup.CreateFile();
  Directory.DoLog("Backup file " + std::string(BackupName) + " created");
  try {
    TBackupStream stream(backup);
    TBackupHeader header;
    header.Signature = engine.SignatureDigest();
    header.DateTime = OSGetLocalDateTime();
    header.Description = std::string(BackupDescription);
    for (const std::string& name : BackupTables) {
      header.TableNames.push_back(ExtractTableName(name, engine.DataExtension()));
    }
    stream.WriteHeader(header);
    for (const std::string& tableName : header.TableNames) {
      BackupTable(Directory, stream, tableName, Compression);
    }
    backup.CloseFile();
  } catch (...) {
    backup.CloseFile();
    try {
      backup.DeleteFile();
    } catch (...) {
    }
    throw;
  }
}

// One stored file of an entry: its name and size, checked. Data files are
// plain names; the index and BLOB files share their data file's base name.
struct TStoredFile {
  std::string FileName;
  std::int64_t Size = 0;
};

TStoredFile ReadStoredFile(TBackupStream& Stream, const std::string* DataFileName,
                           std::int32_t* BlobFieldCount, std::string_view BackupName) {
  TStoredFile file;
  file.FileName = Stream.ReadText();
  if (BlobFieldCount != nullptr) *BlobFieldCount = Stream.ReadInt32();
  file.Size = Stream.ReadInt64();
  const bool belongs =
      DataFileName == nullptr ||
      AnsiCompareShortText(StripFileExt(file.FileName, ""), StripFileExt(*DataFileName, "")) == 0;
  if (!IsSafeBackupFileName(file.FileName) || file.Size < 0 || !belongs) {
    RaiseBackupError(*Stream.File().DataEngine(), VORTAQ_BADSIGNATURE, BackupName);
  }
  return file;
}

// Copies one stored file into the folder under the name Name.
void RestoreFile(TDataDirectory& Directory, TEngineFile& Backup, const TStoredFile& File,
                 const std::string& Name, const std::string& TableName, const char* Kind,
                 bool IsData = false) {
  TEngineFile target(&Directory.Engine());
  target.SetFileName(Directory.Directory() + Name);
  target.SetExclusive(true);
  target.SetInMemory(Directory.InMemory());
  target.CreateFile();
  RunThenRelease(
      [&] {
        Directory.DoLog("Restoring table " + TableName + " (" + Kind + ") " +
                        std::to_string(File.Size) + " bytes");
        target.CopyFrom(Backup, File.Size, reinterpret_cast<TClientData>(&Directory),
                        TDataDirectory::DoSteppedProgress, Directory.ProgressPercent());
        // A backup cut short must not pass for a restored table.
        if (target.GetSize() != File.Size) {
          RaiseBackupError(Directory.Engine(), VORTAQ_READERR, Backup.FileName());
        }
        // The restored files repeat stamps the table had before, over
        // other contents than a reader may have kept of them since: they
        // start another generation.
        if (IsData && File.Size >= kDataHeaderSize) {
          std::uint32_t generation = 0;
          target.ReadAt(kDataGenerationOffset, &generation, sizeof generation, false);
          generation = TDataFile::NextGeneration(generation);
          target.Seek(kDataGenerationOffset, kSeekFromStart);
          target.Write(&generation, sizeof generation);
        }
      },
      [&] { target.CloseFile(); });
}

// Every entry of an open backup: restored when listed, passed over
// otherwise.
// A table's files written under a staged name, to be swapped in.
struct TStagedTable {
  std::string Staged;
  std::string TableName;
};

// The staged files' extensions: the engine's data, index and BLOB ones.
std::vector<std::string> StagedExtensions(TDataEngine& Engine) {
  return {Engine.DataExtension(), Engine.IndexExtension(), Engine.BlobExtension()};
}

void DeleteStaged(TDataDirectory& Directory, const std::string& Staged) {
  for (const std::string& extension : StagedExtensions(Directory.Engine())) {
    Directory.Engine().DeleteFile(Directory.Directory() + Staged + extension, Directory.InMemory());
  }
}

// Swaps each staged table in (see table_swap.h: the old files held, their
// readers let go, then renamed): after the directory's write lock is let
// go, for the readers it would keep waiting with the table open. Staged
// files left by a failure are deleted.
void SwapInStaged(TDataDirectory& Directory, const std::vector<TStagedTable>& Tables) {
  std::size_t next = 0;
  RunThenRelease(
      [&] {
        for (; next < Tables.size(); ++next) {
          const TStagedTable& table = Tables[next];
          TErrorNames names;
          names.TableName = table.TableName;
          names.DatabaseName = Directory.ProperDataDirectoryName();
          SwapTableFiles(Directory.Engine(),
                         {Directory.Directory(), Directory.InMemory(), table.Staged},
                         {Directory.Directory(), Directory.InMemory(), table.TableName},
                         TSwapAside::Discard, names);
          Directory.DoLog("Restore of table " + table.TableName + " completed");
        }
      },
      [&] {
        for (std::size_t i = next; i < Tables.size(); ++i) DeleteStaged(Directory, Tables[i].Staged);
      });
}

void RestoreEntries(TDataDirectory& Directory, TEngineFile& Backup,
                    const std::vector<std::string>& BackupTables,
                    std::vector<TStagedTable>& Staged) {
  const std::string& dataExtension = Directory.Engine().DataExtension();
  TBackupStream stream(Backup);
  TBackupHeader header;
  stream.ReadHeader(header);
  for (std::size_t entry = 0; entry < header.TableNames.size(); ++entry) {
    std::int32_t blobFieldCount = 0;
    const TStoredFile data = ReadStoredFile(stream, nullptr, &blobFieldCount, Backup.FileName());
    const std::string tableName = StripFileExt(data.FileName, dataExtension);
    bool listed = false;
    for (const std::string& name : BackupTables) {
      if (AnsiCompareShortText(ExtractTableName(name, dataExtension), tableName) == 0) {
        listed = true;
        break;
      }
    }
    if (!listed) {
      Backup.SkipFrom(Backup, data.Size);
      const TStoredFile index = ReadStoredFile(stream, &data.FileName, nullptr, Backup.FileName());
      Backup.SkipFrom(Backup, index.Size);
      if (blobFieldCount > 0) {
        const TStoredFile blob = ReadStoredFile(stream, &data.FileName, nullptr, Backup.FileName());
        Backup.SkipFrom(Backup, blob.Size);
      }
      continue;
    }
    Directory.DoLog("Starting restore of table " + tableName);
    // The files are written under a name of their own and swapped in whole
    // (with a journal a dead writer left of the old ones): a restore killed
    // anywhere leaves the table as it was or as restored.
    TDataEngine& engine = Directory.Engine();
    const std::string temp = engine.GetTempFileName(Directory.Directory(), dataExtension,
                                                    Directory.InMemory(), false);
    const std::string staged = temp.substr(Directory.Directory().size(),
                                           temp.size() - Directory.Directory().size() -
                                               dataExtension.size());
    const std::vector<std::string> extensions = StagedExtensions(engine);
    RunThenRelease(
        [&] {
          RestoreFile(Directory, Backup, data, staged + extensions[0], tableName, "data", true);
          const TStoredFile index =
              ReadStoredFile(stream, &data.FileName, nullptr, Backup.FileName());
          RestoreFile(Directory, Backup, index, staged + extensions[1], tableName, "indexes");
          if (blobFieldCount > 0) {
            const TStoredFile blob =
                ReadStoredFile(stream, &data.FileName, nullptr, Backup.FileName());
            RestoreFile(Directory, Backup, blob, staged + extensions[2], tableName, "BLOBs");
          }
          Staged.push_back({staged, tableName});
        },
        [&] {
          if (Staged.empty() || Staged.back().Staged != staged) DeleteStaged(Directory, staged);
        });
  }
}

void PackTableNames(TRemoteRequest& Request, const std::vector<std::string>& Names) {
  Request.PackInt32(static_cast<std::int32_t>(Names.size()));
  for (const std::string& name : Names) Request.PackText(name);
}

}  // namespace

bool TDataDirectory::Backup(std::string_view BackupName, std::string_view BackupDescription,
                            std::uint8_t Compression, const std::vector<std::string>& BackupTables,
                            bool SendProgress, bool SendLog) {
  CheckTransaction();
  if (IsRemote()) {
    // The server writes the file on its own disk and, when asked, reports
    // its progress and log lines back to this directory's callbacks.
    TRemoteRequest request(*FDataSession, REQUEST_BACKUP);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.PackText(BackupName);
    request.PackText(BackupDescription);
    request.PackByte(Compression);
    PackTableNames(request, BackupTables);
    request.PackBoolean(SendProgress);
    request.PackBoolean(SendLog);
    request.Exchange(this);
    return request.UnpackBoolean();
  }
  const std::string databaseName = ProperDataDirectoryName();
  DoLog("Backup of database " + databaseName + " started at " + NowText());
  try {
    FLocks->TransLockDataDirectory();
    RunThenRelease(
        [&] { WriteBackup(*this, BackupName, BackupDescription, Compression, BackupTables); },
        [this] { FLocks->TransUnlockDataDirectory(); });
  } catch (const std::exception& e) {
    DoLog("Error during backup of database " + databaseName + " - " + e.what());
    return false;
  }
  DoLog("Backup of database " + databaseName + " completed at " + NowText());
  return true;
}

bool TDataDirectory::BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                                double& BackupDateTime, std::vector<std::string>& BackupTables) {
  BackupTables.clear();
  if (IsRemote()) {
    TRemoteRequest request(*FDataSession, REQUEST_BACKUPINFO);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.PackText(BackupName);
    request.Exchange(this);
    const bool done = request.UnpackBoolean();
    BackupDescription = request.UnpackText();
    BackupDateTime = request.UnpackDouble();
    const std::int32_t count = request.UnpackInt32();
    // Each name is an item of at least 4 bytes: a count the reply cannot
    // hold runs into 15002 before the list grows past it.
    for (std::int32_t i = 0; i < count; ++i) BackupTables.push_back(request.UnpackText());
    return done;
  }
  try {
    TEngineFile backup(&Engine());
    backup.SetFileName(BackupName);
    backup.SetExclusive(true);
    backup.OpenFile();
    TBackupHeader header;
    TBackupStream(backup).ReadHeader(header);
    BackupDateTime = header.DateTime;
    BackupDescription = header.Description;
    BackupTables = header.TableNames;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TDataDirectory::Restore(std::string_view BackupName,
                             const std::vector<std::string>& BackupTables, bool SendProgress,
                             bool SendLog) {
  CheckTransaction();
  if (IsRemote()) {
    TRemoteRequest request(*FDataSession, REQUEST_RESTORE);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.PackText(BackupName);
    PackTableNames(request, BackupTables);
    request.PackBoolean(SendProgress);
    request.PackBoolean(SendLog);
    request.Exchange(this);
    return request.UnpackBoolean();
  }
  const std::string databaseName = ProperDataDirectoryName();
  DoLog("Restore of database " + databaseName + " started at " + NowText());
  try {
    FLocks->TransLockDataDirectory();
    RunThenRelease(
        [&] {
          TEngineFile backup(&Engine());
          backup.SetFileName(BackupName);
          backup.SetExclusive(true);
          backup.OpenFile();
          RunThenRelease(
              [&] {
                DoLog("Backup file " + std::string(BackupName) + " read");
                std::vector<TStagedTable> staged;
                FLocks->TransWriteLockDataDirectory();
                RunThenRelease(
                    [&] {
                      try {
                        RestoreEntries(*this, backup, BackupTables, staged);
                      } catch (...) {
                        for (const TStagedTable& table : staged) DeleteStaged(*this, table.Staged);
                        throw;
                      }
                    },
                    [this] { FLocks->TransWriteUnlockDataDirectory(); });
                SwapInStaged(*this, staged);
              },
              [&] { backup.CloseFile(); });
        },
        [this] { FLocks->TransUnlockDataDirectory(); });
  } catch (const std::exception& e) {
    DoLog("Error during restore of database " + databaseName + " - " + e.what());
    return false;
  }
  DoLog("Restore of database " + databaseName + " completed at " + NowText());
  return true;
}

}  // namespace vortaq
