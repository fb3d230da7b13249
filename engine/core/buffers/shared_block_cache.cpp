#include "core/buffers/shared_block_cache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/files/base_file.h"

namespace vortaq {

TSharedBlockCache& TSharedBlockCache::Process() {
  // Never destroyed: sessions of threads still ending may read through it.
  static TSharedBlockCache* cache = new TSharedBlockCache();
  return *cache;
}

TSharedBlockCache::TSharedBlockCache() = default;

TSharedBlockCache::~TSharedBlockCache() {
  Clear();
}

void TSharedBlockCache::SetBudget(std::int64_t Bytes) {
  FBudget.store(std::max<std::int64_t>(Bytes, 0), std::memory_order_relaxed);
  const std::int64_t limit = Budget() / static_cast<std::int64_t>(kShards);
  for (TShard& shard : FShards) {
    const std::lock_guard<std::mutex> guard(shard.Lock);
    Trim(shard, limit);
  }
}

void TSharedBlockCache::Clear() {
  for (TShard& shard : FShards) {
    const std::lock_guard<std::mutex> guard(shard.Lock);
    Trim(shard, 0);
  }
}

std::int64_t TSharedBlockCache::HeldBytes() const {
  std::int64_t bytes = 0;
  for (const TShard& shard : FShards) {
    const std::lock_guard<std::mutex> guard(const_cast<TShard&>(shard).Lock);
    bytes += shard.Bytes;
  }
  return bytes;
}

void TSharedBlockCache::Unlink(TShard& Shard, TEntry* Entry) {
  if (Entry->Newer != nullptr)
    Entry->Newer->Older = Entry->Older;
  else
    Shard.Newest = Entry->Older;
  if (Entry->Older != nullptr)
    Entry->Older->Newer = Entry->Newer;
  else
    Shard.Oldest = Entry->Newer;
  Entry->Newer = nullptr;
  Entry->Older = nullptr;
}

void TSharedBlockCache::LinkNewest(TShard& Shard, TEntry* Entry) {
  Entry->Newer = nullptr;
  Entry->Older = Shard.Newest;
  if (Shard.Newest != nullptr) Shard.Newest->Newer = Entry;
  Shard.Newest = Entry;
  if (Shard.Oldest == nullptr) Shard.Oldest = Entry;
}

void TSharedBlockCache::Erase(TShard& Shard, TEntry* Entry) {
  Unlink(Shard, Entry);
  Shard.Bytes -= kChunkBytes;
  Shard.Map.erase(Entry->Key);  // frees Entry
}

void TSharedBlockCache::Trim(TShard& Shard, std::int64_t Limit) {
  while (Shard.Bytes > Limit && Shard.Oldest != nullptr) Erase(Shard, Shard.Oldest);
}

std::int32_t TSharedBlockCache::Copy(const TKey& Key, std::uint64_t Version, std::int32_t Stamp,
                                     std::int32_t Offset, std::int32_t Count,
                                     std::uint8_t* Target) {
  TShard& shard = ShardOf(Key);
  const std::lock_guard<std::mutex> guard(shard.Lock);
  const auto found = shard.Map.find(Key);
  if (found == shard.Map.end()) return -1;
  TEntry* entry = found->second.get();
  if (entry->Version != Version || entry->Stamp != Stamp) {
    // Stale for good once the file changed here; under another stamp it
    // is read again and replaced.
    if (entry->Version != Version) Erase(shard, entry);
    return -1;
  }
  const std::int32_t copied = std::clamp(entry->Length - Offset, 0, Count);
  std::memcpy(Target, entry->Bytes.get() + Offset, static_cast<std::size_t>(copied));
  if (entry != shard.Newest) {
    Unlink(shard, entry);
    LinkNewest(shard, entry);
  }
  return copied;
}

bool TSharedBlockCache::Holds(const TKey& Key, std::uint64_t Version, std::int32_t Stamp) {
  TShard& shard = ShardOf(Key);
  const std::lock_guard<std::mutex> guard(shard.Lock);
  const auto found = shard.Map.find(Key);
  return found != shard.Map.end() && found->second->Version == Version &&
         found->second->Stamp == Stamp;
}

std::int32_t TSharedBlockCache::CopyHeld(TBaseFile& File, std::int32_t Stamp, std::int64_t Position,
                                         void* Buffer, std::int32_t NumBytes) {
  if (!Enabled() || !File.OnDisk() || NumBytes <= 0 || Position < 0) return -1;
  // Every chunk of one version: together they are the file as it was then.
  const std::uint64_t version = File.ContentVersion();
  if ((version & 1) != 0) return -1;
  auto* target = static_cast<std::uint8_t*>(Buffer);
  const std::int64_t end = Position + NumBytes;
  for (std::int64_t at = Position; at < end;) {
    const std::int64_t chunk = at / kChunkBytes;
    const auto offset = static_cast<std::int32_t>(at - chunk * kChunkBytes);
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(end - at, kChunkBytes - offset));
    if (Copy({File.CacheId(), chunk}, version, Stamp, offset, want, target + (at - Position)) != want) {
      return -1;
    }
    at += want;
  }
  FHits.fetch_add(1, std::memory_order_relaxed);
  return NumBytes;
}

void TSharedBlockCache::Insert(const TKey& Key, std::uint64_t Version, std::int32_t Stamp,
                               const std::uint8_t* Bytes, std::int32_t Length) {
  const std::int64_t limit = Budget() / static_cast<std::int64_t>(kShards);
  if (limit < kChunkBytes) return;
  TShard& shard = ShardOf(Key);
  try {
    auto made = std::make_unique<TEntry>();
    made->Key = Key;
    made->Version = Version;
    made->Stamp = Stamp;
    made->Length = Length;
    made->Bytes = std::make_unique<std::uint8_t[]>(kChunkBytes);
    std::memcpy(made->Bytes.get(), Bytes, static_cast<std::size_t>(Length));
    const std::lock_guard<std::mutex> guard(shard.Lock);
    const auto found = shard.Map.find(Key);
    if (found != shard.Map.end()) Erase(shard, found->second.get());
    Trim(shard, limit - kChunkBytes);
    TEntry* entry = made.get();
    shard.Map.emplace(Key, std::move(made));
    LinkNewest(shard, entry);
    shard.Bytes += kChunkBytes;
  } catch (const std::bad_alloc&) {
    // Not kept: the reader has its bytes all the same.
  }
}

std::int32_t TSharedBlockCache::ReadAt(TBaseFile& File, std::int32_t Handle, std::int32_t Stamp,
                                       std::int64_t Position, void* Buffer,
                                       std::int32_t NumBytes) {
  if (!Enabled() || !File.OnDisk() || NumBytes <= 0 || Position < 0) {
    return File.ReadAt(Handle, Position, Buffer, NumBytes);
  }
  auto* target = static_cast<std::uint8_t*>(Buffer);
  const std::uint64_t id = File.CacheId();
  const std::int64_t end = Position + NumBytes;
  const std::int64_t last = (end - 1) / kChunkBytes;
  std::vector<std::uint8_t> scratch;
  std::int64_t at = Position;
  while (at < end) {
    const std::int64_t chunk = at / kChunkBytes;
    const auto offset = static_cast<std::int32_t>(at - chunk * kChunkBytes);
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(end - at, kChunkBytes - offset));
    const std::uint64_t version = File.ContentVersion();
    if ((version & 1) == 0) {
      const std::int32_t copied =
          Copy({id, chunk}, version, Stamp, offset, want, target + (at - Position));
      if (copied >= 0) {
        FHits.fetch_add(1, std::memory_order_relaxed);
        at += copied;
        if (copied < want) break;  // the file ends in this chunk
        continue;
      }
    }
    FMisses.fetch_add(1, std::memory_order_relaxed);
    // The chunks missing from here on, up to the read's end, in one read.
    std::int64_t through = chunk;
    while (through < last && through - chunk + 1 < kMaxRunChunks &&
           !Holds({id, through + 1}, version, Stamp)) {
      ++through;
    }
    const std::int64_t runBytes = (through - chunk + 1) * kChunkBytes;
    scratch.resize(static_cast<std::size_t>(runBytes));
    const std::int32_t got =
        File.ReadAt(Handle, chunk * kChunkBytes, scratch.data(), static_cast<std::int32_t>(runBytes));
    if (got < 0) return got;
    std::atomic_thread_fence(std::memory_order_acquire);
    // Kept only when nothing of this process changed the file meanwhile.
    if ((version & 1) == 0 && File.ContentVersion() == version) {
      for (std::int64_t c = chunk; c <= through; ++c) {
        const std::int64_t from = (c - chunk) * kChunkBytes;
        if (from >= got) break;
        Insert({id, c}, version, Stamp, scratch.data() + from,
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
