/*
 * Keeps a table's data file in step with its in-memory header and field definitions, and answers
 * the cache's questions about block sizes and counts. Opening reads the header, tests version,
 * signature and field count, then loads the definitions and sets up the buffers. Later changes go
 * into FHeader or the definitions and raise a dirty flag; WriteHeader and WriteFieldDefinitions
 * carry them to the file. Readers notice foreign changes by comparing the update stamp and
 * generation. Record, table and semaphore locks are byte ranges placed below two base positions
 * the engine gives.
 */
#include "core/tables/data_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/buffers.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

constexpr std::string_view kRecordIDName = "RecordID";
constexpr std::string_view kRecordHashName = "RecordHash";
// Definitions are stored as a byte image of the struct, so this offset finds the field inside a
// stored slot as well.
constexpr std::size_t kExpressionTokensOffset = offsetof(TFieldDefinition, ExpressionTokens);

// The sum is made unsigned because signed overflow is undefined: 2147483647 becomes -2147483648
// and the counter goes on.
std::int32_t Incremented(std::int32_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) + 1u);
}

std::int32_t Decremented(std::int32_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) - 1u);
}

// Copied rather than cast, so the header's raw bytes need no particular alignment.
TMD5Digest DigestOf(const std::uint8_t (&Bytes)[16]) {
  TMD5Digest digest;
  std::memcpy(&digest, Bytes, sizeof digest);
  return digest;
}

}  // namespace

// The two system fields are not among the stored definitions. They are described here once, so the
// lookups can hand them out like the others.
TDataFile::TDataFile(TOwningTable& Owner, TDataEngine* Engine) : TBufferedFile(Owner, Engine) {
  FRecordIDField.FieldNum = kRecordIDFieldNum;
  FRecordIDField.FieldName.Assign(kRecordIDName);
  FRecordIDField.DataType = ftInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = kRecordIDOffset;

  FRecordHashField.FieldNum = kRecordHashFieldNum;
  FRecordHashField.FieldName.Assign(kRecordHashName);
  FRecordHashField.DataType = ftBytes;
  FRecordHashField.SubType = 100;
  FRecordHashField.Length = kRecordHashSize;
  FRecordHashField.DataSize = kRecordHashSize;
  FRecordHashField.Offset = kRecordHashOffset;
}

TDataFile::~TDataFile() {
  // The qualified name fixes the call to this class's version, which is what a destructor would
  // reach in any case.
  TDataFile::CloseFile();
}

// --- Opening and closing -------------------------------------------------------

void TDataFile::OpenFile() {
  // The request to leave the definitions for later holds for one open: it is taken back here, even
  // if this open raises an error.
  const bool later = std::exchange(FDefinitionsLater, false);
  FRecordRangeShared = false;
  TBufferedFile::OpenFile();
  // Header and definitions are emptied before the read, so a failed open does not leave those of
  // an earlier one standing.
  FHeader = TDataHeader{};
  ClearFieldDefinitions();
  ReadHeader();
  // A lower version is reported as an old table, a higher one as a bad signature.
  if (FHeader.VersionNum != TDataEngine::kCurrentTableVersion) {
    RaiseTableError(FHeader.VersionNum < TDataEngine::kCurrentTableVersion ? VORTAQ_OLDVERSION
                                                                           : VORTAQ_BADSIGNATURE);
  }
  if (!DataEngine()->IsValidSignatureDigest(DigestOf(FHeader.FileSignature))) {
    RaiseTableError(VORTAQ_BADSIGNATURE);
  }
  // The count comes from the file and decides how many slots are made below, so it is bounded
  // first.
  if (FHeader.FieldCount > kMaxFieldDefinitions) RaiseTableError(VORTAQ_HEADERCORRUPT);
  // Stands before the definitions are read, because those of an encrypted table are deciphered on
  // the way in.
  if (Encrypted()) FDataTable.VerifyDigest(DigestOf(FHeader.Digest));
  // Skipped on a deferred open: the slots then stay empty until ReadDefinitionsLater fills them.
  if (!later) {
    for (std::int32_t i = 0; i < FHeader.FieldCount; ++i) {
      Place(static_cast<std::size_t>(i)) = std::make_unique<TFieldDefinition>();
    }
    ReadFieldDefinitions();
  }
  // Comes after the header is read, since block and buffer size are both FHeader.RecordLength.
  InitializeBuffers();
}

// FKeptDefinitions is not dropped here, so the bytes kept by ReadDefinitionsLater outlast the
// close.
void TDataFile::CloseFile() {
  FRecordRangeShared = false;
  FreeFieldDefinitions();
  TBufferedFile::CloseFile();
}

void TDataFile::CreateFile() {
  FRecordRangeShared = false;
  TBufferedFile::CreateFile();
  FHeader = TDataHeader{};
  ClearFieldDefinitions();
  FKeptDefinitions.Drop();
  FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
  // Passing 0 as the old value only rules out 0, which is refused as a draw anyway.
  FHeader.Generation = NextGeneration(0);
  std::memcpy(FHeader.FileSignature, &DataEngine()->SignatureDigest(), 16);
  // This is the number after the last record, so 1 means an empty file: GetIOBlocksUsed answers 1
  // - 1 = 0.
  FHeader.NextEndingRecord = 1;
  MarkHeaderDirty();
}

// --- The file kind's answers to the cache ----------------------------------------

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() {
  return std::make_unique<TRecord>(*this);
}

namespace {

// Only TRecord objects enter it: data files alone give and take.
TSpareBufferPool& RecordPool() {
  // Built on first use and shared by the data files of the process; it starts with a bound of
  // 8388608 bytes.
  static TSpareBufferPool pool(8 * 1024 * 1024);
  return pool;
}

}  // namespace

TSpareBufferPool* TDataFile::SparePool() {
  // A bound of 0 turns pooling off: the caller gets null instead of a pool.
  return RecordPool().BoundBytes() > 0 ? &RecordPool() : nullptr;
}

void TDataFile::SetPooledRecordBytes(std::int64_t Bytes) {
  RecordPool().SetBoundBytes(Bytes);
}

std::int64_t TDataFile::PooledRecordBytes() {
  return RecordPool().BoundBytes();
}

void TDataFile::BufferError() {
  RaiseTableError(VORTAQ_FILECORRUPT);
}

void TDataFile::CheckFileFull() {
  const std::int32_t used = GetIOBlocksUsed();
  // The product is taken in 64 bits: 3000000 records of 1000 bytes make 3000000000, more than 32
  // signed bits hold.
  if (used >= DataEngine()->MaximumNumRecords() ||
      GetHeaderSize() + std::int64_t{used} * FHeader.RecordLength >
          DataEngine()->MaximumFileSize()) {
    RaiseTableError(VORTAQ_TABLEFULL);
  }
}

void TDataFile::IncIOBlocksUsed() {
  FHeader.NextEndingRecord = Incremented(FHeader.NextEndingRecord);
  MarkHeaderDirty();
}

std::int32_t TDataFile::GetMaxBuffers() {
  return MaxBuffersFor(DataEngine()->MaxDataBufferSize(), DataEngine()->MaxDataBufferCount(),
                       sizeof(TRecord));
}

std::int32_t TDataFile::GetReadAheadBuffers() {
  // Half the capacity, but at least one: 9 gives 4, while 3, 1 and 0 give 1.
  return Capacity() / 2 > 1 ? Capacity() / 2 : 1;
}

std::int32_t TDataFile::GetIOBlockSize() {
  return FHeader.RecordLength;
}

std::int32_t TDataFile::GetBufferSize() {
  return FHeader.RecordLength;
}

std::int64_t TDataFile::GetHeaderSize() {
  return DataHeaderSize(FHeader.FieldCount);
}

std::int32_t TDataFile::GetIOBlocksUsed() {
  return Decremented(FHeader.NextEndingRecord);
}

std::int32_t TDataFile::GetLastUpdateStamp() {
  return FHeader.UpdateStamp;
}

std::uint8_t TDataFile::GetMRUBuffers() {
  return 4;
}

std::uint8_t TDataFile::GetBufferExpand() {
  return 64;
}

std::int32_t TDataFile::GetCursorReadAheadBuffers(TReadingCursor* DataCursor,
                                                  std::uint8_t Direction) {
  // Without a cursor there is no direction to foresee, so one buffer is asked for.
  return DataCursor != nullptr ? DataCursor->GetReadAheadCount(ReadAheadBuffers(), Direction) : 1;
}

void TDataFile::GetCursorReadAheadRecords(TReadingCursor* DataCursor, std::uint8_t Direction,
                                          std::vector<std::int32_t>& Numbers) {
  // Cleared first, so that without a cursor the caller gets an empty list and not its old
  // contents.
  Numbers.clear();
  if (DataCursor != nullptr) DataCursor->GetReadAheadRecords(ReadAheadBuffers(), Direction, Numbers);
}

bool TDataFile::CursorWalkReads(TReadingCursor* DataCursor, std::int32_t Number) {
  return DataCursor == nullptr || DataCursor->WalkReads(Number);
}

bool TDataFile::CopyRecordPastCache(TReadingCursor* DataCursor, std::int32_t Number,
                                    std::uint8_t Direction, std::uint8_t* Into) {
  if (!CopyPastCache(DataCursor, Number, Direction, Into)) return false;
  // The bytes come from outside the cache still enciphered, so they are deciphered in place in the
  // caller's buffer, which must hold a whole record.
  if (Encrypted()) DataTable().Decrypt(Into, RecordLength());
  return true;
}

// --- Header --------------------------------------------------------------------

void TDataFile::ReadHeader() {
  // The raw bytes are kept beside the decoded header because ReadDefinitionsLater compares them to
  // tell whether its kept definitions still apply.
  std::uint8_t stored[kDataHeaderSize];
  ReadAt(0, stored, kDataHeaderSize, false);
  std::memcpy(FStoredHeader.data(), stored, kDataHeaderSize);
  ReadDataHeader(stored, FHeader);
  // The header now mirrors the file. Changes not yet written are overwritten by this read, so they
  // must be written before it.
  FHeader.IsDirty = 0;
  FStampOnDisk = FHeader.UpdateStamp;
  FStampKnown = true;
  if (BaseFile() != nullptr) BaseFile()->SetLatestStamp(FStampOnDisk, FHeader.Generation);
}

// Returns whether a header was written. A clean header is skipped unless forced, and so its stamp
// does not move.
bool TDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && FHeader.IsDirty == 0) return false;
  // Taken before the stamp fields change below: a continuation needs the stamp it starts from and
  // whether that stamp was known to be in the file.
  const bool fromKnown = FStampKnown;
  const std::int32_t from = FStampOnDisk;
  // The stamp moves with each header written, which is how CheckForChanges in another reader finds
  // out.
  FHeader.UpdateStamp = Incremented(FHeader.UpdateStamp);
  FHeader.LastUpdated = OSGetLocalDateTime() - kLastUpdatedDelta;
  std::uint8_t stored[kDataHeaderSize];
  WriteDataHeader(FHeader, stored);
  {
    // Held over both calls, so the file position set by the seek is still the one the write uses.
    TFileSectionLock lock(*this);
    Seek(0, kSeekFromStart);
    Write(stored, kDataHeaderSize);
  }
  FDataTable.SetWrittenTo(true);
  FHeader.IsDirty = 0;
  // A header gathered for the journal is not in the file yet: its stamp
  // is known again once the header is read back.
  FStampOnDisk = FHeader.UpdateStamp;
  FStampKnown = WriteCapture() == nullptr;
  // 0 means no continuation is pending; a token from an earlier gathered header is forgotten here.
  FContinuation = 0;
  if (BaseFile() != nullptr) {
    // A gathered header carries the shared cache's lineage over once its
    // commit is applied (HeaderCommitted); one written at once starts anew.
    if (FStampKnown) {
      BaseFile()->SetLatestStamp(FStampOnDisk, FHeader.Generation);
    } else {
      FContinuation =
          BaseFile()->BeginContinuation(fromKnown, from, FStampOnDisk, FHeader.Generation);
    }
  }
  return true;
}

// The token is used once: a second call, or one after a header written at once, finds 0 and does
// nothing.
void TDataFile::HeaderCommitted() {
  if (FContinuation != 0 && BaseFile() != nullptr) BaseFile()->EndContinuation(FContinuation);
  FContinuation = 0;
}

// Marks the header dirty as well, so the WriteHeader that follows moves the stamp again, say from
// 5 to 6 here and to 7 there. Readers test for a difference, not for a step of one.
void TDataFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = Incremented(FHeader.UpdateStamp);
  MarkHeaderDirty();
  FDataTable.SetWrittenTo(true);
}

std::uint32_t TDataFile::NextGeneration(std::uint32_t Old) {
  // Drawn, not counted: two processes that each empty a copy, or a table
  // rebuilt beside the one it replaces, must not meet on one value.
  thread_local std::random_device device;
  // Draws again on 0 or on the old value, so the result is nonzero and differs from Old.
  for (;;) {
    const auto drawn = static_cast<std::uint32_t>(device());
    if (drawn != 0 && drawn != Old) return drawn;
  }
}

void TDataFile::MoveGeneration() {
  FHeader.Generation = NextGeneration(FHeader.Generation);
  MarkHeaderDirty();
}

void TDataFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  // The stamp goes on and the generation moves: refilled the same way,
  // the table must not come back to a stamp a reader knew of its old rows.
  FHeader.Generation = NextGeneration(FHeader.Generation);
  // Only the row state starts over. The field count, record length and last BLOB signature are not
  // reset in these lines.
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  MarkHeaderDirty();
}

// Tells whether the file's header moved since it was last read or written here. ReadHeader
// replaces FHeader, so both old values are saved first, and pending header changes must be written
// beforehand.
bool TDataFile::CheckForChanges() {
  const std::int32_t stamp = FHeader.UpdateStamp;
  const std::uint32_t generation = FHeader.Generation;
  ReadHeader();
  // Tested for inequality because the stamp wraps round and the generation is random; neither has
  // a usable order.
  return FHeader.UpdateStamp != stamp || FHeader.Generation != generation;
}

// Marks the header dirty without comparing, unlike the single setters below. Record counts, the
// free chain and the field layout are left alone.
void TDataFile::UpdateHeader(const TDataHeaderSettings& Settings) {
  FHeader.LocaleID = Settings.LocaleID;
  FHeader.UserMajorVersion = Settings.UserMajorVersion;
  FHeader.UserMinorVersion = Settings.UserMinorVersion;
  FHeader.Encrypted = Settings.Encrypted ? 1 : 0;
  std::memcpy(FHeader.Digest, &Settings.Digest, sizeof FHeader.Digest);
  FHeader.Description.Assign(Settings.Description);
  FHeader.IndexPageSize = Settings.IndexPageSize;
  FHeader.BlobBlockSize = Settings.BlobBlockSize;
  FHeader.LastAutoIncID = Settings.LastAutoIncID;
  MarkHeaderDirty();
}

void TDataFile::SetRecordCount(std::int32_t Value) {
  // An unchanged value leaves the header clean, which spares a write and a stamp that would make
  // other readers reload.
  if (FHeader.RecordCount == Value) return;
  FHeader.RecordCount = Value;
  MarkHeaderDirty();
}

void TDataFile::IncRecordCount() {
  FHeader.RecordCount = Incremented(FHeader.RecordCount);
  MarkHeaderDirty();
}

void TDataFile::DecRecordCount() {
  FHeader.RecordCount = Decremented(FHeader.RecordCount);
  MarkHeaderDirty();
}

std::int32_t TDataFile::GetNextFreeRecordNumber() const {
  // Freed records are reused before the file grows: a free chain starting at 7 gives 7, an empty
  // one (0) gives the number after the last record. The header is only read here, so asking twice
  // gives the same answer.
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(std::int32_t Value) {
  if (FHeader.NextFreeRecord == Value) return;
  FHeader.NextFreeRecord = Value;
  MarkHeaderDirty();
}

void TDataFile::SetLastRecordID(std::int32_t Value) {
  if (FHeader.LastRecordID == Value) return;
  FHeader.LastRecordID = Value;
  MarkHeaderDirty();
}

void TDataFile::SetLastAutoIncID(std::int32_t Value) {
  if (FHeader.LastAutoIncID == Value) return;
  FHeader.LastAutoIncID = Value;
  MarkHeaderDirty();
}

void TDataFile::SetLastBlobSignature(std::int32_t Value) {
  if (FHeader.LastBlobSignature == Value) return;
  FHeader.LastBlobSignature = Value;
  MarkHeaderDirty();
}

// The new ID is kept in the header in memory and reaches the file with the next WriteHeader.
std::int32_t TDataFile::GetNextRecordID() {
  FHeader.LastRecordID = NextID(FHeader.LastRecordID);
  MarkHeaderDirty();
  return FHeader.LastRecordID;
}

std::int32_t TDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextID(FHeader.LastBlobSignature);
  MarkHeaderDirty();
  return FHeader.LastBlobSignature;
}

// --- Field definitions -------------------------------------------------------------

std::int32_t TDataFile::DefinitionSlots() const {
  return FHeader.FieldCount < kMaxFieldDefinitions ? FHeader.FieldCount : kMaxFieldDefinitions;
}

void TDataFile::ClearFieldDefinitions() {
  FFieldDefinitions.clear();
}

void TDataFile::FreeFieldDefinitions() {
  ClearFieldDefinitions();
}

// Copies the definitions, offsets included, as the caller gives them, and derives the field count,
// BLOB count and record length. The file itself changes only when the header and definitions are
// written.
void TDataFile::SetFieldDefinitions(std::span<const TFieldDefinition> Definitions) {
  if (Definitions.size() > static_cast<std::size_t>(kMaxFieldDefinitions)) {
    RaiseTableError(VORTAQ_FLDLIMIT);
  }
  ClearFieldDefinitions();
  FHeader.FieldCount = static_cast<std::uint16_t>(Definitions.size());
  FHeader.BlobFieldCount = 0;
  MarkHeaderDirty();
  std::int64_t length = kRecordPrefixSize;
  for (std::size_t i = 0; i < Definitions.size(); ++i) {
    const TFieldDefinition& definition = Definitions[i];
    Place(i) = std::make_unique<TFieldDefinition>(definition);
    if (definition.DataType == ftBlob) {
      if (FHeader.BlobFieldCount >= kMaxBlobFields) RaiseTableError(VORTAQ_BLOBLIMIT);
      ++FHeader.BlobFieldCount;
    }
    // Each field counted takes its data size and one byte more: fields of 4 and 20 bytes add 5 +
    // 21 = 26 to the prefix.
    if (definition.ExpressionField == 0) length += std::int64_t{definition.DataSize} + 1;
  }
  // Rounded up to a multiple of 8, so 43 would become 48. The sum stays in 64 bits until it is
  // tested, because the header slot has only 16.
  length = RoundUpToMultiple(length, 8);
  if (length > kMaxRecordLength) RaiseTableError(VORTAQ_RECTOOBIG);
  FHeader.RecordLength = static_cast<std::uint16_t>(length);
  FFieldsAreDirty = true;
}

// Returns the definition area in plain form, one slot of kFieldDefinitionSize bytes after another;
// with no fields it is empty and the file is not read.
std::vector<std::uint8_t> TDataFile::ReadStoredDefinitions() {
  const std::int32_t count = DefinitionSlots();
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(count) * kFieldDefinitionSize);
  if (count > 0) {
    {
      TFileSectionLock lock(*this);
      Seek(kDataHeaderSize, kSeekFromStart);
      Read(stored.data(), static_cast<std::int32_t>(stored.size()), false);
    }
    if (Encrypted()) FDataTable.Decrypt(stored.data(), static_cast<std::int32_t>(stored.size()));
  }
  return stored;
}

void TDataFile::ReadFieldDefinitions() {
  TakeFieldDefinitions(ReadStoredDefinitions());
}

// Fills the definitions after a deferred open. It relies on ReadHeader having run, since
// FStoredHeader and the field count decide whether the kept bytes can serve.
void TDataFile::ReadDefinitionsLater() {
  ClearFieldDefinitions();
  // An encrypted table's definitions are read with its password, each time.
  if (Encrypted() || !FastPathOn(TFastPath::ParkedTablesKeepMore)) {
    FKeptDefinitions.Drop();
    ReadFieldDefinitions();
    return;
  }
  const std::size_t size = static_cast<std::size_t>(DefinitionSlots()) * kFieldDefinitionSize;
  const std::vector<std::uint8_t>* kept = FKeptDefinitions.Find(BaseFile(), FStoredHeader);
  // The size is tested too, because TakeFieldDefinitions copies a full slot per field without
  // checking the length.
  if (kept != nullptr && kept->size() == size) {
    TakeFieldDefinitions(*kept);
    return;
  }
  std::vector<std::uint8_t> stored = ReadStoredDefinitions();
  // Used before the bytes are moved into the keeper, which leaves the local vector without them.
  TakeFieldDefinitions(stored);
  FKeptDefinitions.Keep(BaseFile(), FStoredHeader, std::move(stored));
}

void TDataFile::TakeFieldDefinitions(const std::vector<std::uint8_t>& stored) {
  const std::int32_t count = DefinitionSlots();
  for (std::int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TFieldDefinition>& slot = Place(static_cast<std::size_t>(i));
    // Existing objects are filled in place, so pointers to them stay good over a reread.
    if (!slot) slot = std::make_unique<TFieldDefinition>();
    std::memcpy(slot.get(), stored.data() + std::size_t(i) * kFieldDefinitionSize,
                kFieldDefinitionSize);
    // Expression trees live beside the definitions in memory; a stored
    // reference means nothing.
    slot->ExpressionTokens = 0;
  }
  FFieldsAreDirty = false;
}

bool TDataFile::WriteFieldDefinitions() {
  // Separate from the header's dirty flag: either can be written without the other.
  if (!FFieldsAreDirty) return false;
  const std::int32_t count = DefinitionSlots();
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(count) * kFieldDefinitionSize);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* slot = stored.data() + std::size_t(i) * kFieldDefinitionSize;
    // An empty slot is written as zeros, which the fresh vector already holds.
    if (const TFieldDefinition* definition = At(static_cast<std::size_t>(i)))
      std::memcpy(slot, definition, kFieldDefinitionSize);
    std::memset(slot + kExpressionTokensOffset, 0, sizeof(std::uint32_t));
  }
  // The file is about to differ from the kept bytes, so they go before the write, even if that
  // fails.
  FKeptDefinitions.Drop();
  // No definitions, no write: a write of 0 bytes would cut the file.
  if (count > 0) {
    // Enciphers the copy, as one run over all slots; the definitions in memory stay plain.
    if (Encrypted()) FDataTable.Encrypt(stored.data(), static_cast<std::int32_t>(stored.size()));
    TFileSectionLock lock(*this);
    Seek(kDataHeaderSize, kSeekFromStart);
    Write(stored.data(), static_cast<std::int32_t>(stored.size()));
  }
  TDataSession* session = FDataTable.DataSession();
  if (session != nullptr && session->ForceBufferFlush()) Flush();
  FFieldsAreDirty = false;
  return true;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByPos(std::int16_t FieldIndex) {
  // Positions count from 1, with -1 and -2 for the system fields. Anything else, 0 included, gives
  // null.
  if (FieldIndex == -1) return &FRecordIDField;
  if (FieldIndex == -2) return &FRecordHashField;
  if (FieldIndex < 1 || FieldIndex > DefinitionSlots()) return nullptr;
  return At(static_cast<std::size_t>(FieldIndex - 1));
}

namespace {

// A definition is shared by every cursor of the table, and by every server
// thread using it; its position never changes once set, so it is written
// only when it differs and later lookups only read it.
void SetFieldPos(TFieldDefinition& Definition, std::uint16_t Position) {
  if (Definition.FieldPos != Position) Definition.FieldPos = Position;
}

}  // namespace

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(std::uint16_t FieldNum) {
  if (FieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == kRecordHashFieldNum) return &FRecordHashField;
  // A sound table numbers its fields by position, as CheckHeader demands, so the slot at FieldNum
  // - 1 is tried first.
  if (FieldNum >= 1 && FieldNum <= DefinitionSlots()) {
    TFieldDefinition* definition = At(FieldNum - 1u);
    if (definition != nullptr && definition->FieldNum == FieldNum) {
      SetFieldPos(*definition, FieldNum);
      return definition;
    }
  }
  // Reached when number and position differ. With numbers 1, 3, 2 in the slots, asking for 3
  // misses at the third and finds it at position 2.
  for (std::int32_t i = 0; i < DefinitionSlots(); ++i) {
    TFieldDefinition* definition = At(static_cast<std::size_t>(i));
    if (definition != nullptr && definition->FieldNum == FieldNum) {
      SetFieldPos(*definition, static_cast<std::uint16_t>(i + 1));
      return definition;
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(std::string_view NameOfField) {
  if (AnsiSameText(NameOfField, kRecordIDName)) return &FRecordIDField;
  if (AnsiSameText(NameOfField, kRecordHashName)) return &FRecordHashField;
  // The system names were answered above, so 0 here means that no field has this name.
  const std::int16_t position = GetFieldNumber(NameOfField);
  if (position <= 0) return nullptr;
  TFieldDefinition* definition = At(static_cast<std::size_t>(position - 1));
  if (definition != nullptr) SetFieldPos(*definition, static_cast<std::uint16_t>(position));
  return definition;
}

std::int16_t TDataFile::GetFieldNumber(std::string_view NameOfField) {
  if (AnsiSameText(NameOfField, kRecordIDName)) return -1;
  if (AnsiSameText(NameOfField, kRecordHashName)) return -2;
  for (std::int32_t i = 0; i < DefinitionSlots(); ++i) {
    const TFieldDefinition* definition = At(static_cast<std::size_t>(i));
    if (definition != nullptr && AnsiSameText(definition->FieldName.View(), NameOfField)) {
      return static_cast<std::int16_t>(i + 1);
    }
  }
  return 0;
}

// Changes a field's number, name, subtype, description and value rules. Data type, length, size
// and offset are not taken over, so the layout of stored records stays as it was.
void TDataFile::UpdateFieldDefinitionByPos(std::int16_t FieldIndex,
                                           const TFieldDefinition& Buffer) {
  // System fields are refused along with unknown positions. RaiseError has to leave by an
  // exception, since the pointer is used right after.
  TFieldDefinition* definition = FieldIndex >= 1 ? GetFieldDefinitionByPos(FieldIndex) : nullptr;
  if (definition == nullptr) {
    TErrorNames names;
    names.DatabaseName = ProperDataDirectoryName();
    names.TableName = GetProperFileName();
    names.FieldName = std::to_string(FieldIndex);
    DataEngine()->RaiseError(VORTAQ_OUTOFRANGE, names);
  }
  definition->FieldNum = Buffer.FieldNum;
  definition->FieldName.Assign(Buffer.FieldName.View());
  definition->SubType = Buffer.SubType;
  definition->Description.Assign(Buffer.Description.View());
  definition->Required = Buffer.Required;
  definition->Minimum.Assign(Buffer.Minimum.View());
  definition->Maximum.Assign(Buffer.Maximum.View());
  definition->Default.Assign(Buffer.Default.View());
  FFieldsAreDirty = true;
}

// --- Byte locks ----------------------------------------------------------------------

bool TDataFile::RecordRangeShared() {
  // Only success is remembered: a refused request is made again at the next lock.
  if (!FRecordRangeShared) {
    const TDataEngine& engine = *DataEngine();
    FRecordRangeShared = ShareLockRegion(engine.RecordLockByte() - engine.RecordLockRange(),
                                         engine.RecordLockRange());
  }
  return FRecordRangeShared;
}

bool TDataFile::LockRecordByte(std::int32_t RecordNumber, bool LockIt) {
  const TDataEngine& engine = *DataEngine();
  if (RecordNumber < 1 || RecordNumber > engine.RecordLockRange()) return false;
  // Record n is the byte n below the base. With a base of 1000 and a range of 100, record 1 is
  // byte 999 and record 100 is byte 900.
  return RecordRangeShared() && LockRegion(engine.RecordLockByte() - RecordNumber, 1, LockIt);
}

bool TDataFile::LockSemaphoreByte(std::int32_t Semaphore, bool LockIt) {
  const TDataEngine& engine = *DataEngine();
  if (Semaphore < 1 || Semaphore > engine.SemaphoreLockRange()) return false;
  // Semaphores are counted down from a base of their own and do not need the shared record range.
  return LockRegion(engine.SemaphoreLockByte() - Semaphore, 1, LockIt);
}

bool TDataFile::LockRecord(std::int32_t RecordToLock) {
  return LockRecordByte(RecordToLock, true);
}

bool TDataFile::UnlockRecord(std::int32_t RecordToUnlock) {
  return LockRecordByte(RecordToUnlock, false);
}

// Locks from the front and stops at the first record refused. The result is how many leading
// entries are now locked; these stay locked, so the caller must release them if it wanted all.
std::size_t TDataFile::LockRecords(const std::int32_t* Records, std::size_t Count) {
  const TDataEngine& engine = *DataEngine();
  if (Count == 0 || !RecordRangeShared()) return 0;
  // Rounds of 512 keep the offsets in a fixed array on the stack, whatever Count is.
  constexpr std::size_t kRound = 512;
  std::int64_t offsets[kRound];
  std::size_t done = 0;
  while (done < Count) {
    const std::size_t start = done;
    const std::size_t end = std::min(Count, start + kRound);
    std::size_t taken = 0;
    // Out of the range: refused, as LockRecordByte says; the ones before go.
    for (std::size_t n = start; n < end; ++n) {
      const std::int32_t record = Records[n];
      if (record < 1 || record > engine.RecordLockRange()) break;
      offsets[taken++] = engine.RecordLockByte() - record;
    }
    const std::size_t locked = LockBytes(offsets, taken);
    done += locked;
    // A short round ends the work, whether an invalid number or a refused lock cut it. With 1000
    // records and 100 locked in the second round, the result is 612.
    if (locked < end - start) break;
  }
  return done;
}

// Returns how many records could not be released and gathers their numbers at the front of
// Records, overwriting the caller's list. Their order may change, as a round's invalid numbers go
// ahead of its failed ones.
std::size_t TDataFile::UnlockRecords(std::int32_t* Records, std::size_t Count) {
  const TDataEngine& engine = *DataEngine();
  if (Count == 0) return 0;
  // Without the shared range nothing is released, so the whole list stands as it is.
  if (!RecordRangeShared()) return Count;
  constexpr std::size_t kRound = 512;
  std::int64_t offsets[kRound];
  std::size_t kept = 0;
  for (std::size_t start = 0; start < Count; start += kRound) {
    const std::size_t end = std::min(Count, start + kRound);
    std::size_t taken = 0;
    for (std::size_t n = start; n < end; ++n) {
      const std::int32_t record = Records[n];
      // Out of the range: never locked, so not released, as LockRecordByte says.
      if (record < 1 || record > engine.RecordLockRange()) {
        // Writing into the list being read does no harm: kept cannot be ahead of n, so unread
        // entries are not touched.
        Records[kept++] = record;
      } else {
        offsets[taken++] = engine.RecordLockByte() - record;
      }
    }
    const std::size_t failed = UnlockBytes(offsets, taken);
    for (std::size_t k = 0; k < failed; ++k) {
      // The failed offsets stand at the front of the array and are turned back into record
      // numbers: with a base of 1000, byte 993 is record 7.
      Records[kept++] = static_cast<std::int32_t>(engine.RecordLockByte() - offsets[k]);
    }
  }
  return kept;
}

bool TDataFile::LockTable() {
  const TDataEngine& engine = *DataEngine();
  // Covers the bytes of all lockable records in one region. With a base of 1000 and a range of 100
  // that is bytes 900 to 999, so it overlaps each single record lock.
  return RecordRangeShared() && LockRegion(engine.RecordLockByte() - engine.RecordLockRange(),
                                           engine.RecordLockRange(), true);
}

bool TDataFile::UnlockTable() {
  const TDataEngine& engine = *DataEngine();
  // Must name exactly the region LockTable took, as both compute it from the same engine values.
  return RecordRangeShared() && LockRegion(engine.RecordLockByte() - engine.RecordLockRange(),
                                           engine.RecordLockRange(), false);
}

bool TDataFile::LockSemaphore(std::int32_t SemaphoreToLock) {
  return LockSemaphoreByte(SemaphoreToLock, true);
}

bool TDataFile::UnlockSemaphore(std::int32_t SemaphoreToUnlock) {
  return LockSemaphoreByte(SemaphoreToUnlock, false);
}

}  // namespace vortaq
