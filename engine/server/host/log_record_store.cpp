#include "server/host/log_record_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vortaq {

namespace {

void PutLe64(std::uint8_t* To, std::uint64_t Value) {
  for (int i = 0; i < 8; ++i) To[i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

std::uint64_t GetLe64(const std::uint8_t* From) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(From[i]) << (8 * i);
  return value;
}

}  // namespace

TLogRecordStore::~TLogRecordStore() {
  if (FFile >= 0) ::close(FFile);
}

bool TLogRecordStore::Open(const std::string& Path, std::int32_t MaxRecords, std::string& Error) {
  FMax = std::max<std::int32_t>(1, MaxRecords);
  FRecords.clear();
  FOldest = 0;
  FNextSequence = 1;
  if (Path.empty()) return true;
  FFile = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  if (FFile < 0) {
    Error = Path + ": cannot open the log record store (" + std::strerror(errno) + ")";
    return false;
  }
  // Every stored record with its sequence number and slot, by sequence.
  struct TFound {
    std::uint64_t Sequence;
    std::uint64_t Slot;
    TDataLogRecord Record;
  };
  std::vector<TFound> found;
  std::uint8_t slot[kSlotSize];
  std::uint64_t slots = 0;
  for (;; ++slots) {
    const ssize_t n = ::pread(FFile, slot, kSlotSize, static_cast<off_t>(slots * kSlotSize));
    if (n != static_cast<ssize_t>(kSlotSize)) break;  // the end, or a torn last slot
    const std::uint64_t sequence = GetLe64(slot);
    if (sequence == 0) continue;
    TFound f{sequence, slots, {}};
    std::memcpy(&f.Record, slot + 8, sizeof f.Record);
    found.push_back(f);
  }
  std::sort(found.begin(), found.end(),
            [](const TFound& A, const TFound& B) { return A.Sequence < B.Sequence; });
  if (found.size() > static_cast<std::size_t>(FMax)) found.erase(found.begin(), found.end() - FMax);
  if (!found.empty()) FNextSequence = found.back().Sequence + 1;
  const auto max = static_cast<std::uint64_t>(FMax);
  bool misplaced = slots > max;
  for (const TFound& f : found) {
    FRecords.push_back(f.Record);
    misplaced = misplaced || f.Slot != (f.Sequence - 1) % max;
  }
  // Written by a store of another size: the kept records are written back
  // where this size puts them, so new records never overwrite kept ones.
  if (misplaced && ::ftruncate(FFile, 0) == 0) {
    for (const TFound& f : found) Put(f.Sequence, f.Record);
  }
  return true;
}

void TLogRecordStore::Put(std::uint64_t Sequence, const TDataLogRecord& Record) {
  std::uint8_t slot[kSlotSize];
  PutLe64(slot, Sequence);
  std::memcpy(slot + 8, &Record, sizeof Record);
  const off_t at =
      static_cast<off_t>(((Sequence - 1) % static_cast<std::uint64_t>(FMax)) * kSlotSize);
  // A failed write loses this record from the file only; the memory keeps it.
  [[maybe_unused]] const ssize_t n = ::pwrite(FFile, slot, kSlotSize, at);
}

void TLogRecordStore::Add(const TDataLogRecord& Record) {
  const std::uint64_t sequence = FNextSequence++;
  if (FRecords.size() < static_cast<std::size_t>(FMax)) {
    FRecords.push_back(Record);
  } else {
    FRecords[FOldest] = Record;
    FOldest = (FOldest + 1) % FRecords.size();
  }
  if (FFile >= 0) Put(sequence, Record);
}

TDataLogRecord TLogRecordStore::Get(std::int32_t Number) const {
  if (Number < 1 || Number > Count()) return TDataLogRecord{};
  return FRecords[(FOldest + static_cast<std::size_t>(Number - 1)) % FRecords.size()];
}

}  // namespace vortaq
