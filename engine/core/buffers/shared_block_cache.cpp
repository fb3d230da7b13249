#include "core/buffers/shared_block_cache.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/files/base_file.h"

namespace vortaq {

namespace {

// The caches alive in the process, which every write's range reaches.
std::mutex& CachesLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::vector<TSharedBlockCache*>& Caches() {
  static auto* caches = new std::vector<TSharedBlockCache*>();
  return *caches;
}

}  // namespace

void TSharedBlockCache::SetSlabs(bool On) { SetFastPath(TFastPath::Slabs, On); }
bool TSharedBlockCache::Slabs() { return FastPathOn(TFastPath::Slabs); }

TSharedBlockCache& TSharedBlockCache::Process() {
  // Never destroyed: sessions of threads still ending may read through it.
  static TSharedBlockCache* cache = [] {
    auto* made = new TSharedBlockCache();
    made->SetBudget(kProcessBudget);
    return made;
  }();
  return *cache;
}

TSharedBlockCache::TSharedBlockCache() {
  const std::lock_guard<std::mutex> guard(CachesLock());
  Caches().push_back(this);
  TBaseFile::SetRangeObserver(&TSharedBlockCache::RangeChanged);
}

TSharedBlockCache::~TSharedBlockCache() {
  {
    const std::lock_guard<std::mutex> guard(CachesLock());
    std::erase(Caches(), this);
  }
  Clear();
}

void TSharedBlockCache::RangeChanged(TBaseFile& File, std::int64_t Position, std::int64_t Length) {
  const std::lock_guard<std::mutex> guard(CachesLock());
  for (TSharedBlockCache* cache : Caches()) {
    if (cache->Enabled()) cache->DropRange(File.CacheId(), Position, Length);
  }
}

void TSharedBlockCache::DropRange(std::uint64_t File, std::int64_t Position, std::int64_t Length) {
  if (Length <= 0 || Position < 0) return;
  const std::int64_t first = Position / kChunkBytes;
  const std::int64_t last = (Position + Length - 1) / kChunkBytes;
  // A short chunk below the range ends where the file ended: the range
  // may grow the file past it.
  std::vector<std::int64_t> shorter;
  {
    const std::lock_guard<std::mutex> guard(FShortLock);
    auto at = FShort.lower_bound({File, 0});
    while (at != FShort.end() && at->File == File && at->Chunk < first) {
      shorter.push_back(at->Chunk);
      at = FShort.erase(at);
    }
  }
  for (const std::int64_t chunk : shorter) {
    const TKey key{File, chunk};
    TShard& shard = ShardOf(key);
    const std::lock_guard<std::mutex> guard(shard.Lock);
    Erase(shard, key);
  }
  // A range of more chunks than a shard holds is sought the other way.
  constexpr std::int64_t kProbes = 4096;
  if (last - first >= kProbes) {
    for (TShard& shard : FShards) {
      const std::lock_guard<std::mutex> guard(shard.Lock);
      shard.Table.EraseIf(
          [&](const TKey& Key) { return Key.File == File && Key.Chunk >= first && Key.Chunk <= last; },
          [&](TEntry* Entry) { Release(shard, Entry); });
    }
    return;
  }
  for (std::int64_t chunk = first; chunk <= last; ++chunk) {
    const TKey key{File, chunk};
    TShard& shard = ShardOf(key);
    const std::lock_guard<std::mutex> guard(shard.Lock);
    Erase(shard, key);
  }
}

void TSharedBlockCache::SetBudget(std::int64_t Bytes) {
  // Switched off, the cache heard of no write: it starts empty again.
  const bool wasOff = FBudget.exchange(std::max<std::int64_t>(Bytes, 0)) == 0;
  const std::int64_t share = Budget() / static_cast<std::int64_t>(kShards);
  const std::int64_t limit = wasOff ? 0 : share;
  // Every shard at once (taken in order; no other path holds two): the
  // reserve changes its size only while no entry is out.
  std::unique_lock<std::mutex> guards[kShards];
  for (std::size_t i = 0; i < kShards; ++i) guards[i] = std::unique_lock<std::mutex>(FShards[i].Lock);
  const std::size_t pieces = kShards * static_cast<std::size_t>(share / kChunkBytes);
  const bool resized = pieces != FSlab.Count();
  for (TShard& shard : FShards) Trim(shard, resized ? 0 : limit);
  if (resized) FSlab.Reset(pieces);
}

void TSharedBlockCache::Clear() {
  for (TShard& shard : FShards) {
    const std::lock_guard<std::mutex> guard(shard.Lock);
    Trim(shard, 0);
  }
  const std::lock_guard<std::mutex> guard(FShortLock);
  FShort.clear();
}

std::int64_t TSharedBlockCache::HeldBytes() const {
  std::int64_t bytes = 0;
  for (const TShard& shard : FShards) {
    const std::lock_guard<std::mutex> guard(const_cast<TShard&>(shard).Lock);
    bytes += shard.Bytes;
  }
  return bytes;
}

std::uint64_t TSharedBlockCache::Hits() const {
  std::uint64_t hits = 0;
  for (const TShard& shard : FShards) {
    const std::lock_guard<std::mutex> guard(const_cast<TShard&>(shard).Lock);
    hits += shard.Hits;
  }
  return hits;
}

TSharedBlockCache::TEntry* TSharedBlockCache::MakeEntry() {
  // Not value-initialized: the chunk's bytes are copied in by the caller.
  if (!Slabs()) return new TEntry;
  void* piece = FSlab.Take();
  if (piece == nullptr) return nullptr;
  auto* entry = new (piece) TEntry;
  entry->InSlab = true;
  return entry;
}

void TSharedBlockCache::FreeEntry(TEntry* Entry) {
  if (!Entry->InSlab) {
    delete Entry;
    return;
  }
  Entry->~TEntry();
  FSlab.Give(Entry);
}

void TSharedBlockCache::Release(TShard& Shard, TEntry* Entry) {
  Shard.Bytes -= kChunkBytes;
  try {
    Shard.Spare.push_back(Entry);
  } catch (const std::bad_alloc&) {
    FreeEntry(Entry);
    --Shard.Allocated;
  }
}

void TSharedBlockCache::Erase(TShard& Shard, const TKey& Key) {
  if (TEntry* entry = Shard.Table.Erase(Key)) Release(Shard, entry);
}

void TSharedBlockCache::EvictTo(TShard& Shard, std::int64_t Limit) {
  TKey key;
  while (Shard.Bytes > Limit) {
    TEntry* entry = Shard.Table.Evict(key);
    if (entry == nullptr) break;
    Release(Shard, entry);
  }
}

void TSharedBlockCache::Trim(TShard& Shard, std::int64_t Limit) {
  EvictTo(Shard, Limit);
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(Limit, 0) / kChunkBytes);
  while (Shard.Allocated > keep && !Shard.Spare.empty()) {
    FreeEntry(Shard.Spare.back());
    Shard.Spare.pop_back();
    --Shard.Allocated;
  }
  if (Shard.Table.Size() == 0) {
    Shard.Table.Free();
    if (Shard.Spare.empty()) std::vector<TEntry*>().swap(Shard.Spare);
  }
}

std::int32_t TSharedBlockCache::Copy(const TKey& Key, std::uint64_t Epoch, std::uint64_t Lineage,
                                     std::int32_t Offset, std::int32_t Count,
                                     std::uint8_t* Target) {
  TShard& shard = ShardOf(Key);
  const std::lock_guard<std::mutex> guard(shard.Lock);
  TTable::TSlot* slot = shard.Table.Find(Key);
  if (slot == nullptr) return -1;
  const TEntry* entry = slot->Value;
  if (entry->Epoch != Epoch || entry->Lineage != Lineage) {
    // Stale for good once the file changed whole here; of another
    // lineage it is read again and replaced.
    if (entry->Epoch != Epoch) Erase(shard, Key);
    return -1;
  }
  const std::int32_t copied = std::clamp(entry->Length - Offset, 0, Count);
  std::memcpy(Target, entry->Bytes + Offset, static_cast<std::size_t>(copied));
  TTable::Touch(*slot);
  ++shard.Hits;
  return copied;
}

bool TSharedBlockCache::Holds(const TKey& Key, std::uint64_t Epoch, std::uint64_t Lineage) {
  TShard& shard = ShardOf(Key);
  const std::lock_guard<std::mutex> guard(shard.Lock);
  const TTable::TSlot* slot = shard.Table.Find(Key);
  return slot != nullptr && slot->Value->Epoch == Epoch && slot->Value->Lineage == Lineage;
}

std::int32_t TSharedBlockCache::CopyHeld(TBaseFile& File, std::uint64_t Lineage,
                                         std::int64_t Position, void* Buffer,
                                         std::int32_t NumBytes) {
  if (!Enabled() || !File.OnDisk() || NumBytes <= 0 || Position < 0 || Lineage == 0) return -1;
  // No change of the file while the chunks are copied: together they are
  // the file as it was then.
  const std::uint64_t version = File.ContentVersion();
  if ((version & 1) != 0) return -1;
  const std::uint64_t epoch = File.ContentEpoch();
  auto* target = static_cast<std::uint8_t*>(Buffer);
  const std::int64_t end = Position + NumBytes;
  for (std::int64_t at = Position; at < end;) {
    const std::int64_t chunk = at / kChunkBytes;
    const auto offset = static_cast<std::int32_t>(at - chunk * kChunkBytes);
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(end - at, kChunkBytes - offset));
    if (Copy({File.CacheId(), chunk}, epoch, Lineage, offset, want, target + (at - Position)) !=
        want) {
      return -1;
    }
    at += want;
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (File.ContentVersion() != version) return -1;
  return NumBytes;
}

void TSharedBlockCache::Prefetch(const TBaseFile& File, std::int64_t Position,
                                 std::int32_t NumBytes, int Stage) {
  if (Position < 0 || NumBytes <= 0) return;
  const std::int64_t chunk = Position / kChunkBytes;
  const TKey key{File.CacheId(), chunk};
  TShard& shard = ShardOf(key);
  if (Stage == 0) {
    shard.Table.PrefetchHome(key);
    return;
  }
  const std::unique_lock<std::mutex> guard(shard.Lock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  const TTable::TSlot* slot = shard.Table.Find(key);
  if (slot == nullptr) return;
  // The entry's own fields are not read here: waiting for them would cost
  // the walk what the prefetch saves it.
  const TEntry* entry = slot->Value;
  const std::int64_t offset = Position - chunk * kChunkBytes;
  const std::int64_t last = std::min<std::int64_t>(offset + NumBytes, kChunkBytes) - 1;
  __builtin_prefetch(entry);
  __builtin_prefetch(entry->Bytes + offset);
  __builtin_prefetch(entry->Bytes + last);
}

void TSharedBlockCache::Insert(const TBaseFile& File, const TKey& Key, std::uint64_t Version,
                               std::uint64_t Epoch, std::uint64_t Lineage,
                               const std::uint8_t* Bytes, std::int32_t Length) {
  const std::int64_t limit = Budget() / static_cast<std::int64_t>(kShards);
  if (limit < kChunkBytes) return;
  TShard& shard = ShardOf(Key);
  // A short chunk is noted before the test below: a write that drops
  // short chunks after taking the note either finds the chunk kept or
  // began before the test, which then refuses it.
  const bool isShort = Length < kChunkBytes;
  try {
    if (isShort) {
      const std::lock_guard<std::mutex> guard(FShortLock);
      FShort.insert(Key);
    }
    const std::lock_guard<std::mutex> guard(shard.Lock);
    // Tested under the shard's lock: a write that began after this test
    // drops its range under the same lock after this chunk is in.
    if (File.ContentVersion() != Version) return;
    TEntry* entry = nullptr;
    if (TTable::TSlot* slot = shard.Table.Find(Key)) {
      // Another lineage's bytes: the entry takes the new ones in place.
      entry = slot->Value;
      TTable::Touch(*slot);
    } else {
      EvictTo(shard, limit - kChunkBytes);
      const bool made = shard.Spare.empty();
      if (made) {
        entry = MakeEntry();
        if (entry == nullptr) return;  // the reserve is out (its budget just changed)
        ++shard.Allocated;
      } else {
        entry = shard.Spare.back();
        shard.Spare.pop_back();
      }
      try {
        shard.Table.Insert(Key, entry);
      } catch (const std::bad_alloc&) {
        if (made) {
          FreeEntry(entry);
          --shard.Allocated;
        } else {
          shard.Spare.push_back(entry);  // into the room the pop left
        }
        throw;
      }
      shard.Bytes += kChunkBytes;
    }
    entry->Epoch = Epoch;
    entry->Lineage = Lineage;
    entry->Length = Length;
    std::memcpy(entry->Bytes, Bytes, static_cast<std::size_t>(Length));
  } catch (const std::bad_alloc&) {
    // Not kept: the reader has its bytes all the same.
  }
}

std::int32_t TSharedBlockCache::ReadAt(TBaseFile& File, std::int32_t Handle, std::uint64_t Lineage,
                                       std::int64_t Position, void* Buffer,
                                       std::int32_t NumBytes) {
  if (!Enabled() || !File.OnDisk() || NumBytes <= 0 || Position < 0 || Lineage == 0) {
    return File.ReadAt(Handle, Position, Buffer, NumBytes);
  }
  auto* target = static_cast<std::uint8_t*>(Buffer);
  const std::uint64_t id = File.CacheId();
  const std::int64_t end = Position + NumBytes;
  const std::int64_t last = (end - 1) / kChunkBytes;
  // Kept by the thread between reads up to a scan's window (a table's
  // largest read, 256 KiB, and the chunks its ends touch): a walk missing
  // a chunk at a time, or a scan a window at a time, would otherwise
  // allocate, fault in and free one per miss. Never zeroed: only the
  // bytes a read delivered are used.
  struct TScratch {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::size_t Size = 0;
    std::uint8_t* data() const { return Bytes.get(); }
  };
  thread_local TScratch scratch;
  constexpr std::size_t kKeptScratch = std::size_t{66} * kChunkBytes;
  struct TScratchFit {
    TScratch& Kept;
    ~TScratchFit() {
      if (Kept.Size > kKeptScratch) Kept = TScratch{};
    }
  } fit{scratch};
  std::int64_t at = Position;
  while (at < end) {
    const std::int64_t chunk = at / kChunkBytes;
    const auto offset = static_cast<std::int32_t>(at - chunk * kChunkBytes);
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(end - at, kChunkBytes - offset));
    const std::uint64_t version = File.ContentVersion();
    const std::uint64_t epoch = File.ContentEpoch();
    const bool steady = (version & 1) == 0;
    if (steady) {
      const std::int32_t copied =
          Copy({id, chunk}, epoch, Lineage, offset, want, target + (at - Position));
      if (copied >= 0) {
        at += copied;
        if (copied < want) break;  // the file ends in this chunk
        continue;
      }
    }
    FMisses.fetch_add(1, std::memory_order_relaxed);
    // The chunks missing from here on, up to the read's end, in one read.
    std::int64_t through = chunk;
    while (through < last && through - chunk + 1 < kMaxRunChunks &&
           !Holds({id, through + 1}, epoch, Lineage)) {
      ++through;
    }
    const std::int64_t runBytes = (through - chunk + 1) * kChunkBytes;
    if (scratch.Size < static_cast<std::size_t>(runBytes)) {
      scratch = TScratch{};
      scratch.Bytes.reset(new std::uint8_t[static_cast<std::size_t>(runBytes)]);
      scratch.Size = static_cast<std::size_t>(runBytes);
    }
    const std::int32_t got =
        File.ReadAt(Handle, chunk * kChunkBytes, scratch.data(), static_cast<std::int32_t>(runBytes));
    if (got < 0) return got;
    std::atomic_thread_fence(std::memory_order_acquire);
    // Kept when nothing of this process changed the file meanwhile
    // (Insert tests again under the shard's lock).
    if (steady && File.ContentVersion() == version) {
      for (std::int64_t c = chunk; c <= through; ++c) {
        const std::int64_t from = (c - chunk) * kChunkBytes;
        if (from >= got) break;
        Insert(File, {id, c}, version, epoch, Lineage, scratch.data() + from,
               static_cast<std::int32_t>(std::min<std::int64_t>(got - from, kChunkBytes)));
      }
    }
    const std::int64_t wanted = end - at;
    const std::int64_t take = std::clamp<std::int64_t>(got - offset, 0, wanted);
    std::memcpy(target + (at - Position), scratch.data() + offset, static_cast<std::size_t>(take));
    at += take;
    if (got < runBytes && take < wanted) break;  // the file ends here
  }
  return static_cast<std::int32_t>(at - Position);
}

}  // namespace vortaq
