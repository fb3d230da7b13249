// TSharedBlockCache: the process's one cache of table file bytes, shared by
// every session and every table of the process under one budget.
//
// It holds the bytes of disk files as the system gave them, in chunks of
// kChunkBytes aligned on the file's start, and nothing else: no session's
// changes. A session's changed blocks (kept by a transaction, or written
// later) stay in its own file cache (buffered_file.h), and only bytes that
// were in the file reach this one, so one session never sees another's
// uncommitted blocks through it.
//
// A chunk is trusted when two marks taken at its read still hold:
//  1. the file object's content version (base_file.h): any change this
//     process makes to the file (a commit's writes, a cut, the system file
//     closed and opened again) moves it, so every chunk read before is
//     stale;
//  2. the stamp the reading session knows the file by (the data header's
//     change stamp as last read from or written to the file): another
//     process's commit moves the stamp on the disk, the session's change
//     test reads it, and chunks read under the old stamp no longer match.
// A reader that would read the file itself at that moment is handed what
// the file held then.
//  3. A block cache's miss whose whole window is held under the newest
//     stamp any session of the process has read or written (the file
//     object's LatestStamp) is served without the session's change test,
//     as a hit of its own cache is (CopyHeld); any other miss tests first.
//     One session's test that finds another process's commit moves that
//     stamp, and every session then tests at its next miss.
//
// Budget: SetBudget (bytes; 0, the default, switches the cache off and
// frees it). Chunks are spread over shards by (file, chunk), each with its
// own lock, its least-recently-used list and an equal share of the budget;
// a chunk entering a full shard evicts its oldest ones. A chunk outside
// the budget is never kept, so memory held stays within it (plus the
// bookkeeping of each chunk).
//
// Thread safe: every operation may run from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vortaq {

class TBaseFile;

class TSharedBlockCache {
 public:
  static constexpr std::int32_t kChunkBytes = 4 * 1024;
  // The longest run of missing chunks read with one system read.
  static constexpr std::int32_t kMaxRunChunks = 256;

  // The process's cache.
  static TSharedBlockCache& Process();

  TSharedBlockCache();
  ~TSharedBlockCache();
  TSharedBlockCache(const TSharedBlockCache&) = delete;
  TSharedBlockCache& operator=(const TSharedBlockCache&) = delete;

  // 0 switches the cache off and frees what it holds; a smaller budget
  // evicts down to it.
  void SetBudget(std::int64_t Bytes);
  std::int64_t Budget() const { return FBudget.load(std::memory_order_relaxed); }
  bool Enabled() const { return Budget() > 0; }

  // Reads NumBytes at Position of File (open on Handle) as its ReadAt
  // would: the count delivered, short at the end of the file; negative as
  // ReadAt fails. Stamp: see rule 2. Chunks missing or stale are read from
  // the file and kept when the file did not change meanwhile.
  std::int32_t ReadAt(TBaseFile& File, std::int32_t Handle, std::int32_t Stamp,
                      std::int64_t Position, void* Buffer, std::int32_t NumBytes);

  // Copies NumBytes at Position of File from chunks trusted for Stamp, all
  // of one content version: NumBytes, or -1 when any byte is not held
  // (the buffer's content is then undefined). Never touches the file.
  std::int32_t CopyHeld(TBaseFile& File, std::int32_t Stamp, std::int64_t Position, void* Buffer,
                        std::int32_t NumBytes);

  // Frees every chunk.
  void Clear();

  // Bytes of chunks held, and the counts of chunks found and read.
  std::int64_t HeldBytes() const;
  std::uint64_t Hits() const { return FHits.load(std::memory_order_relaxed); }
  std::uint64_t Misses() const { return FMisses.load(std::memory_order_relaxed); }

 private:
  static constexpr std::size_t kShards = 16;

  struct TKey {
    std::uint64_t File;
    std::int64_t Chunk;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    std::size_t operator()(const TKey& Key) const noexcept {
      std::uint64_t h = Key.File * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(Key.Chunk);
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9ull;
      h ^= h >> 32;
      return static_cast<std::size_t>(h);
    }
  };
  struct TEntry {
    TKey Key;
    std::uint64_t Version = 0;
    std::int32_t Stamp = 0;
    std::int32_t Length = 0;  // bytes of the chunk the file held
    std::unique_ptr<std::uint8_t[]> Bytes;
    TEntry* Newer = nullptr;
    TEntry* Older = nullptr;
  };
  struct TShard {
    std::mutex Lock;
    std::unordered_map<TKey, std::unique_ptr<TEntry>, TKeyHash> Map;
    TEntry* Newest = nullptr;
    TEntry* Oldest = nullptr;
    std::int64_t Bytes = 0;
  };

  TShard& ShardOf(const TKey& Key) { return FShards[TKeyHash()(Key) % kShards]; }
  // Copies Count bytes from Offset of a trusted chunk into Target: the
  // bytes copied (fewer at the file's end), or -1 when not held.
  std::int32_t Copy(const TKey& Key, std::uint64_t Version, std::int32_t Stamp,
                    std::int32_t Offset, std::int32_t Count, std::uint8_t* Target);
  bool Holds(const TKey& Key, std::uint64_t Version, std::int32_t Stamp);
  void Insert(const TKey& Key, std::uint64_t Version, std::int32_t Stamp, const std::uint8_t* Bytes,
              std::int32_t Length);
  static void Unlink(TShard& Shard, TEntry* Entry);
  static void LinkNewest(TShard& Shard, TEntry* Entry);
  static void Erase(TShard& Shard, TEntry* Entry);
  void Trim(TShard& Shard, std::int64_t Limit);

  std::atomic<std::int64_t> FBudget{0};
  std::atomic<std::uint64_t> FHits{0};
  std::atomic<std::uint64_t> FMisses{0};
  TShard FShards[kShards];
};

}  // namespace vortaq
