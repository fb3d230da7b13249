// The table stream's writer and reader; the layout is in table_stream.h.
#include "cursor/transfer/table_stream.h"

#include <algorithm>
#include <cstring>

namespace vortaq {
namespace {

// Size of both the stream signature and the record hash. Digests are copied byte for byte, so the
// memory layout of TMD5Digest is part of the stream format.
constexpr std::size_t kSignatureSize = sizeof(TMD5Digest);
// The largest length that the one-byte prefix before a field name can hold.
constexpr std::size_t kMaxNameLength = 255;

}  // namespace

// The views refer to string literals, so callers may keep them. None gives an empty text.
std::string_view StreamErrorText(TStreamError Error) {
  switch (Error) {
    case TStreamError::None:
      return {};
    case TStreamError::Signature:
      return "Invalid signature in stream data";
    case TStreamError::Version:
      return "Invalid engine version number in stream data";
    case TStreamError::FieldCount:
      return "Invalid field count in stream data";
    case TStreamError::FieldDefinitions:
      return "Invalid field definitions in stream data";
    case TStreamError::RecordHeader:
      return "Invalid record header in stream data";
    case TStreamError::NullByte:
      return "Invalid NULL byte in stream data";
    case TStreamError::BlobSize:
      return "Invalid BLOB field size in stream data";
    case TStreamError::BlobData:
      return "Invalid BLOB data value in stream data";
    case TStreamError::DataValue:
      return "Invalid data value in stream data";
  }
  // Reached only by a value that matches no case above.
  return "Invalid stream data";
}

// --- Writer ---------------------------------------------------------------------------

TStreamWriter::TStreamWriter(std::vector<std::uint8_t>& Dest) : FDest(Dest) {
  FChunk.reserve(kStreamChunkSize);
}

// Moves the buffered bytes to the end of FDest. clear() keeps the capacity, so the chunk is
// refilled without a new allocation.
void TStreamWriter::FlushChunk() {
  FDest.insert(FDest.end(), FChunk.begin(), FChunk.end());
  FChunk.clear();
}

// Collects small pieces in FChunk and appends a piece larger than a whole chunk straight to FDest.
void TStreamWriter::Put(const void* Data, std::size_t Size) {
  if (Size == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  // Flushing comes before the direct append below; otherwise a large piece would land ahead of
  // bytes that were put earlier. A piece that fills the chunk exactly is still buffered.
  if (FChunk.size() + Size > kStreamChunkSize) FlushChunk();
  if (Size > kStreamChunkSize) {
    FDest.insert(FDest.end(), bytes, bytes + Size);
    return;
  }
  FChunk.insert(FChunk.end(), bytes, bytes + Size);
}

// The integer writers copy the value as it lies in memory, so the stream carries the byte order of
// the host. The reader's Take methods mirror this.
void TStreamWriter::PutWord(std::uint16_t Value) {
  std::uint8_t bytes[2];
  std::memcpy(bytes, &Value, sizeof bytes);
  Put(bytes, sizeof bytes);
}

void TStreamWriter::PutInteger(std::int32_t Value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &Value, sizeof bytes);
  Put(bytes, sizeof bytes);
}

void TStreamWriter::PutLargeInt(std::int64_t Value) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &Value, sizeof bytes);
  Put(bytes, sizeof bytes);
}

void TStreamWriter::WriteHeader(const TMD5Digest& Signature, std::span<const TStreamField> Fields) {
  std::uint8_t digest[kSignatureSize];
  std::memcpy(digest, &Signature, sizeof digest);
  Put(digest, sizeof digest);
  PutLargeInt(kStreamVersion);
  PutWord(static_cast<std::uint16_t>(Fields.size()));
  for (const TStreamField& field : Fields) {
    // The order and widths here must match the loop in ReadHeader. The data size is written as two
    // bytes, which the reader expects only from kStreamWideDataSizeVersion on.
    PutByte(field.DataType);
    PutWord(field.DataSize);
    PutByte(field.DataDecimals);
    // A name of 300 bytes is stored as the length 255 and its first 255 bytes, so prefix and
    // contents agree.
    const std::size_t length = std::min(field.Name.size(), kMaxNameLength);
    PutByte(static_cast<std::uint8_t>(length));
    Put(field.Name.data(), length);
  }
}

// The hash is written unconditionally, while ReadRecordHeader expects it only when HasRecordHash()
// says so.
void TStreamWriter::WriteRecordHeader(const TStreamRecordHeader& Header) {
  PutInteger(Header.RecordNumber);
  PutInteger(Header.RecordID);
  std::uint8_t hash[kSignatureSize];
  std::memcpy(hash, &Header.Hash, sizeof hash);
  Put(hash, sizeof hash);
  PutByte(Header.Status);
}

// Opens Size zeroed bytes at the end of FDest for the caller to fill in place. The pointer holds
// only until FDest grows again, so fill the bytes before writing more.
std::uint8_t* TStreamWriter::Extend(std::size_t Size) {
  // Buffered bytes precede the new area in the stream and must reach FDest first.
  FlushChunk();
  const std::size_t at = FDest.size();
  FDest.resize(at + Size);
  return FDest.data() + at;
}

// Must follow the last Put, since up to a full chunk may still be missing from FDest.
void TStreamWriter::Finish() {
  FlushChunk();
}

// --- Reader ---------------------------------------------------------------------------

TStreamReader::TStreamReader(const std::uint8_t* Data, std::size_t Size)
    : FData(Data), FSize(Data == nullptr ? 0 : Size) {}

// Every read goes through here. Data is pointed into the source without a copy, and a failed call
// changes neither Data nor the position.
bool TStreamReader::Take(std::size_t Size, const std::uint8_t*& Data) {
  if (Size > Remaining()) return false;
  Data = FData + FPosition;
  FPosition += Size;
  return true;
}

bool TStreamReader::TakeByte(std::uint8_t& Value) {
  const std::uint8_t* p = nullptr;
  if (!Take(1, p)) return false;
  Value = *p;
  return true;
}

bool TStreamReader::TakeWord(std::uint16_t& Value) {
  const std::uint8_t* p = nullptr;
  if (!Take(sizeof Value, p)) return false;
  // The value may start at any offset, so it is copied out and not read through a cast pointer.
  std::memcpy(&Value, p, sizeof Value);
  return true;
}

bool TStreamReader::TakeInteger(std::int32_t& Value) {
  const std::uint8_t* p = nullptr;
  if (!Take(sizeof Value, p)) return false;
  std::memcpy(&Value, p, sizeof Value);
  return true;
}

bool TStreamReader::TakeLargeInt(std::int64_t& Value) {
  const std::uint8_t* p = nullptr;
  if (!Take(sizeof Value, p)) return false;
  std::memcpy(&Value, p, sizeof Value);
  return true;
}

TStreamError TStreamReader::ReadHeader(const TMD5Digest& Current, const TMD5Digest& Default,
                                       TStreamHeader& Header) {
  // Clears what an earlier call left. After an error the header may still be partly filled.
  Header = TStreamHeader{};
  const std::uint8_t* p = nullptr;
  if (!Take(kSignatureSize, p)) return TStreamError::Signature;
  std::memcpy(&Header.Signature, p, kSignatureSize);
  // Either digest is accepted; the one found stays in Header.Signature.
  if (!SameMD5Digest(Header.Signature, Current) && !SameMD5Digest(Header.Signature, Default)) {
    return TStreamError::Signature;
  }
  if (!TakeLargeInt(Header.Version)) return TStreamError::Version;
  std::uint16_t count = 0;
  if (!TakeWord(count) || count > kStreamMaxFieldCount) return TStreamError::FieldCount;
  // Older streams hold the data size in one byte, which is widened below: a byte of 20 becomes a
  // DataSize of 20.
  const bool wideSize = Header.Version >= kStreamWideDataSizeVersion;
  Header.Fields.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    TStreamField field;
    std::uint8_t length = 0;
    if (!TakeByte(field.DataType)) return TStreamError::FieldDefinitions;
    if (wideSize) {
      if (!TakeWord(field.DataSize)) return TStreamError::FieldDefinitions;
    } else {
      std::uint8_t size = 0;
      if (!TakeByte(size)) return TStreamError::FieldDefinitions;
      field.DataSize = size;
    }
    // The order matters: length must be read before it tells how many name bytes to take. A length
    // of 0 gives an empty name.
    if (!TakeByte(field.DataDecimals) || !TakeByte(length) || !Take(length, p)) {
      return TStreamError::FieldDefinitions;
    }
    field.Name.assign(reinterpret_cast<const char*>(p), length);
    Header.Fields.push_back(std::move(field));
  }
  // Records without fields would be read forever without consuming a byte.
  if (count == 0 && !AtEnd()) return TStreamError::FieldCount;
  return TStreamError::None;
}

TStreamError TStreamReader::ReadRecordHeader(const TStreamHeader& Stream,
                                             TStreamRecordHeader& Header) {
  Header = TStreamRecordHeader{};
  const std::size_t size = 4 + 4 + (Stream.HasRecordHash() ? kSignatureSize : 0) + 1;
  // Checks the whole header at once, 9 bytes plus the hash if there is one. A short header
  // therefore consumes nothing, and the reads below need no check of their own.
  if (Remaining() < size) return TStreamError::RecordHeader;
  TakeInteger(Header.RecordNumber);
  TakeInteger(Header.RecordID);
  if (Stream.HasRecordHash()) {
    const std::uint8_t* p = nullptr;
    if (!Take(kSignatureSize, p)) return TStreamError::RecordHeader;
    std::memcpy(&Header.Hash, p, kSignatureSize);
  }
  TakeByte(Header.Status);
  return TStreamError::None;
}

TStreamError TStreamReader::ReadPresence(bool& Present) {
  std::uint8_t flag = 0;
  if (!TakeByte(flag)) return TStreamError::NullByte;
  // Only 1 means present; 0 and any other byte count as absent.
  Present = flag == 1;
  return TStreamError::None;
}

// Reads a four-byte length and then that many bytes. Contents is a view into the source data and
// must not outlive it; a length of 0 succeeds with an empty view. After BlobData the length itself
// has already been consumed.
TStreamError TStreamReader::ReadBlobValue(std::span<const std::uint8_t>& Contents) {
  std::uint32_t length = 0;
  const std::uint8_t* p = nullptr;
  if (!Take(sizeof length, p)) return TStreamError::BlobSize;
  std::memcpy(&length, p, sizeof length);
  if (!Take(length, p)) return TStreamError::BlobData;
  Contents = std::span<const std::uint8_t>(p, length);
  return TStreamError::None;
}

// The stream holds no length for these values, so DataSize must be the size given by the field's
// definition. The result is a view, as for BLOBs.
TStreamError TStreamReader::ReadFixedValue(std::uint16_t DataSize,
                                           std::span<const std::uint8_t>& Value) {
  const std::uint8_t* p = nullptr;
  if (!Take(DataSize, p)) return TStreamError::DataValue;
  Value = std::span<const std::uint8_t>(p, DataSize);
  return TStreamError::None;
}

}  // namespace vortaq
