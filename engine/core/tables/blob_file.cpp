/*
 * Stores values of varying length as chains of fixed-size blocks, numbered from 1, in a file with
 * its own header. The header keeps the number after the last block, the head of a list of free
 * blocks and an update stamp that shows whether the file has changed. Reading follows the next
 * links from a value's first block and gathers the bytes, then decompresses them; writing
 * compresses first, reuses the chain the value already has, and takes further blocks from the free
 * list or the end of the file. Block numbers are checked against the header, so it must be loaded
 * before blocks are fetched.
 */
#include "core/tables/blob_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"

namespace vortaq {
namespace {

// Adds in unsigned arithmetic, where wrapping is defined, so a counter at 2147483647 goes on to
// the lowest negative value without signed overflow.
std::int32_t Incremented(std::int32_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) + 1u);
}

std::int32_t Decremented(std::int32_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) - 1u);
}

TMD5Digest DigestOf(const std::uint8_t (&Bytes)[16]) {
  TMD5Digest digest;
  std::memcpy(&digest, Bytes, sizeof digest);
  return digest;
}

// The engine's compression calls hand back a void pointer that is released with free; the default
// deleter cannot delete a void pointer.
struct TFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Gives a block back to the cache when the scope ends.
class THeldBlock {
 public:
  explicit THeldBlock(TBlobFile& File) : FFile(File) {}
  ~THeldBlock() { FFile.PutBuffer(FBlock); }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;

  TBlock* Get() const { return FBlock; }
  TBlock* operator->() const { return FBlock; }
  // The new block is fetched before this call gives up the old one, so a fetch that raises leaves
  // the old block held for the destructor to return. With nothing held yet, PutBuffer is called
  // with null and has to accept it.
  void Reset(TBlock* Block) {
    FFile.PutBuffer(FBlock);
    FBlock = Block;
  }

 private:
  TBlobFile& FFile;
  TBlock* FBlock = nullptr;
};

}  // namespace

// --- TBlock --------------------------------------------------------------------------------

TBlock::TBlock(TBlobFile& Owner) : TBuffer(Owner) {}

TBlobFile& TBlock::BlobFile() const {
  return static_cast<TBlobFile&>(BufferedFile());
}

std::int32_t TBlock::AreaSize() const {
  return BlobFile().BufferSize();
}

void TBlock::InvalidLength() {
  BlobFile().RaiseBlobError(VORTAQ_INVALIDBLOBLEN);
}

// The header lives outside the base class's image, so it is copied separately, and just when the
// source is a block too.
void TBlock::Copy(const TBuffer& BufferToCopy) {
  SetSize(BufferToCopy.Size());
  TBuffer::Copy(BufferToCopy);
  if (const auto* other = dynamic_cast<const TBlock*>(&BufferToCopy)) FHeader = other->FHeader;
}

void TBlock::Initialize(std::uint8_t DefinitionPos) {
  TBuffer::Initialize(DefinitionPos);
  FHeader = TBlockHeader{};
  SetSize(0);
}

// Takes one block as stored and splits it into header and data. Decryption covers the whole block
// and must come first, since the header is encrypted as well.
void TBlock::Read(std::uint8_t* ReadBuffer) {
  TBlobFile& file = BlobFile();
  const std::int32_t blockSize = file.BlobBlockSize();
  if (blockSize < kBlockHeaderSize) file.BufferError();
  const std::int32_t area = blockSize - kBlockHeaderSize;
  if (file.Encrypted()) file.DataTable().Decrypt(ReadBuffer, blockSize);
  ReadBlockHeader(ReadBuffer, FHeader);
  CopyImageIn(ReadBuffer + kBlockHeaderSize, area);
  SetIsDirty(false);
  // The length comes from disk and may be damaged. Header and size are reset before raising, so
  // the buffer is not left claiming more data than its area holds.
  if (FHeader.Length > area) {
    FHeader = TBlockHeader{};
    SetSize(0);
    file.BufferError();
  }
  SetSize(FHeader.Length);
}

// Builds the stored form in the caller's buffer and encrypts it there, so the block in memory
// stays readable.
void TBlock::Write(std::uint8_t* WriteBuffer) {
  TBlobFile& file = BlobFile();
  const std::int32_t blockSize = file.BlobBlockSize();
  if (blockSize < kBlockHeaderSize) file.BufferError();
  WriteBlockHeader(FHeader, WriteBuffer);
  CopyImageOut(WriteBuffer + kBlockHeaderSize, blockSize - kBlockHeaderSize);
  if (file.Encrypted()) file.DataTable().Encrypt(WriteBuffer, blockSize);
  SetIsDirty(false);
}

std::uint16_t TBlock::GetBlockData(std::int32_t Offset, std::int32_t LengthToGet,
                                   void* BlobBuffer) {
  const std::int32_t area = AreaSize();
  if (LengthToGet < 0 || LengthToGet > area || Offset < 0 || Offset > area) InvalidLength();
  // A block may give less than was asked: with an area of 500 and a used length of 120, asking for
  // 500 at offset 0 returns 120. ReadBlobChain compares the result with its request to find
  // damaged blocks.
  const std::int32_t count = std::min({LengthToGet, std::int32_t{FHeader.Length}, area - Offset});
  if (count > 0) std::memcpy(BlobBuffer, Buffer() + Offset, static_cast<std::size_t>(count));
  return static_cast<std::uint16_t>(count);
}

std::uint16_t TBlock::PutBlockData(std::int32_t Offset, std::int32_t LengthToSet,
                                   const void* BlobBuffer) {
  const std::int32_t area = AreaSize();
  // The end is tested by subtraction, which cannot overflow once the length is known to lie within
  // the area. With an area of 500, offset 450 and length 60 are refused because 450 exceeds 440.
  if (LengthToSet < 0 || Offset < 0 || LengthToSet > area || Offset > area - LengthToSet) {
    InvalidLength();
  }
  // The used length becomes the end of this write, even if the block held more before: 50 bytes at
  // offset 100 leave a length of 150. It is set before the copy because it also sizes the buffer.
  SetLength(static_cast<std::uint16_t>(Offset + LengthToSet));
  if (LengthToSet > 0) {
    std::memcpy(Buffer() + Offset, BlobBuffer, static_cast<std::size_t>(LengthToSet));
  }
  SetIsDirty(true);
  return static_cast<std::uint16_t>(LengthToSet);
}

// Cuts the block at Offset and zeroes the rest of the area, so bytes of the former value do not
// remain there. An offset equal to the area size is refused.
void TBlock::TruncateBlockData(std::int32_t Offset) {
  const std::int32_t area = AreaSize();
  if (Offset < 0 || Offset >= area) InvalidLength();
  SetLength(static_cast<std::uint16_t>(Offset));
  // The whole data area is allocated: the used size only grows it.
  SetSize(area);
  std::memset(Buffer() + Offset, 0, static_cast<std::size_t>(area - Offset));
  SetSize(Offset);
  SetIsDirty(true);
}

void TBlock::SetLength(std::uint16_t Value) {
  SetSize(Value);
  // The size above is set even when the header's length already matches, but an unchanged length
  // does not make the block dirty.
  if (FHeader.Length == Value) return;
  FHeader.Length = Value;
  SetIsDirty(true);
}

// Like the setters below, it leaves the block clean when the value is the same, which spares a
// needless write.
void TBlock::SetTotalLength(std::int32_t Value) {
  if (FHeader.TotalLength == Value) return;
  FHeader.TotalLength = Value;
  SetIsDirty(true);
}

void TBlock::SetSignature(std::int32_t Value) {
  if (FHeader.Signature == Value) return;
  FHeader.Signature = Value;
  SetIsDirty(true);
}

void TBlock::SetPrevNumber(std::int32_t Value) {
  if (FHeader.PrevNumber == Value) return;
  FHeader.PrevNumber = Value;
  SetIsDirty(true);
}

void TBlock::SetNextNumber(std::int32_t Value) {
  if (FHeader.NextNumber == Value) return;
  FHeader.NextNumber = Value;
  SetIsDirty(true);
}

// --- TBlobFile -------------------------------------------------------------------------

TBlobFile::TBlobFile(TOwningTable& Owner, TDataFile& DataFile, TDataEngine* Engine)
    : TBufferedFile(Owner, Engine), FDataFile(DataFile) {}

TBlobFile::~TBlobFile() {
  // Named with its class because a virtual call in a destructor would not reach a derived class
  // anyway.
  TBlobFile::CloseFile();
}

void TBlobFile::RaiseBlobError(std::uint16_t Code) {
  RaiseTableError(Code);
}

void TBlobFile::OpenFile() {
  TBufferedFile::OpenFile();
  FHeader = TBlobHeader{};
  ReadHeader();
  // An older version is reported as such; a newer one is reported as a bad signature.
  if (FHeader.VersionNum != TDataEngine::kCurrentTableVersion) {
    RaiseTableError(FHeader.VersionNum < TDataEngine::kCurrentTableVersion ? VORTAQ_OLDVERSION
                                                                           : VORTAQ_BADSIGNATURE);
  }
  if (!DataEngine()->IsValidSignatureDigest(DigestOf(FHeader.FileSignature))) {
    RaiseTableError(VORTAQ_BADSIGNATURE);
  }
  InitializeBuffers();
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TBlobHeader{};
  FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(FHeader.FileSignature, &DataEngine()->SignatureDigest(), 16);
  // Block numbers start at 1, so this means no blocks are in use yet.
  FHeader.NextEndingBlock = 1;
  MarkHeaderDirty();
}

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
  return std::make_unique<TBlock>(*this);
}

void TBlobFile::BufferError() {
  RaiseTableError(VORTAQ_MEMOCORRUPT);
}

void TBlobFile::IncIOBlocksUsed() {
  FHeader.NextEndingBlock = Incremented(FHeader.NextEndingBlock);
  MarkHeaderDirty();
}

std::int32_t TBlobFile::GetMaxBuffers() {
  return MaxBuffersFor(DataEngine()->MaxBlobBufferSize(), DataEngine()->MaxBlobBufferCount(),
                       sizeof(TBlock));
}

std::int32_t TBlobFile::GetIOBlockSize() {
  return BlobBlockSize();
}

std::int32_t TBlobFile::GetBufferSize() {
  // In 64 bits: a damaged block size must not overflow.
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(std::int64_t{BlobBlockSize()} - kBlockHeaderSize, 0));
}

std::int64_t TBlobFile::GetHeaderSize() {
  return kBlobHeaderSize;
}

std::int32_t TBlobFile::GetIOBlocksUsed() {
  // With a next ending block of 8, blocks 1 to 7 are in use.
  return Decremented(FHeader.NextEndingBlock);
}

std::int32_t TBlobFile::GetLastUpdateStamp() {
  return FHeader.UpdateStamp;
}

std::uint8_t TBlobFile::GetMRUBuffers() {
  return 4;
}

std::uint8_t TBlobFile::GetBufferExpand() {
  return 32;
}

std::int32_t TBlobFile::GetCursorReadAheadBuffers(TReadingCursor* DataCursor, std::uint8_t) {
  return DataCursor != nullptr ? DataCursor->GetBlobReadAheadCount(ReadAheadBuffers()) : 1;
}

bool TBlobFile::Encrypted() const {
  return FDataFile.Encrypted();
}

std::int32_t TBlobFile::BlobBlockSize() const {
  return FDataFile.BlobBlockSize();
}

// Replaces the header in memory with the one on disk, so changes not yet written are lost; the
// dirty flag is cleared because both now agree.
void TBlobFile::ReadHeader() {
  std::uint8_t stored[kBlobHeaderSize];
  ReadAt(0, stored, kBlobHeaderSize, false);
  if (Encrypted()) FDataTable.Decrypt(stored, kBlobHeaderSize);
  ReadBlobHeader(stored, FHeader);
  FHeader.IsDirty = 0;
}

// Returns whether anything was written: a clean header is skipped unless the caller forces it.
// Encoding and encryption work on a local copy, so the header in memory stays plain.
bool TBlobFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && FHeader.IsDirty == 0) return false;
  // Advanced before the header is encoded, so that the stored copy carries the new stamp for
  // CheckForChanges to notice.
  FHeader.UpdateStamp = Incremented(FHeader.UpdateStamp);
  std::uint8_t stored[kBlobHeaderSize];
  WriteBlobHeader(FHeader, stored);
  if (Encrypted()) FDataTable.Encrypt(stored, kBlobHeaderSize);
  {
    // Seek and write must stay together, as another user of the same file could move the position
    // between them.
    TFileSectionLock lock(*this);
    Seek(0, kSeekFromStart);
    Write(stored, kBlobHeaderSize);
  }
  FDataTable.SetWrittenTo(true);
  // Cleared after the write, so a write that raises leaves the header dirty.
  FHeader.IsDirty = 0;
  return true;
}

void TBlobFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = Incremented(FHeader.UpdateStamp);
  MarkHeaderDirty();
  FDataTable.SetWrittenTo(true);
}

void TBlobFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
  // The stamp goes on (see TIndexFile::ClearHeader).
  FHeader.NextEndingBlock = 1;
  // Zero stands for an empty free list, so the next block to be handed out is number 1.
  FHeader.NextFreeBlock = 0;
  MarkHeaderDirty();
}

// Reloads the header as a side effect. Stamps are compared for difference, not for order, so a
// stamp that has wrapped still shows a change.
bool TBlobFile::CheckForChanges() {
  const std::int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

std::int32_t TBlobFile::GetNextFreeBlockNumber() const {
  // Free blocks are used up before the file grows: with a next ending block of 8, a free head of 3
  // gives 3 and a free head of 0 gives 8.
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(std::int32_t Value) {
  if (FHeader.NextFreeBlock == Value) return;
  FHeader.NextFreeBlock = Value;
  MarkHeaderDirty();
}

// Accepts 0, which a value without blocks carries. The test for more than 1 comes first, so a
// damaged negative count never reaches the subtraction.
bool TBlobFile::ValidBlockNumber(std::int32_t BlockNumber) const {
  if (BlockNumber == 0) return true;
  return FHeader.NextEndingBlock > 1 && BlockNumber >= 1 &&
         BlockNumber <= FHeader.NextEndingBlock - 1;
}

// --- Whole BLOBs ------------------------------------------------------------------------

TBlock* TBlobFile::GetBlock(TReadingCursor* DataCursor, std::int32_t Number, bool& Changed) {
  // Block numbers come from links in the file, so each is checked before the fetch. When Changed
  // comes back true, callers must not use the returned pointer.
  if (Number < 1 || Number > GetIOBlocksUsed()) RaiseTableError(VORTAQ_MEMOCORRUPT);
  TBuffer* buffer = nullptr;
  Changed = !GetBuffer(DataCursor, 0, Number, DataCursor != nullptr, kDirectionForward, buffer);
  return static_cast<TBlock*>(buffer);
}

TBlock* TBlobFile::TakeFreeBlock(TReadingCursor* DataCursor, bool& Changed) {
  const std::int32_t number = GetNextFreeBlockNumber();
  const bool appended = FHeader.NextFreeBlock == 0;
  // Just a number from the free list is checked here; an appended block lies one past the blocks
  // in use by definition, such as 8 when 7 are used.
  if (!appended && (number < 1 || number > GetIOBlocksUsed())) {
    RaiseTableError(VORTAQ_MEMOCORRUPT);
  }
  TBuffer* buffer = nullptr;
  Changed = !GetBuffer(DataCursor, 0, number, false, kDirectionNone, buffer);
  if (Changed) return nullptr;
  auto* block = static_cast<TBlock*>(buffer);
  // A free block that names itself, or a block past the file, as the next
  // free one would be handed out twice, or not at all.
  const std::int32_t next = appended ? 0 : block->NextNumber();
  if (next == number || next < 0 || next > GetIOBlocksUsed()) {
    // No holder owns the block yet, so it must be given back by hand before raising.
    PutBuffer(block);
    RaiseTableError(VORTAQ_MEMOCORRUPT);
  }
  SetNextFreeBlockNumber(next);
  // Wipes the header along with the link to the next free block, which is why that link was read
  // and stored in the file header first.
  block->Initialize(0);
  block->SetIsDirty(true);
  return block;
}

TBlobFile::TChainResult TBlobFile::ReadBlobChain(TReadingCursor* DataCursor, TBlobBuffer& Blob) {
  if (Blob.BlockNumber() == 0) {
    Blob.SetSize(0);
    Blob.SetIsDirty(false);
    return TChainResult::Done;
  }
  bool changed = false;
  THeldBlock block(*this);
  block.Reset(GetBlock(DataCursor, Blob.BlockNumber(), changed));
  if (changed) return TChainResult::TableChanged;
  // The first block now belongs to another value. This is a result for the caller to handle, not
  // an error, and the buffer has not been touched.
  if (block->Signature() != Blob.Signature()) return TChainResult::OtherBlob;
  const std::int64_t area = BufferSize();
  const std::int32_t total = block->TotalLength();
  // The file cannot hold more than all its blocks; a first block is no
  // block's successor.
  if (total < 0 || total > area * GetIOBlocksUsed() || block->PrevNumber() != 0) {
    RaiseTableError(VORTAQ_MEMOCORRUPT);
  }
  // This is the stored length, compressed where the field uses compression. The full size is set
  // up front so the loop can copy straight to its place.
  Blob.SetSize(total);
  std::int64_t done = 0;
  for (;;) {
    // With an area of 500 and a total of 1200, the passes take 500, 500 and 200 bytes.
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(area, total - done));
    if (block->GetBlockData(0, count, Blob.Buffer() + done) != count) {
      RaiseTableError(VORTAQ_MEMOCORRUPT);
    }
    done += count;
    // The total decides where the value ends, not the links: a value rewritten shorter can still
    // have old blocks linked behind its last one. A total of 0 leaves on the first pass.
    if (done == total) break;
    const std::int32_t previous = block->Number();
    const std::int32_t next = block->NextNumber();
    if (next == 0) RaiseTableError(VORTAQ_ENDOFBLOB);
    block.Reset(GetBlock(DataCursor, next, changed));
    if (changed) return TChainResult::TableChanged;
    // Each block names the one before it: a chain that loops back, or
    // crosses into another chain, stops here.
    if (block->PrevNumber() != previous) RaiseTableError(VORTAQ_MEMOCORRUPT);
  }
  // Decompression needs the whole stored value, as blocks cut it at arbitrary places.
  Blob.DecompressBuffer();
  // Changing the size marked the buffer dirty, though it now matches the file.
  Blob.SetIsDirty(false);
  return TChainResult::Done;
}

TBlobFile::TChainResult TBlobFile::WriteBlobChain(TReadingCursor* DataCursor, TBlobBuffer& Blob) {
  const std::int64_t area = BufferSize();
  // With no data area the loop below would never advance.
  if (area <= 0) BufferError();
  // Done first because the total and the split into blocks count stored bytes. After a finished
  // write the buffer still holds this stored form.
  Blob.CompressBuffer();
  bool changed = false;
  THeldBlock block(*this);
  // Until the first block is held nothing is written: a changed table gets
  // its value back as it was.
  if (Blob.BlockNumber() == 0) {
    block.Reset(TakeFreeBlock(DataCursor, changed));
    if (!changed) Blob.SetBlockNumber(block->Number());
  } else {
    block.Reset(GetBlock(DataCursor, Blob.BlockNumber(), changed));
  }
  if (changed) {
    Blob.DecompressBuffer();
    return TChainResult::TableChanged;
  }
  const std::int32_t total = Blob.Size();
  // Signature and total length belong to the first block alone, and ReadBlobChain checks both
  // before it copies anything.
  block->SetSignature(Blob.Signature());
  block->SetTotalLength(total);
  std::int64_t done = 0;
  for (;;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(area, total - done));
    if (count > 0) {
      block->PutBlockData(0, count, Blob.Buffer() + done);
    } else {
      // Reached for an empty value, which still keeps one block. For others the loop ends before a
      // count of 0 can occur.
      block->TruncateBlockData(0);
    }
    done += count;
    if (done == total) break;
    const std::int32_t previous = block->Number();
    const std::int32_t next = block->NextNumber();
    // Blocks already in the chain are reused before new ones are taken. Any left over after the
    // last byte stay linked.
    if (next != 0) {
      block.Reset(GetBlock(DataCursor, next, changed));
      if (changed) return TChainResult::TableChanged;
      // Checked before the block is changed, so a wrong link does not overwrite another value's
      // block.
      if (block->PrevNumber() != previous) RaiseTableError(VORTAQ_MEMOCORRUPT);
      // A reused block may carry a signature and total from earlier use; a later block must not
      // look like the start of a value.
      block->SetSignature(0);
      block->SetTotalLength(0);
    } else {
      TBlock* taken = TakeFreeBlock(DataCursor, changed);
      if (changed) return TChainResult::TableChanged;
      // The old block has to get its forward link while it is still held; the Reset that follows
      // gives it back. The new block then gets the link back that ReadBlobChain tests.
      block->SetNextNumber(taken->Number());
      block.Reset(taken);
      block->SetPrevNumber(previous);
    }
  }
  Blob.SetIsDirty(false);
  return TChainResult::Done;
}

// --- TBlobBuffer ----------------------------------------------------------------------

TBlobBuffer::TBlobBuffer(TReadingCursor* Owner, TDataEngine* Engine)
    : TSafeObject(kSafeObjectKind),
      FDataCursor(Owner),
      FEngine(Engine != nullptr ? Engine : GetDataEngine()) {}

TBlobBuffer::~TBlobBuffer() = default;

void TBlobBuffer::InvalidLength() {
  TErrorNames names;
  if (FFieldDefinition != nullptr) names.FieldName = FFieldDefinition->FieldName.Str();
  FEngine->RaiseError(VORTAQ_INVALIDBLOBLEN, names);
}

void TBlobBuffer::SetSize(std::int32_t Value) {
  if (Value < 0) InvalidLength();
  if (Value == Size()) return;
  FIsDirty = true;
  // Growth fills the new bytes with zeros, and shrinking keeps the leading bytes.
  FBuffer.resize(static_cast<std::size_t>(Value), 0);
}

void TBlobBuffer::IncUseCount() {
  // Stops at 65535 instead of wrapping to 0, which would make a buffer in use look unused.
  if (FUseCount < UINT16_MAX) ++FUseCount;
}

void TBlobBuffer::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TBlobBuffer::SaveBuffer() {
  // A full copy, so later edits to the value do not alter the saved bytes.
  FOldBuffer = FBuffer;
}

// Leaves the value alone if it is empty or its field has no compression. Nothing records that the
// bytes are compressed, so calls must alternate with DecompressBuffer.
void TBlobBuffer::CompressBuffer() {
  if (FFieldDefinition == nullptr || FFieldDefinition->Compression == 0 || FBuffer.empty()) return;
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  FEngine->Compress(FBuffer.data(), static_cast<std::uint32_t>(FBuffer.size()),
                    FFieldDefinition->Compression, out, outBytes);
  // Takes ownership before the length check, so the memory is freed even if that raises.
  const std::unique_ptr<void, TFreeDeleter> owned(out);
  // Sizes are signed 32-bit values elsewhere, so a longer result could not be described.
  if (outBytes > static_cast<std::uint32_t>(INT32_MAX)) FEngine->RaiseError(VORTAQ_COMPRESS);
  const auto* bytes = static_cast<const std::uint8_t*>(out);
  FBuffer.assign(bytes, bytes + outBytes);
}

void TBlobBuffer::DecompressBuffer() {
  if (FFieldDefinition == nullptr || FFieldDefinition->Compression == 0 || FBuffer.empty()) return;
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  // Only the stored (compressed) length is kept, so the bound is what a
  // value may hold: a count a 32-bit size can hold.
  FEngine->Decompress(FBuffer.data(), static_cast<std::uint32_t>(FBuffer.size()), out, outBytes,
                      static_cast<std::uint32_t>(INT32_MAX));
  const std::unique_ptr<void, TFreeDeleter> owned(out);
  const auto* bytes = static_cast<const std::uint8_t*>(out);
  FBuffer.assign(bytes, bytes + outBytes);
}

}  // namespace vortaq
