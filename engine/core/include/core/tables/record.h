// TRecord: one record of a data file in the block cache, RecordLength
// bytes (the layout is in data_header.h).
//
// The image is always plain: Read deciphers the file's form in place in the
// read buffer before taking it, Write enciphers the copy it makes in the
// write buffer, when the table is encrypted. Setting Status, NextFreeNumber,
// ID or Hash makes the buffer dirty; setting OriginalNumber does not, since
// the cursor stamps every record it fetches with its own number that way
// and such a stamp must never cause a write.
#pragma once

#include <cstdint>

#include "core/buffers/buffer.h"
#include "library/digest/md5.h"

namespace vortaq {

class TDataFile;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile& Owner);

  void Read(std::uint8_t* ReadBuffer) override;
  void Write(std::uint8_t* WriteBuffer) override;

  std::uint8_t Status() const;
  void SetStatus(std::uint8_t Value);
  // The next record of the free chain; 0 unless the record is free.
  std::int32_t NextFreeNumber() const;
  void SetNextFreeNumber(std::int32_t Value);
  // Bytes 1-4 whatever the status.
  std::int32_t OriginalNumber() const;
  void SetOriginalNumber(std::int32_t Value);
  std::int32_t ID() const;
  void SetID(std::int32_t Value);
  TMD5Digest Hash() const;
  void SetHash(const TMD5Digest& Value);

 private:
  TDataFile& DataFile() const;
};

}  // namespace vortaq
