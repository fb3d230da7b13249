// TBlobFile: a table's BLOB file (".blb"), its header, and the blocks that
// hold the values of its BLOB fields through the block cache; TBlock, one
// block in the cache; TBlobBuffer, the whole value of one open BLOB.
//
// Layout (integers little-endian, nothing aligned):
//
//   offset                      size                contents
//   0                           512                 TBlobHeader
//   512 + (n - 1) * BlockSize   BlobBlockSize       block n = 1, 2, 3, ...
//
// A block is an 18-byte TBlockHeader and a data area of BufferSize =
// BlobBlockSize - 18 bytes. BlobBlockSize is the data header's (up to
// 65536: sizes and positions are 32 and 64 bits throughout).
//
// One BLOB value is a chain of blocks linked through NextNumber (and back
// through PrevNumber). The field's slot in the record holds the first
// block and the BLOB's signature; the first block carries the same
// signature and TotalLength, the count of stored bytes, which fill the
// blocks' data areas in chain order (BufferSize in every block but the
// last, which holds Length). The stored bytes are the value compressed as
// a whole when the field's Compression byte is not 0. An emptied BLOB keeps
// its chain with TotalLength 0; a later write reuses the chain's blocks and
// takes new ones only when it is too short.
//
// Free blocks form a stack through NextNumber, its head NextFreeBlock; a
// new block is the head, or NextEndingBlock (a block appended) when the
// stack is empty.
//
// In an encrypted table the header is enciphered as one run of 512 bytes
// and each block as one run of BlobBlockSize bytes with the table cipher;
// the copies in memory stay plain.
//
// Header state as in the other table files: every header change sets
// IsDirty (setters only on a real change); ReadHeader, CheckForChanges and
// a header write clear it; WriteHeader writes only when dirty or forced,
// raising UpdateStamp. Header transfers run under the file's section lock.
//
// Damaged files: a block whose Length exceeds its data area raises 8963
// when it is read. ReadBlobChain and WriteBlobChain, the one walk of a
// chain, trust no link: a TotalLength the file cannot hold, a link outside
// the file, a block that does not point back to the block before it (a
// chain that loops) raise 8963, and a chain that ends early 8711; a walk
// never takes more blocks than the value needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/data_types.h"
#include "core/buffers/buffered_file.h"
#include "library/objects/safe_object.h"

namespace vortaq {

class TDataFile;
class TBlobBuffer;

inline constexpr std::int32_t kBlobHeaderSize = 512;
inline constexpr std::int32_t kBlockHeaderSize = 18;
// The block sizes a BLOB file can work with: a block header and at least
// one data byte, at most 65536 bytes.
inline constexpr std::int64_t kMinBlobBlockSize = kBlockHeaderSize + 1;
inline constexpr std::int64_t kMaxBlobBlockSize = 65536;
constexpr bool UsableBlobBlockSize(std::int64_t BlobBlockSize) {
  return BlobBlockSize >= kMinBlobBlockSize && BlobBlockSize <= kMaxBlobBlockSize;
}

#pragma pack(push, 1)

struct TBlobHeader {
  std::int32_t UpdateStamp;  // raised by every header write
  std::uint8_t EmptySpace1[4];
  std::uint8_t VersionNum;         // 6
  std::uint8_t FileSignature[16];  // MD5 of the engine's signature text
  std::int32_t NextFreeBlock;      // head of the free-block stack, 0 when empty
  std::int32_t NextEndingBlock;    // blocks in the file + 1
  std::uint8_t IsDirty;            // as it stood when written; means nothing to readers
  std::uint8_t EmptySpace[478];
};

struct TBlockHeader {
  std::int32_t PrevNumber;   // previous block of the chain; 0 for the first
  std::int32_t NextNumber;   // next block of the chain or the free stack; 0 ends it
  std::uint16_t Length;      // bytes of the data area in use
  std::int32_t Signature;    // the BLOB's signature in its first block, else 0
  std::int32_t TotalLength;  // stored bytes of the BLOB in its first block, else 0
};

#pragma pack(pop)

static_assert(sizeof(TBlobHeader) == kBlobHeaderSize);
static_assert(offsetof(TBlobHeader, UpdateStamp) == 0);
static_assert(offsetof(TBlobHeader, EmptySpace1) == 4);
static_assert(offsetof(TBlobHeader, VersionNum) == 8);
static_assert(offsetof(TBlobHeader, FileSignature) == 9);
static_assert(offsetof(TBlobHeader, NextFreeBlock) == 25);
static_assert(offsetof(TBlobHeader, NextEndingBlock) == 29);
static_assert(offsetof(TBlobHeader, IsDirty) == 33);
static_assert(offsetof(TBlobHeader, EmptySpace) == 34);

static_assert(sizeof(TBlockHeader) == kBlockHeaderSize);
static_assert(offsetof(TBlockHeader, PrevNumber) == 0);
static_assert(offsetof(TBlockHeader, NextNumber) == 4);
static_assert(offsetof(TBlockHeader, Length) == 8);
static_assert(offsetof(TBlockHeader, Signature) == 10);
static_assert(offsetof(TBlockHeader, TotalLength) == 14);

// The one reader and the one writer of each stored header (the layout is
// the machine's own: little-endian, packed); enciphering is the file's.
inline void ReadBlobHeader(const std::uint8_t* Stored, TBlobHeader& Header) {
  std::memcpy(&Header, Stored, sizeof Header);
}
inline void WriteBlobHeader(const TBlobHeader& Header, std::uint8_t* Stored) {
  std::memcpy(Stored, &Header, sizeof Header);
}
inline void ReadBlockHeader(const std::uint8_t* Stored, TBlockHeader& Header) {
  std::memcpy(&Header, Stored, sizeof Header);
}
inline void WriteBlockHeader(const TBlockHeader& Header, std::uint8_t* Stored) {
  std::memcpy(Stored, &Header, sizeof Header);
}

class TBlobFile;

// One block of a BLOB file in the cache: its header and its data area, of
// which Length bytes (the used size) are in use.
class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& Owner);

  // TBuffer's copy, then the header.
  void Copy(const TBuffer& BufferToCopy) override;
  // Zeroes the header and the data area; clean.
  void Initialize(std::uint8_t DefinitionPos) override;
  // The header, then the whole data area; 8963 (the block emptied) when
  // the stored Length exceeds the data area.
  void Read(std::uint8_t* ReadBuffer) override;
  void Write(std::uint8_t* WriteBuffer) override;

  // Copies min(LengthToGet, Length) bytes from data offset Offset (never
  // beyond the data area) into BlobBuffer and returns the count; 10029 for
  // a LengthToGet or Offset beyond the data area.
  std::uint16_t GetBlockData(std::int32_t Offset, std::int32_t LengthToGet, void* BlobBuffer);
  // Length := Offset + LengthToSet and the bytes copied in; dirty. 10029
  // when they would pass the data area.
  std::uint16_t PutBlockData(std::int32_t Offset, std::int32_t LengthToSet, const void* BlobBuffer);
  // Length := Offset, the data area zero from there; dirty. 10029 for an
  // Offset at or beyond the end of the data area.
  void TruncateBlockData(std::int32_t Offset);

  std::uint16_t Length() const { return FHeader.Length; }
  // Also sets the used size.
  void SetLength(std::uint16_t Value);
  std::int32_t TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(std::int32_t Value);
  std::int32_t Signature() const { return FHeader.Signature; }
  void SetSignature(std::int32_t Value);
  std::int32_t PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(std::int32_t Value);
  std::int32_t NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(std::int32_t Value);

 private:
  TBlobFile& BlobFile() const;
  // The data area of the file's blocks.
  std::int32_t AreaSize() const;
  [[noreturn]] void InvalidLength();

  TBlockHeader FHeader{};
};

class TBlobFile : public TBufferedFile {
 public:
  // DataFile is the table's data file, whose header gives the block size
  // and the encryption.
  TBlobFile(TOwningTable& Owner, TDataFile& DataFile, TDataEngine* Engine = nullptr);
  ~TBlobFile() override;

  // Opens the file and reads its header: 12035 for an older version, 12036
  // for a newer one or a foreign signature. A failed open leaves the file
  // open for the caller to close.
  void OpenFile() override;
  // A new file: empty header, version 6, the current signature,
  // NextEndingBlock 1, dirty. The creator then calls WriteHeader(true) and
  // InitializeBuffers.
  void CreateFile() override;

  std::unique_ptr<TBuffer> CreateBuffer() override;
  // 8963.
  [[noreturn]] void BufferError() override;
  void IncIOBlocksUsed() override;
  std::int32_t GetMaxBuffers() override;
  std::int32_t GetIOBlockSize() override;
  std::int32_t GetBufferSize() override;
  std::int64_t GetHeaderSize() override;
  std::int32_t GetIOBlocksUsed() override;
  std::int32_t GetLastUpdateStamp() override;
  std::uint8_t GetMRUBuffers() override;
  std::uint8_t GetBufferExpand() override;
  // The cursor's BLOB read-ahead count; 1 without a cursor.
  std::int32_t GetCursorReadAheadBuffers(TReadingCursor* DataCursor,
                                         std::uint8_t Direction) override;
  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  // Cuts every block: no free blocks, NextEndingBlock 1; the stamp goes on.
  void ClearHeader() override;
  bool CheckForChanges() override;
  // 8961 unless NextFreeBlock is a valid block number; nothing else is
  // tested at open.
  void CheckHeader() override;
  // In order: a file that ends inside a block (a repair cuts the partial
  // block off), NextEndingBlock against the blocks in the file, and
  // NextFreeBlock (a repair empties the free stack when it is not a valid
  // block number). The first two need a usable BlobBlockSize (19 .. 65536)
  // and give way to one finding that cannot be fixed when it is not.
  bool RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) override;

  void GetHeader(TBlobHeader& Header) const { Header = FHeader; }
  // A remote table's copy of the server's header (it is never written).
  void SetHeader(const TBlobHeader& Header) { FHeader = Header; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }
  std::uint8_t VersionNum() const { return FHeader.VersionNum; }
  // In the table's encryption (the data header's).
  bool Encrypted() const;
  std::int32_t BlobBlockSize() const;

  // The head of the free-block stack, or NextEndingBlock when it is empty.
  std::int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(std::int32_t Value);
  // 0, or 1 .. NextEndingBlock - 1.
  bool ValidBlockNumber(std::int32_t BlockNumber) const;

  // --- Whole BLOBs ------------------------------------------------------------

  enum class TChainResult : std::uint8_t {
    Done,          // the value is read or written
    TableChanged,  // a cache miss found the table changed; the cursor
                   // refreshes its view and asks again
    OtherBlob,     // the first block carries another signature: the chain
                   // no longer belongs to the record
  };

  // Reads the value whose chain starts at Blob's BlockNumber into Blob:
  // the first block must carry Blob's Signature; Blob is sized to its
  // TotalLength, filled block by block and expanded (DecompressBuffer).
  // A BlockNumber of 0 is an empty value. Blob ends clean.
  TChainResult ReadBlobChain(TReadingCursor* DataCursor, TBlobBuffer& Blob);
  // Writes Blob: compresses it (CompressBuffer), stores its Signature and
  // TotalLength in the first block (taken from the free stack when Blob
  // has none, its number then Blob's BlockNumber) and fills the chain,
  // reusing its blocks and linking new ones at its end. Blob ends clean.
  // The caller holds the table's write lock.
  TChainResult WriteBlobChain(TReadingCursor* DataCursor, TBlobBuffer& Blob);

  TDataFile& DataFile() const { return FDataFile; }

 private:
  friend class TBlock;
  void MarkHeaderDirty() { FHeader.IsDirty = 1; }
  [[noreturn]] void RaiseBlobError(std::uint16_t Code);
  // A block of the chain, checked to lie in the file.
  TBlock* GetBlock(TReadingCursor* DataCursor, std::int32_t Number, bool& Changed);
  // A new block from the free stack (or appended), zeroed and dirty.
  TBlock* TakeFreeBlock(TReadingCursor* DataCursor, bool& Changed);

  TDataFile& FDataFile;
  TBlobHeader FHeader{};
};

// The whole value of one open BLOB, held in memory from the cursor's open
// to its last close. Its handle (a safe object) names it to remote clients.
// The contents are the expanded value, except between CompressBuffer and
// the end of a write.
class TBlobBuffer : public TSafeObject {
 public:
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::BlobBuffer;

  // Owner is the cursor that opens the BLOB; Engine compresses (the
  // process's engine when none is given).
  explicit TBlobBuffer(TReadingCursor* Owner, TDataEngine* Engine = nullptr);
  ~TBlobBuffer() override;

  TReadingCursor* DataCursor() const { return FDataCursor; }
  std::uint8_t* Buffer() { return FBuffer.data(); }
  const std::uint8_t* Buffer() const { return FBuffer.data(); }
  const std::uint8_t* OldBuffer() const { return FOldBuffer.data(); }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  std::int32_t Signature() const { return FSignature; }
  void SetSignature(std::int32_t Value) { FSignature = Value; }
  const TFieldDefinition* FieldDefinition() const { return FFieldDefinition; }
  void SetFieldDefinition(const TFieldDefinition* Value) { FFieldDefinition = Value; }
  std::int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(std::int32_t Value) { FBlockNumber = Value; }
  std::int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(std::int32_t Value) { FRecordNumber = Value; }
  std::int32_t Size() const { return static_cast<std::int32_t>(FBuffer.size()); }
  // A new size makes the contents dirty and exactly that long (added bytes
  // zero); 10029 for a negative size.
  void SetSize(std::int32_t Value);
  std::int32_t OldSize() const { return static_cast<std::int32_t>(FOldBuffer.size()); }
  std::uint8_t OpenMode() const { return FOpenMode; }
  void SetOpenMode(std::uint8_t Value) { FOpenMode = Value; }
  std::uint16_t UseCount() const { return FUseCount; }
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }
  std::int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(std::int32_t Value) { FRemoteID = Value; }

  void IncUseCount();
  // Never below 0.
  void DecUseCount();
  // The saved copy (for a cancel) := the contents.
  void SaveBuffer();
  // With the field's Compression byte not 0 and contents, the contents
  // become their compression at that level (15001 on failure, contents
  // unchanged). The dirty flag stays.
  void CompressBuffer();
  // The reverse (15002 on failure, contents unchanged).
  void DecompressBuffer();

 private:
  [[noreturn]] void InvalidLength();

  TReadingCursor* FDataCursor;
  TDataEngine* FEngine;
  bool FIsDirty = false;
  std::int32_t FSignature = 0;
  const TFieldDefinition* FFieldDefinition = nullptr;
  std::int32_t FBlockNumber = 0;
  std::int32_t FRecordNumber = 0;
  std::vector<std::uint8_t> FBuffer;
  std::vector<std::uint8_t> FOldBuffer;
  std::uint8_t FOpenMode = 0;
  std::uint16_t FUseCount = 0;
  bool FEngineAllocated = false;
  std::int32_t FRemoteID = 0;
};

}  // namespace vortaq
