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
//  1. the file object's content epoch (base_file.h): a change of the whole
//     file by this process (a cut, the system file closed and opened
//     again, a rename) moves it, and every chunk read before is stale. A
//     write of this process changes its range alone: the chunks it
//     touches are dropped before the write ends (the file object's range
//     observer), and a read that ran while the file changed is not kept
//     (its content version moved), so the other chunks stay the file's;
//  2. the lineage of the stamp the reading session knows the table by (the
//     data header's change stamp as last read from or written to the file;
//     its lineage, base_file.h, kept on the data file's object, covers the
//     table's three files): another process's commit moves the stamp on
//     the disk, the session's change test reads it, and it starts a new
//     lineage that chunks read before do not match. A commit of this
//     process carries the lineage over, so the other sessions, once their
//     change test has read the new stamp, keep every chunk it did not
//     write. A session whose stamp is not the latest reads the file.
// A reader that would read the file itself at that moment is handed what
// the file held then.
//  3. A block cache's miss whose whole window is held in the latest stamp's
//     lineage is served without the session's change test, as a hit of its
//     own cache is (CopyHeld); any other miss tests first. One session's
//     test that finds another process's commit moves the latest stamp, and
//     every session then tests at its next miss.
// The chunk a file ends in is kept short, with its length; a write of this
// process reaching past it (a file grows from its end, or an allocation
// from its end) drops it with its own range.
//
// Budget: SetBudget (bytes; 0 switches the cache off and frees it). The
// process's cache starts with kProcessBudget, so that an embedded engine's
// small table caches miss into memory rather than the system; a new cache
// object starts off. A table whose own caches the engine's settings make
// at least as large as the budget reads around it (TDataTable). Chunks
// are spread over shards by (file, chunk), each with its own lock, its
// table (chunk_table.h) and an equal share of the budget; a chunk
// entering a full shard evicts the one the table's clock picks (not used
// since the hand last passed), and the new chunk takes its entry. Entries
// of chunks dropped are kept as the shard's spares, never more than its
// share holds. A chunk outside the budget is never kept, so memory held
// stays within it (plus the bookkeeping of each chunk).
//
// Entries live in one reserve of the budget's size (chunk_slab.h), mapped
// at the first chunk kept, in huge pages where the system gives them, and
// reused after a chunk leaves: a first scan filling the cache does not fault
// page by page. A change of budget that changes the reserve's size empties
// the cache and unmaps it (SetSlabs(false): each entry allocated on its
// own, as a heap gives it).
//
// Thread safe: every operation may run from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/buffers/chunk_slab.h"
#include "core/buffers/chunk_table.h"

namespace vortaq {

class TBaseFile;

class TSharedBlockCache {
 public:
  static constexpr std::int32_t kChunkBytes = 4 * 1024;
  // The longest run of missing chunks read with one system read.
  static constexpr std::int32_t kMaxRunChunks = 256;
  // The process's cache's budget until a program sets its own: a table
  // file of a small shop whole, a large one's working set.
  static constexpr std::int64_t kProcessBudget = std::int64_t{16} * 1024 * 1024;

  // The process's cache.
  static TSharedBlockCache& Process();

  // Entries in the cache's reserve (on) or each on its own (off); the
  // process's switch, read when an entry is made.
  static void SetSlabs(bool On);
  static bool Slabs();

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
  // ReadAt fails. Lineage: see rule 2 (0: none, the file is read and
  // nothing kept). Chunks missing or stale are read from the file and kept
  // when the file did not change meanwhile.
  std::int32_t ReadAt(TBaseFile& File, std::int32_t Handle, std::uint64_t Lineage,
                      std::int64_t Position, void* Buffer, std::int32_t NumBytes);

  // Copies NumBytes at Position of File from chunks trusted for Lineage,
  // while the file did not change: NumBytes, or -1 when any byte is not
  // held or the file changed meanwhile (the buffer's content is then
  // undefined). Never touches the file.
  std::int32_t CopyHeld(TBaseFile& File, std::uint64_t Lineage, std::int64_t Position,
                        void* Buffer, std::int32_t NumBytes);

  // Asks the processor for what a read of NumBytes at Position of File
  // will touch, without waiting: a walk that knows what it reads a few
  // steps ahead. Stage 0 asks for the line of the chunk's slot (no lock
  // taken); stage 1, issued once that line has come, for the chunk's
  // entry and bytes (a shard another thread holds is skipped). Changes
  // nothing.
  void Prefetch(const TBaseFile& File, std::int64_t Position, std::int32_t NumBytes, int Stage = 1);

  // Frees every chunk.
  void Clear();

  // Bytes of chunks held, and the counts of chunks found and read.
  std::int64_t HeldBytes() const;
  std::uint64_t Hits() const;
  std::uint64_t Misses() const { return FMisses.load(std::memory_order_relaxed); }

 private:
  static constexpr std::size_t kShards = 16;

  struct TEntry {
    std::uint64_t Epoch = 0;
    std::uint64_t Lineage = 0;
    std::int32_t Length = 0;  // bytes of the chunk the file held
    bool InSlab = false;      // a piece of FSlab, else allocated on its own
    std::uint8_t Bytes[kChunkBytes];
  };
  using TTable = TChunkTable<TEntry>;
  using TKey = TTable::TKey;
  struct TShard {
    std::mutex Lock;
    TTable Table;
    // Entries of chunks that left, reused by the next ones to come in:
    // no allocation per chunk once the shard has filled. Allocated (held
    // plus spare) stays within the shard's share of the budget.
    std::vector<TEntry*> Spare;
    std::size_t Allocated = 0;
    std::int64_t Bytes = 0;
    // Counted here, under the shard's lock: one counter for all would be
    // written by every reader of every thread.
    std::uint64_t Hits = 0;
  };

  TShard& ShardOf(const TKey& Key) { return FShards[TTable::Hash(Key) % kShards]; }
  // Copies Count bytes from Offset of a trusted chunk into Target: the
  // bytes copied (fewer at the file's end), or -1 when not held.
  std::int32_t Copy(const TKey& Key, std::uint64_t Epoch, std::uint64_t Lineage,
                    std::int32_t Offset, std::int32_t Count, std::uint8_t* Target);
  bool Holds(const TKey& Key, std::uint64_t Epoch, std::uint64_t Lineage);
  // Keeps a chunk read at Version of File, unless File changed since.
  void Insert(const TBaseFile& File, const TKey& Key, std::uint64_t Version, std::uint64_t Epoch,
              std::uint64_t Lineage, const std::uint8_t* Bytes, std::int32_t Length);
  // Drops the chunks of File that [Position, Position + Length) touches.
  void DropRange(std::uint64_t File, std::int64_t Position, std::int64_t Length);
  // The range observer: every cache of the process drops the range.
  static void RangeChanged(TBaseFile& File, std::int64_t Position, std::int64_t Length);
  // Takes Entry, which left the shard's table, back into its spares.
  void Release(TShard& Shard, TEntry* Entry);
  // A new entry (null when the reserve is out), and its end.
  TEntry* MakeEntry();
  void FreeEntry(TEntry* Entry);
  void Erase(TShard& Shard, const TKey& Key);
  // Evicts down to Limit bytes held, keeping the entries as spares.
  void EvictTo(TShard& Shard, std::int64_t Limit);
  // EvictTo, then frees the spares beyond Limit.
  void Trim(TShard& Shard, std::int64_t Limit);

  std::atomic<std::int64_t> FBudget{0};
  std::atomic<std::uint64_t> FMisses{0};
  TShard FShards[kShards];
  // The entries' reserve: as many as the shards' shares hold.
  TChunkSlab FSlab{sizeof(TEntry)};
  // The short chunks (a file's last) that may be held, by file: a write
  // drops those its range reaches past. Noted before the chunk is kept
  // (see Insert); some may no longer be held.
  std::mutex FShortLock;
  std::set<TKey> FShort;
};

}  // namespace vortaq
