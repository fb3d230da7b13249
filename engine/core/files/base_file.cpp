/*
 * Keeps the state of a file object apart from its bytes: open handles with a position each, the
 * size, byte-range locks, and the marks a cache compares to tell whether content has changed. Read
 * and Write here move positions and the size but transfer no bytes. FFileSection, a recursive
 * lock, guards handles and size; FLockSection guards the lock ranges. Writers of the stamp,
 * generation and lineage hold FLineageLock and keep FLineageSeq odd while they store, so LineageOf
 * can read without a lock. A commit calls BeginContinuation, which hides the lineage, and later
 * EndContinuation with the token it got.
 */
#include "core/files/base_file.h"

#include <algorithm>
#include <cstdint>

#include "base/engine_error.h"

namespace vortaq {

TBaseFile::TBaseFile(TDataEngine* Owner) : FDataEngine(Owner) {
  FHandlesList.reserve(64);
}

TBaseFile::~TBaseFile() = default;

namespace {

// One observer serves every file in the process; null means that nobody is told.
std::atomic<TBaseFile::TRangeObserver> RangeObserver{nullptr};

// Lineages and continuation tokens, unique in the process.
std::uint64_t NextLineage() {
  // The first value handed out is 1, which leaves 0 free to mean no lineage and no token. Relaxed
  // order is enough because only uniqueness matters.
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

void TBaseFile::SetRangeObserver(TRangeObserver Observer) {
  RangeObserver.store(Observer, std::memory_order_release);
}

// The observer hears of the range before the version moves on. A negative position means there is
// no range to report, but the version still advances.
TBaseFile::TContentChange::~TContentChange() {
  if (FPosition >= 0) {
    if (const TRangeObserver observer = RangeObserver.load(std::memory_order_acquire)) {
      observer(FFile, FPosition, FLength);
    }
  }
  FFile.FContentVersion.fetch_add(1, std::memory_order_acq_rel);
}

void TBaseFile::SetLatestStamp(std::int32_t Value, std::uint32_t Generation) {
  // The same stamp of the same generation again keeps its lineage, unless
  // a commit is under way.
  std::uint64_t lineage = 0;
  // LineageOf fails while a commit hides the lineage, so the same stamp set during a commit goes
  // on to the lock and gets a new lineage.
  if (LineageOf(Value, lineage) && LatestGeneration() == Generation) return;
  const std::lock_guard<std::mutex> guard(FLineageLock);
  // Checked again under the lock, because another thread may have stored this very stamp since the
  // first look.
  if (FLatestStamp.load(std::memory_order_relaxed) == Value &&
      FLatestGeneration.load(std::memory_order_relaxed) == Generation &&
      FLineage.load(std::memory_order_relaxed) != 0) {
    return;
  }
  // The sequence goes odd here and even again after the last store, for example 4, 5, 6. A reader
  // that meets 5, or sees 4 turn into 6, tries again.
  FLineageSeq.fetch_add(1, std::memory_order_acq_rel);
  FLatestStamp.store(Value, std::memory_order_relaxed);
  FLatestGeneration.store(Generation, std::memory_order_relaxed);
  FLineage.store(NextLineage(), std::memory_order_relaxed);
  // Drops the token of a commit under way, so its EndContinuation can't overwrite the lineage just
  // set.
  FContinuation = 0;
  FLineageSeq.fetch_add(1, std::memory_order_release);
}

// Reads stamp and lineage as one consistent pair without blocking writers. Lineage is written only
// when the result is true.
bool TBaseFile::LineageOf(std::int32_t Stamp, std::uint64_t& Lineage) const {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::uint32_t before = FLineageSeq.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue;
    const std::int32_t stamp = FLatestStamp.load(std::memory_order_relaxed);
    const std::uint64_t lineage = FLineage.load(std::memory_order_relaxed);
    // Keeps the two loads above from moving past the second look at the sequence, which would let
    // a torn pair through.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (FLineageSeq.load(std::memory_order_relaxed) != before) continue;
    if (stamp != Stamp || lineage == 0) return false;
    Lineage = lineage;
    return true;
  }
  return false;  // changing all along: read as without the cache
}

std::uint64_t TBaseFile::BeginContinuation(bool FromKnown, std::int32_t From, std::int32_t To,
                                           std::uint32_t Generation) {
  const std::lock_guard<std::mutex> guard(FLineageLock);
  const std::uint64_t current = FLineage.load(std::memory_order_relaxed);
  // The old lineage survives only if the commit started from the stamp and generation now held.
  // With stamp 7 held, a commit from 7 to 8 keeps its lineage, and one from 6 to 8 ends with a new
  // one. A begin during another commit finds lineage 0 and so carries nothing.
  const bool carried = FromKnown && current != 0 &&
                       FLatestStamp.load(std::memory_order_relaxed) == From &&
                       FLatestGeneration.load(std::memory_order_relaxed) == Generation;
  FLineageSeq.fetch_add(1, std::memory_order_acq_rel);
  FLatestStamp.store(To, std::memory_order_relaxed);
  FLatestGeneration.store(Generation, std::memory_order_relaxed);
  // With lineage 0, LineageOf answers false for any stamp until the commit ends.
  FLineage.store(0, std::memory_order_relaxed);
  FContinuation = NextLineage();
  // The lineage carried over waits in the token's place: a commit that
  // did not start from the latest lineage ends with a new one.
  FCarried = carried ? current : NextLineage();
  FLineageSeq.fetch_add(1, std::memory_order_release);
  return FContinuation;
}

void TBaseFile::EndContinuation(std::uint64_t Token) {
  const std::lock_guard<std::mutex> guard(FLineageLock);
  // Only the newest token may end a commit: a later begin, SetLatestStamp or TakeCacheMarks
  // replaces or clears FContinuation, and an older token then changes nothing.
  if (Token == 0 || FContinuation != Token || FLineage.load(std::memory_order_relaxed) != 0) return;
  FLineageSeq.fetch_add(1, std::memory_order_acq_rel);
  FLineage.store(FCarried, std::memory_order_relaxed);
  FContinuation = 0;
  FLineageSeq.fetch_add(1, std::memory_order_release);
}

bool TBaseFile::CacheMarks(TCacheMarks& Marks) const {
  // Read first and compared again at the end: marks gathered across a change are refused. On
  // false, Marks may be partly filled and must not be used.
  const std::uint64_t version = ContentVersion();
  // An odd version means that the content is being changed.
  if ((version & 1) != 0) return false;
  Marks.CacheId = FCacheId;
  Marks.Epoch = ContentEpoch();
  Marks.Version = version;
  Marks.LatestStamp = FLatestStamp.load(std::memory_order_acquire);
  Marks.LatestGeneration = FLatestGeneration.load(std::memory_order_acquire);
  // An index or BLOB file has none of its own (its table's data file keeps
  // it); a data file amid a commit leaves none, and its next open starts a
  // new one.
  if (!LineageOf(Marks.LatestStamp, Marks.Lineage)) Marks.Lineage = 0;
  return ContentVersion() == version;
}

void TBaseFile::TakeCacheMarks(const TCacheMarks& Marks) {
  FCacheId = Marks.CacheId;
  FContentEpoch.store(Marks.Epoch, std::memory_order_release);
  FContentVersion.store(Marks.Version, std::memory_order_release);
  const std::lock_guard<std::mutex> guard(FLineageLock);
  FLineageSeq.fetch_add(1, std::memory_order_acq_rel);
  FLatestStamp.store(Marks.LatestStamp, std::memory_order_relaxed);
  FLatestGeneration.store(Marks.LatestGeneration, std::memory_order_relaxed);
  FLineage.store(Marks.Lineage, std::memory_order_relaxed);
  // The lineage is taken as given, so a commit begun before must not end over it.
  FContinuation = 0;
  FLineageSeq.fetch_add(1, std::memory_order_release);
}

std::uint64_t TBaseFile::NextCacheId() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint16_t TBaseFile::UseCount() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  return FUseCount;
}

// Callers hold FFileSection. The pointer goes into the list, so it must not be kept across an Open
// or Close.
TFileHandleEntry* TBaseFile::FindHandle(std::int32_t FileHandle) {
  for (TFileHandleEntry& entry : FHandlesList) {
    if (entry.Handle == FileHandle) return &entry;
  }
  return nullptr;
}

std::int64_t TBaseFile::GetFileSize() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  return FFileSize;
}

std::int32_t TBaseFile::Open() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  // The use count is 16 bits and handle numbers are never reused: refuse
  // rather than wrap either.
  if (FUseCount == UINT16_MAX || FLastHandle == INT32_MAX) return -VORTAQ_OSEMFILE;
  TFileHandleEntry entry;
  // Handles count up from 1, so 0 and negative results can't be mistaken for one.
  entry.Handle = ++FLastHandle;
  FHandlesList.push_back(entry);
  ++FUseCount;
  return entry.Handle;
}

std::int32_t TBaseFile::CreateNew() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  // The qualified call runs this class's Open even when a derived class overrides it, and the
  // recursive lock lets it enter the section again.
  const std::int32_t handle = TBaseFile::Open();
  if (handle >= 0) FFileSize = 0;
  return handle;
}

void TBaseFile::Close(std::int32_t FileHandle) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const auto it = std::find_if(
      FHandlesList.begin(), FHandlesList.end(),
      [FileHandle](const TFileHandleEntry& entry) { return entry.Handle == FileHandle; });
  // An unknown or already closed handle is ignored, so the use count drops once per handle.
  if (it == FHandlesList.end()) return;
  FHandlesList.erase(it);
  --FUseCount;
}

std::int32_t TBaseFile::Rename(std::string_view NewName) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  FFileName = NewName;
  return 0;
}

std::int32_t TBaseFile::Delete() {
  return 0;
}

std::int32_t TBaseFile::ReadAt(std::int32_t FileHandle, std::int64_t Position, void* Buffer,
                              std::int32_t NumBytes) {
  // Held across the seek, the read and the seek back, so other users of the section don't see the
  // handle's position moved.
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const std::int64_t before = Seek(FileHandle, 0, 1);
  if (Seek(FileHandle, Position, 0) != Position) return Position < 0 ? -1 : 0;
  const std::int32_t count = Read(FileHandle, Buffer, NumBytes);
  Seek(FileHandle, before, 0);
  return count;
}

std::int32_t TBaseFile::Read(std::int32_t FileHandle, void*, std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  TFileHandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes <= 0) return 0;
  const std::int64_t position = entry->Position;
  // Seek accepts positions before the start and past the end; reading there gives 0 bytes.
  if (position < 0 || position > FFileSize) return 0;
  // Cuts the count at the end of the file: with size 100 and position 90, a request for 20 gives
  // 10.
  const std::int32_t count =
      static_cast<std::int32_t>(std::min<std::int64_t>(NumBytes, FFileSize - position));
  entry->Position = position + count;
  return count;
}

std::int32_t TBaseFile::Write(std::int32_t FileHandle, const void*, std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  TFileHandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return 0;
  const std::int64_t position = entry->Position;
  // No byte lies before the file or past the 64-bit range; a refused cut
  // must not read as a done one.
  if (position < 0 || position > INT64_MAX - NumBytes) return NumBytes == 0 ? -1 : 0;
  // Writing zero bytes sets the size to the handle's position, which shortens or extends the file.
  if (NumBytes == 0) {
    FFileSize = position;
    return 0;
  }
  const std::int64_t end = position + NumBytes;
  if (end > FFileSize) FFileSize = end;
  entry->Position = end;
  return NumBytes;
}

bool TBaseFile::Flush(std::int32_t) {
  return true;
}

bool TBaseFile::Allocate(std::int32_t, std::int64_t, std::int64_t) {
  return true;
}

std::int64_t TBaseFile::Seek(std::int32_t FileHandle, std::int64_t Position, std::uint16_t From) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  TFileHandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return 0;
  std::int64_t base;
  switch (From) {
    case kSeekFromStart:
      base = 0;
      break;
    case kSeekFromCurrent:
      base = entry->Position;
      break;
    case kSeekFromEnd:
      base = FFileSize;
      break;
    default:
      return -1;
  }
  std::int64_t result;
  // On overflow the handle keeps its old position.
  if (__builtin_add_overflow(base, Position, &result)) return -1;
  entry->Position = result;
  return result;
}

bool TBaseFile::Lock(std::int64_t Offset, std::int64_t LockLength) {
  // Ranges stay inside 0 .. 2^63-1, as those of disk files do.
  if (Offset < 0 || LockLength < 1 || LockLength - 1 > INT64_MAX - Offset) return false;
  // Ranges are stored by first and last byte, both included, so a range ending at the highest
  // offset still fits.
  const std::int64_t lastByte = Offset + (LockLength - 1);
  std::lock_guard<std::mutex> guard(FLockSection);
  // Ranges never overlap, so only the last one starting at or before our
  // last byte can reach into ours.
  const auto next = FLocks.upper_bound(lastByte);
  // With 10 to 19 held, a request for 15 to 24 finds that range and fails since 19 >= 15, while 20
  // to 24 is granted.
  if (next != FLocks.begin() && std::prev(next)->second >= Offset) return false;
  // The range before ends below Offset, so the new one belongs right in front of next.
  FLocks.emplace_hint(next, Offset, lastByte);
  return true;
}

bool TBaseFile::ShareLockRegion(std::int64_t, std::int64_t) {
  return true;
}

bool TBaseFile::WaitForUnlock(std::int64_t, std::int64_t, std::uint32_t, std::uint64_t&) {
  return false;
}

// Stops at the first refusal. The bytes before it stay locked, and the caller learns from the
// count which ones to release.
std::size_t TBaseFile::LockBytes(const std::int64_t* Offsets, std::size_t Count) {
  std::size_t taken = 0;
  while (taken < Count && Lock(Offsets[taken], 1)) ++taken;
  return taken;
}

std::size_t TBaseFile::UnlockBytes(std::int64_t* Offsets, std::size_t Count) {
  std::size_t kept = 0;
  for (std::size_t n = 0; n < Count; ++n) {
    // Offsets that could not be released move to the front: of 5, 9 and 12, if 9 fails, the result
    // is 1 and Offsets[0] is 9. The write index never passes the read index.
    if (!Unlock(Offsets[n], 1)) Offsets[kept++] = Offsets[n];
  }
  return kept;
}

bool TBaseFile::Unlock(std::int64_t Offset, std::int64_t) {
  std::lock_guard<std::mutex> guard(FLockSection);
  // Matches on the first byte alone and frees the whole range that starts there; an offset inside
  // a range releases nothing.
  return FLocks.erase(Offset) == 1;
}

}  // namespace vortaq
