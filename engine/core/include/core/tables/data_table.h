// TDataTable: the shared state of one open table in one database directory.
//
// Every cursor of a directory that opens the same table shares this one
// object. It owns the table's data, index and BLOB files, its slot in the
// directory's lock file, the record, table and semaphore locks the
// directory holds, and the password the table was opened with. It opens,
// creates, closes, deletes, renames and empties the three files together,
// decides when cached blocks reach the disk (FlushBuffers, the heart of
// every write and of every commit), and hands the files' headers,
// definitions and blocks to the cursors. It is the owning table
// (buffers/table_roles.h) of its three files. On a remote session the
// object holds no files: it carries the flags, the transaction state and
// the lock bitmaps only.
//
// Files: the directory's folder and the table name with its data-file
// extension replaced (or the extension appended), by the engine's
// extensions: DataExtension, IndexExtension, BlobExtension, or their
// temporary kinds for a temporary table. The BLOB file is opened, created,
// read, flushed and closed only while the data header counts BLOB fields.
// A missing or unreadable index or BLOB file (11010, 9217) fails the open
// with an error that names the file, as messages show paths (with "\"):
// a table whose indexes or BLOBs are gone is not sound. Only an open that
// asks for it (TMissingFiles::MakeEmpty, the repair's) makes such a file
// again, empty and sound (the index file with the automatic primary index
// and a full-text index without fields), and MissingIndex or MissingBlobs
// says so; what the old file held is the repair's to rebuild or let go. A
// failed open closes what it opened; a failed create deletes the files it
// made.
//
// What a write leaves on disk (FlushBuffers): each file's dirty blocks,
// then its header when they were written, it was dirty or it is forced,
// then its definitions when dirty. Whenever the index or BLOB header was
// written and the data header was not, the data header is written too, so
// the data header's update stamp moves with every change to any of the
// three files; change detection compares that stamp alone. Inside a
// transaction nothing is written: only the stamps of the headers forced
// rise in memory, and the changed blocks wait in the caches for the commit.
// The operating system is asked to flush a file only when the caller
// forces it or the session's ForceBufferFlush is set.
//
// A write is all or nothing against the death of the process: outside
// transactions, every FlushBuffers of a table on disk that is not temporary
// gathers its writes of the three files and hands them to the table's redo
// journal (core/tables/table_journal.h), which makes them whole. A journal
// left by a process that died is taken up, under the table's write lock or
// an exclusive open, before anybody reads or writes the table: when the
// table opens (looked for again under the read lock that its headers are
// read under: a writer may have died in between), and in change detection (always under a write or
// transaction lock; under a read lock when the data stamp moved, which a
// journal applied in part always shows, see table_locks.cpp). A reader
// that finds one
// lets go of its read lock, takes the write lock for the replay and then
// its read lock again, and looks once more: another writer may have died
// while it held neither. Between two flushes of a table on disk, shared or
// held exclusively, the caches never write half an operation: they grow
// instead (KeepsDirtyBlocks), and an exclusive cursor writes what they
// hold, through the journal, at the end of the operation that grew them
// past a bound (CachesOvergrown).
//
// Locks between sessions and processes (the rules are kept here and in
// table_locks.cpp; byte positions in core/engine/lock_layout.h):
//  1. The table read lock (a random read slot of the table's range in the
//     lock file) is held while a cursor reads or edits records; it keeps
//     every other session's write lock out, never another reader. It is one
//     state of the slot, not a count: taking it again takes nothing.
//  2. The table write lock (the table's whole range in the lock file) is
//     held while the files are written; outside a transaction the table's
//     transaction byte is taken first, so a write waits while another
//     session's transaction covers the table. Headers are read under the
//     read lock when the table opens.
//  3. Record locks (one byte per record of the data file) and the table
//     lock (every record byte) guard edits; a record lock and the table
//     lock of two sessions exclude each other. Their cost does not grow
//     with the number held (core/engine/lock_layout.h). Semaphores are
//     bytes below the records, tied to no data and no transaction.
//  4. Order: the lock-file lock before the data-file byte; LockRecord takes
//     the read lock first and, while it waits for a record held by another
//     session, releases it, so writers are not held up by a waiting reader.
//  5. Bookkeeping: a record's bit is set in FRecordLocks exactly while this
//     object holds the record's byte for a cursor; inside a transaction an
//     unlocked record moves to FTransactionRecordLocks and keeps its byte
//     until the transaction ends (UnlockAll(true)); FTableLock and
//     FTransactionTableLock keep the table lock the same way; FSemaphoreLocks
//     holds the semaphores. A table lock excludes record bits and the
//     other way round.
//  5a. Records locked ahead of a walk (LockRecord with Ahead) are in
//     FRecordsAhead from FRecordsAheadNext on, and in neither bitmap: their
//     bytes are held, for no cursor yet. LockRecord of one moves it to
//     FRecordLocks without a call to the file; ReleaseRecordsAhead lets the
//     rest go (at the end of the walk, before the table lock, at close).
//  6. Change detection runs whenever a lock-file lock (read, write or
//     transaction) is newly taken, and when the table lock is taken without
//     one: a moved data stamp drops every cached block of the three files
//     (without writing) and re-reads the index and BLOB headers.
//  7. Nothing here waits without bound: each lock is tried LockRetries + 1
//     times, LockWait milliseconds apart (lock-file locks: the engine's
//     retries and waits), then fails with its error.
// Record, table and semaphore bytes are held by the data file's handle,
// which every session of the process shares: they exclude other
// directories, sessions and processes, not the cursors of this directory,
// which share this object and see its bitmaps. The object itself has no
// lock: it is used by the cursors of one directory of one session, on one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/data_types.h"
#include "core/buffers/table_roles.h"
#include "core/locks/lock_file.h"
#include "core/locks/owning_directory.h"
#include "core/sessions/data_password.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_file.h"
#include "core/tables/index_file.h"
#include "core/tables/index_page.h"
#include "core/tables/record.h"
#include "core/tables/table_journal.h"
#include "library/keys/records_bitmap.h"

namespace vortaq {

class TDataEngine;
class TDataSession;

// What CreateTable stores in a new table.
struct TTableCreateSettings {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  std::int32_t IndexPageSize = 0;
  std::int32_t BlobBlockSize = 0;
  // -1 stands for 0.
  std::int32_t LastAutoIncID = 0;
  // The field definitions, positions 1 upward.
  std::span<const TFieldDefinition> FieldDefinitions;
  // Secondary indexes: entries 1 .. IndexCount of IndexDefinitions.
  std::uint8_t IndexCount = 0;
  // 32 slots: 0 the primary index, 1 .. IndexCount the secondary ones, 31
  // the full-text index; or, with TextIndexDefinition, only 0 .. IndexCount.
  std::span<const TIndexDefinition> IndexDefinitions;
  // The full-text slot's definition when IndexDefinitions holds only the
  // used slots (no 32 slots copied for a statement's result).
  const TIndexDefinition* TextIndexDefinition = nullptr;
  // A temporary table whose files may live in memory while small (a
  // statement's result): see TDataTable::SetStagedFileBytes.
  bool StagedInMemory = false;
};

// What each file of a staged temporary table holds in memory before it
// moves to disk: a result of a few thousand rows never reaches the disk.
inline constexpr std::int64_t kStagedFileBytes = std::int64_t{4} << 20;

// What an open does with a missing or unreadable index or BLOB file:
// refuses it, or makes it again empty (see the file comment).
enum class TMissingFiles : std::uint8_t { Refuse, MakeEmpty };

// The kind of the directory's transaction a table takes part in: full
// (the directory holds every table's transaction byte and takes every
// write range at commit) or restricted (each table its own).
enum class TTransactionKind : std::uint8_t { Full, Restricted };

class TDataTable : public TOwningTable {
 public:
  // The bitmaps of record locks start with this many records.
  static constexpr std::int32_t kInitialRecordLockBits = 8192;

  // Makes the password object, the three bitmaps and the three (closed)
  // file objects; the engine is the directory session's.
  explicit TDataTable(TOwningDirectory& Owner);
  // Closes the table (CloseTable(true, false)); a failure there is lost.
  ~TDataTable() override;

  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // --- The owning table of the three files ------------------------------------

  std::string TableName() const override { return FTableName; }
  std::string ProperTableName() const override;
  std::string ProperDataDirectoryName() const override;
  TDataSession* DataSession() const override;
  bool InTransaction() const override { return FInTransaction; }
  // Inside a transaction, and for a table on disk always, shared or held
  // exclusively: a write happens only whole, by FlushBuffers.
  bool KeepsDirtyBlocks() const override;
  // An exclusive table outside a transaction whose caches grew past their
  // normal size to keep their dirty blocks, by at least the bytes of
  // SetKeptDirtyBytes in a file, or, while its cursor keeps HeldBackBytes
  // of word keys back, by SetKeptWithWordKeysBytes with those keys: its
  // cursor writes them, whole, when its operation ends, instead of only
  // moving the stamps.
  bool CachesOvergrown(std::int64_t HeldBackBytes = 0);
  // Process-wide; 0 by default: as soon as a cache has overgrown.
  static void SetKeptDirtyBytes(std::int64_t Bytes);
  // Process-wide; 32 MiB by default (a negative value sets that again); 0
  // writes with word keys kept back as without.
  static void SetKeptWithWordKeysBytes(std::int64_t Bytes);
  // Temporary and exclusive: no other session or cursor reads its files.
  bool HasPrivateCache() const override { return FTemporary && FExclusive; }
  bool SharedCacheStamp(std::int32_t& Stamp) const override;
  bool SharedCacheStampForSmallRead(std::int32_t& Stamp) const override;
  bool SharedCacheLineage(std::int32_t Stamp, std::uint64_t& Lineage) const override;
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  // The table cipher: the engine's cipher with the password's key data;
  // 10498 when the table has no password.
  void Encrypt(void* Buffer, std::int32_t BufferSize) override;
  void Decrypt(void* Buffer, std::int32_t BufferSize) override;
  // The session password whose check value is Value becomes the table's;
  // while the session knows none, its password hook is asked; 10498 when
  // the hook gives none.
  void VerifyDigest(const TMD5Digest& Value) override;

  // --- Names, counters and flags ------------------------------------------------

  void SetTableName(std::string_view Value) { FTableName = CutShortText(Value); }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = CutShortText(Value); }
  TOwningDirectory& DataDirectory() const { return FDataDirectory; }
  TDataEngine& DataEngine() const { return FDataEngine; }
  TDataFile& DataFile() { return *FDataFile; }
  TIndexFile& IndexFile() { return *FIndexFile; }
  TBlobFile& BlobFile() { return *FBlobFile; }
  const std::string& JournalFileName() const { return FJournal.FileName(); }

  std::uint16_t UseCount() const { return FUseCount; }
  std::uint16_t ClientUseCount() const { return FClientUseCount; }
  void IncUseCount();
  void DecUseCount();
  void IncClientUseCount();
  void DecClientUseCount();

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }
  // The open made the index file or the BLOB file again, empty.
  bool MissingIndex() const { return FMissingIndex; }
  bool MissingBlobs() const { return FMissingBlobs; }
  // A file's path as messages show it.
  static std::string ShownFileName(const TEngineFile& File);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // A temporary table created with StagedInMemory keeps each of its files
  // in memory under its disk name until it passes this many bytes, then on
  // disk (TEngineFile's staging): no name is resolved, no file made or
  // removed for a small one. Process-wide; kStagedFileBytes by default, 0
  // makes every temporary table on disk from the start.
  static void SetStagedFileBytes(std::int64_t Bytes);
  static std::int64_t StagedFileBytes();
  // Made with its files staged in memory (some may have moved to disk).
  bool Staged() const { return FStaged; }
  // A staged table made lean (the default) writes its index definitions
  // with its first flush instead of at its creation, and its cursor leaves
  // the default full-text settings unwritten (a table without them reads
  // as having those): a statement's result freed unwritten writes neither.
  // Process-wide; off writes both at the creation, as any other table does.
  static void SetLeanStagedTables(bool On);
  static bool LeanStagedTables();
  // Set and cleared by the transactions of the directory only.
  void SetInTransaction(bool Value) { FInTransaction = Value; }
  // The slot in the lock file; null when exclusive, marked read-only,
  // remote or closed.
  TDataTableLocks* DataTableLocks() const { return FDataTableLocks; }
  bool IsRemote() const;

  // --- Open and close ------------------------------------------------------------

  // Raises the use count unless a system open, and opens the three files
  // when the table is not open yet; see the file comment. Headers are read
  // (and checked when DoHeaderChecks) under the table read lock.
  void OpenTable(bool SystemOpen, bool DoHeaderChecks,
                 TMissingFiles Missing = TMissingFiles::Refuse);
  // Lowers the use count unless a system close. The table stays open while
  // it is in a transaction, while the directory keeps tables open (neither
  // a system close nor an exclusive table), and while the use count is
  // above 0. Otherwise an exclusive writable table writes what it holds (a
  // temporary one closed with FreeIfTemporary drops it instead), every
  // lock is released and the files are closed. A failed write still
  // releases and closes everything, then raises.
  void CloseTable(bool FreeIfTemporary, bool SystemOpen);

  // --- Structure --------------------------------------------------------------------

  // Makes the three files of a new table and leaves it open with one use.
  void CreateTable(const TTableCreateSettings& Settings, bool UseTemporaryFlag);
  // Deletes the data and index files, and the BLOB file when there is one.
  void DeleteTable();
  // Renames the files that exist to NewTableName (without folder; a
  // trailing data extension is dropped) in NewDataDirectory's folder, with
  // the normal extensions or, with BackupExtensions, the engine's backup
  // extensions, replacing an existing backup of that name.
  void RenameTable(TOwningDirectory& NewDataDirectory, std::string_view NewTableName,
                   bool BackupExtensions);
  void EmptyTable();
  // Empties every tree; with RebuildPending the index file is marked until
  // FinishIndexRebuild (a repair rebuilding them).
  void EmptyIndex(bool RebuildPending = false);
  void FinishIndexRebuild();
  // A plain copy of the index file into TempDataDirectory, under the table
  // name with the engine's IndexBackupExtension.
  void InternalBackupIndex(TOwningDirectory& TempDataDirectory);
  // Copies that backup over the index file (unless RemoveOnly; the index
  // file's cache and header are then read afresh), then deletes the backup
  // (RemoveBackup) or moves it beside the table.
  void InternalRestoreIndex(TOwningDirectory& TempDataDirectory, bool RemoveOnly,
                            bool RemoveBackup);

  // --- Headers ------------------------------------------------------------------------

  void ReadHeaders();
  // The strict checks of the data header, the index header and the BLOB
  // header (with BLOB fields).
  void CheckHeaders();
  // Verifies, or repairs in memory, the three headers in that order, each
  // reporting to DataCursor's log; BlobValid is true without BLOB fields.
  void RepairHeaders(TReadingCursor* DataCursor, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                     bool& BlobValid);
  void ClearHeaders();
  void ClearIndexHeader();
  // Stores new header values; the check value is that of NewPassword when
  // NewEncrypted, else 16 zero bytes.
  void UpdateDataHeader(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                        std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                        std::string_view NewPassword, std::string_view NewDescription,
                        std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                        std::int32_t NewLastAutoIncID);
  void GetDataHeader(TDataHeader& Header) const;
  void GetIndexHeader(TIndexHeader& Header) const;
  // Leaves Header untouched without BLOB fields.
  void GetBlobHeader(TBlobHeader& Header) const;

  // --- Buffers --------------------------------------------------------------------------

  // See the file comment. Nothing for a read-only table.
  void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader, bool ForceOSFlush);
  // Raises the in-memory update stamps of the open files asked for (the
  // headers become dirty).
  void UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader);
  // Drops every cached block of the open files without writing, then trims
  // the caches, re-reads the headers and the index definitions as asked.
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
  // Hands the open files to the disk, unless the table is read-only or the
  // session flushes every write anyway.
  void FlushOSBuffers();

  // --- Passwords ---------------------------------------------------------------------------

  // The stored check value of Value: the password's MD5 digest enciphered
  // with its own key. The session's password of that text (asking the hook
  // while it has none; 10498 when it gives none) becomes the table's.
  TMD5Digest GetDigestForPassword(std::string_view Value);
  const TDataPassword& DataPassword() const { return FDataPassword; }
  void SetDataPassword(const TDataPassword& Value) { FDataPassword.Copy(Value); }
  std::string Password() const { return FDataPassword.Password(); }

  // --- Header values and statistics ------------------------------------------------------

  std::string Description() const { return FDataFile->Description(); }
  double LastUpdated() const { return FDataFile->LastUpdated(); }
  bool Encrypted() const { return FDataFile->Encrypted(); }
  std::uint32_t LocaleID() const { return FDataFile->LocaleID(); }
  std::uint16_t UserMajorVersion() const { return FDataFile->UserMajorVersion(); }
  std::uint16_t UserMinorVersion() const { return FDataFile->UserMinorVersion(); }
  std::uint8_t VersionNum() const { return FDataFile->VersionNum(); }
  std::uint16_t FieldCount() const { return FDataFile->FieldCount(); }
  std::uint16_t BlobFieldCount() const { return FDataFile->BlobFieldCount(); }
  std::int32_t BlobBlockSize() const { return FDataFile->BlobBlockSize(); }
  std::int32_t IndexPageSize() const { return FDataFile->IndexPageSize(); }
  std::int32_t RecordCount() const { return FDataFile->RecordCount(); }
  void SetRecordCount(std::int32_t Value) { FDataFile->SetRecordCount(Value); }
  // A remote table: the server's headers and definitions as they travel
  // (each header in its stored form; Indexes holds the 32 slots, those the
  // server did not send zeroed).
  void LoadRemoteStructure(bool ReadOnly, bool MarkedReadOnly, const std::uint8_t* DataHeader,
                           std::span<const TFieldDefinition> Fields,
                           const std::uint8_t* IndexHeader, std::span<const TIndexDefinition> Indexes,
                           const std::uint8_t* BlobHeader);
  // A remote table: what the server's last reply said of the table.
  void SetRemoteVariableInfo(std::int32_t PhysicalRecordsUsed, std::int32_t LastAutoIncID,
                             double LastUpdated, std::int32_t TotalRecordCount);
  std::uint8_t IndexCount() const { return FIndexFile->IndexCount(); }
  void SetIndexCount(std::uint8_t Value) { FIndexFile->SetIndexCount(Value); }
  bool AutoPrimaryIndex() const { return FIndexFile->AutoPrimaryIndex(); }
  // The record length: the data file's block size.
  std::int32_t RecordSize() const { return FDataFile->GetIOBlockSize(); }
  std::int32_t RecordBufferSize() const { return FDataFile->GetBufferSize(); }
  std::int32_t IndexPageBufferSize() const { return FIndexFile->GetBufferSize(); }
  std::int32_t BlobBlockBufferSize() const;
  std::int32_t PhysicalRecordsUsed() const { return FDataFile->GetIOBlocksUsed(); }
  std::int32_t PhysicalPagesUsed() const { return FIndexFile->GetIOBlocksUsed(); }
  std::int32_t PhysicalBlocksUsed() const;
  std::int32_t LastDataUpdateStamp() const { return FDataFile->GetLastUpdateStamp(); }
  std::int32_t LastIndexUpdateStamp() const { return FIndexFile->GetLastUpdateStamp(); }
  // 0 without BLOB fields.
  std::int32_t LastBlobUpdateStamp() const;
  std::int32_t DataCacheHits() const { return FDataFile->CacheHits(); }
  std::int32_t DataCacheMisses() const { return FDataFile->CacheMisses(); }
  std::int32_t DataReads() const { return FDataFile->Reads(); }
  std::int32_t DataWrites() const { return FDataFile->Writes(); }
  std::int32_t IndexCacheHits() const { return FIndexFile->CacheHits(); }
  std::int32_t IndexCacheMisses() const { return FIndexFile->CacheMisses(); }
  std::int32_t IndexReads() const { return FIndexFile->Reads(); }
  std::int32_t IndexWrites() const { return FIndexFile->Writes(); }
  std::int32_t BlobCacheHits() const { return FBlobFile->CacheHits(); }
  std::int32_t BlobCacheMisses() const { return FBlobFile->CacheMisses(); }
  std::int32_t BlobReads() const { return FBlobFile->Reads(); }
  std::int32_t BlobWrites() const { return FBlobFile->Writes(); }
  std::int64_t DataFileSize() const { return FDataFile->FileSize(); }
  std::int64_t IndexFileSize() const { return FIndexFile->FileSize(); }
  // 0 without BLOB fields.
  std::int64_t BlobFileSize() const;

  // --- Forwarders to the files ----------------------------------------------------------

  TFieldDefinition* GetFieldDefinitionByPos(std::int16_t FieldIndex) {
    return FDataFile->GetFieldDefinitionByPos(FieldIndex);
  }
  void UpdateFieldDefinitionByPos(std::int16_t FieldIndex, const TFieldDefinition& Buffer) {
    FDataFile->UpdateFieldDefinitionByPos(FieldIndex, Buffer);
  }
  TFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t FieldNum) {
    return FDataFile->GetFieldDefinitionByNumber(FieldNum);
  }
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField) {
    return FDataFile->GetFieldDefinitionByName(NameOfField);
  }
  std::int16_t GetFieldNumber(std::string_view NameOfField) {
    return FDataFile->GetFieldNumber(NameOfField);
  }

  TIndexDefinition* GetIndexDefinition(std::uint8_t CurIndexPos) {
    return FIndexFile->GetIndexDefinition(CurIndexPos);
  }
  void SetIndexDefinition(std::uint8_t IndexPos, const TIndexDefinition& Buffer) {
    FIndexFile->SetIndexDefinition(IndexPos, Buffer);
  }
  void UpdateIndexDefinition(std::uint8_t IndexPos, const TIndexDefinition& Buffer) {
    FIndexFile->UpdateIndexDefinition(IndexPos, Buffer);
  }
  bool IndexExists(std::string_view NewName) const { return FIndexFile->IndexExists(NewName); }
  void AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition) {
    FIndexFile->AddPrimaryIndex(NewIndexDefinition);
  }
  void AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition) {
    FIndexFile->AddSecondaryIndex(NewIndexDefinition);
  }
  void DeleteIndex(std::uint8_t CurIndexPos, bool AdjustIndexDefinitions) {
    FIndexFile->DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  }

  void IncRecordCount() { FDataFile->IncRecordCount(); }
  void DecRecordCount() { FDataFile->DecRecordCount(); }
  std::int32_t GetLastRecordID() const { return FDataFile->GetLastRecordID(); }
  void SetLastRecordID(std::int32_t Value) { FDataFile->SetLastRecordID(Value); }
  std::int32_t GetNextRecordID() { return FDataFile->GetNextRecordID(); }
  std::int32_t GetLastAutoIncID() const { return FDataFile->GetLastAutoIncID(); }
  void SetLastAutoIncID(std::int32_t Value) { FDataFile->SetLastAutoIncID(Value); }
  std::int32_t GetLastBlobSignature() const { return FDataFile->GetLastBlobSignature(); }
  void SetLastBlobSignature(std::int32_t Value) { FDataFile->SetLastBlobSignature(Value); }
  std::int32_t GetNextBlobSignature() { return FDataFile->GetNextBlobSignature(); }
  std::int32_t GetNextFreeRecordNumber() const { return FDataFile->GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(std::int32_t Value) { FDataFile->SetNextFreeRecordNumber(Value); }

  std::int32_t GetRootPageNumber(std::uint8_t IndexPos) {
    if (IndexPos == kTextIndexSlot && FHeldBackWords) DoHeldBackWords();
    return FIndexFile->GetRootPageNumber(IndexPos);
  }
  void SetRootPageNumber(std::uint8_t IndexPos, std::int32_t Value) {
    if (IndexPos == kTextIndexSlot && FHeldBackWords) DoHeldBackWords();
    FIndexFile->SetRootPageNumber(IndexPos, Value);
  }

  // Word keys a cursor keeps back from the word index (its appends', put
  // in sorted at once) while only this object's cursors see the table
  // (held exclusively, or inside a transaction). Work(false) puts them
  // in; it runs before the word index's root is read or set and before
  // the caches are written out or committed. Work(true) forgets them: the
  // transaction that made their records rolled back. Either runs once,
  // taken out first; the cursor sets it again when it keeps back more, and
  // clears it when it closes. One cursor at a time: a second one has the
  // first one's keys put in before it sets its own.
  void SetHeldBackWords(const void* Owner, std::function<void(bool Discard)> Work) {
    FHeldBackWordsOwner = Work ? Owner : nullptr;
    FHeldBackWords = std::move(Work);
  }
  const void* HeldBackWordsOwner() const { return FHeldBackWordsOwner; }
  void DoHeldBackWords() { RunHeldBackWords(false); }
  void DropHeldBackWords() { RunHeldBackWords(true); }
  std::int32_t GetDataRootPageNumber(std::uint8_t IndexPos) {
    return FIndexFile->GetDataRootPageNumber(IndexPos);
  }
  void SetDataRootPageNumber(std::uint8_t IndexPos, std::int32_t Value) {
    FIndexFile->SetDataRootPageNumber(IndexPos, Value);
  }
  std::int32_t GetNextFreePageNumber() const { return FIndexFile->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(std::int32_t Value) { FIndexFile->SetNextFreePageNumber(Value); }
  std::int32_t GetNextFreeBlockNumber() const { return FBlobFile->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(std::int32_t Value) { FBlobFile->SetNextFreeBlockNumber(Value); }

  // The block caches: false, with a null result, when a miss found the
  // table changed by another session (the cursor refreshes and asks again).
  bool GetRecord(TReadingCursor* DataCursor, std::int32_t RecordNum, bool ReadAhead,
                 std::uint8_t Direction, TRecord*& RecordToGet);
  void PutRecord(TRecord* RecordToPut) { FDataFile->PutBuffer(RecordToPut); }
  bool GetPage(TReadingCursor* DataCursor, std::uint8_t DefinitionPos, std::int32_t PageNum,
               TPage*& PageToGet);
  void PutPage(TPage* PageToPut) { FIndexFile->PutBuffer(PageToPut); }
  bool GetBlock(TReadingCursor* DataCursor, std::int32_t BlockNum, bool ReadAhead,
                std::uint8_t Direction, TBlock*& BlockToGet);
  void PutBlock(TBlock* BlockToPut) { FBlobFile->PutBuffer(BlockToPut); }
  // Free-standing buffers, initialised (a page for the index at IndexPos).
  std::unique_ptr<TPage> CreatePage(std::uint8_t IndexPos);
  std::unique_ptr<TRecord> CreateRecord();

  // --- Transactions (table_transactions.cpp) ---------------------------------------------

  // The directory's transactions call these, in their lock order (the rules
  // stand in core/directories/data_directory.h); each does nothing for a
  // read-only table, the first only outside a transaction, the others only
  // inside one. Joining: an exclusive table writes what it holds; a table of
  // a restricted transaction takes its transaction byte (10229 when
  // refused); either runs the change test when its lock is new.
  void StartTransaction(TTransactionKind Kind);
  // The commit, in the directory's steps, while the directory holds the
  // table's write range: GatherCommit gathers the blocks and headers kept
  // since the start as images of the table's journal, writing nothing, and
  // returns the journal (null when there is nothing to write, or the table
  // writes without a journal); once the directory has committed the
  // journals together, EndCommit writes a table that has no journal,
  // leaves the transaction (with ReleaseLocks) and releases the record and
  // table locks kept. A failed commit ends in RollbackTransaction.
  TTableJournal* GatherCommit();
  void EndCommit(bool ForceFlush, bool ReleaseLocks);
  // Drops the kept blocks, re-reads the headers and releases the kept locks
  // and the transaction byte.
  void RollbackTransaction(TTransactionKind Kind);

  // --- Locks and change detection (table_locks.cpp) --------------------------------------

  // True when a change by another session was detected while locking.
  // 10258 for record 0 (or one outside the engine's record range), a record
  // this table holds already, or one still refused after the retries; at
  // once, saying so, when a program of another version holds the table's
  // record locks in another layout (LockTable's 10241 too).
  bool LockRecord(std::int32_t RecordToLock);
  // LockRecord that, where it must take the record's byte, tries in the
  // same call to take those of Ahead too: AheadCount records after it,
  // ascending, that the caller's walk expects to lock next. Those taken
  // are held ahead (rule 5a) up to the first refused; a guess the walk
  // never locks costs a byte held until ReleaseRecordsAhead. Bytes held
  // ahead before are released first.
  bool LockRecord(std::int32_t RecordToLock, const std::int32_t* Ahead, std::size_t AheadCount);
  // Whether the record's byte is held ahead (rule 5a).
  bool HoldsAhead(std::int32_t RecordNum) const;
  // Releases every byte held ahead; returns how many there were.
  std::size_t ReleaseRecordsAhead() noexcept;
  // 10242 when the record is not locked or its release is refused.
  void UnlockRecord(std::int32_t RecordToUnlock);
  // Releases every record lock and the table lock, or (TransactionLocks)
  // every one kept until the end of the transaction.
  void UnlockAll(bool TransactionLocks);
  // Out of a transaction UnlockAll releases a local table's record locks
  // in rounds of many (TDataFile::UnlockRecords) instead of one call each;
  // off, one by one, for tests of both ways. Process-wide, on by default.
  static void SetUnlockRecordsTogether(bool On);
  // On, the lock bitmaps grow in steps of many records, and a record's bit
  // is cleared only in the bitmap that holds it (rule 5 says which); off,
  // they grow to the record locked and both bits are cleared, for tests and
  // benchmarks of both ways. Process-wide, on by default.
  static void SetLeanRecordLocks(bool On);
  // On, a commit's bookkeeping takes the work decided once for all its
  // records together: UnlockAll takes a round's bits word by word and,
  // all of them released, clears their span at once; a cursor's flush in a
  // transaction only moves the header stamps (TDataCursor::FlushBuffers).
  // Off, record by record, for tests and benchmarks of both ways. The same
  // locks are released and the same bytes written either way.
  // Process-wide, on by default.
  static void SetCommitBookkeepingTogether(bool On);
  // Tests only: called when a reader that took up a journal has let go of
  // the write range and is about to take its read lock again. Null
  // switches it off.
  static void SetJournalTakenUpHookForTesting(void (*Hook)());
  static bool CommitBookkeepingTogetherOn();
  // 10241 while this table holds the table lock or any record lock, or when
  // the table's records stay locked after the retries.
  bool LockTable();
  void UnlockTable();
  // False for a semaphore outside 1 .. SemaphoreLockRange or one still
  // refused after the retries.
  bool LockSemaphore(std::int32_t SemaphoreToLock);
  bool UnlockSemaphore(std::int32_t SemaphoreToUnlock);
  void UnlockAllSemaphores();
  bool ReadLockTable();
  void ReadUnlockTable();
  // A hold on the read lock that ReadUnlockTable leaves in place (a
  // statement reading from one view): true when the hold took the lock and
  // the table had changed. The lock goes with the last UnholdReadLockTable.
  bool HoldReadLockTable();
  void UnholdReadLockTable();
  bool WriteLockTable();
  void WriteUnlockTable();
  // Re-reads the data header: when its stamp moved, drops the three
  // caches, re-reads the index and BLOB headers and returns true. A journal
  // left by a dead writer is replayed first (see the file comment); that
  // counts as a change.
  bool PerformChangeDetection();
  bool CheckForRecordLock(std::int32_t RecordNum) const;
  bool CheckForTransactionRecordLock(std::int32_t RecordNum) const;
  bool CheckForSemaphoreLock(std::int32_t SemaphoreNum) const;
  bool RecordIsLocked(std::int32_t RecordNum) const;
  // The records this table holds locked outside a transaction.
  const TRecordsBitmap& RecordLocks() const { return FRecordLocks; }
  bool TableIsLocked() const { return FTableLock; }
  bool TransactionTableLock() const { return FTransactionTableLock; }

 private:
  // Names the three files and gives them the table's open modes.
  void AssignTableParams(bool UseTemporaryFlag);
  // Opens the index file, and the BLOB file with BLOB fields; see the
  // file comment for one that is missing or unreadable.
  void OpenIndexFile(TMissingFiles Missing);
  void OpenBlobFile(TMissingFiles Missing);
  // Opens the three files, the table read-only where any of them is.
  void OpenFiles(TMissingFiles Missing);
  void OpenFilesUnderReadLock(TDataTableLocks* Locks, bool DoHeaderChecks, TMissingFiles Missing);
  // Takes up the pending journal a dead writer left, before anything is
  // read.
  void RecoverDeadWritersJournal(TDataTableLocks* Locks);
  // Opens File; true instead when it is missing or unreadable and Missing
  // has it made again. A refused one raises the open's error naming the
  // file.
  bool OpenFindsMissing(TBufferedFile& File, TMissingFiles Missing);
  // The BLOB file is in use: the table has BLOB fields and the file is
  // open.
  bool BlobFileInUse() const;
  // Closes whatever is open, releasing every lock; see CloseTable.
  // WritePending false drops what an exclusive table holds.
  void ReleaseAndClose(bool FreeIfTemporary, bool WritePending);
  // A shared table's clean blocks set aside at its close, and taken back
  // (or let go) once an open has read the headers under the read lock
  // (ReadLocked; else they are let go).
  void ParkBlocks();
  void TakeBackBlocks(bool ReadLocked);
  // The index backup of the table in Directory.
  std::string IndexBackupName(const TOwningDirectory& Directory) const;
  // Writes go through the journal: a table on disk, neither temporary nor
  // read-only.
  bool JournalWanted() const;
  // A journal may wait beside the table (one a dead writer left is taken
  // up also by a session that only reads): a table on disk, not temporary.
  bool MayHaveJournal() const;
  // Takes up a journal left beside the table, under Locks' write range
  // (taken here for the replay unless held; a read lock held is let go
  // and taken again) or without locks for an exclusive or lockless table.
  // A read lock taken again comes back with no journal waiting: while it
  // was let go, another writer may have died too, and its journal is taken
  // up in turn. True when any was replayed.
  bool RecoverJournal(TDataTableLocks* Locks);
  // Gathers FlushBuffers' writes of the three files as images of the
  // journal, writing nothing; the data header is among them whenever
  // anything is. On failure the journal holds nothing.
  void GatherWrites(bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader);
  // FlushBuffers' writes of the three files, in their order.
  void WriteFiles(bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader, bool OSFlush);
  [[noreturn]] void RaiseTableError(std::uint16_t Code) const;
  // Raises Code, saying why, when the lock just refused was refused because
  // another program keeps the table's record locks in another layout.
  void RaiseIfForeignLocks(std::uint16_t Code) const;
  // Sets a record's bit, growing the bitmap to it first (lean: a step
  // past it, within the engine's record range).
  void SetRecordBit(TRecordsBitmap& Bitmap, std::int32_t RecordNum) const;
  // Takes a record held ahead for LockRecord (rule 5a); false when it is
  // not held ahead.
  bool TakeRecordAhead(std::int32_t RecordNum);
  // The file call of LockRecord's first try: the record's byte, and those
  // of Ahead it can take after it.
  bool LockRecordBytes(std::int32_t RecordToLock, const std::int32_t* Ahead,
                       std::size_t AheadCount);

  TOwningDirectory& FDataDirectory;
  TDataEngine& FDataEngine;
  std::uint16_t FUseCount = 0;
  std::uint16_t FClientUseCount = 0;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FStaged = false;
  // The last open was shared, with locks: the next one may take the read
  // lock before its files.
  bool FOpenedWithLocks = false;
  TDataTableLocks* FDataTableLocks = nullptr;
  TRecordsBitmap FRecordLocks;
  TRecordsBitmap FTransactionRecordLocks;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  std::vector<std::int32_t> FRecordsAhead;
  std::size_t FRecordsAheadNext = 0;
  TRecordsBitmap FSemaphoreLocks;
  std::unique_ptr<TDataFile> FDataFile;
  std::unique_ptr<TIndexFile> FIndexFile;
  void RunHeldBackWords(bool Discard) {
    if (!FHeldBackWords) return;
    const std::function<void(bool)> work = std::exchange(FHeldBackWords, nullptr);
    FHeldBackWordsOwner = nullptr;
    work(Discard);
  }
  std::function<void(bool Discard)> FHeldBackWords;
  const void* FHeldBackWordsOwner = nullptr;
  std::unique_ptr<TBlobFile> FBlobFile;
  TTableJournal FJournal;
  bool FMissingIndex = false;
  bool FMissingBlobs = false;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  TDataPassword FDataPassword;
};

}  // namespace vortaq
