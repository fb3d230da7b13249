// The table stream: a self-describing byte image of records, written by a
// cursor's SaveToStream and read back by LoadFromStream, also the carrier of
// cached updates between a table and its private copy.
//
// Layout (integers little-endian, texts 8-bit):
//
//   offset  size  contents
//   0       16    signature: the MD5 digest of the writing engine's
//                 signature text
//   16      8     engine version of the writer x 10000 (written: 42900)
//   24      2     field count F, at most 1024
//   26      ...   F field descriptions, then the records to the end
//
//   field description: DataType 1, DataSize 2 (1 below version 40200),
//                      DataDecimals 1, name (length byte + characters)
//   record header (copy and change modes only): record number 4, record
//                      ID 4, record hash 16 (absent below version 41800),
//                      status 1
//   value, per field in stream order: a presence byte (1: a value
//                      follows; anything else: blank); then a BLOB field's
//                      4-byte length and that many bytes, or DataSize bytes
//                      of any other field's stored value
//
// The writer gathers its output in a chunk of 64 KB and appends whole
// chunks to the destination, so a stream of many small pieces grows its
// buffer a chunk at a time; BLOB contents go straight into the destination.
//
// The reader trusts nothing: every piece is taken only when that many bytes
// remain, and each failure is reported as the error whose text the loading
// cursor raises (StreamErrorText). A stream that ends inside a record
// header, or one with no fields but record bytes (which would never
// advance), is refused, not read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/digest/md5.h"

namespace vortaq {

// Versions that change the layout.
inline constexpr std::int64_t kStreamVersion = 42900;
inline constexpr std::int64_t kStreamWideDataSizeVersion = 40200;
inline constexpr std::int64_t kStreamRecordHashVersion = 41800;

inline constexpr std::size_t kStreamHeaderSize = 26;
inline constexpr std::uint16_t kStreamMaxFieldCount = 1024;
inline constexpr std::size_t kStreamChunkSize = 65536;

// Modes of a stream.
inline constexpr std::uint8_t kStreamDataOnly = 0;
inline constexpr std::uint8_t kStreamCopy = 1;
inline constexpr std::uint8_t kStreamChanges = 2;

// A record header's status that marks a deleted record in the change mode.
inline constexpr std::uint8_t kStreamRecordDeleted = 1;

struct TStreamField {
  std::uint8_t DataType = 0;
  std::uint16_t DataSize = 0;
  std::uint8_t DataDecimals = 0;
  std::string Name;  // at most 255 characters
};

struct TStreamHeader {
  TMD5Digest Signature;
  std::int64_t Version = kStreamVersion;
  std::vector<TStreamField> Fields;
  // Streams of older writers lack the hash in record headers.
  bool HasRecordHash() const { return Version >= kStreamRecordHashVersion; }
};

struct TStreamRecordHeader {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  TMD5Digest Hash;
  std::uint8_t Status = 0;
};

// Why a stream was refused.
enum class TStreamError : std::uint8_t {
  None,
  Signature,
  Version,
  FieldCount,
  FieldDefinitions,
  RecordHeader,
  NullByte,
  BlobSize,
  BlobData,
  DataValue,
};

// The text that follows the dash of the load error; empty for None.
std::string_view StreamErrorText(TStreamError Error);

// Appends a stream to Dest, which it grows as it goes.
class TStreamWriter {
 public:
  explicit TStreamWriter(std::vector<std::uint8_t>& Dest);

  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  void Put(const void* Data, std::size_t Size);
  void PutByte(std::uint8_t Value) { Put(&Value, 1); }
  void PutWord(std::uint16_t Value);
  void PutInteger(std::int32_t Value);
  void PutLargeInt(std::int64_t Value);

  // The header in the current layout; names are cut to 255 characters.
  void WriteHeader(const TMD5Digest& Signature, std::span<const TStreamField> Fields);
  // A record header with its hash.
  void WriteRecordHeader(const TStreamRecordHeader& Header);
  // Size bytes appended at once behind what was written, returned for the
  // caller to fill (zero-filled until then).
  std::uint8_t* Extend(std::size_t Size);
  // Appends what the chunk still holds; Dest is then the whole stream.
  void Finish();

  // Bytes written so far, in Dest and in the chunk.
  std::size_t Size() const { return FDest.size() + FChunk.size(); }

 private:
  void FlushChunk();

  std::vector<std::uint8_t>& FDest;
  std::vector<std::uint8_t> FChunk;
};

// Reads a stream in place; the bytes must outlive the reader.
class TStreamReader {
 public:
  TStreamReader(const std::uint8_t* Data, std::size_t Size);

  std::size_t Position() const { return FPosition; }
  std::size_t Size() const { return FSize; }
  std::size_t Remaining() const { return FSize - FPosition; }
  bool AtEnd() const { return FPosition >= FSize; }

  // False, without moving, when fewer than Size bytes remain.
  bool Take(std::size_t Size, const std::uint8_t*& Data);
  bool TakeByte(std::uint8_t& Value);
  bool TakeWord(std::uint16_t& Value);
  bool TakeInteger(std::int32_t& Value);
  bool TakeLargeInt(std::int64_t& Value);

  // The header: the signature must be Current or Default, the version must
  // be there, the field count at most 1024 and every description complete.
  // A stream with no fields must end after its header.
  TStreamError ReadHeader(const TMD5Digest& Current, const TMD5Digest& Default,
                          TStreamHeader& Header);
  TStreamError ReadRecordHeader(const TStreamHeader& Stream, TStreamRecordHeader& Header);
  // A presence byte: Present when it is 1.
  TStreamError ReadPresence(bool& Present);
  // A BLOB value: its length, then its contents.
  TStreamError ReadBlobValue(std::span<const std::uint8_t>& Contents);
  // A value of DataSize bytes.
  TStreamError ReadFixedValue(std::uint16_t DataSize, std::span<const std::uint8_t>& Value);

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPosition = 0;
};

}  // namespace vortaq
