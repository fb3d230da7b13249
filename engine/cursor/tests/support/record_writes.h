// Records for write tests: new buffers filled field by field, BLOB contents
// put and read back through a cursor, keys looked up in every index, and
// the bytes of a table file patched in place.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "cursor/definitions/table_definitions.h"

namespace vortaq::testing {

using TRecordBytes = std::vector<std::uint8_t>;

// A record initialised with the table's defaults.
inline TRecordBytes NewRecord(TDataCursor& c) {
  TRecordBytes record(c.RecordSize());
  c.InitRecord(record.data());
  return record;
}

inline void PutInteger(TDataCursor& c, TRecordBytes& Record, std::uint16_t Field,
                       std::int32_t Value) {
  c.PutField(Field, Record.data(), &Value);
}

inline std::int32_t GetInteger(TDataCursor& c, const TRecordBytes& Record, std::uint16_t Field) {
  std::int32_t value = 0;
  bool blank = false;
  c.GetField(Field, Record.data(), &value, blank);
  return blank ? -1 : value;
}

inline void PutText(TDataCursor& c, TRecordBytes& Record, std::uint16_t Field,
                    const std::string& Value) {
  c.PutField(Field, Record.data(), Value.c_str());
}

// Patterned bytes: compressible when Repeat is small.
inline std::string Pattern(std::size_t Size, unsigned Repeat = 251) {
  std::string bytes(Size, '\0');
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 13) % Repeat);
  return bytes;
}

// Opens the field for writing and makes Value its whole contents; the BLOB
// stays open.
inline void PutBlobText(TDataCursor& c, TRecordBytes& Record, std::uint16_t Field,
                        const std::string& Value) {
  std::int32_t size = 0;
  c.OpenBlob(Field, Record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  c.TruncateBlob(Field, Record.data(), 0, false);
  c.PutBlob(Field, Record.data(), 0, Value.data(), static_cast<std::int32_t>(Value.size()), false);
}

// The contents of a field's BLOB, opened for reading and freed again.
inline std::string BlobText(TDataCursor& c, TRecordBytes& Record, std::uint16_t Field) {
  std::int32_t size = 0;
  c.OpenBlob(Field, Record.data(), TDataCursor::kBlobRead, false, false, size);
  std::string value(static_cast<std::size_t>(size), '\0');
  std::int32_t got = 0;
  c.GetBlob(Field, Record.data(), 0, value.data(), size, got, false);
  c.FreeBlob(Field, Record.data(), false, false);
  EXPECT_EQ(got, size);
  return value;
}

// The 4-byte value of a BLOB field: its first block or an open handle.
inline std::int32_t BlobSlot(TDataCursor& c, const TRecordBytes& Record, std::uint16_t Field) {
  std::int32_t value = 0;
  bool blank = false;
  c.GetField(Field, Record.data(), &value, blank);
  return value;
}

// Whether the record's key is in the index at Position (the cursor's index
// is changed).
inline bool HasKey(TDataCursor& c, const TRecordBytes& Record, std::uint8_t Position) {
  std::array<std::uint8_t, kKeyBufferSize> key{};
  c.SelectIndex(Position);
  c.GetKeyValues(Record.data(), key.data());
  return c.KeyExists(key.data());
}

// Overwrites Bytes at Offset of a file.
inline void PatchFile(const std::string& Path, std::int64_t Offset, const void* Bytes,
                      std::size_t Size) {
  std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.is_open()) << Path;
  file.seekp(Offset);
  file.write(static_cast<const char*>(Bytes), static_cast<std::streamsize>(Size));
}

}  // namespace vortaq::testing
