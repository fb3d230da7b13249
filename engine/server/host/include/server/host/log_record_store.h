// TLogRecordStore: the last MaxRecords server log records, for the
// administrators' log questions, kept across restarts in a file.
//
// Records are numbered 1..Count, oldest first; a number outside that range
// gives an all-zero record. Once the store is full each new record pushes
// out the oldest.
//
// File layout (when a path is given): slots of 424 bytes, slot i at offset
// i * 424, each an 8-byte little-endian sequence number (1 for the first
// record ever stored, 0 for an empty slot) followed by the 416-byte record.
// Record n of the sequence lives in slot (n - 1) mod MaxRecords, so a new
// record is one positioned write and nothing else in the file changes; a
// kill in mid-write loses at most that one record. On opening, the slots
// are read back and ordered by sequence number; slots beyond MaxRecords
// (the size was lowered) are dropped from the oldest end, and a file
// written under another size is rewritten to this size's slots.
//
// Not locked: the server calls the log callbacks under its log lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/server/log_record.h"

namespace vortaq {

class TLogRecordStore {
 public:
  static constexpr std::size_t kSlotSize = 8 + sizeof(TDataLogRecord);

  // Path empty: memory only. False with Error when the file cannot be
  // opened (the store then works in memory).
  bool Open(const std::string& Path, std::int32_t MaxRecords, std::string& Error);
  ~TLogRecordStore();

  void Add(const TDataLogRecord& Record);
  std::int32_t Count() const { return static_cast<std::int32_t>(FRecords.size()); }
  TDataLogRecord Get(std::int32_t Number) const;

 private:
  std::int32_t FMax = 1;
  void Put(std::uint64_t Sequence, const TDataLogRecord& Record);

  // Oldest first until full; then a ring starting at FOldest.
  std::vector<TDataLogRecord> FRecords;
  std::size_t FOldest = 0;  // ring start inside FRecords once full
  std::uint64_t FNextSequence = 1;
  int FFile = -1;
};

}  // namespace vortaq
