#include "core/buffers/buffered_file.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>

#include "base/engine_error.h"
#include "core/buffers/shared_block_cache.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/buffers.h"

namespace vortaq {
namespace {

// Statistics counters wrap instead of overflowing.
void Bump(std::int32_t& Counter) {
  Counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(Counter) + 1u);
}

// Runs a cleanup when the scope ends, also by an exception.
template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F Action) : FAction(std::move(Action)) {}
  ~TScopeExit() { FAction(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FAction;
};

// Puts Buffers (distinct block numbers) in ascending block order. Numbers
// dense in their range go straight to their places in one pass; sparse ones
// are sorted as (number, buffer) pairs, without reaching into the buffers.
void SortByNumber(std::vector<TBuffer*>& Buffers) {
  if (Buffers.size() < 2) return;
  std::int32_t low = INT32_MAX;
  std::int32_t high = 0;
  for (const TBuffer* b : Buffers) {
    low = std::min(low, b->Number());
    high = std::max(high, b->Number());
  }
  const auto range = static_cast<std::size_t>(std::uint32_t(high) - std::uint32_t(low)) + 1;
  if (range / 4 <= Buffers.size()) {
    std::vector<TBuffer*> places(range, nullptr);
    for (TBuffer* b : Buffers) places[static_cast<std::size_t>(b->Number() - low)] = b;
    std::size_t out = 0;
    for (TBuffer* b : places) {
      if (b != nullptr) Buffers[out++] = b;
    }
    return;
  }
  std::vector<std::pair<std::int32_t, TBuffer*>> keyed;
  keyed.reserve(Buffers.size());
  for (TBuffer* b : Buffers) keyed.emplace_back(b->Number(), b);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) Buffers[i] = keyed[i].second;
}

}  // namespace

TBufferedFile::TBufferedFile(TOwningTable& Owner, TDataEngine* Engine)
    : TEngineFile(Engine), FDataTable(Owner) {}

TBufferedFile::~TBufferedFile() {
  TBufferedFile::CloseFile();
  DropParkedBuffers();
  ResizeBuffer(0, FReadBuffer, FReadBufferSize, true);
  ResizeBuffer(0, FWriteBuffer, FWriteBufferSize, true);
}

std::string TBufferedFile::GetProperFileName() {
  return FDataTable.ProperTableName();
}

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
  FreeBuffers();
  FBuffers.Release();
  if (!FSpare.empty()) {
    if (TSpareBufferPool* pool = SparePool()) pool->Give(FSpare);
  }
  FSpare.clear();
  FPoolDry = false;
  TEngineFile::CloseFile();
}

void TBufferedFile::RaiseTableError(std::uint16_t Code) {
  TErrorNames names;
  names.DatabaseName = ProperDataDirectoryName();
  names.TableName = GetProperFileName();
  DataEngine()->RaiseError(Code, names);
}

void TBufferedFile::CheckFileFull() {
  if (FileSize() > DataEngine()->MaximumFileSize()) RaiseTableError(VORTAQ_TABLEFULL);
}

std::int32_t TBufferedFile::GetReadAheadBuffers() {
  return 1;
}

std::int32_t TBufferedFile::GetCursorReadAheadBuffers(TReadingCursor*, std::uint8_t) {
  return 1;
}

void TBufferedFile::GetCursorReadAheadRecords(TReadingCursor*, std::uint8_t,
                                              std::vector<std::int32_t>& Numbers) {
  Numbers.clear();
}

bool TBufferedFile::CursorWalkReads(TReadingCursor*, std::int32_t) {
  return true;
}

std::int64_t TBufferedFile::FileSize() {
  return HeaderSize() + std::int64_t{IOBlocksUsed()} * IOBlockSize();
}

std::int32_t TBufferedFile::MaxBuffersFor(std::int32_t MaxMemory, std::int32_t MaxCount,
                                          std::int64_t ObjectSize) {
  const std::int64_t perBuffer = std::int64_t{BufferSize()} + ObjectSize;
  std::int64_t count = BufferSize() != 0 && perBuffer > 0 ? MaxMemory / perBuffer : MaxCount;
  count = std::min<std::int64_t>(count, MaxCount);
  if (FDataTable.HasPrivateCache() && BufferSize() != 0 && perBuffer > 0) {
    const std::int64_t memory = std::max<std::int64_t>(MaxMemory, kPrivateCacheMemory);
    count = std::max<std::int64_t>(count, memory / perBuffer);
  }
  return static_cast<std::int32_t>(std::max<std::int64_t>(count, 1));
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FCapacity = std::max(GetMaxBuffers(), BufferCount());
  FReadAheadBuffers = GetReadAheadBuffers();
}

void TBufferedFile::ClearHeader() {
  // A file of ours alone that was cut there and not written past since
  // is cut already: a statement's result emptied for each run costs no
  // system call.
  if (!Exclusive() || KnownEnd() != HeaderSize()) {
    {
      TFileSectionLock lock(*this);
      Seek(HeaderSize(), kSeekFromStart);
      Write(nullptr, 0);
    }
    TDataSession* session = FDataTable.DataSession();
    if (session != nullptr && session->ForceBufferFlush()) Flush();
  }
  FDataTable.SetWrittenTo(true);
}

void TBufferedFile::CutFile(std::int64_t Size) {
  {
    TFileSectionLock lock(*this);
    Seek(Size, kSeekFromStart);
    Write(nullptr, 0);
  }
  TDataSession* session = FDataTable.DataSession();
  if (session != nullptr && session->ForceBufferFlush()) Flush();
}

void TBufferedFile::SetReadsSkipZeroing(bool On) {
  SetFastPath(TFastPath::ReadsSkipZeroing, On);
}

bool TBufferedFile::ReadsSkipZeroing() {
  return FastPathOn(TFastPath::ReadsSkipZeroing);
}

// --- Lookup ------------------------------------------------------------------

bool TBufferedFile::GetBuffer(TReadingCursor* DataCursor, std::uint8_t DefinitionPos,
                              std::int32_t BufferNum, bool ReadAhead, std::uint8_t Direction,
                              TBuffer*& BufferToGet) {
  BufferToGet = nullptr;
  if (BufferNum <= 0) BufferError();
  const std::int64_t used = IOBlocksUsed();

  // A new block at the end of the file: counted, never read.
  if (BufferNum == used + 1) {
    CheckFileFull();
    if (FBuffers.Highest() >= BufferNum) BufferError();
    TBuffer* buffer = ObtainBuffer(BufferNum, DefinitionPos);
    buffer->IncUseCount();
    Bump(FCacheHits);
    IncIOBlocksUsed();
    BufferToGet = buffer;
    return true;
  }

  TBuffer* probe = FFirstBuffer;
  for (std::uint8_t i = 0, n = MRUBuffers(); i < n && probe != nullptr; ++i) {
    if (probe->Number() == BufferNum) break;
    probe = probe->NextBuffer();
  }
  if (probe == nullptr || probe->Number() != BufferNum) probe = FindBuffer(BufferNum);
  const bool travels = ReadAhead && Direction != kDirectionNone;
  const bool passing = travels && DataCursor != nullptr && DataCursor->PassesOnce(FCapacity);
  if (probe != nullptr) {
    if (!passing) MoveToHead(probe);
    Bump(FCacheHits);
    probe->IncUseCount();
    if (passing) MoveToTail(probe);
    BufferToGet = probe;
    return true;
  }

  const std::int64_t blockSize = IOBlockSize();
  if (blockSize <= 0) BufferError();
  std::int64_t count = 1;
  if (travels && FollowsTrail(BufferNum, Direction)) {
    count = std::min<std::int64_t>(GetCursorReadAheadBuffers(DataCursor, Direction),
                                   used - BufferNum + 1);
    // A backward window never reaches below block 1; no window is larger
    // than one read.
    if (Direction != kDirectionForward) count = std::min<std::int64_t>(count, BufferNum);
    count = std::min(count, kMaxReadBytes / blockSize);
    count = std::max<std::int64_t>(count, 1);
  }

  // A miss: without strict change detection the cursor tests for changes
  // now, and a changed table sends it back to refresh its view. A window
  // the process's shared cache holds whole in the lineage of the latest
  // stamp any session has seen is served as a hit would be, without the
  // test.
  bool served = false;
  if (DataCursor != nullptr) {
    TDataSession* session = DataCursor->GetDataSession();
    const bool strict = session != nullptr && session->StrictChangeDetection();
    if (!strict) {
      served = LoadBuffers(DefinitionPos, BufferNum, count, Direction, BufferToGet, true,
                           DataCursor);
      if (!served && DataCursor->ReadLockTableChanged()) return false;
    }
  }

  FScattered.clear();
  if (!served && travels && count == 1 && DataCursor != nullptr) {
    GetCursorReadAheadRecords(DataCursor, Direction, FScattered);
  }
  if (served) {
  } else if (FScattered.size() > 1 && FScattered.front() == BufferNum) {
    LoadScattered(DefinitionPos, BufferNum, BufferToGet);
  } else {
    LoadBuffers(DefinitionPos, BufferNum, count, Direction, BufferToGet, false, DataCursor);
  }
  if (BufferToGet == nullptr || BufferToGet->Number() != BufferNum) {
    BufferToGet = nullptr;
    BufferError();
  }
  BufferToGet->IncUseCount();
  if (passing) MoveToTail(BufferToGet);
  return true;
}

bool TBufferedFile::PrefetchBlock(std::int32_t BufferNum, int Stage) const {
  if (Stage == 0) {
    FBuffers.PrefetchSlot(BufferNum);
    return false;
  }
  const TBuffer* buffer = FindBuffer(BufferNum);
  if (buffer == nullptr) return false;
  if (Stage == 1) {
    const auto* object = reinterpret_cast<const char*>(buffer);
    __builtin_prefetch(object);
    __builtin_prefetch(object + 64);
    return true;
  }
  // A hit moves the buffer to the head of both lists: its neighbours there
  // are touched too.
  __builtin_prefetch(buffer->Buffer());
  if (buffer->PrevBuffer() != nullptr) __builtin_prefetch(buffer->PrevBuffer());
  if (buffer->NextBuffer() != nullptr) __builtin_prefetch(buffer->NextBuffer());
  return true;
}

void TBufferedFile::PrefetchPastCache(const std::int32_t* Numbers, int Count, TChunksAsked* Asked,
                                      bool LaterNotHeld) {
  if (Count <= 0 || BaseFile() == nullptr) return;
  const std::int64_t blockSize = IOBlockSize();
  if (blockSize <= 0) return;
  const std::int64_t header = HeaderSize();
  constexpr int kStages = 2;
  Count = std::min(Count, kStages);
  const std::uint64_t file = BaseFile()->CacheId();
  if (Asked != nullptr && Asked->File != file) *Asked = TChunksAsked{file, {-1, -1}};
  std::int64_t chunks[kStages] = {-1, -1};
  bool any = false;
  for (int stage = 0; stage < Count; ++stage) {
    if (Numbers[stage] <= 0) continue;
    chunks[stage] = (header + (Numbers[stage] - 1) * blockSize) / TSharedBlockCache::kChunkBytes;
    if (Asked != nullptr && Asked->Chunks[stage] == chunks[stage]) {
      chunks[stage] = -1;
      continue;
    }
    any = true;
  }
  if (!any) return;
  TSharedBlockCache& shared = TSharedBlockCache::Process();
  std::int32_t stamp = 0;
  if (!shared.Enabled() || !FDataTable.SharedCacheStamp(stamp)) return;
  const std::int32_t size = BufferSize();
  for (int stage = 0; stage < Count; ++stage) {
    if (chunks[stage] < 0) continue;
    const std::int32_t number = Numbers[stage];
    // Stage 0 runs before this cache's own slot has come: it does not look.
    if (stage != 0 && !LaterNotHeld && FindBuffer(number) != nullptr) continue;
    shared.Prefetch(*BaseFile(), header + (number - 1) * blockSize, size, stage);
    if (Asked != nullptr) Asked->Chunks[stage] = chunks[stage];
  }
}

bool TBufferedFile::CopyPastCache(TReadingCursor* DataCursor, std::int32_t BufferNum,
                                  std::uint8_t Direction, std::uint8_t* Into) {
  if (DataCursor == nullptr || BufferNum <= 0 || BufferNum > IOBlocksUsed()) return false;
  if (Direction != kDirectionNone && FollowsTrail(BufferNum, Direction)) return false;
  TSharedBlockCache& shared = TSharedBlockCache::Process();
  if (!shared.Enabled() || BaseFile() == nullptr) return false;
  std::int32_t stamp = 0;
  std::uint64_t lineage = 0;
  if (!FDataTable.SharedCacheStamp(stamp) || !FDataTable.SharedCacheLineage(stamp, lineage)) {
    return false;
  }
  if (FindBuffer(BufferNum) != nullptr) return false;
  TDataSession* session = DataCursor->GetDataSession();
  if (session != nullptr && session->StrictChangeDetection()) return false;
  const std::int64_t blockSize = IOBlockSize();
  const std::int32_t size = BufferSize();
  if (blockSize <= 0 || size <= 0 || size > blockSize) return false;
  const std::int64_t position = HeaderSize() + (BufferNum - 1) * blockSize;
  if (shared.CopyHeld(*BaseFile(), lineage, position, Into, size) != size) return false;
  Bump(FCacheMisses);
  Bump(FReads);
  FTotalReads += size;
  return true;
}

std::int64_t TBufferedFile::PassingBlocks(std::int32_t First, std::int64_t Count,
                                          std::vector<std::uint8_t>& Into) {
  const std::int64_t blockSize = IOBlockSize();
  if (blockSize <= 0) BufferError();
  const std::int64_t used = IOBlocksUsed();
  if (First < 1 || First > used) return 0;
  Count = std::clamp<std::int64_t>(
      Count, 1, std::min(used - First + 1, std::max<std::int64_t>(kMaxReadBytes / blockSize, 1)));
  const auto need = static_cast<std::size_t>(Count * blockSize);
  if (Into.size() < need) Into.resize(need);
  return Count;
}

std::int64_t TBufferedFile::ReadPassing(TReadingCursor* DataCursor, std::int32_t First,
                                        std::int64_t Count, std::vector<std::uint8_t>& Into) {
  Count = PassingBlocks(First, Count, Into);
  if (Count == 0) return 0;
  if (DataCursor != nullptr) {
    TDataSession* session = DataCursor->GetDataSession();
    const bool strict = session != nullptr && session->StrictChangeDetection();
    if (!strict && DataCursor->ReadLockTableChanged()) return -1;
  }
  const TScopeExit done([this] { EndRead(); });
  const std::int64_t delivered = ReadWindow(First, Count, false, Into.data());
  Bump(FCacheMisses);
  return delivered;
}

std::int64_t TBufferedFile::ReadRunPastCache(TReadingCursor* DataCursor, std::int32_t First,
                                             std::int64_t Count, std::vector<std::uint8_t>& Into) {
  Count = PassingBlocks(First, Count, Into);
  if (Count == 0) return 0;
  const TScopeExit done([this] { EndRead(); });
  if (DataCursor != nullptr) {
    TDataSession* session = DataCursor->GetDataSession();
    if (session == nullptr || !session->StrictChangeDetection()) {
      const std::int64_t held = ReadWindow(First, Count, true, Into.data());
      if (held < 0 && DataCursor->ReadLockTableChanged()) return -1;
      if (held >= 0) {
        Bump(FCacheMisses);
        return held;
      }
    }
  }
  const std::int64_t delivered = ReadWindow(First, Count, false, Into.data());
  Bump(FCacheMisses);
  return delivered;
}

bool TBufferedFile::FollowsTrail(std::int32_t BufferNum, std::uint8_t Direction) const {
  if (FTrailHigh == 0) return true;  // nothing read yet: a scan may be starting
  const std::int64_t reach = FTrailHigh - FTrailLow + 1;
  if (Direction == kDirectionForward) return BufferNum > FTrailHigh && BufferNum - FTrailHigh <= reach;
  return BufferNum < FTrailLow && FTrailLow - BufferNum <= reach;
}

void TBufferedFile::PutBuffer(TBuffer* BufferToRelease) {
  if (BufferToRelease == nullptr) return;
  BufferToRelease->DecUseCount();
  if (BufferToRelease->FCached || BufferToRelease->UseCount() > 0 || FRetired.empty()) return;
  const auto retired = std::find_if(FRetired.begin(), FRetired.end(),
                                    [&](const auto& held) { return held.get() == BufferToRelease; });
  if (retired == FRetired.end()) return;
  if (std::next(retired) != FRetired.end()) std::iter_swap(retired, std::prev(FRetired.end()));
  FRetired.pop_back();
}

std::int64_t TBufferedFile::ReadWindow(std::int64_t First, std::int64_t Count, bool SharedOnly,
                                       std::uint8_t* Target) {
  const std::int64_t blockSize = IOBlockSize();
  const std::int64_t readSize = blockSize * Count;
  TSharedBlockCache& shared = TSharedBlockCache::Process();
  std::int32_t stamp = 0;
  std::uint64_t lineage = 0;
  // A small read goes through it also for a table that reads around it
  // (TOwningTable::SharedCacheStampForSmallRead).
  const bool throughShared =
      shared.Enabled() && BaseFile() != nullptr &&
      (readSize <= kSharedSmallReadBytes ? FDataTable.SharedCacheStampForSmallRead(stamp)
                                         : FDataTable.SharedCacheStamp(stamp));
  const bool current = throughShared && FDataTable.SharedCacheLineage(stamp, lineage);
  if (SharedOnly && !current) return -1;
  if (Target == nullptr && readSize > FReadBufferSize) {
    // Not zeroed: only the whole blocks the read delivers are used.
    ResizeBuffer(0, FReadBuffer, FReadBufferSize, true);
    FReadBuffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(readSize)));
    if (FReadBuffer == nullptr) throw std::bad_alloc();
    FReadBufferSize = static_cast<std::int32_t>(readSize);
  }
  FReadFilePos = HeaderSize() + (First - 1) * blockSize;
  FReadSize = readSize;
  std::uint8_t* into = Target != nullptr ? Target : FReadBuffer;
  // Blocks that exist only in the cache (appended by an exclusive table or
  // in an operation not yet written) may lie beyond the file's end.
  const bool allowShort = (Exclusive() || FDataTable.KeepsDirtyBlocks()) && FDataTable.WrittenTo();
  // Bytes of the file as it was committed come through the process's
  // shared cache, when the table knows its stamp on the disk.
  std::int32_t got = 0;
  if (SharedOnly) {
    got = shared.CopyHeld(*BaseFile(), lineage, FReadFilePos, into,
                          static_cast<std::int32_t>(readSize));
    if (got < 0) return -1;
  } else if (throughShared) {
    // Not the latest stamp: read as it is, nothing kept (lineage 0).
    got = shared.ReadAt(*BaseFile(), Handle(), current ? lineage : 0, FReadFilePos, into,
                        static_cast<std::int32_t>(readSize));
    if (got < 0 || (got != readSize && !allowShort)) RaiseFileError(VORTAQ_READERR);
  } else {
    got = ReadAt(FReadFilePos, into, static_cast<std::int32_t>(readSize), allowShort);
  }
  Bump(FReads);
  FTotalReads += got;
  FTrailLow = First;
  FTrailHigh = First + Count - 1;
  return std::min<std::int64_t>(got / blockSize, Count);
}

void TBufferedFile::PlaceBlock(std::uint8_t DefinitionPos, std::int32_t Number,
                               std::uint8_t* Data, TBuffer*& Placed) {
  if (TBuffer* held = FindBuffer(Number)) {
    if (!held->IsDirty() && held->UseCount() == 0) held->Read(Data);
    return;
  }
  TBuffer* buffer = ObtainBuffer(Number, DefinitionPos, true);
  try {
    buffer->Read(Data);
  } catch (...) {
    DropBuffer(buffer);  // never keep a block whose bytes did not arrive
    throw;
  }
  Placed = buffer;
}

bool TBufferedFile::LoadBuffers(std::uint8_t DefinitionPos, std::int32_t BufferNum,
                                std::int64_t Count, std::uint8_t Direction, TBuffer*& BufferToGet,
                                bool SharedOnly, TReadingCursor* Walker) {
  const std::int64_t blockSize = IOBlockSize();
  const bool forward = Direction == kDirectionNone || Direction == kDirectionForward;
  const std::int64_t first = forward ? BufferNum : BufferNum - Count + 1;

  const TScopeExit done([this] { EndRead(); });
  const std::int64_t delivered = ReadWindow(first, Count, SharedOnly);
  if (delivered < 0) return false;
  Bump(FCacheMisses);
  // A window read through a walk's hidden records keeps only those the
  // walk reads: the others would each be made a buffer, and freed unread
  // when the table closes.
  if (Walker != nullptr && !FastPathOn(TFastPath::HiddenBlocksPassedOver)) Walker = nullptr;
  const auto place = [&](std::int64_t index) {
    const auto number = static_cast<std::int32_t>(first + index);
    if (Walker != nullptr && number != BufferNum && !CursorWalkReads(Walker, number)) return;
    PlaceBlock(DefinitionPos, number, FReadBuffer + index * blockSize, BufferToGet);
  };
  // The requested block is placed last, so it ends up most recent.
  if (forward) {
    for (std::int64_t i = delivered - 1; i >= 0; --i) place(i);
  } else {
    for (std::int64_t i = 0; i < delivered; ++i) place(i);
  }
  return true;
}

void TBufferedFile::EndRead() {
  // A small scratch buffer is kept: a walk missing one record at a time
  // would otherwise allocate and free one per read.
  if (FReadBufferSize > kKeptReadBufferBytes) ResizeBuffer(0, FReadBuffer, FReadBufferSize, true);
  FReadSize = 0;
  FReadFilePos = 0;
}

void TBufferedFile::LoadScattered(std::uint8_t DefinitionPos, std::int32_t BufferNum,
                                  TBuffer*& BufferToGet) {
  Bump(FCacheMisses);
  const std::int64_t used = IOBlocksUsed();
  const std::int64_t blockSize = IOBlockSize();
  std::vector<std::int32_t>& wanted = FScattered;
  std::erase_if(wanted, [&](std::int32_t n) {
    return n != BufferNum && (n < 1 || n > used || FindBuffer(n) != nullptr);
  });
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  // Blocks nobody asked for are kept only while they evict nothing: then
  // they cost no later miss, and each wanted block brings its chunk when
  // the room (or the whole file) allows. A cache the file overflows keeps
  // just the wanted blocks, so they cannot evict each other.
  const std::int64_t room = std::int64_t{FCapacity} - BufferCount();
  const std::int64_t chunkBlocks = std::max<std::int64_t>(kScatterChunkBytes / blockSize, 1);
  // A chunk pays only for a walk whose next blocks are a fair part of it:
  // a walk of a few records would read and place a chunk for each.
  // Weighed against the chunks the blocks fall in: a short walk's few
  // records, each in a chunk of its own, would bring a chunk apiece.
  std::size_t chunks = wanted.empty() ? 0 : 1;
  if (FastPathOn(TFastPath::ScatteredChunksWeighed)) {
    for (std::size_t i = 1; i < wanted.size(); ++i)
      if ((wanted[i] - 1) / chunkBlocks != (wanted[i - 1] - 1) / chunkBlocks) ++chunks;
  }
  const bool worth = wanted.size() * 16 >= chunks * static_cast<std::size_t>(chunkBlocks) ||
                     used <= chunkBlocks || !FastPathOn(TFastPath::IndexReadAheadRamps);
  const bool spread = worth && (used <= FCapacity ||
                                room >= static_cast<std::int64_t>(wanted.size()) * chunkBlocks);
  const std::int64_t chunk = spread ? chunkBlocks : 1;
  const std::int64_t gap = kGapBytes / blockSize;
  const std::int64_t maxBlocks = std::max<std::int64_t>(kMaxReadBytes / blockSize, 1);
  struct TRun {
    std::int64_t Low, High;
  };
  std::vector<TRun> runs;
  std::size_t own = 0;  // the run holding BufferNum, read last
  for (const std::int32_t n : wanted) {
    const std::int64_t low = (n - 1) / chunk * chunk + 1;
    const std::int64_t high = std::min(low + chunk - 1, used);
    if (!runs.empty() && low <= runs.back().High + gap + 1 && high - runs.back().Low < maxBlocks) {
      runs.back().High = std::max(runs.back().High, high);
    } else {
      runs.push_back({low, high});
    }
    if (n == BufferNum) own = runs.size() - 1;
  }
  const TScopeExit done([this] { EndRead(); });
  TBuffer* placed = nullptr;
  const auto readRun = [&](const TRun& run) {
    const std::int64_t delivered = ReadWindow(run.Low, run.High - run.Low + 1, false);
    std::size_t next = 0;
    for (std::int64_t i = 0; i < delivered; ++i) {
      const auto number = static_cast<std::int32_t>(run.Low + i);
      if (BufferCount() >= FCapacity) {
        // The wanted blocks are sorted: step through them.
        next = static_cast<std::size_t>(
            std::lower_bound(wanted.begin() + static_cast<std::ptrdiff_t>(next), wanted.end(), number) -
            wanted.begin());
        if (next == wanted.size() || wanted[next] != number) continue;
      }
      if (number == BufferNum) continue;  // placed last, most recent
      PlaceBlock(DefinitionPos, number, FReadBuffer + i * blockSize, placed);
    }
    if (BufferNum >= run.Low && BufferNum - run.Low < delivered) {
      PlaceBlock(DefinitionPos, BufferNum, FReadBuffer + (BufferNum - run.Low) * blockSize,
                 BufferToGet);
    }
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i != own) readRun(runs[i]);
  }
  readRun(runs[own]);
}

// --- Buffers in and out of the cache -----------------------------------------

TBuffer* TBufferedFile::FindVictim() {
  if (FOldestEvictable != nullptr) ++FEvictionSteps;
  return FOldestEvictable;
}

TBuffer* TBufferedFile::ObtainBuffer(std::int32_t Number, std::uint8_t DefinitionPos,
                                     bool ForRead) {
  const bool unzeroed = ForRead && FastPathOn(TFastPath::ReadsSkipZeroing);
  // Room for every held buffer to turn dirty, taken before anything moves.
  if (FDirty.capacity() < FBuffers.Size() + 1) {
    FDirty.reserve(std::max<std::size_t>({FDirty.capacity() * 2, FBuffers.Size() + 1, 16}));
  }
  TBuffer* victim = nullptr;
  if (BufferCount() >= FCapacity) {
    victim = FindVictim();
    if (victim == nullptr && !FDataTable.KeepsDirtyBlocks() && FlushBuffers(true)) {
      victim = FindVictim();
    }
    if (victim == nullptr) {
      FCapacity = static_cast<std::int32_t>(
          std::min<std::int64_t>(std::int64_t{FCapacity} + BufferExpand(), INT32_MAX));
    }
  }

  if (victim == nullptr) {
    std::unique_ptr<TBuffer> made;
    if (FSpare.empty()) {
      // A batch of the pool's spares at a time: one lock for many misses.
      constexpr std::size_t kPoolBatch = 256;
      TSpareBufferPool* pool = FPoolDry ? nullptr : SparePool();
      if (pool != nullptr) {
        const std::size_t first = FSpare.size();
        // A pool without this size is not asked again until the close.
        if (pool->Take(BufferSize(), kPoolBatch, FSpare) == 0) FPoolDry = true;
        for (std::size_t i = first; i < FSpare.size(); ++i) FSpare[i]->FBufferedFile = this;
      }
    }
    if (!FSpare.empty()) {
      made = std::move(FSpare.back());
      FSpare.pop_back();
    } else {
      made = CreateBuffer();
    }
    made->SetSize(BufferSize());
    if (unzeroed) {
      made->InitializeForRead(DefinitionPos);
    } else {
      made->Initialize(DefinitionPos);
    }
    made->SetNumber(Number);
    TBuffer* buffer = made.get();
    FBuffers.Insert(std::move(made));
    LinkAtHead(buffer);
    Adopt(buffer);
    return buffer;
  }

  // A miss placing a window of blocks evicts one victim after the other,
  // down a list whose next link is in the victim itself: the next victim's
  // object was asked for by the last reuse, so its slot, its image and
  // the object of the one after it are asked for now, two steps ahead.
  const auto fetchObject = [](const TBuffer* Buffer) {
    // An object spans two cache lines.
    __builtin_prefetch(Buffer);
    __builtin_prefetch(reinterpret_cast<const char*>(Buffer) + 64);
  };
  if (TBuffer* next = victim->FNewerEvictable) {
    fetchObject(next);
    if (TBuffer* after = next->FNewerEvictable) fetchObject(after);
    FBuffers.PrefetchSlot(next->Number());
    __builtin_prefetch(next->Buffer());
  }
  if (!FBuffers.Renumber(victim, victim->Number(), Number)) BufferError();
  victim->SetNumber(Number);
  MoveToHead(victim);
  victim->SetSize(BufferSize());
  if (unzeroed) {
    victim->InitializeForRead(DefinitionPos);
  } else {
    victim->Initialize(DefinitionPos);
  }
  return victim;
}

void TBufferedFile::DropBuffer(TBuffer* Buffer) {
  if (FindBuffer(Buffer->Number()) != Buffer) BufferError();
  Unlink(Buffer);
  Disown(Buffer);
  FBuffers.Extract(Buffer->Number());
}

void TBufferedFile::Adopt(TBuffer* Buffer) {
  NewGeneration();
  Buffer->FCached = true;
  if (Buffer->IsEvictable()) EnlistEvictable(Buffer);
  if (Buffer->IsDirty()) EnlistDirty(Buffer);
}

void TBufferedFile::Disown(TBuffer* Buffer) {
  NewGeneration();
  if (Buffer->FListedEvictable) DelistEvictable(Buffer);
  if (Buffer->FDirtyPlace >= 0) DelistDirty(Buffer);
  Buffer->FCached = false;
}

void TBufferedFile::EvictableChanged(TBuffer* Buffer) {
  if (Buffer->IsEvictable()) {
    if (!Buffer->FListedEvictable) EnlistEvictable(Buffer);
  } else if (Buffer->FListedEvictable) {
    DelistEvictable(Buffer);
  }
}

void TBufferedFile::EnlistEvictable(TBuffer* Buffer) {
  const std::uint64_t recency = Buffer->FRecency;
  if (FNewestEvictable == nullptr || recency > FNewestEvictable->FRecency) {
    LinkEvictableAfter(Buffer, nullptr);
    return;
  }
  if (recency < FOldestEvictable->FRecency) {
    LinkEvictableAfter(Buffer, FOldestEvictable);
    return;
  }
  // Evictable buffers lie on both sides in the MRU list: the nearer one
  // places it, and both walks end at one.
  TBuffer* newer = Buffer->PrevBuffer();
  TBuffer* older = Buffer->NextBuffer();
  for (;;) {
    ++FEvictionSteps;
    if (newer->FListedEvictable) {
      LinkEvictableAfter(Buffer, newer);
      return;
    }
    if (older->FListedEvictable) {
      LinkEvictableAfter(Buffer, older->FNewerEvictable);
      return;
    }
    newer = newer->PrevBuffer();
    older = older->NextBuffer();
  }
}

void TBufferedFile::LinkEvictableAfter(TBuffer* Buffer, TBuffer* Newer) {
  TBuffer* older = Newer != nullptr ? Newer->FOlderEvictable : FNewestEvictable;
  Buffer->FNewerEvictable = Newer;
  Buffer->FOlderEvictable = older;
  if (Newer != nullptr)
    Newer->FOlderEvictable = Buffer;
  else
    FNewestEvictable = Buffer;
  if (older != nullptr)
    older->FNewerEvictable = Buffer;
  else
    FOldestEvictable = Buffer;
  Buffer->FListedEvictable = true;
  ++FEvictable;
}

void TBufferedFile::DelistEvictable(TBuffer* Buffer) {
  TBuffer* newer = Buffer->FNewerEvictable;
  TBuffer* older = Buffer->FOlderEvictable;
  if (newer != nullptr)
    newer->FOlderEvictable = older;
  else
    FNewestEvictable = older;
  if (older != nullptr)
    older->FNewerEvictable = newer;
  else
    FOldestEvictable = newer;
  Buffer->FNewerEvictable = nullptr;
  Buffer->FOlderEvictable = nullptr;
  Buffer->FListedEvictable = false;
  --FEvictable;
}

void TBufferedFile::DirtyChanged(TBuffer* Buffer) {
  if (Buffer->IsDirty()) {
    if (Buffer->FDirtyPlace < 0) EnlistDirty(Buffer);
  } else if (Buffer->FDirtyPlace >= 0) {
    DelistDirty(Buffer);
  }
}

void TBufferedFile::EnlistDirty(TBuffer* Buffer) {
  Buffer->FDirtyPlace = static_cast<std::int32_t>(FDirty.size());
  FDirty.push_back(Buffer);  // within the room ObtainBuffer keeps
}

void TBufferedFile::DelistDirty(TBuffer* Buffer) {
  const auto place = static_cast<std::size_t>(Buffer->FDirtyPlace);
  if (place + 1 != FDirty.size()) {
    FDirty[place] = FDirty.back();
    FDirty[place]->FDirtyPlace = static_cast<std::int32_t>(place);
  }
  FDirty.pop_back();
  Buffer->FDirtyPlace = -1;
}

void TBufferedFile::FreeBuffers() {
  NewGeneration();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  std::vector<std::int32_t> inUse;
  FBuffers.ForEach([&](TBuffer* held) {
    held->FCached = false;
    held->FDirtyPlace = -1;
    held->FListedEvictable = false;
    held->FNewerEvictable = nullptr;
    held->FOlderEvictable = nullptr;
    held->FNextBuffer = nullptr;
    held->FPrevBuffer = nullptr;
    if (held->UseCount() > 0) inUse.push_back(held->Number());
  });
  // Retiring allocates: without the memory, the buffers in use are leaked
  // rather than freed under their users.
  for (const std::int32_t number : inUse) {
    std::unique_ptr<TBuffer> held = FBuffers.Extract(number);
    try {
      FRetired.push_back(std::move(held));
    } catch (const std::bad_alloc&) {
      (void)held.release();
    }
  }
  std::vector<std::unique_ptr<TBuffer>> left = FBuffers.TakeAll();
  const std::size_t room = static_cast<std::size_t>(std::max(FCapacity, 0));
  for (std::unique_ptr<TBuffer>& buffer : left) {
    if (FSpare.size() >= room) break;
    try {
      FSpare.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  left.clear();
  FEvictable = 0;
  FNewestEvictable = nullptr;
  FOldestEvictable = nullptr;
  FDirty.clear();
  FTrailLow = 0;
  FTrailHigh = 0;
}

void TBufferedFile::AdjustBuffers() {
  const std::int32_t target = GetMaxBuffers();
  // Victims leave the MRU list one by one but FBuffers in one pass at the
  // end: a large transaction's cache sheds most of its buffers here.
  std::int32_t held = BufferCount();
  const auto compact = [this] { FBuffers.EraseIf([](const TBuffer* b) { return !b->FCached; }); };
  try {
    while (held > target) {
      TBuffer* victim = FindVictim();
      // As when the cache is full: never write half an operation.
      if (victim == nullptr && !FDataTable.KeepsDirtyBlocks() && FlushBuffers(true)) {
        victim = FindVictim();
      }
      if (victim == nullptr) break;
      Unlink(victim);
      Disown(victim);
      --held;
    }
  } catch (...) {
    if (held != BufferCount()) compact();
    throw;
  }
  // Nothing dropped, nothing to walk: a commit's adjustment costs nothing.
  if (held != BufferCount()) compact();
  FCapacity = std::max(BufferCount(), target);
  FSpare.resize(std::min<std::size_t>(
      FSpare.size(), static_cast<std::size_t>(std::max(target - BufferCount(), 0))));
  // A cache grown by a transaction gives its slots back too; the dirty
  // list keeps room for every buffer held.
  FBuffers.Fit(static_cast<std::size_t>(FCapacity));
  const std::size_t room = std::max<std::size_t>(FBuffers.Size(), 16);
  if (FDirty.capacity() > room * 4) {
    try {
      std::vector<TBuffer*> fitted;
      fitted.reserve(room);
      fitted.assign(FDirty.begin(), FDirty.end());
      FDirty.swap(fitted);
    } catch (const std::bad_alloc&) {
    }
  }
}

// --- Blocks kept over a close ---------------------------------------------------

namespace {

std::atomic<std::int64_t> ParkedBudgetBytes{TBufferedFile::kParkedBudget};
std::atomic<std::int64_t> ParkedHeldBytes{0};

}  // namespace

// Every parked cache of the process, the oldest first, under one lock: a
// park short of room lets the oldest go, whichever table they are of.
// Whatever moves a parked cache in or out holds the lock; buffers let go
// are freed after it.
struct TBufferedFile::TParkedList {
  std::mutex Lock;
  TBufferedFile* Oldest = nullptr;
  TBufferedFile* Newest = nullptr;

  static TParkedList& Process() {
    static auto* list = new TParkedList();  // never destroyed: files may end late
    return *list;
  }
  void Append(TBufferedFile* File) {
    File->FParked.Older = Newest;
    File->FParked.Newer = nullptr;
    (Newest != nullptr ? Newest->FParked.Newer : Oldest) = File;
    Newest = File;
  }
  void Remove(TBufferedFile* File) {
    TParked& parked = File->FParked;
    (parked.Older != nullptr ? parked.Older->FParked.Newer : Oldest) = parked.Newer;
    (parked.Newer != nullptr ? parked.Newer->FParked.Older : Newest) = parked.Older;
    parked.Older = nullptr;
    parked.Newer = nullptr;
  }
};

void TBufferedFile::SetParkedBudget(std::int64_t Bytes) {
  ParkedBudgetBytes.store(Bytes < 0 ? kParkedBudget : Bytes, std::memory_order_relaxed);
}

std::int64_t TBufferedFile::ParkedBudget() {
  return ParkedBudgetBytes.load(std::memory_order_relaxed);
}

std::int64_t TBufferedFile::ParkedBytes() {
  return ParkedHeldBytes.load(std::memory_order_relaxed);
}

bool TBufferedFile::TakeParkMarks(std::int32_t TableStamp, std::uint32_t Generation,
                                  TParkMarks& Marks) {
  const TBaseFile* file = BaseFile();
  if (file == nullptr || !file->OnDisk()) return false;
  Marks.Version = file->ContentVersion();
  if ((Marks.Version & 1) != 0) return false;  // a change of the file runs
  Marks.CacheId = file->CacheId();
  Marks.Epoch = file->ContentEpoch();
  Marks.TableStamp = TableStamp;
  Marks.Generation = Generation;
  Marks.FileStamp = GetLastUpdateStamp();
  return true;
}

void TBufferedFile::TakeOutParked(TBlockMap& Into) {
  if (FParked.Listed) {
    TParkedList::Process().Remove(this);
    FParked.Listed = false;
  }
  ParkedHeldBytes.fetch_sub(std::exchange(FParked.Bytes, 0), std::memory_order_relaxed);
  FParked.Buffers.Swap(Into);
  FParked.First = nullptr;
  FParked.Last = nullptr;
  FParked.NewestEvictable = nullptr;
  FParked.OldestEvictable = nullptr;
  FParked.Evictable = 0;
  FParked.Marks = TParkMarks{};
}

bool TBufferedFile::ParkBuffers(std::int32_t TableStamp, std::uint32_t Generation) {
  DropParkedBuffers();
  const std::int64_t size = BufferSize();
  const std::int64_t budget = ParkedBudget();
  const bool clean = FDirty.empty() && FEvictable == BufferCount() && size > 0;
  TParkMarks marks;
  if (!clean || BufferCount() == 0 || budget < size ||
      !FastPathOn(TFastPath::ParkedTableBlocksKept) ||
      !TakeParkMarks(TableStamp, Generation, marks)) {
    FreeBuffers();
    return false;
  }
  // The newest blocks, as many as the whole room holds.
  const std::int64_t keep = std::min<std::int64_t>(BufferCount(), budget / size);
  while (BufferCount() > keep && FOldestEvictable != nullptr) {
    TBuffer* victim = FOldestEvictable;
    Unlink(victim);
    Disown(victim);
    std::unique_ptr<TBuffer> gone = FBuffers.Extract(victim->Number());
    if (FSpare.size() < static_cast<std::size_t>(std::max(FCapacity, 0))) {
      try {
        FSpare.push_back(std::move(gone));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  const std::int64_t bytes = std::int64_t{BufferCount()} * size;
  NewGeneration();
  // Caches parked before this one, the oldest first, make its room.
  std::vector<std::unique_ptr<TBlockMap>> gone;
  bool parked = false;
  {
    TParkedList& list = TParkedList::Process();
    const std::lock_guard<std::mutex> guard(list.Lock);
    while (ParkedHeldBytes.load(std::memory_order_relaxed) + bytes > budget &&
           list.Oldest != nullptr) {
      try {
        gone.push_back(std::make_unique<TBlockMap>());
      } catch (const std::bad_alloc&) {
        break;
      }
      list.Oldest->TakeOutParked(*gone.back());
    }
    if (ParkedHeldBytes.load(std::memory_order_relaxed) + bytes <= budget) {
      ParkedHeldBytes.fetch_add(bytes, std::memory_order_relaxed);
      FParked.Buffers.Swap(FBuffers);
      FParked.First = std::exchange(FFirstBuffer, nullptr);
      FParked.Last = std::exchange(FLastBuffer, nullptr);
      FParked.NewestEvictable = std::exchange(FNewestEvictable, nullptr);
      FParked.OldestEvictable = std::exchange(FOldestEvictable, nullptr);
      FParked.Evictable = std::exchange(FEvictable, 0);
      FParked.Bytes = bytes;
      FParked.Marks = marks;
      list.Append(this);
      FParked.Listed = true;
      parked = true;
    }
  }
  gone.clear();  // other tables' buffers, freed outside the lock
  if (!parked) {
    FreeBuffers();
    return false;
  }
  FDirty.clear();
  FTrailLow = 0;
  FTrailHigh = 0;
  return true;
}

bool TBufferedFile::TakeBackBuffers(std::int32_t TableStamp, std::uint32_t Generation) {
  TParkMarks marks;
  const bool may = BufferCount() == 0 && FRetired.empty() &&
                   FastPathOn(TFastPath::ParkedTableBlocksKept) &&
                   TakeParkMarks(TableStamp, Generation, marks);
  TBlockMap taken;
  TBuffer* first = nullptr;
  TBuffer* last = nullptr;
  TBuffer* newest = nullptr;
  TBuffer* oldest = nullptr;
  std::int32_t evictable = 0;
  bool same = false;
  {
    TParkedList& list = TParkedList::Process();
    const std::lock_guard<std::mutex> guard(list.Lock);
    if (!FParked.Listed) return false;
    same = may && marks == FParked.Marks;
    first = FParked.First;
    last = FParked.Last;
    newest = FParked.NewestEvictable;
    oldest = FParked.OldestEvictable;
    evictable = FParked.Evictable;
    TakeOutParked(taken);
  }
  // Room for every block to turn dirty (rule 6), before anything moves.
  if (same) {
    try {
      FDirty.reserve(std::max<std::size_t>(taken.Size(), 16));
    } catch (const std::bad_alloc&) {
      same = false;
    }
  }
  if (!same) {
    FreeParked(taken);
    return false;
  }
  FBuffers.Swap(taken);
  FFirstBuffer = first;
  FLastBuffer = last;
  FNewestEvictable = newest;
  FOldestEvictable = oldest;
  FEvictable = evictable;
  FCapacity = std::max(FCapacity, BufferCount());
  NewGeneration();
  return true;
}

void TBufferedFile::DropParkedBuffers() {
  TBlockMap taken;
  {
    TParkedList& list = TParkedList::Process();
    const std::lock_guard<std::mutex> guard(list.Lock);
    if (!FParked.Listed) return;
    TakeOutParked(taken);
  }
  FreeParked(taken);
}

void TBufferedFile::FreeParked(TBlockMap& Parked) {
  if (Parked.Empty()) return;
  std::vector<std::unique_ptr<TBuffer>> left = Parked.TakeAll();
  Parked.Release();
  // Reused as spares while the cache has room for them, as FreeBuffers'.
  const std::size_t room = static_cast<std::size_t>(std::max(FCapacity, 0));
  for (std::unique_ptr<TBuffer>& buffer : left) {
    if (FSpare.size() >= room || !IsOpen()) break;
    buffer->FCached = false;
    buffer->FDirtyPlace = -1;
    buffer->FListedEvictable = false;
    buffer->FNewerEvictable = nullptr;
    buffer->FOlderEvictable = nullptr;
    buffer->FNextBuffer = nullptr;
    buffer->FPrevBuffer = nullptr;
    try {
      FSpare.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

void TBufferedFile::LinkAtHead(TBuffer* Buffer) {
  Buffer->FRecency = ++FRecency;
  // The most recent buffer is also the newest evictable one.
  if (Buffer->FListedEvictable && Buffer != FNewestEvictable) {
    DelistEvictable(Buffer);
    LinkEvictableAfter(Buffer, nullptr);
  }
  Buffer->SetPrevBuffer(nullptr);
  Buffer->SetNextBuffer(FFirstBuffer);
  if (FFirstBuffer != nullptr) FFirstBuffer->SetPrevBuffer(Buffer);
  FFirstBuffer = Buffer;
  if (FLastBuffer == nullptr) FLastBuffer = Buffer;
}

void TBufferedFile::Unlink(TBuffer* Buffer) {
  TBuffer* prev = Buffer->PrevBuffer();
  TBuffer* next = Buffer->NextBuffer();
  if (prev != nullptr)
    prev->SetNextBuffer(next);
  else
    FFirstBuffer = next;
  if (next != nullptr)
    next->SetPrevBuffer(prev);
  else
    FLastBuffer = prev;
  Buffer->SetPrevBuffer(nullptr);
  Buffer->SetNextBuffer(nullptr);
}

void TBufferedFile::MoveToHead(TBuffer* Buffer) {
  if (Buffer == FFirstBuffer) return;
  Unlink(Buffer);
  LinkAtHead(Buffer);
}

void TBufferedFile::MoveToTail(TBuffer* Buffer) {
  if (Buffer == FLastBuffer) return;
  Unlink(Buffer);
  Buffer->FRecency = --FTailRecency;
  if (Buffer->FListedEvictable && Buffer != FOldestEvictable) {
    DelistEvictable(Buffer);
    LinkEvictableAfter(Buffer, FOldestEvictable);
  }
  Buffer->SetNextBuffer(nullptr);
  Buffer->SetPrevBuffer(FLastBuffer);
  if (FLastBuffer != nullptr) FLastBuffer->SetNextBuffer(Buffer);
  FLastBuffer = Buffer;
  if (FFirstBuffer == nullptr) FFirstBuffer = Buffer;
}

// --- Writing back ------------------------------------------------------------

bool TBufferedFile::FlushBuffers(bool Internal) {
  FWriteBuffers.clear();
  if (FDirty.empty()) return false;
  FWriteBuffers.reserve(FDirty.size());
  const std::int64_t blockSize = IOBlockSize();
  const std::int64_t headerSize = HeaderSize();
  bool sorted = true;
  for (TBuffer* buffer : FDirty) {
    if (buffer->UseCount() > 0) {
      if (!Internal) BufferError();
      continue;
    }
    // The blocks of a read in progress are being placed from that read.
    const std::int64_t position = headerSize + (std::int64_t{buffer->Number()} - 1) * blockSize;
    if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize) continue;
    sorted = sorted && (FWriteBuffers.empty() || FWriteBuffers.back()->Number() < buffer->Number());
    FWriteBuffers.push_back(buffer);
  }
  if (FWriteBuffers.empty()) return false;
  // Runs are found in block order.
  if (!sorted) SortByNumber(FWriteBuffers);
  if (blockSize <= 0) BufferError();
  FillGaps(blockSize, headerSize);

  const TScopeExit done([this] {
    if (FWriteBufferSize > kKeptWriteBufferBytes) ResizeBuffer(0, FWriteBuffer, FWriteBufferSize, true);
    FWriteBuffers.clear();
  });
  const auto perWrite = static_cast<std::size_t>(kMaxTransferBytes / blockSize);
  std::size_t start = 0;
  while (start < FWriteBuffers.size()) {
    std::size_t end = start + 1;
    while (end < FWriteBuffers.size() && end - start < perWrite &&
           std::int64_t{FWriteBuffers[end]->Number()} ==
               std::int64_t{FWriteBuffers[end - 1]->Number()} + 1) {
      ++end;
    }
    WriteRun(FWriteBuffers.data() + start, end - start);
    start = end;
  }
  return true;
}

void TBufferedFile::FillGaps(std::int64_t BlockSize, std::int64_t HeaderSize) {
  // Dirty blocks a few bytes apart (records changed here and there) would
  // each cost a write of their own, and the system handles writes of part
  // of its own blocks slowly. A short gap whose blocks are all cached,
  // clean and unused holds what the file holds (the caller owns the write
  // lock), so writing it joins the runs at no risk.
  const std::int64_t gapBlocks = std::max<std::int64_t>(kGapBytes / BlockSize, 0);
  if (gapBlocks == 0 || FWriteBuffers.size() < 2) return;
  std::vector<TBuffer*> filled;
  filled.reserve(FWriteBuffers.size());
  filled.push_back(FWriteBuffers.front());
  for (std::size_t i = 1; i < FWriteBuffers.size(); ++i) {
    TBuffer* next = FWriteBuffers[i];
    const std::int64_t from = std::int64_t{filled.back()->Number()} + 1;
    const std::int64_t gap = std::int64_t{next->Number()} - from;
    if (gap > 0 && gap <= gapBlocks) {
      const std::size_t mark = filled.size();
      bool whole = true;
      for (std::int64_t n = from; n < from + gap && whole; ++n) {
        TBuffer* b = FindBuffer(static_cast<std::int32_t>(n));
        const std::int64_t position = HeaderSize + (n - 1) * BlockSize;
        whole = b != nullptr && b->IsEvictable() &&
                !(FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize);
        if (whole) filled.push_back(b);
      }
      if (!whole) filled.resize(mark);
    }
    filled.push_back(next);
  }
  FWriteBuffers.swap(filled);
}

void TBufferedFile::WriteRun(TBuffer* const* Run, std::size_t Count) {
  const std::int64_t blockSize = IOBlockSize();
  const std::int64_t bytes = blockSize * static_cast<std::int64_t>(Count);
  // Every byte of the run is copied in from its blocks: a larger buffer
  // neither keeps nor clears what the smaller one held.
  if (bytes > FWriteBufferSize) {
    ResizeBuffer(0, FWriteBuffer, FWriteBufferSize, true);
    void* fresh = std::malloc(static_cast<std::size_t>(bytes));
    if (fresh == nullptr) throw std::bad_alloc();
    FWriteBuffer = static_cast<std::uint8_t*>(fresh);
    FWriteBufferSize = static_cast<std::int32_t>(bytes);
  }
  try {
    for (std::size_t i = 0; i < Count; ++i) {
      Run[i]->Write(FWriteBuffer + static_cast<std::int64_t>(i) * blockSize);
    }
    TFileSectionLock lock(*this);
    Seek(HeaderSize() + (std::int64_t{Run[0]->Number()} - 1) * blockSize, kSeekFromStart);
    Write(FWriteBuffer, static_cast<std::int32_t>(bytes));
  } catch (...) {
    // Nothing of the run is known to be in the file: it stays dirty.
    for (std::size_t i = 0; i < Count; ++i) Run[i]->SetIsDirty(true);
    throw;
  }
  FDataTable.SetWrittenTo(true);
  Bump(FWrites);
}

}  // namespace vortaq
