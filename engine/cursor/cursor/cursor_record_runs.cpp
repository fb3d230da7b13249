// Record runs: a forward walk in record order reads the records the data
// file's cache holds many at a time, instead of one cache look-up (with
// its relink and use count) per record.
//
// After each record the walk reads through the cache, the visible records
// after it (the view's bitmap) that the cache holds in a row are copied,
// each as a hit would hand it out (its number in the link bytes when in
// use, zeros past its bytes), up to the run's length. The walk takes the
// next records from those copies while the file's content generation is
// the one they were copied at: a buffer of the cache then still holds each
// of them with those bytes (buffered_file.h, rule 9), so every change a
// look-up would see (this session's, another session's, another process's
// once a change test emptied the cache) makes the run stale and the walk
// reads through the cache again. A run does no change test of its own, as
// a hit does none. Reading ahead stays the cache's: the first record the
// cache lacks ends a run and is read by a miss.
//
// Index runs: a forward step over a range of an index to a record the
// data file's cache lacks, when the cache is full (a read would evict),
// reads the records the keys from the current one on name in a row on the
// file (as a primary key's records lie), up to the range's end on the
// current leaf, as one run past the cache (TBufferedFile::ReadRunPastCache:
// the change test and the shared cache as a miss has them), instead of
// reading them into the cache over the blocks it holds: a range over a
// table larger than the cache then costs one read and no eviction. A
// record the cache holds is copied from its buffer (it may be newer than
// the file). The steps take the run's copies, as the record runs' do,
// while the content generation is the one they were made at; a change
// they cannot see from there empties or changes the cache first.

#include "cursor/cursor/record_runs.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/tables/data_header.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/record_order_bits.h"
#include "cursor/records/record_buffers.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// The longest run, and the most bytes its copies take: what a walk copies
// ahead stays small beside the cache.
constexpr std::int32_t kLongestRun = 4096;
constexpr std::int64_t kRunBytes = 64 * 1024;

}  // namespace

void SetRunLengthsFollowCache(bool On) {
  SetFastPath(TFastPath::RunLengthsFollowCache, On);
}

bool RunLengthsFollowCache() {
  return FastPathOn(TFastPath::RunLengthsFollowCache);
}

void SetRunsKeptOverOwnWrites(bool On) {
  SetFastPath(TFastPath::RunsKeptOverOwnWrites, On);
}

bool RunsKeptOverOwnWrites() {
  return FastPathOn(TFastPath::RunsKeptOverOwnWrites);
}

bool TDataCursor::TakeFromRecordRun(std::int32_t Number, std::uint8_t* Into) {
  TRecordRun& run = FRecordRun;
  const std::size_t count = run.Numbers.size();
  if (run.Next >= count) return false;
  if (run.Generation != Table().DataFile().ContentGeneration() || run.Size != FRecordSize) {
    // Made stale before it was used up: the walk changes what it reads
    // (or others do), and the next runs are shorter.
    run.Length = std::max<std::int32_t>(run.Length / 4, 1);
    run.Next = count;
    return false;
  }
  while (run.Next < count && run.Numbers[run.Next] < Number) ++run.Next;
  if (run.Next >= count || run.Numbers[run.Next] != Number) return false;
  std::memcpy(Into, run.Images.data() + run.Next * std::size_t(FRecordSize),
              std::size_t(FRecordSize));
  ++run.Next;
  if (run.Next == count) run.Length = std::min(run.Length * 2, kLongestRun);
  return true;
}

void TDataCursor::FillRecordRun(std::int32_t Number) {
  TRecordRun& run = FRecordRun;
  run.Numbers.clear();
  run.Next = 0;
  if (run.Length < 2 || FRecordSize <= 0) {
    // Too short to pay: the next run is tried one longer.
    ++run.Length;
    return;
  }
  TDataFile& file = Table().DataFile();
  const std::int32_t used = PhysicalRecordsUsed();
  const auto size = std::size_t(FRecordSize);
  const std::int32_t take = static_cast<std::int32_t>(std::min<std::int64_t>(
      run.Length, std::max<std::int64_t>(kRunBytes / FRecordSize, 1)));
  // Three passes, so that the memory each step waits for is asked for
  // ahead: the numbers (their look-up slots brought near), the buffers
  // (their objects brought near), then the images, each fetched a few
  // records before it is copied.
  GatherVisibleRecords(FFilterBitmap, Number, used, std::size_t(take), run.Numbers);
  for (const std::int32_t n : run.Numbers) file.PrefetchBlock(n, 0);
  std::vector<const TBuffer*> buffers;
  buffers.reserve(run.Numbers.size());
  for (const std::int32_t n : run.Numbers) {
    const TBuffer* buffer = file.Peek(n);
    if (buffer == nullptr) break;
    __builtin_prefetch(buffer);
    buffers.push_back(buffer);
  }
  const std::size_t count = buffers.size();
  // Short of what was gathered: the next fill gathers about what the
  // cache holds (record_runs.h).
  if (count < run.Numbers.size() && RunLengthsFollowCache())
    run.Length = static_cast<std::int32_t>(std::max<std::size_t>(2 * count, 2));
  run.Numbers.resize(count);
  run.Images.resize(count * size);
  constexpr std::size_t kAhead = 4;
  for (std::size_t i = 0; i < std::min(kAhead, count); ++i)
    __builtin_prefetch(buffers[i]->Buffer());
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(buffers[i + kAhead]->Buffer());
    const TBuffer* buffer = buffers[i];
    std::uint8_t* image = run.Images.data() + i * size;
    const std::size_t held = std::min(size, std::size_t(std::max(buffer->BufferSize(), 0)));
    std::memcpy(image, buffer->Buffer(), held);
    std::memset(image + held, 0, size - held);
    if (image[kRecordStatusOffset] != kRecordFree)
      StoreLE32(image + kRecordLinkOffset, static_cast<std::uint32_t>(run.Numbers[i]));
  }
  run.Generation = file.ContentGeneration();
  run.Size = FRecordSize;
}

bool TDataCursor::TakeFromIndexRun(std::int32_t Number, std::uint8_t* Into) {
  TIndexRun& run = FIndexRun;
  if (!InIndexRun(Number)) return false;
  if (run.Generation != Table().DataFile().ContentGeneration() || run.Size != FRecordSize) {
    run.Count = 0;
    return false;
  }
  const auto size = std::size_t(FRecordSize);
  std::memcpy(Into, run.Images.data() + std::size_t(Number - run.First) * size, size);
  return true;
}

bool TDataCursor::FillIndexRun(std::int32_t Number) {
  TIndexRun& run = FIndexRun;
  run.Count = 0;
  if (!FCurrentPage || FScanBitmap != nullptr || FRecordSize <= 0 || !CurrentPageOfThisIndex())
    return false;
  const std::int32_t k = FCurKeyCounter;
  if (k < 1 || k > FCurrentPage->NumberOfKeys() || FCurrentPage->GetRecordNumber(k) != Number)
    return false;
  const std::int32_t limit =
      static_cast<std::int32_t>(std::max<std::int64_t>(kRunBytes / FRecordSize, 1));
  const std::int32_t count = CountConsecutiveKeys(limit, kDirectionForward);
  if (count < 2) return false;
  TDataFile& file = Table().DataFile();
  const auto size = std::size_t(FRecordSize);
  if (run.Images.size() < std::size_t(count) * size) run.Images.resize(std::size_t(count) * size);
  const std::int64_t got = file.ReadRunPastCache(this, Number, count, run.Images);
  if (got < 0) return false;
  const bool encrypted = file.Encrypted();
  std::int32_t taken = 0;
  for (; taken < count; ++taken) {
    const std::int32_t number = Number + taken;
    std::uint8_t* image = run.Images.data() + std::size_t(taken) * size;
    if (const TBuffer* held = file.Peek(number)) {
      if (held->BufferSize() < FRecordSize) break;
      std::memcpy(image, held->Buffer(), size);
    } else if (taken < got) {
      if (encrypted) Table().Decrypt(image, FRecordSize);
    } else {
      // Past what the file delivered (appended in the cache alone).
      break;
    }
    if (image[kRecordStatusOffset] != kRecordFree)
      StoreLE32(image + kRecordLinkOffset, static_cast<std::uint32_t>(number));
  }
  if (taken == 0) return false;
  run.First = Number;
  run.Count = taken;
  run.Generation = file.ContentGeneration();
  run.Size = FRecordSize;
  return true;
}

}  // namespace vortaq
