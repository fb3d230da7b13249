// TVORTAQBlobStream: the stream a component dataset hands out for a BLOB
// field of its active record. It keeps only a position; the bytes stay in
// the cursor's BLOB buffer, which the record's post writes and its cancel
// discards.
//
// Modes: bmRead opens the BLOB for reading; bmWrite and bmReadWrite need a
// writable field ("Field '%s' cannot be modified") and an editing dataset
// ("Table is not in edit or insert mode"), open it for writing, and bmWrite
// empties it; a record view outside an edit opens it for reading instead.
// The BLOB is opened in the engine only while the field is not modified in
// this record (or in dsFilter / dsOldValue); after a first writing stream
// it stays open with its changes until post or cancel, and later streams
// work on it.
//
// Guarantees beyond the cursor's own checks:
//   1. Seek stores any position. Read and Write at a negative position, or
//      with a count of 0 or less, move nothing, return 0 and change nothing.
//   2. SetSize below 0 changes nothing.
//   3. A stream that reads (bmRead, or a record view outside editing)
//      writes nothing: Write, SetSize and Truncate return 0 / do nothing
//      and never mark the field modified.
//   4. Without an active record the stream is closed: reads and writes
//      give 0.
// Destroying a stream that changed the BLOB marks the field Modified and
// signals deFieldChange; an exception from that goes to the dataset's
// exception handler, never out of the destructor.
#pragma once

#include <cstdint>
#include <string>

#include "db/classes/streams.h"
#include "db/fields/binary_fields.h"

namespace vortaq::components {

class TVORTAQBaseDataSet;

class TVORTAQBlobStream : public db::TStream {
 public:
  TVORTAQBlobStream(db::TBlobField* Field, db::TBlobStreamMode Mode);
  ~TVORTAQBlobStream() override;
  std::string ClassName() const override { return "TVORTAQBlobStream"; }

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, db::TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t Size() override { return BlobSize(); }
  // Cuts the BLOB at the position.
  void Truncate();

  bool Opened() const { return FOpened; }
  bool Modified() const { return FModified; }

 private:
  std::int32_t BlobSize();
  bool CanWrite() const { return FOpened && FWriting; }

  db::TBlobField* FField;
  TVORTAQBaseDataSet* FDataSet;
  std::uint8_t* FBuffer = nullptr;
  std::uint16_t FFieldNo = 0;
  bool FOpened = false;
  bool FWriting = false;
  bool FModified = false;
  std::int64_t FPosition = 0;
};

}  // namespace vortaq::components
