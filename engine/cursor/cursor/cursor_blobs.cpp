// BLOBs of a cursor: values opened whole into memory, read and changed
// there, and written back as a whole by the record writes.
//
// While a BLOB is open, the first four value bytes of its field hold its
// handle instead of the chain's first block: the negated registry id of its
// TBlobBuffer (the low 31 bits of the id, which name the object uniquely
// among the live ones), always negative, so a block number (never negative)
// and a handle cannot be confused. The next four bytes keep the BLOB's
// signature. A handle is only ever looked up in this cursor's own list of
// open BLOBs; a negative value found nowhere there is refused (9998 when
// opening, 10030 elsewhere), so a foreign or stale handle never reaches
// memory.
//
// The chain walks (reading, writing) are the BLOB file's, which trusts no
// link: a loop, a short chain or an impossible length raise 8963 or 8711
// and never make a read run on or allocate without bound. What is kept
// here: at most kMaxOpenBlobs BLOBs per cursor, use counts, the open modes
// (a copy is never written back), signatures that tell a chain rewritten by
// another cursor, and the re-read from the record's slot that follows such
// a change (8708 when the record went away).
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/engine/data_engine.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

constexpr std::uint16_t REQUEST_OPENBLOB = 640;
constexpr std::uint16_t REQUEST_FREEBLOB = 650;
constexpr std::uint16_t REQUEST_FREEALLBLOBS = 660;

// The block number (or handle) and the signature of a BLOB field.
std::int32_t FieldBlock(const TFieldDefinition& Field, const std::uint8_t* RecordBuffer) {
  return static_cast<std::int32_t>(LoadLE32(RecordBuffer + Field.Offset + 1));
}
std::int32_t FieldSignature(const TFieldDefinition& Field, const std::uint8_t* RecordBuffer) {
  return static_cast<std::int32_t>(LoadLE32(RecordBuffer + Field.Offset + 5));
}
void PutFieldBlock(const TFieldDefinition& Field, std::uint8_t* RecordBuffer, std::int32_t Value) {
  StoreLE32(RecordBuffer + Field.Offset + 1, static_cast<std::uint32_t>(Value));
}
void PutFieldSignature(const TFieldDefinition& Field, std::uint8_t* RecordBuffer,
                       std::int32_t Value) {
  StoreLE32(RecordBuffer + Field.Offset + 5, static_cast<std::uint32_t>(Value));
}
// The handle with the blank flag set by the size.
void PutFieldHandle(const TFieldDefinition& Field, std::uint8_t* RecordBuffer, std::int32_t Handle,
                    std::int32_t Size) {
  RecordBuffer[Field.Offset] = Size > 0 ? 1 : 0;
  PutFieldBlock(Field, RecordBuffer, Handle);
}

}  // namespace

// --- Handles --------------------------------------------------------------------------

std::int32_t TDataCursor::BlobFieldHandle(const TBlobBuffer& Blob) {
  const auto low = static_cast<std::int32_t>(Blob.Handle() & 0x7FFFFFFFu);
  return low == 0 ? std::numeric_limits<std::int32_t>::min() : -low;
}

bool TDataCursor::ValidBlobBufferHandle(std::int32_t BlobHandle,
                                        std::int32_t& BlobBufferPos) const {
  BlobBufferPos = -1;
  if (BlobHandle >= 0) return false;
  for (std::size_t i = 0; i < FBlobBuffers.size(); ++i) {
    const TBlobBuffer* blob = FBlobBuffers[i].Buffer.get();
    if (blob != nullptr && BlobFieldHandle(*blob) == BlobHandle) {
      BlobBufferPos = static_cast<std::int32_t>(i);
      return true;
    }
  }
  return false;
}

const TFieldDefinition& TDataCursor::BlobField(std::uint16_t FieldNum, bool UsePhysicalFields) {
  const TFieldDefinition* field =
      UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
  // Only a BLOB slot holds a block and a signature.
  if (field->DataType != ftBlob) RaiseError(VORTAQ_INVALIDBLOBHANDLE, field->FieldName.Str());
  return *field;
}

const TFieldDefinition& TDataCursor::BlobFieldOf(const TOpenBlob& Blob, bool UsePhysicalFields) {
  const TFieldDefinition& own = *Blob.Buffer->FieldDefinition();
  if (Blob.Physical == UsePhysicalFields) return own;
  if (UsePhysicalFields) {
    if (own.OriginFieldNum != 0) return *GetPhysicalFieldDefinitionByNumber(own.OriginFieldNum);
    return *GetPhysicalFieldDefinitionByName(own.FieldName.View());
  }
  for (const TFieldDefinition& logical : FFieldDefinitions) {
    if (logical.DataType == ftBlob && logical.OriginFieldNum == own.FieldNum) return logical;
  }
  return *GetFieldDefinitionByName(own.FieldName.View());
}

TDataCursor::TOpenBlob* TDataCursor::OpenBlobOfField(const TFieldDefinition& Field,
                                                     const std::uint8_t* RecordBuffer) {
  std::int32_t pos = -1;
  if (!ValidBlobBufferHandle(FieldBlock(Field, RecordBuffer), pos)) return nullptr;
  return &FBlobBuffers[static_cast<std::size_t>(pos)];
}

TDataCursor::TOpenBlob& TDataCursor::CheckBlobHandle(std::uint16_t FieldNum,
                                                     const std::uint8_t* RecordBuffer,
                                                     bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobField(FieldNum, UsePhysicalFields);
  TOpenBlob* blob = OpenBlobOfField(field, RecordBuffer);
  if (blob == nullptr) RaiseError(VORTAQ_INVALIDBLOBHANDLE, field.FieldName.Str());
  return *blob;
}

bool TDataCursor::ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                  bool UsePhysicalFields) {
  return OpenBlobOfField(BlobField(FieldNum, UsePhysicalFields), RecordBuffer) != nullptr;
}

TBlobBuffer* TDataCursor::FindBlobBuffer(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                         bool UsePhysicalFields) {
  TOpenBlob* blob = OpenBlobOfField(BlobField(FieldNum, UsePhysicalFields), RecordBuffer);
  return blob != nullptr ? blob->Buffer.get() : nullptr;
}

std::int64_t TDataCursor::OpenBlobBytes() const {
  std::int64_t bytes = 0;
  for (const TOpenBlob& open : FBlobBuffers) {
    if (open.Buffer != nullptr) bytes += std::int64_t{open.Buffer->Size()} + open.Buffer->OldSize();
  }
  return bytes;
}

std::int32_t TDataCursor::StoredBlobLength(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                           bool UsePhysicalFields) {
  if (IsRemote()) return 0;
  const TFieldDefinition& field = BlobField(FieldNum, UsePhysicalFields);
  const std::int32_t number = FieldBlock(field, RecordBuffer);
  if (number < 1) return 0;
  PrepareRead();
  struct TReadUnlock {
    TDataCursor* Cursor;
    ~TReadUnlock() { Cursor->ReadUnlockTable(); }
  } unlock{this};
  TDataTable& table = Table();
  if (number > table.PhysicalBlocksUsed()) return 0;
  TBlock* block = nullptr;
  if (!table.GetBlock(this, number, false, kDirectionNone, block) || block == nullptr) return 0;
  const std::int32_t total = block->TotalLength();
  table.PutBlock(block);
  // A length no file of this size can hold is the open's to refuse as
  // damage, not a charge to refuse for memory.
  if (total < 0 ||
      total > std::int64_t{table.BlobBlockBufferSize()} * table.PhysicalBlocksUsed()) {
    return 0;
  }
  return total;
}

void TDataCursor::EraseBlob(std::size_t Pos) {
  FBlobBuffers.erase(FBlobBuffers.begin() + static_cast<std::ptrdiff_t>(Pos));
}

// --- Open and free --------------------------------------------------------------------

void TDataCursor::OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint8_t Mode,
                           bool UsePhysicalFields, bool SystemBlob, std::int32_t& NewSize,
                           bool NoRemoteCall) {
  NewSize = 0;
  const bool remote = IsRemote();
  if (!remote) PrepareRead();
  struct TReadUnlock {
    TDataCursor* Cursor;
    ~TReadUnlock() {
      if (Cursor != nullptr) Cursor->ReadUnlockTable();
    }
  } unlock{remote ? nullptr : this};

  const TFieldDefinition& field = BlobField(FieldNum, UsePhysicalFields);
  const std::int32_t value = FieldBlock(field, RecordBuffer);
  if (TOpenBlob* open = OpenBlobOfField(field, RecordBuffer)) {
    TBlobBuffer& blob = *open->Buffer;
    // The application taking a BLOB the engine opened makes it its own.
    if (Mode == kBlobReadWrite && blob.EngineAllocated() && !SystemBlob) {
      blob.SetEngineAllocated(false);
    } else {
      blob.IncUseCount();
    }
    NewSize = blob.Size();
    return;
  }
  if (value < 0 && !(remote && NoRemoteCall)) {
    RaiseError(VORTAQ_INVALIDBLOBOFFSET, field.FieldName.Str());
  }
  if (FBlobBuffers.size() >= kMaxOpenBlobs) RaiseError(VORTAQ_OPENBLOBLIMIT);
  // Remote: the server opens its twin and sends the contents; the field of
  // the record it returns holds the server's handle. With NoRemoteCall the
  // record already came from the server with that handle in the field.
  std::int32_t serverHandle = remote ? value : 0;
  std::vector<std::uint8_t> contents;
  if (remote && !NoRemoteCall) {
    TCursorRequest request(*this, REQUEST_OPENBLOB);
    request.PackWord(FieldNum);
    request.PackRecord(RecordBuffer);
    request.PackByte(Mode);
    request.PackBoolean(UsePhysicalFields);
    request.PackBoolean(SystemBlob);
    request.Exchange();
    std::vector<std::uint8_t> returned(FRecordSize);
    request.UnpackRecord(returned.data());
    serverHandle = FieldBlock(field, returned.data());
    const std::int32_t size = request.UnpackInt32();
    if (size < 0) RaiseError(VORTAQ_UNCOMPRESS);
    if (size > 0) {
      contents.resize(static_cast<std::size_t>(size));
      request.UnpackFixed(contents.data(), size);
    }
    // An open sent again after a reconnect is given the BLOB its first
    // sending opened; when this side holds that one already (the first
    // reply did arrive, and the same BLOB is opened on another copy of the
    // record), it is one more use of it: one free on each side releases it.
    for (TOpenBlob& held : FBlobBuffers) {
      TBlobBuffer& blob = *held.Buffer;
      if (blob.RemoteID() >= 0 || blob.RemoteID() != serverHandle) continue;
      blob.IncUseCount();
      NewSize = blob.Size();
      PutFieldHandle(field, RecordBuffer, BlobFieldHandle(blob), NewSize);
      return;
    }
  }

  auto blob = std::make_unique<TBlobBuffer>(this, &DataSession().Engine());
  blob->SetFieldDefinition(&field);
  // A server's handle is no block number of this side.
  blob->SetBlockNumber(std::max(value, 0));
  blob->SetRecordNumber(GetRecordNo(RecordBuffer));
  blob->SetOpenMode(Mode);
  blob->SetEngineAllocated(SystemBlob);
  blob->SetSignature(FieldSignature(field, RecordBuffer));
  if (remote) {
    blob->SetRemoteID(serverHandle);
    blob->SetSize(static_cast<std::int32_t>(contents.size()));
    if (!contents.empty()) std::memcpy(blob->Buffer(), contents.data(), contents.size());
    blob->SetIsDirty(false);
  } else {
    ReadBlobBuffer(*blob, RecordBuffer, field);
    // The old words of a text-indexed memo are removed on update from the
    // contents as read.
    // The full-text definition's field list ends at its first 0; its
    // KeyFieldCount is not kept.
    const std::uint16_t physical = UsePhysicalFields ? field.FieldNum : field.OriginFieldNum;
    if (IsTextIndexedField(physical)) blob->SaveBuffer();
  }
  blob->IncUseCount();
  NewSize = blob->Size();
  PutFieldHandle(field, RecordBuffer, BlobFieldHandle(*blob), NewSize);
  FBlobBuffers.push_back(TOpenBlob{std::move(blob), UsePhysicalFields});
}

void TDataCursor::PrepareChainReadAhead(const TBlobBuffer& Blob) {
  FReadAheadBlocks = 1;
  TDataTable& table = Table();
  const std::int32_t number = Blob.BlockNumber();
  if (number < 1 || number > table.PhysicalBlocksUsed()) return;
  TBlock* block = nullptr;
  if (!table.GetBlock(this, number, false, kDirectionNone, block) || block == nullptr) return;
  const std::int32_t total = block->TotalLength();
  table.PutBlock(block);
  // The chain's other blocks, in as few reads as the caches allow.
  FReadAheadBlocks = GetBlobBlocksNeeded(total, 0);
}

void TDataCursor::ReadBlobBuffer(TBlobBuffer& Blob, std::uint8_t* RecordBuffer,
                                 const TFieldDefinition& Field) {
  TBlobFile& file = Table().BlobFile();
  struct TReadAheadReset {
    std::int32_t& Blocks;
    ~TReadAheadReset() { Blocks = 1; }
  } reset{FReadAheadBlocks};
  for (bool reread = false;; reread = true) {
    PrepareChainReadAhead(Blob);
    const TBlobFile::TChainResult result = file.ReadBlobChain(this, Blob);
    if (result == TBlobFile::TChainResult::Done) return;
    // Another signature in the first block: the chain was rewritten, which
    // the read lock's change test brings to light.
    if (result == TBlobFile::TChainResult::OtherBlob) ReadLockTable();
    if (reread) RaiseError(VORTAQ_MEMOCORRUPT, Field.FieldName.Str());
    // The record's slot names the chain as it is now, while it still holds
    // the same record.
    if (Blob.RecordNumber() < 1) RaiseError(VORTAQ_KEYORRECDELETED);
    TRecord* slot = GetWriteRecord(Blob.RecordNumber());
    const TFieldDefinition* physical =
        Field.OriginFieldNum != 0 ? GetPhysicalFieldDefinitionByNumber(Field.OriginFieldNum)
                                  : &Field;
    const bool same = slot->Status() == kRecordInUse && slot->ID() == GetRecordID(RecordBuffer);
    const std::int32_t block = FieldBlock(*physical, slot->Buffer());
    const std::int32_t signature = FieldSignature(*physical, slot->Buffer());
    PutRecord(slot);
    if (!same) RaiseError(VORTAQ_KEYORRECDELETED);
    PutFieldBlock(Field, RecordBuffer, block);
    PutFieldSignature(Field, RecordBuffer, signature);
    Blob.SetBlockNumber(block);
    Blob.SetSignature(signature);
  }
}

void TDataCursor::FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                           bool UsePhysicalFields, bool SystemBlob) {
  TOpenBlob& open = CheckBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  TBlobBuffer& blob = *open.Buffer;
  blob.DecUseCount();
  if (blob.UseCount() > 0) return;
  const TFieldDefinition& field = BlobField(FieldNum, UsePhysicalFields);
  if (IsRemote() && blob.RemoteID() < 0) {
    // The server knows the BLOB by its own handle.
    std::vector<std::uint8_t> record(RecordBuffer, RecordBuffer + FRecordSize);
    PutFieldBlock(field, record.data(), blob.RemoteID());
    TCursorRequest request(*this, REQUEST_FREEBLOB);
    request.PackWord(FieldNum);
    request.PackRecord(record.data());
    request.PackBoolean(UsePhysicalFields);
    request.PackBoolean(SystemBlob);
    try {
      request.Exchange();
    } catch (...) {
      blob.IncUseCount();
      throw;
    }
  }
  PutFieldBlock(field, RecordBuffer, blob.BlockNumber());
  PutFieldSignature(field, RecordBuffer, blob.Signature());
  std::int32_t pos = -1;
  ValidBlobBufferHandle(BlobFieldHandle(blob), pos);
  EraseBlob(static_cast<std::size_t>(pos));
}

// --- Contents in memory -----------------------------------------------------------------

void TDataCursor::GetBlob(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                          std::int32_t Offset, void* Buffer, std::int32_t ReadBytes,
                          std::int32_t& ActualBytes, bool UsePhysicalFields) {
  ActualBytes = 0;
  const TBlobBuffer& blob = *CheckBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields).Buffer;
  if (Offset < 0 || ReadBytes < 0) RaiseError(VORTAQ_INVALIDBLOBLEN);
  if (Offset >= blob.Size()) return;
  ActualBytes = std::min(ReadBytes, blob.Size() - Offset);
  if (ActualBytes > 0)
    std::memcpy(Buffer, blob.Buffer() + Offset, static_cast<std::size_t>(ActualBytes));
}

void TDataCursor::PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t Offset,
                          const void* Buffer, std::int32_t WriteBytes, bool UsePhysicalFields) {
  TBlobBuffer& blob = *CheckBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields).Buffer;
  if (blob.OpenMode() != kBlobReadWrite) return;
  const std::int64_t end = static_cast<std::int64_t>(Offset) + WriteBytes;
  if (Offset < 0 || WriteBytes < 0 || end > std::numeric_limits<std::int32_t>::max()) {
    RaiseError(VORTAQ_INVALIDBLOBLEN);
  }
  blob.SetIsDirty(true);
  if (end > blob.Size()) blob.SetSize(static_cast<std::int32_t>(end));
  if (WriteBytes > 0) {
    std::memcpy(blob.Buffer() + Offset, Buffer, static_cast<std::size_t>(WriteBytes));
  }
  PutFieldHandle(BlobField(FieldNum, UsePhysicalFields), RecordBuffer, BlobFieldHandle(blob),
                 blob.Size());
}

void TDataCursor::TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                               std::int32_t NewBytes, bool UsePhysicalFields) {
  TBlobBuffer& blob = *CheckBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields).Buffer;
  if (blob.OpenMode() != kBlobReadWrite) return;
  blob.SetIsDirty(true);
  blob.SetSize(NewBytes);
  PutFieldHandle(BlobField(FieldNum, UsePhysicalFields), RecordBuffer, BlobFieldHandle(blob),
                 blob.Size());
}

void TDataCursor::GetBlobSize(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                              std::int32_t& Size, bool UsePhysicalFields) {
  Size = CheckBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields).Buffer->Size();
}

// --- Writing chains ---------------------------------------------------------------------

bool TDataCursor::BlobTakesPart(const TOpenBlob& Blob) {
  if (Blob.Buffer->OpenMode() == kBlobCopy) return false;
  if (FBlobWriteRecord == nullptr) return true;
  // Only the BLOBs whose handles the written record holds: another
  // record's open BLOB must never lend it its chain.
  const TFieldDefinition& field = BlobFieldOf(Blob, FBlobWritePhysical);
  return FieldBlock(field, FBlobWriteRecord) == BlobFieldHandle(*Blob.Buffer);
}

bool TDataCursor::WriteBlobBuffers() {
  RequireLocal();
  bool written = false;
  bool first = true;
  std::int32_t recordNumber = 0;
  for (TOpenBlob& open : FBlobBuffers) {
    TBlobBuffer& blob = *open.Buffer;
    if (!blob.IsDirty() || !BlobTakesPart(open)) continue;
    if (!first && blob.RecordNumber() != recordNumber) RaiseError(VORTAQ_MEMOCORRUPT);
    first = false;
    recordNumber = blob.RecordNumber();
    if (blob.Size() <= 0) {
      ClearBlobBuffer(blob);
    } else {
      WriteBlobBuffer(blob);
    }
    written = true;
  }
  return written;
}

void TDataCursor::PackRemoteBlobs(TCursorRequest& Request, const std::uint8_t* RecordBuffer) {
  FBlobWriteRecord = RecordBuffer;
  FBlobWritePhysical = false;
  struct TReset {
    const std::uint8_t*& Record;
    ~TReset() { Record = nullptr; }
  } reset{FBlobWriteRecord};
  std::vector<TBlobBuffer*> changed;
  std::int32_t recordNumber = 0;
  for (TOpenBlob& open : FBlobBuffers) {
    TBlobBuffer& blob = *open.Buffer;
    if (!blob.IsDirty() || !BlobTakesPart(open)) continue;
    if (!changed.empty() && blob.RecordNumber() != recordNumber) RaiseError(VORTAQ_MEMOCORRUPT);
    recordNumber = blob.RecordNumber();
    changed.push_back(&blob);
  }
  Request.PackInt32(static_cast<std::int32_t>(changed.size()));
  for (const TBlobBuffer* blob : changed) {
    Request.PackInt32(blob->RemoteID());
    Request.PackBoolean(blob->EngineAllocated());
    const std::int32_t size = std::max(blob->Size(), 0);
    Request.PackInt32(size);
    if (size > 0) Request.Pack(blob->Buffer(), size);
  }
}

void TDataCursor::RemoteBlobsWritten(const std::uint8_t* RecordBuffer) {
  FBlobWriteRecord = RecordBuffer;
  FBlobWritePhysical = false;
  for (TOpenBlob& open : FBlobBuffers) {
    if (BlobTakesPart(open)) open.Buffer->SetIsDirty(false);
  }
  FBlobWriteRecord = nullptr;
  // The server freed the buffers its engine opened for the write; so does
  // this side, without asking.
  FreeAllBlobs(false, true);
}

void TDataCursor::PutRemoteBlobContents(std::int32_t Handle, bool EngineAllocated,
                                        const std::uint8_t* Contents, std::int32_t Size,
                                        std::uint8_t* RecordBuffer) {
  std::int32_t pos = -1;
  if (Size < 0) RaiseError(VORTAQ_INVALIDBLOBLEN);
  if (!ValidBlobBufferHandle(Handle, pos)) RaiseError(VORTAQ_INVALIDBLOBHANDLE);
  TOpenBlob& open = FBlobBuffers[static_cast<std::size_t>(pos)];
  TBlobBuffer& blob = *open.Buffer;
  // Only a BLOB opened for writing takes new contents.
  if (blob.OpenMode() != kBlobReadWrite) RaiseError(VORTAQ_INVALIDBLOBHANDLE);
  blob.SetEngineAllocated(EngineAllocated);
  blob.SetIsDirty(true);
  blob.SetSize(Size);
  if (Size > 0) std::memcpy(blob.Buffer(), Contents, static_cast<std::size_t>(Size));
  PutFieldHandle(BlobFieldOf(open, false), RecordBuffer, Handle, Size);
}

bool TDataCursor::WriteBlobBuffer(TBlobBuffer& Blob) {
  TBlobFile& file = Table().BlobFile();
  struct TReadAheadReset {
    std::int32_t& Blocks;
    ~TReadAheadReset() { Blocks = 1; }
  } reset{FReadAheadBlocks};
  // The write lock is held, so a change report can only come from a cache
  // that was already stale: the next attempt reads afresh.
  for (int attempt = 0; attempt <= kMaxRestarts; ++attempt) {
    PrepareChainReadAhead(Blob);
    if (file.WriteBlobChain(this, Blob) == TBlobFile::TChainResult::Done) return true;
  }
  RaiseError(VORTAQ_MEMOCORRUPT);
}

void TDataCursor::ClearBlobBuffer(TBlobBuffer& Blob) {
  if (Blob.BlockNumber() == 0) {
    Blob.SetIsDirty(false);
    return;
  }
  TDataTable& table = Table();
  const std::int32_t number = Blob.BlockNumber();
  if (number < 1 || number > table.PhysicalBlocksUsed()) RaiseError(VORTAQ_MEMOCORRUPT);
  TBlock* block = nullptr;
  for (int attempt = 0; !table.GetBlock(this, number, false, kDirectionNone, block); ++attempt) {
    if (attempt >= kMaxRestarts) RaiseError(VORTAQ_MEMOCORRUPT);
  }
  block->SetTotalLength(0);
  block->SetSignature(Blob.Signature());
  table.PutBlock(block);
  Blob.SetIsDirty(false);
}

std::int32_t TDataCursor::GetBlobBlocksNeeded(std::int32_t Total, std::int32_t Done) {
  if (Total <= 0 || Done >= Total) return 1;
  const std::int64_t area = BlobBlockBufferSize();
  if (area <= 0) return 1;
  const std::int64_t rest = static_cast<std::int64_t>(Total) - Done;
  return static_cast<std::int32_t>((rest + area - 1) / area);
}

bool TDataCursor::GetBlock(std::int32_t BlockNumber, std::int32_t ReadAheadBlocks, TBlock*& Block) {
  RequireLocal();
  Block = nullptr;
  TDataTable& table = Table();
  if (BlockNumber < 1 || BlockNumber > table.PhysicalBlocksUsed()) RaiseError(VORTAQ_MEMOCORRUPT);
  struct TReadAheadReset {
    std::int32_t& Blocks;
    ~TReadAheadReset() { Blocks = 1; }
  } reset{FReadAheadBlocks};
  FReadAheadBlocks = std::max(ReadAheadBlocks, 1);
  return table.GetBlock(this, BlockNumber, ReadAheadBlocks > 1, kDirectionForward, Block) &&
         Block != nullptr;
}

void TDataCursor::PutBlock(TBlock* Block) {
  if (Block != nullptr) Table().PutBlock(Block);
}

// --- Record-level helpers -----------------------------------------------------------------

void TDataCursor::DeleteAllBlobs(std::uint8_t* RecordBuffer) {
  RequireLocal();
  for (const TFieldDefinition* field : PhysicalFields()) {
    if (field->DataType != ftBlob) continue;
    std::int32_t size = 0;
    OpenBlob(field->FieldNum, RecordBuffer, kBlobReadWrite, true, true, size);
    TruncateBlob(field->FieldNum, RecordBuffer, 0, true);
  }
}

void TDataCursor::CopyBlobBlocks(const std::uint8_t* SourceRecordBuffer,
                                 std::uint8_t* DestRecordBuffer, bool UsePhysicalFields) {
  const auto copy = [&](const TFieldDefinition& field) {
    if (field.DataType != ftBlob) return;
    PutFieldBlock(field, DestRecordBuffer, FieldBlock(field, SourceRecordBuffer));
    PutFieldSignature(field, DestRecordBuffer, FieldSignature(field, SourceRecordBuffer));
  };
  if (UsePhysicalFields) {
    for (const TFieldDefinition* field : PhysicalFields()) copy(*field);
  } else {
    for (const TFieldDefinition& field : FFieldDefinitions) copy(field);
  }
}

void TDataCursor::UpdateBlobBlocks(std::uint8_t* RecordBuffer, bool ReuseBlockNumbers,
                                   bool UsePhysicalFields) {
  for (TOpenBlob& open : FBlobBuffers) {
    if (!BlobTakesPart(open)) continue;
    TBlobBuffer& blob = *open.Buffer;
    const TFieldDefinition& field = BlobFieldOf(open, UsePhysicalFields);
    if (ReuseBlockNumbers && blob.BlockNumber() == 0) {
      blob.SetBlockNumber(std::max(FieldBlock(field, RecordBuffer), 0));
    } else {
      PutFieldBlock(field, RecordBuffer, blob.BlockNumber());
    }
  }
}

void TDataCursor::UpdateBlobSignatures(std::uint8_t* RecordBuffer, bool UsePhysicalFields) {
  RequireLocal();
  for (TOpenBlob& open : FBlobBuffers) {
    if (!open.Buffer->IsDirty() || !BlobTakesPart(open)) continue;
    const std::int32_t signature = NextBlobSignature();
    open.Buffer->SetSignature(signature);
    PutFieldSignature(BlobFieldOf(open, UsePhysicalFields), RecordBuffer, signature);
  }
}

void TDataCursor::CancelAllBlobs(std::uint8_t* RecordBuffer) {
  for (std::uint16_t i = 1; i <= FFieldDefinitions.size(); ++i) {
    const TFieldDefinition& field = FFieldDefinitions[i - 1u];
    if (field.DataType != ftBlob) continue;
    const TOpenBlob* open = OpenBlobOfField(field, RecordBuffer);
    if (open == nullptr) continue;
    if (!open->Buffer->IsDirty() || open->Buffer->EngineAllocated()) {
      FreeBlob(i, RecordBuffer, false, true);
    }
  }
}

void TDataCursor::FreeServerBlobs(std::span<const std::uint16_t> Fields,
                                  const std::uint8_t* RecordBuffer) noexcept {
  for (const std::uint16_t fieldNum : Fields) {
    if (fieldNum == 0) continue;
    // A clean-up: what it cannot free stays open until the cursor closes.
    try {
      TCursorRequest request(*this, REQUEST_FREEBLOB);
      request.PackWord(fieldNum);
      request.PackRecord(RecordBuffer);
      request.PackBoolean(false);
      request.PackBoolean(true);
      request.Exchange();
    } catch (...) {
    }
  }
}

void TDataCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall) {
    TCursorRequest request(*this, REQUEST_FREEALLBLOBS);
    request.PackBoolean(ForceFree);
    request.Exchange();
  }
  for (std::size_t i = FBlobBuffers.size(); i-- > 0;) {
    if (ForceFree || FBlobBuffers[i].Buffer->EngineAllocated()) EraseBlob(i);
  }
}

void TDataCursor::CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields) {
  for (std::uint16_t i = 1; i <= FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i - 1u].DataType != ftBlob) continue;
    std::int32_t size = 0;
    OpenBlob(i, RecordBuffer, kBlobCopy, UsePhysicalFields, false, size, true);
  }
}

void TDataCursor::FreeRecordBlobs(std::uint8_t* RecordBuffer, bool UsePhysicalFields) {
  const auto release = [&](const TFieldDefinition& field) {
    if (field.DataType != ftBlob) return;
    TOpenBlob* open = OpenBlobOfField(field, RecordBuffer);
    if (open == nullptr) return;
    TBlobBuffer& blob = *open->Buffer;
    blob.DecUseCount();
    if (blob.UseCount() > 0) return;
    PutFieldBlock(field, RecordBuffer, blob.BlockNumber());
    PutFieldSignature(field, RecordBuffer, blob.Signature());
    EraseBlob(static_cast<std::size_t>(open - FBlobBuffers.data()));
  };
  if (UsePhysicalFields) {
    for (const TFieldDefinition* field : PhysicalFields()) release(*field);
  } else {
    for (const TFieldDefinition& field : FFieldDefinitions) release(field);
  }
}

void TDataCursor::FreeBlobsAtClose() {
  FBlobBuffers.clear();
  FBlobWriteRecord = nullptr;
}

}  // namespace vortaq
