/*
 * Gives typed access to the prefix fields of a record held in a buffer: status, link number, ID
 * and MD5 hash, with the numbers stored little-endian. The accessors go straight to fixed offsets
 * without checking the size, so they rely on the constructor's room for the prefix. For encrypted
 * files, Read and Write add the table's cipher around the base class's transfer.
 */
#include "core/tables/record.h"

#include <cstring>

#include "core/tables/data_file.h"
#include "core/tables/data_header.h"
#include "library/values/stored_value.h"

namespace vortaq {

TRecord::TRecord(TDataFile& Owner) : TBuffer(Owner) {
  // The size goes up to the prefix and back, so Size() ends as it began.
  if (BufferSize() < kRecordPrefixSize) {
    const std::int32_t size = Size();
    SetSize(kRecordPrefixSize);
    SetSize(size);
  }
}

TDataFile& TRecord::DataFile() const {
  return static_cast<TDataFile&>(BufferedFile());
}

void TRecord::Read(std::uint8_t* ReadBuffer) {
  TDataFile& file = DataFile();
  // Must come before the base call, which expects plain bytes; ReadBuffer itself is decrypted.
  if (file.Encrypted()) file.DataTable().Decrypt(ReadBuffer, file.RecordLength());
  TBuffer::Read(ReadBuffer);
}

void TRecord::Write(std::uint8_t* WriteBuffer) {
  TBuffer::Write(WriteBuffer);
  TDataFile& file = DataFile();
  if (file.Encrypted()) file.DataTable().Encrypt(WriteBuffer, file.RecordLength());
}

std::uint8_t TRecord::Status() const {
  return Buffer()[kRecordStatusOffset];
}

void TRecord::SetStatus(std::uint8_t Value) {
  Buffer()[kRecordStatusOffset] = Value;
  SetIsDirty(true);
}

// The link field is shared with OriginalNumber, and only the free status makes it a free-list
// link; otherwise 0.
std::int32_t TRecord::NextFreeNumber() const {
  return Status() == kRecordFree ? OriginalNumber() : 0;
}

void TRecord::SetNextFreeNumber(std::int32_t Value) {
  StoreLE32(Buffer() + kRecordLinkOffset, static_cast<std::uint32_t>(Value));
  SetIsDirty(true);
}

std::int32_t TRecord::OriginalNumber() const {
  return static_cast<std::int32_t>(LoadLE32(Buffer() + kRecordLinkOffset));
}

void TRecord::SetOriginalNumber(std::int32_t Value) {
  StoreLE32(Buffer() + kRecordLinkOffset, static_cast<std::uint32_t>(Value));
}

std::int32_t TRecord::ID() const {
  return static_cast<std::int32_t>(LoadLE32(Buffer() + kRecordIDOffset));
}

void TRecord::SetID(std::int32_t Value) {
  StoreLE32(Buffer() + kRecordIDOffset, static_cast<std::uint32_t>(Value));
  SetIsDirty(true);
}

TMD5Digest TRecord::Hash() const {
  TMD5Digest hash;
  std::memcpy(&hash, Buffer() + kRecordHashOffset, sizeof hash);
  return hash;
}

void TRecord::SetHash(const TMD5Digest& Value) {
  std::memcpy(Buffer() + kRecordHashOffset, &Value, sizeof Value);
  SetIsDirty(true);
}

}  // namespace vortaq
