// TDataFile: a table's data file, its header and field definitions, and its
// records through the block cache.
//
// The layout is in data_header.h. The file reads, writes and checks the
// header and the definitions, hands out record IDs, auto-increment values
// and BLOB signatures, keeps the head of the free-record chain, and takes
// the record, table and semaphore byte locks; the block cache reads and
// writes whole records through TRecord. The shared table state owns one per
// open table; cursors walk the free chain and build the records.
//
// Header state:
//  1. Every change of a header field sets IsDirty; a setter sets it only
//     when the value really changes. ReadHeader, CheckForChanges and a
//     header write clear it.
//  2. WriteHeader writes only when the header is dirty or the write is
//     forced; only then does UpdateStamp rise by one and LastUpdated become
//     the local time. UpdateHeaderStamp raises the stamp without writing.
//     Change detection compares UpdateStamp and Generation. The stamp
//     never goes back: emptying carries it on. Generation: data_header.h.
//  3. FFieldsAreDirty is set when the definitions change and cleared when
//     they are read or written.
//  4. The counters of IDs, auto-increment values and BLOB signatures run
//     from 2147483647 on to 1.
// The header and the definition area are read and written only under the
// file's section lock; everything else runs under the table locks of the
// caller.
//
// Opening checks, in this order: the version byte (12035 for an older
// format, 12036 for an unknown newer one), the signature digest (the
// engine's current one or that of the default signature, else 12036), at
// most 1024 fields (8961), and for an encrypted table the password through
// the owning table. A failed open leaves the file open for the caller to
// close. Errors name the table and its database.
//
// Header check (CheckHeader), at open, in this order; the first failed
// test raises 8961 unless said otherwise:
//  1. a LocaleID other than 0 must be installed here (15878);
//  2. each definition, position i = 1 .. FieldCount, after DataSize and
//     DataDecimals are recomputed in memory: a name that is not empty,
//     begins with a letter, "_" or a byte 128-254 and has at most 60
//     characters; no other definition with its FieldNum or, trimmed, its
//     name (ignoring case); a DataType; a Length of at most 512 (256 for a
//     wide string) for strings, bytes and variable bytes, else 0; Default,
//     Minimum and Maximum valid texts for the type; Decimals 0 unless BCD;
//     Offset just after the slots before it (from 25); FieldNum i;
//  3. RecordLength the slots rounded up to a multiple of 8;
//  4. the file after the definitions holds whole records, NextEndingRecord
//     counts them + 1, and NextFreeRecord is 0 .. that count;
//  5. the sizes the other files rely on: with BLOB fields a BlobBlockSize of
//     19 .. 65536, and an IndexPageSize of 16 .. 65536 (three keys of a
//     byte must fit a page).
// RepairHeader runs the same tests, per finding one line (data_file_check.cpp
// gives the lines), then tests BlobFieldCount. It first looks for a
// FieldCount below the definitions that stand in the file (see
// StoredDefinitionRun), which would read intact definitions as records. A
// repair counts those definitions instead, gives a locale this engine does
// not know way to the default one (0), mends names (every new name unique
// among the table's), lengths, texts, decimals, offsets, numbers and the
// header's counts, cuts a partial record off the end of the file, and
// always empties the free chain (NextFreeRecord 0): the cursor's repair
// pushes the free records back. A stored RecordLength that differs from
// the computed one is never divided by; the computed one is, when it fits
// a record.
//
// Lock bytes (the engine's layout): record N at RecordLockByte - N, the
// table lock over the whole record range, semaphore S at
// SemaphoreLockByte - S. Record numbers outside 1 .. MaximumNumRecords and
// semaphores outside 1 .. 1024 lie outside those ranges and are refused.
// The record range is declared a shared lock region before its first lock
// after each open (TEngineFile::ShareLockRegion), so a record or table lock
// costs the same however many records are locked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "core/buffers/buffered_file.h"
#include "core/tables/data_header.h"
#include "core/tables/kept_definitions.h"
#include "core/tables/record.h"
#include "library/digest/md5.h"

namespace vortaq {

// What UpdateHeader stores.
struct TDataHeaderSettings {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  TMD5Digest Digest{};
  std::string Description;  // cut to 100 characters
  std::int32_t IndexPageSize = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t LastAutoIncID = 0;
};

class TDataFile : public TBufferedFile {
 public:
  explicit TDataFile(TOwningTable& Owner, TDataEngine* Engine = nullptr);
  ~TDataFile() override;

  // Opens the file and reads and checks its header and definitions; see
  // the opening checks above.
  void OpenFile() override;
  void CloseFile() override;
  // A new file with an empty header: version 6, the current signature,
  // NextEndingRecord 1, dirty. The creator then stores the header values
  // (UpdateHeader), the definitions (SetFieldDefinitions), writes both
  // (WriteHeader(true), WriteFieldDefinitions) and sizes the cache
  // (InitializeBuffers).
  void CreateFile() override;

  std::unique_ptr<TBuffer> CreateBuffer() override;
  // The records a closed data file left, for the next data file opened in
  // the process (SetPooledRecordBytes).
  TSpareBufferPool* SparePool() override;
  // Bytes of spare record objects the process keeps from closed data files
  // (8 MiB unless set; 0 frees them at each close, as before).
  static void SetPooledRecordBytes(std::int64_t Bytes);
  static std::int64_t PooledRecordBytes();
  // 8962.
  [[noreturn]] void BufferError() override;
  // 9479 unless fewer records than the engine's maximum are used and the
  // file the header accounts for is within the maximum file size.
  void CheckFileFull() override;
  void IncIOBlocksUsed() override;
  std::int32_t GetMaxBuffers() override;
  // Half the cache, at least 1.
  std::int32_t GetReadAheadBuffers() override;
  std::int32_t GetIOBlockSize() override;
  std::int32_t GetBufferSize() override;
  std::int64_t GetHeaderSize() override;
  std::int32_t GetIOBlocksUsed() override;
  std::int32_t GetLastUpdateStamp() override;
  std::uint8_t GetMRUBuffers() override;
  std::uint8_t GetBufferExpand() override;
  // The cursor's record read-ahead count; 1 without a cursor.
  std::int32_t GetCursorReadAheadBuffers(TReadingCursor* DataCursor,
                                         std::uint8_t Direction) override;
  // The records the cursor reads next, at most the read-ahead limit.
  void GetCursorReadAheadRecords(TReadingCursor* DataCursor, std::uint8_t Direction,
                                 std::vector<std::int32_t>& Numbers) override;
  // Whether the cursor's walk in record order reads record Number.
  bool CursorWalkReads(TReadingCursor* DataCursor, std::int32_t Number) override;
  // Record Number read past the cache (CopyPastCache), deciphered: its
  // RecordLength bytes in Into; false when it must come through GetBuffer.
  bool CopyRecordPastCache(TReadingCursor* DataCursor, std::int32_t Number,
                           std::uint8_t Direction, std::uint8_t* Into);
  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  // Cuts every record and resets the counters; the stamp goes on and the
  // generation moves.
  void ClearHeader() override;
  // A new generation for the header (written with it): the files start
  // another history, as when their keys are rebuilt.
  void MoveGeneration();
  std::uint32_t Generation() const { return FHeader.Generation; }
  // A generation drawn at random, never 0 nor Old.
  static std::uint32_t NextGeneration(std::uint32_t Old);
  bool CheckForChanges() override;
  // See the header check above: 8961 or 15878.
  void CheckHeader() override;
  bool RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) override;

  // --- Header ---------------------------------------------------------------

  void GetHeader(TDataHeader& Header) const { Header = FHeader; }
  // A remote table's copy of the server's header (it is never written).
  void SetHeader(const TDataHeader& Header) {
    FHeader = Header;
    FStampKnown = false;
  }
  // The counts of that copy a remote read brings with every record, set
  // in place (the header is large beside them).
  void SetRemoteCounts(std::int32_t NextEndingRecord, std::int32_t LastAutoIncID, double LastUpdated,
                       std::int32_t RecordCount) {
    FHeader.NextEndingRecord = NextEndingRecord;
    FHeader.LastAutoIncID = LastAutoIncID;
    FHeader.LastUpdated = LastUpdated;
    FHeader.RecordCount = RecordCount;
    FStampKnown = false;
  }
  // The header's change stamp as last read from or written to the file,
  // when the header in memory still is that one (clean, same stamp).
  bool StampOnDisk(std::int32_t& Stamp) const {
    if (!FStampKnown || FHeader.IsDirty != 0 || FHeader.UpdateStamp != FStampOnDisk) return false;
    Stamp = FStampOnDisk;
    return true;
  }
  void UpdateHeader(const TDataHeaderSettings& Settings);
  // The commit that carried the header last gathered for the journal is
  // applied whole: the shared cache's lineage carries over to its stamp.
  // ForgetContinuation: a new commit gathers, or one failed.
  void HeaderCommitted();
  void ForgetContinuation() { FContinuation = 0; }

  std::string Description() const { return FHeader.Description.Str(); }
  // The local date-time of the last header write.
  double LastUpdated() const { return FHeader.LastUpdated + kLastUpdatedDelta; }
  bool Encrypted() const { return FHeader.Encrypted == 1; }
  std::int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(std::int32_t Value);
  std::uint16_t FieldCount() const { return FHeader.FieldCount; }
  std::uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  std::int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  std::int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  std::uint32_t LocaleID() const { return FHeader.LocaleID; }
  std::uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  std::uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  std::uint8_t VersionNum() const { return FHeader.VersionNum; }
  std::uint16_t RecordLength() const { return FHeader.RecordLength; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }
  bool FieldsAreDirty() const { return FFieldsAreDirty; }

  void IncRecordCount();
  void DecRecordCount();
  // The head of the free chain, or NextEndingRecord (a new record at the
  // end) when the chain is empty.
  std::int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(std::int32_t Value);
  std::int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(std::int32_t Value);
  std::int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(std::int32_t Value);
  std::int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(std::int32_t Value);
  // The counter advanced to its next value, which is returned.
  std::int32_t GetNextRecordID();
  std::int32_t GetNextBlobSignature();

  // --- Field definitions ----------------------------------------------------

  // The definitions of a new table, positions 1 upward: counts the BLOB
  // fields (9498 beyond 128) and sets RecordLength from every field that is
  // not an expression field (9477 when it would pass 65528); more than
  // 1024 definitions are refused with 9492 before anything changes. The
  // Offsets are taken as given.
  void SetFieldDefinitions(std::span<const TFieldDefinition> Definitions);
  void ReadFieldDefinitions();
  // The next OpenFile reads and checks the header but leaves the
  // definitions for ReadDefinitionsLater (its table reads them under the
  // read lock, after the headers); false takes that back.
  void SetDefinitionsLater(bool Later) { FDefinitionsLater = Later; }
  // The definitions for the header as last read: the ones kept from an
  // earlier open when they still fit (kept_definitions.h), else read.
  void ReadDefinitionsLater();
  // The header's bytes as last read from the file.
  std::span<const std::uint8_t> StoredHeader() const { return FStoredHeader; }
  // Definitions not yet written.
  bool FieldsDirty() const { return FFieldsAreDirty; }
  // Writes the definitions when they changed; true when it wrote.
  bool WriteFieldDefinitions();
  void FreeFieldDefinitions();
  // -1 RecordID, -2 RecordHash, 1 .. FieldCount the definition at that
  // position; null for any other position.
  TFieldDefinition* GetFieldDefinitionByPos(std::int16_t FieldIndex);
  // 65535 (-1) and 65534 (-2) as above; otherwise the first definition with
  // that number, its FieldPos set to its position; null when none has it.
  TFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t FieldNum);
  // "RecordID" and "RecordHash", then the first definition of that name,
  // all ignoring case under the user's locale; FieldPos set; null when none.
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField);
  // -1, -2, the position of the first definition of that name, or 0.
  std::int16_t GetFieldNumber(std::string_view NameOfField);
  // Takes FieldNum, FieldName, SubType, Description, Required, Minimum,
  // Maximum and Default from Buffer into the definition at position
  // FieldIndex (9985 outside 1 .. FieldCount); the rest stays.
  void UpdateFieldDefinitionByPos(std::int16_t FieldIndex, const TFieldDefinition& Buffer);

  // --- Byte locks -----------------------------------------------------------

  bool LockRecord(std::int32_t RecordToLock);
  bool UnlockRecord(std::int32_t RecordToUnlock);
  // LockRecord for Records[0], Records[1], ... up to the first refused, in
  // few calls; returns how many were taken, a prefix of Records.
  std::size_t LockRecords(const std::int32_t* Records, std::size_t Count);
  // UnlockRecord for each of Count records, in few calls: the records not
  // released move to the front of Records, in order; returns their number.
  std::size_t UnlockRecords(std::int32_t* Records, std::size_t Count);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(std::int32_t SemaphoreToLock);
  bool UnlockSemaphore(std::int32_t SemaphoreToUnlock);

 private:
  void MarkHeaderDirty() { FHeader.IsDirty = 1; }
  void ClearFieldDefinitions();
  // The count of definition slots in use: FieldCount, cut to 1024.
  std::int32_t DefinitionSlots() const;
  // How many definitions stand in the file from position 1 on, one after
  // another, each with its own position as FieldNum, a name, a data type
  // and the Offset right after the slots before it, whose slots make the
  // stored RecordLength; 0 when no such run does. No record passes for a
  // definition: its first byte, the status, would have to be the position.
  std::int32_t StoredDefinitionRun();
  bool LockRecordByte(std::int32_t RecordNumber, bool LockIt);
  bool LockSemaphoreByte(std::int32_t Semaphore, bool LockIt);
  // The record range as a shared lock region, declared once per open;
  // false when that is refused.
  bool RecordRangeShared();
  // The definition at position i (1 .. DefinitionSlots()), null when the
  // slot is empty.
  TFieldDefinition* Slot(std::int32_t i) const { return At(static_cast<std::size_t>(i - 1)); }
  // The definition at index i, null past the list or when empty.
  TFieldDefinition* At(std::size_t i) const {
    return i < FFieldDefinitions.size() ? FFieldDefinitions[i].get() : nullptr;
  }
  // The slot at index i, the list grown to hold it.
  std::unique_ptr<TFieldDefinition>& Place(std::size_t i) {
    if (i >= FFieldDefinitions.size()) FFieldDefinitions.resize(i + 1);
    return FFieldDefinitions[i];
  }

  // The stored definitions, decrypted.
  std::vector<std::uint8_t> ReadStoredDefinitions();
  void TakeFieldDefinitions(const std::vector<std::uint8_t>& Stored);

  TDataHeader FHeader{};
  std::array<std::uint8_t, kDataHeaderSize> FStoredHeader{};
  bool FDefinitionsLater = false;
  TKeptDefinitions FKeptDefinitions;
  std::int32_t FStampOnDisk = 0;
  bool FStampKnown = false;
  // The shared cache's continuation of the header last gathered for a
  // commit (base_file.h); 0 when none waits.
  std::uint64_t FContinuation = 0;
  bool FFieldsAreDirty = false;
  // Positions 1 .. 1024 at indexes 0 .. 1023, as long as the highest one
  // set: a table of a few fields makes, clears and frees a few slots, not
  // 1024, at each creation, close and destruction.
  std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions;
  TFieldDefinition FRecordIDField{};
  TFieldDefinition FRecordHashField{};
  bool FRecordRangeShared = false;  // declared since the last open
};

}  // namespace vortaq
