// TBufferedFile: a table file (data, index or BLOB file) with its cache of
// block buffers.
//
// Every table file is a header followed by blocks of IOBlockSize bytes
// numbered from 1; block n starts at HeaderSize + (n - 1) * IOBlockSize.
// The file kinds say how large the header and the blocks are, how many
// blocks are used (the count stands in the header; FileSize is computed
// from it, never asked of the system), how large the cache may grow and
// which buffer class holds a block. Block sizes and positions are 32 and
// 64 bits throughout, so a 65536-byte block works.
//
// The cache (one per open file):
//  1. FBuffers (a TBlockMap) holds every cached buffer by block number,
//     each number at most once; its walks follow no block order.
//     FCapacity is the cache size: a new buffer is made only while fewer
//     are held.
//  2. The most-recently-used list runs through every buffer of FBuffers
//     and no other, from FFirstBuffer (most recent) to FLastBuffer. New and
//     reused buffers enter at the head, hits move there; a refresh during a
//     read-ahead does not move a buffer. A block that a long walk's step
//     reads (the cursor says it passes once) goes to the tail instead, hit
//     or miss: the walk will not ask for it again, while the blocks it has
//     not reached yet (read ahead, or left by earlier work) would be asked
//     for. A walk over a file larger than the cache then misses each block
//     the cache lacks once, instead of evicting the blocks just ahead of
//     it in turn. Short walks, repeated, keep their blocks by recency.
//  3. Lookup: the first MRUBuffers buffers of the list, then FBuffers.
//     Block IOBlocksUsed + 1 is a new block at the end of the file: it is
//     counted, never read, and no cached block may be numbered from it on.
//  4. A miss reads its whole read-ahead window (at most kMaxReadBytes),
//     forward from the block or backward up to it, in one read, and
//     places the requested block last,
//     so it ends up most recently used. Blocks of the window already cached
//     are refreshed only when clean and unused. Read-ahead is for travel:
//     a miss asking for it gets a window only when it lies beyond the last
//     window read [FTrailLow, FTrailHigh] in its direction, no farther than
//     that window is long, or when nothing was read since the cache was
//     last emptied (a scan starting). A travelling miss with no window
//     beyond its block asks the cursor which blocks it reads next wherever
//     they lie (an index walk over scattered records): those not cached are
//     read in block order, near ones (at most kGapBytes apart) joined into
//     one read. The other blocks read are kept only while the cache has
//     free room; with room for them all (or for the whole file) each wanted
//     block brings its kScatterChunkBytes chunk, once the walk's next
//     blocks are a sixteenth of a chunk's (or the file is no larger than a
//     chunk): a short walk's few records each bring no chunk of their own.
//     Any other miss is a random probe and reads its one block.
//  5. A buffer in use (UseCount > 0) or dirty is never evicted, and one in
//     use is never refreshed or written. The victim of a full cache is the
//     least recently used clean, unused buffer. When there is none, the
//     dirty unused buffers are written first, unless the table keeps its
//     dirty blocks (inside a transaction; a table whose writes go through
//     its journal): then the cache grows by BufferExpand, so that those
//     blocks stay in memory until the commit, rollback or flush.
//     A second list runs through exactly the clean, unused buffers of
//     FBuffers, in the MRU list's order, from FNewestEvictable to
//     FOldestEvictable (the victim), FEvictable long: each buffer reports
//     its own changes while the cache holds it. Dirty and used buffers
//     gather at the old end of the MRU list inside a large transaction;
//     kept out of this list, they cost a miss nothing, and the MRU list
//     keeps its order (moving the buffers a walk passes to the head instead
//     would still walk every dirty one per miss while few are evictable).
//     A buffer turning evictable is placed by its recency (the moment it
//     last entered the MRU head): before the newest or after the oldest at
//     once, else beside the nearest evictable buffer of the MRU list,
//     sought both ways in step. A buffer released soon after its use, the
//     usual case, is placed within the few touched since; each buffer a
//     flush cleans costs at most the shorter side of the run it splits.
//  6. FDirty lists exactly the dirty buffers of FBuffers, each once, in no
//     order (a buffer knows its place; the list's room is kept at least
//     the count held, so a buffer turning dirty never allocates). A flush
//     walks FDirty, never the whole cache: a commit costs what it writes.
//     FlushBuffers puts the dirty blocks it takes in block order and
//     writes each run of consecutive ones with one write (a run longer
//     than kMaxTransferBytes takes one write per kMaxTransferBytes); a gap
//     of at most kGapBytes between two dirty blocks whose blocks are all
//     cached, clean and unused is written with them, as one run. A
//     buffer is clean only once its bytes are in the file: a failed write
//     leaves the run dirty. The system's buffers are not flushed here; the
//     table decides.
//  7. Scratch buffers of a read up to kKeptReadBufferBytes, of a flush up
//     to kKeptWriteBufferBytes, are kept for the next one; larger ones
//     exist only while it runs.
//  7a. With the process's shared block cache on (shared_block_cache.h),
//     misses read the file through it while the table knows its stamp on
//     the disk; a miss it holds whole in the lineage of the process's
//     latest stamp is served without the change test, as a hit is.
//  8. FreeBuffers keeps the buffers it drops that nobody uses as spares,
//     out of every list, up to the cache's size; a new buffer is a spare
//     while there is one. Closing the file frees them.
//  9. ContentGeneration is a stamp unique in the process (TBuffer's change
//     stamps) that is new whenever a held block's image may have changed
//     (a buffer of the cache taking a new change stamp: dirtied, read,
//     written, initialized or renumbered) or a block left the cache
//     (evicted, dropped, or the cache emptied or shrunk). A hit changes
//     nothing. A reader that copied block N from buffer B at generation G
//     and finds G current knows that B still holds N with those bytes: a
//     look-up would hand it B again.
//
// 10. A shared table closed by its last user may set its clean cache aside
//     (ParkBuffers) for the file's next open, which takes it back only
//     while the marks prove the blocks still the file's: the same file
//     object's continuation (the file registry hands a closed file's id,
//     epoch and version to the next open of the name only when the file
//     looks the same one; any change of it by this process moves the
//     version, and the epoch when it changed whole), and the same table
//     stamp, generation and header stamp as read under the open's read
//     lock (any commit of any process, an emptying, a rebuild or a restore
//     moves them, and a journal left by a killed writer is applied data
//     header first). These are what the cache of a table kept open relies
//     on between statements. Parked blocks of the whole process stay
//     within ParkedBudget.
//
// Concurrency: the cache has no lock of its own; the sessions of one table
// use it under the table's locks. The disk read of a miss and each write
// run hold the file's section lock around the seek and the transfer,
// because the system's file position is shared.
//
// Failures: BufferError (the file kind's corruption error, naming the
// table and its database) for block number 0 or below, a block the read
// did not deliver, an appended block not above every cached one, a buffer
// missing from FBuffers, a block size of 0 and,
// for a flush asked from outside, a dirty buffer still in use; 9479 when
// the file cannot grow; 9217 for a short read that is not allowed and 9218
// for a failed write (from the engine file).
//
// Uses the engine file, the engine object (settings, limits, raising) and
// the two roles of table_roles.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/buffers/block_map.h"
#include "core/buffers/buffer.h"
#include "core/buffers/spare_buffer_pool.h"
#include "core/buffers/table_roles.h"
#include "core/files/engine_file.h"

namespace vortaq {

// Read-ahead directions of GetBuffer.
inline constexpr std::uint8_t kDirectionNone = 0;
inline constexpr std::uint8_t kDirectionForward = 1;
inline constexpr std::uint8_t kDirectionBackward = 2;

// The memory one file of a table with a private cache (a statement's
// temporary result) may hold before it evicts: a result of a few hundred
// thousand rows stays in memory.
inline constexpr std::int32_t kPrivateCacheMemory = 64 * 1024 * 1024;

// Holds an engine file's section lock for a scope: the seek and the
// transfer that follows it are one step for the file's other users.
class TFileSectionLock {
 public:
  explicit TFileSectionLock(TEngineFile& File) : FFile(File) { FFile.LockFile(); }
  ~TFileSectionLock() { FFile.UnlockFile(); }
  TFileSectionLock(const TFileSectionLock&) = delete;
  TFileSectionLock& operator=(const TFileSectionLock&) = delete;

 private:
  TEngineFile& FFile;
};

class TBufferedFile : public TEngineFile {
 public:
  // The largest single read or write: whole blocks fit an engine file's
  // 32-bit count, and scratch buffers stay bounded.
  static constexpr std::int64_t kMaxTransferBytes = std::int64_t{1} << 30;
  // The largest read: a scan reads its file in windows of this size, not
  // in one read of half its cache, so that the scratch buffer of a read
  // stays small beside the blocks it brings (a 16 MB table read whole
  // held twice its size at the peak).
  static constexpr std::int64_t kMaxReadBytes = 256 * 1024;
  // A read of at most this many bytes is small: a seek's or a step's few
  // blocks, not a scan's window.
  static constexpr std::int64_t kSharedSmallReadBytes = 16 * 1024;
  // The widest gap of clean cached blocks a flush writes to join two runs.
  static constexpr std::int64_t kGapBytes = 4096;
  // What each wanted block of a scattered read brings with it when the
  // cache holds the whole file.
  static constexpr std::int64_t kScatterChunkBytes = 64 * 1024;
  // A flush's or a read's scratch buffer up to this size is kept for the
  // next one (each record written or missed on its own moves a few
  // blocks); a larger one is given back.
  static constexpr std::int32_t kKeptWriteBufferBytes = 256 * 1024;
  // The same for a read: a miss of a record or two is kept, a scan's
  // window is not (every file a session has scanned would hold one).
  static constexpr std::int32_t kKeptReadBufferBytes = 64 * 1024;

  explicit TBufferedFile(TOwningTable& Owner, TDataEngine* Engine = nullptr);
  // Closes the file (its dirty buffers are lost).
  ~TBufferedFile() override;

  // The table's proper name.
  std::string GetProperFileName() override;
  // Opens the engine file when it is not open yet.
  void OpenFile() override;
  // When open: drops every buffer, dirty or not, then closes the file; the
  // spare buffer objects go to the file kind's SparePool when it has one.
  void CloseFile() override;

  // --- What each file kind answers --------------------------------------

  virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
  // The process's pool of spare buffers of this file kind, taken from
  // before CreateBuffer makes one; none by default.
  virtual TSpareBufferPool* SparePool() { return nullptr; }
  // Raises the file kind's corruption error for the table.
  [[noreturn]] virtual void BufferError() = 0;
  // Before a block is appended: 9479 when the file cannot grow (here: when
  // FileSize is above the engine's maximum file size).
  virtual void CheckFileFull();
  // One more block in the header's count; the header becomes dirty.
  virtual void IncIOBlocksUsed() = 0;
  // The normal cache size.
  virtual std::int32_t GetMaxBuffers() = 0;
  // The read-ahead limit (here 1).
  virtual std::int32_t GetReadAheadBuffers();
  virtual std::int32_t GetIOBlockSize() = 0;
  virtual std::int32_t GetBufferSize() = 0;
  virtual std::int64_t GetHeaderSize() = 0;
  virtual std::int32_t GetIOBlocksUsed() = 0;
  virtual std::int32_t GetLastUpdateStamp() = 0;
  virtual std::uint8_t GetMRUBuffers() = 0;
  virtual std::uint8_t GetBufferExpand() = 0;
  // Blocks to read for a cursor's sequential access (here 1).
  virtual std::int32_t GetCursorReadAheadBuffers(TReadingCursor* DataCursor,
                                                 std::uint8_t Direction);
  // The blocks a cursor reads next wherever they lie, the current one
  // first (here none; see rule 4).
  virtual void GetCursorReadAheadRecords(TReadingCursor* DataCursor, std::uint8_t Direction,
                                         std::vector<std::int32_t>& Numbers);
  // Whether the cursor's walk reads block Number of a window read for it
  // (here always).
  virtual bool CursorWalkReads(TReadingCursor* DataCursor, std::int32_t Number);
  // Resets the counters (TotalReads keeps counting) and sizes the cache;
  // called once the header has been read or written.
  virtual void InitializeBuffers();
  virtual void ReadHeader() = 0;
  // Writes the header when it is dirty or forced; true when it wrote.
  virtual bool WriteHeader(bool ForceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Cuts the file after its header, hands it to the disk when the session
  // forces buffer flushes, and marks the table written to. An exclusive
  // file whose known end is there already is left as it is.
  virtual void ClearHeader();
  // Re-reads the header: true when another session changed the file since
  // the header was last read.
  virtual bool CheckForChanges() = 0;
  // The strict test of the header (and definitions) of an opened file:
  // returns when they are sound, raises the file kind's error otherwise.
  // Changes nothing on disk.
  virtual void CheckHeader() = 0;
  // Verifies the header against the file, one report line per finding to
  // DataCursor (null: no report), and with VerifyOnly false mends in memory
  // what can be mended, leaving header and definitions dirty for the
  // caller to write. False when anything was found. Raises nothing of its
  // own.
  virtual bool RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) = 0;

  // --- The cache ----------------------------------------------------------

  // The buffer of block BufferNum with its use count raised, read through
  // the cache (see the rules above). False, with BufferToGet null, when a
  // miss finds that another session changed the table; the cursor then
  // refreshes its view and asks again. DataCursor may be null (no change
  // test, no read-ahead). Direction: kDirectionNone, kDirectionForward or
  // kDirectionBackward.
  bool GetBuffer(TReadingCursor* DataCursor, std::uint8_t DefinitionPos, std::int32_t BufferNum,
                 bool ReadAhead, std::uint8_t Direction, TBuffer*& BufferToGet);
  // Asks the processor for what a later look-up of block BufferNum will
  // touch, without waiting (a walk that knows the blocks it reads next):
  // Stage 0 the look-up's slot; 1 the buffer's object (its slot is
  // fetched by now); 2 its image and its neighbours in the lists, which a
  // hit touches (its object is fetched by now). Changes nothing; a block
  // not held costs one look-up. True when stage 1 or 2 found the block
  // held (stage 0 does not look: false).
  bool PrefetchBlock(std::int32_t BufferNum, int Stage) const;
  // A walk's read of block BufferNum that this cache holds: the buffer a
  // hit would hand over, counted as a hit, but neither marked in use nor
  // moved in the lists (a walk passes once; its caller copies the image at
  // once, before anything else uses the cache). Null when not held.
  const TBuffer* PeekForWalk(std::int32_t BufferNum) {
    const TBuffer* held = Peek(BufferNum);
    if (held != nullptr) FCacheHits = static_cast<std::int32_t>(static_cast<std::uint32_t>(FCacheHits) + 1u);
    return held;
  }
  // Asks the processor for what CopyPastCache of block BufferNum will
  // touch in the shared cache, when the shared one may serve it, in the
  // shared cache's stages (TSharedBlockCache::Prefetch): stage 0, the
  // chunk's slot there; stage 1, when this cache lacks the block (its slot
  // here fetched by now: PrefetchBlock's stage 0), the chunk's entry and
  // bytes. Changes nothing. Numbers[i] is asked for at stage i (Count at
  // most 2; a number below 1 is passed over): whether the shared cache may
  // serve this file is asked once for all of them. Asked, when given, is
  // the walk's memory of the chunks it asked for last: a stage whose block
  // lies in the chunk it asked for last at that stage is passed over (the
  // chunk's slot and entry are near still, and its bytes come in order,
  // which the processor streams of itself), and when every stage is,
  // nothing is asked at all. LaterNotHeld says the caller's look-up found
  // the numbers of the stages after 0 not held here (PrefetchBlock just
  // now, with 0 in place of a held one), so that they are not looked up
  // again. Only hints change.
  struct TChunksAsked {
    std::uint64_t File = 0;  // the base file's cache id; 0 for none
    std::int64_t Chunks[2] = {-1, -1};
  };
  void PrefetchPastCache(const std::int32_t* Numbers, int Count, TChunksAsked* Asked = nullptr,
                         bool LaterNotHeld = false);
  // A walk's read of block BufferNum that this cache lacks, served from
  // the process's shared cache as a miss served whole from it would be
  // (rule 7a: the latest stamp's lineage, no change test), but copied
  // straight into Into (BufferSize bytes, the file's form) and not placed
  // here: a walk over more blocks than the cache holds then evicts
  // nothing and copies each block once. False, Into undefined, when this
  // cache holds the block (its buffer may be newer than the file), the
  // cursor's session tests for changes strictly, the block is not one of
  // the file's, or the shared cache lacks it in that lineage: the caller
  // then asks GetBuffer. Counted as a miss and a read. The file kind's
  // transform (deciphering) is the caller's.
  // A miss that continues the last window read (rule 4) is left to
  // GetBuffer too, which reads the window ahead in one go.
  bool CopyPastCache(TReadingCursor* DataCursor, std::int32_t BufferNum, std::uint8_t Direction,
                     std::uint8_t* Into);
  // For a walk that reads each block once and keeps none (a filter's scan
  // of a table): blocks First on (at most Count and one read's worth, none
  // past the file's end) as the file holds them, copied into Into and not
  // cached, so that a scan of a table larger than what it needs to keep
  // costs no memory and the first scan no more than later ones. The change
  // test comes first, as for a miss: -1 when another session changed the
  // table (the cursor then reads through GetBuffer); else the blocks
  // delivered, read straight into Into's first bytes (Into grows to hold
  // Count blocks and never shrinks: a scan's windows reuse its room).
  // Blocks the cache holds may be newer than these: the caller takes
  // those from the cache (Holds). The file kind's transform (deciphering)
  // is the caller's.
  std::int64_t ReadPassing(TReadingCursor* DataCursor, std::int32_t First, std::int64_t Count,
                           std::vector<std::uint8_t>& Into);
  // A walk's run of consecutive blocks First on that it reads once and
  // keeps none of (a range along an index whose records lie in a row),
  // read as ReadPassing reads, except that a run the process's shared
  // cache holds whole in the lineage of the latest stamp is served without
  // the change test, as a miss of GetBuffer is (rule 7a).
  std::int64_t ReadRunPastCache(TReadingCursor* DataCursor, std::int32_t First, std::int64_t Count,
                                std::vector<std::uint8_t>& Into);
  // On (the default), a miss initialises the buffer it places for the
  // read that fills it (TBuffer::InitializeForRead: an index page is not
  // zeroed first); off, it zeroes every buffer. Process-wide.
  static void SetReadsSkipZeroing(bool On);
  static bool ReadsSkipZeroing();
  // Whether the cache holds block Number.
  bool Holds(std::int32_t Number) const { return FindBuffer(Number) != nullptr; }
  // The buffer of block Number as a hit would hand it out, or null when
  // the cache lacks it. Touches nothing (no recency, no use count): the
  // caller copies its image at once and trusts the copy only while
  // ContentGeneration stays what it was then (rule 9).
  const TBuffer* Peek(std::int32_t Number) const { return FindBuffer(Number); }
  // Lowers the use count; null is ignored. A buffer retired by FreeBuffers
  // is freed when its last user gives it back.
  void PutBuffer(TBuffer* BufferToRelease);
  // Writes the dirty buffers not in use; true when anything was written.
  // Internal false: a dirty buffer still in use is a BufferError.
  bool FlushBuffers(bool Internal);
  // Drops every buffer, dirty or not. One still in use (a cursor holding
  // an index page while a change test empties the cache) leaves the cache
  // but stays alive, retired, until its last user gives it back. The
  // others are kept as spares, which the next new buffers reuse instead
  // of allocating (a result table emptied and filled again); closing the
  // file frees them.
  void FreeBuffers();
  // Brings the cache back to its normal size, spares included.
  void AdjustBuffers();

  // --- Blocks kept over a close (rule 10) ---------------------------------

  // What a parked cache's blocks are the file's under: the file object's
  // cache id, content epoch and version (base_file.h), the table's change
  // stamp and generation (its data header's) and the file's own header
  // stamp.
  struct TParkMarks {
    std::uint64_t CacheId = 0;
    std::uint64_t Epoch = 0;
    std::uint64_t Version = 0;
    std::int32_t TableStamp = 0;
    std::uint32_t Generation = 0;
    std::int32_t FileStamp = 0;
    bool operator==(const TParkMarks&) const = default;
  };
  // Sets the cache aside for the file's next open, with the marks taken
  // now (TableStamp and Generation as the table knows them), before the
  // file closes: only when the file is open on disk, no change of it runs
  // and every buffer is clean and unused; the oldest are let go beyond
  // the process's room (ParkedBudget). False, the cache emptied as
  // FreeBuffers does, when nothing was set aside.
  bool ParkBuffers(std::int32_t TableStamp, std::uint32_t Generation);
  // Once the open has read the headers: the blocks set aside come back
  // into the empty cache when the marks taken now are the parked ones;
  // else they are let go. True when they came back.
  bool TakeBackBuffers(std::int32_t TableStamp, std::uint32_t Generation);
  // Lets the blocks set aside go (the file made anew, the object ending).
  void DropParkedBuffers();
  // The bytes of blocks every parked cache of the process may hold
  // together (negative: the default, kParkedBudget; 0: none are kept).
  static constexpr std::int64_t kParkedBudget = std::int64_t{64} * 1024 * 1024;
  static void SetParkedBudget(std::int64_t Bytes);
  static std::int64_t ParkedBudget();
  // The bytes the process's parked caches hold now.
  static std::int64_t ParkedBytes();

  // --- Properties ----------------------------------------------------------

  TOwningTable& DataTable() const { return FDataTable; }
  std::string TableName() const { return FDataTable.TableName(); }
  std::string ProperDataDirectoryName() const { return FDataTable.ProperDataDirectoryName(); }
  std::int32_t IOBlockSize() { return GetIOBlockSize(); }
  std::int32_t BufferSize() { return GetBufferSize(); }
  std::int32_t IOBlocksUsed() { return GetIOBlocksUsed(); }
  std::int64_t HeaderSize() { return GetHeaderSize(); }
  // HeaderSize + IOBlocksUsed * IOBlockSize.
  std::int64_t FileSize();
  std::uint8_t MRUBuffers() { return GetMRUBuffers(); }
  std::uint8_t BufferExpand() { return GetBufferExpand(); }
  std::int32_t LastUpdateStamp() { return GetLastUpdateStamp(); }
  std::int32_t CacheHits() const { return FCacheHits; }
  std::int32_t CacheMisses() const { return FCacheMisses; }
  std::int32_t Reads() const { return FReads; }
  std::int64_t TotalReads() const { return FTotalReads; }
  std::int32_t Writes() const { return FWrites; }
  std::int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }

  // The cache as it stands: buffers held, the cache size, and the two ends
  // of the most-recently-used list.
  std::int32_t BufferCount() const { return static_cast<std::int32_t>(FBuffers.Size()); }
  std::int32_t BufferCapacity() const { return FCapacity; }
  TBuffer* FirstBuffer() const { return FFirstBuffer; }
  TBuffer* LastBuffer() const { return FLastBuffer; }
  // The clean, unused buffers held, and the least and most recently used
  // of them (their list runs through TBuffer::NewerEvictable).
  std::int32_t EvictableCount() const { return FEvictable; }
  TBuffer* OldestEvictable() const { return FOldestEvictable; }
  TBuffer* NewestEvictable() const { return FNewestEvictable; }
  // Buffers looked at so far to choose victims and to place buffers turning
  // evictable: what the cache's upkeep costs beyond its reads and writes.
  std::int64_t EvictionSteps() const { return FEvictionSteps; }
  // The dirty buffers held, in no order.
  const std::vector<TBuffer*>& DirtyBuffers() const { return FDirty; }
  // See rule 9.
  std::uint64_t ContentGeneration() const { return FContentGeneration; }

 protected:
  // Raises Code naming the table and its database.
  [[noreturn]] void RaiseTableError(std::uint16_t Code);
  // MaxMemory div (buffer size + ObjectSize), or MaxCount for a buffer
  // size of 0; then at most MaxCount and at least 1. A table with a private
  // cache may instead fill max(MaxMemory, kPrivateCacheMemory), whatever
  // MaxCount says.
  std::int32_t MaxBuffersFor(std::int32_t MaxMemory, std::int32_t MaxCount,
                             std::int64_t ObjectSize);
  // The capacity of the cache, which the kinds read (read-ahead limits).
  std::int32_t Capacity() const { return FCapacity; }
  // Cuts the file at Size (a repair cutting a partial block off its end)
  // and hands it to the disk when the session forces buffer flushes.
  void CutFile(std::int64_t Size);

  TOwningTable& FDataTable;

 private:
  friend class TBuffer;

  // The blocks of a passing read of Count blocks First on: none past the
  // file's end nor beyond one read's worth (0 when First is outside the
  // file); Into grows to hold them.
  std::int64_t PassingBlocks(std::int32_t First, std::int64_t Count,
                             std::vector<std::uint8_t>& Into);
  // A held buffer became evictable or stopped being so.
  void EvictableChanged(TBuffer* Buffer);
  void EnlistEvictable(TBuffer* Buffer);
  void DelistEvictable(TBuffer* Buffer);
  // Links Buffer into the evictable list just older than Newer (null: as
  // the newest).
  void LinkEvictableAfter(TBuffer* Buffer, TBuffer* Newer);
  // A held buffer's dirty flag changed: it enters or leaves FDirty.
  void DirtyChanged(TBuffer* Buffer);
  void EnlistDirty(TBuffer* Buffer);
  void DelistDirty(TBuffer* Buffer);
  // A buffer enters or leaves the cache's count.
  void Adopt(TBuffer* Buffer);
  void Disown(TBuffer* Buffer);

  TBuffer* FindBuffer(std::int32_t Number) const { return FBuffers.Find(Number); }
  // Whether a miss on BufferNum travelling in Direction continues the last
  // window read (see rule 4).
  bool FollowsTrail(std::int32_t BufferNum, std::uint8_t Direction) const;

  // Reads the window of count blocks that ends (backward) or starts at
  // BufferNum and places its blocks; see rule 4.
  // SharedOnly: only when the process's shared cache holds the whole
  // window in the lineage of the latest stamp seen in the process (see
  // GetBuffer);
  // false, with nothing placed, when it does not.
  // Walker: the cursor whose walk in record order reads the window; the
  // blocks its view hides are passed over, not placed.
  bool LoadBuffers(std::uint8_t DefinitionPos, std::int32_t BufferNum, std::int64_t Count,
                   std::uint8_t Direction, TBuffer*& BufferToGet, bool SharedOnly,
                   TReadingCursor* Walker = nullptr);
  // Reads the blocks of FScattered (BufferNum among them) with one read per
  // run of near blocks and places them, BufferNum last; see rule 4.
  void LoadScattered(std::uint8_t DefinitionPos, std::int32_t BufferNum, TBuffer*& BufferToGet);
  // One disk read of Count blocks from First into the scratch buffer (or
  // into Target, which holds Count blocks): the whole blocks delivered.
  // EndRead frees the scratch buffer.
  // SharedOnly: from the shared cache alone, -1 when it lacks any of it.
  std::int64_t ReadWindow(std::int64_t First, std::int64_t Count, bool SharedOnly,
                          std::uint8_t* Target = nullptr);
  void EndRead();
  // Block Number from the bytes read: a held block is refreshed when clean
  // and unused; a new one is cached and left in Placed.
  void PlaceBlock(std::uint8_t DefinitionPos, std::int32_t Number, std::uint8_t* Data,
                  TBuffer*& Placed);
  // A buffer for block Number, initialised for DefinitionPos, at the head
  // of the MRU list and in FBuffers: a new one while the cache has room,
  // else the victim of rule 5, else a new one in a grown cache.
  // ForRead: the caller's Read makes the image next (InitializeForRead).
  TBuffer* ObtainBuffer(std::int32_t Number, std::uint8_t DefinitionPos, bool ForRead = false);
  // The least recently used clean, unused buffer; null when none is.
  TBuffer* FindVictim();
  // Removes a buffer from FBuffers and the MRU list and frees it.
  void DropBuffer(TBuffer* Buffer);
  void LinkAtHead(TBuffer* Buffer);
  void Unlink(TBuffer* Buffer);
  void MoveToHead(TBuffer* Buffer);
  // To the tail of the MRU list, the oldest of all: the next victim once
  // it is evictable.
  void MoveToTail(TBuffer* Buffer);
  // One seek and one write of Count consecutive buffers' file images.
  void FillGaps(std::int64_t BlockSize, std::int64_t HeaderSize);
  void WriteRun(TBuffer* const* Run, std::size_t Count);

  void NewGeneration() { FContentGeneration = TBuffer::NextChangeStamp(); }

  std::uint64_t FContentGeneration = TBuffer::NextChangeStamp();
  std::uint8_t* FReadBuffer = nullptr;
  std::int32_t FReadBufferSize = 0;
  std::int64_t FReadSize = 0;
  std::int64_t FReadFilePos = 0;
  std::uint8_t* FWriteBuffer = nullptr;
  std::int32_t FWriteBufferSize = 0;
  TBuffer* FFirstBuffer = nullptr;
  TBuffer* FLastBuffer = nullptr;
  TBlockMap FBuffers;
  std::int32_t FCapacity = 0;
  std::int32_t FEvictable = 0;
  TBuffer* FNewestEvictable = nullptr;
  TBuffer* FOldestEvictable = nullptr;
  // The recency the next buffer entering the MRU head takes, counting up,
  // and the one the last buffer sent to the tail took, counting down; both
  // start in the middle of the range, so the tail's is below the head's.
  static constexpr std::uint64_t kRecencyStart = std::uint64_t{1} << 63;
  std::uint64_t FRecency = kRecencyStart;
  std::uint64_t FTailRecency = kRecencyStart;
  std::int64_t FEvictionSteps = 0;
  std::vector<TBuffer*> FDirty;
  // Buffers still in use when the cache was emptied; out of the cache.
  std::vector<std::unique_ptr<TBuffer>> FRetired;
  // Buffers left by FreeBuffers, out of the cache (not cached, unused),
  // for ObtainBuffer to reuse; never more than the cache may hold.
  std::vector<std::unique_ptr<TBuffer>> FSpare;
  // The spare pool had no buffer of this file's size at a miss since the
  // last close.
  bool FPoolDry = false;
  // The blocks of the last disk read; 0 and 0 when none since emptied.
  std::int64_t FTrailLow = 0;
  std::int64_t FTrailHigh = 0;
  // The blocks a scattered miss reads (kept for its room).
  std::vector<std::int32_t> FScattered;
  std::vector<TBuffer*> FWriteBuffers;
  std::int32_t FCacheHits = 0;
  std::int32_t FCacheMisses = 0;
  std::int32_t FReads = 0;
  std::int64_t FTotalReads = 0;
  std::int32_t FWrites = 0;
  std::int32_t FReadAheadBuffers = 0;
  // The cache set aside by ParkBuffers: its map and the ends of its lists,
  // and its place in the process's list of parked caches (TParkedList,
  // whose lock guards all of it while Listed).
  struct TParked {
    TBlockMap Buffers;
    TBuffer* First = nullptr;
    TBuffer* Last = nullptr;
    TBuffer* NewestEvictable = nullptr;
    TBuffer* OldestEvictable = nullptr;
    std::int32_t Evictable = 0;
    std::int64_t Bytes = 0;  // counted in the process's parked bytes
    TParkMarks Marks;
    bool Listed = false;
    TBufferedFile* Older = nullptr;
    TBufferedFile* Newer = nullptr;
  } FParked;
  struct TParkedList;
  // Under the list's lock: the parked cache leaves the list, its map goes
  // to Into (empty before).
  void TakeOutParked(TBlockMap& Into);
  // Frees the buffers of a map taken out, or keeps them as spares.
  void FreeParked(TBlockMap& Parked);
  // The marks of the file as it stands; false when none can be taken.
  bool TakeParkMarks(std::int32_t TableStamp, std::uint32_t Generation, TParkMarks& Marks);
};

}  // namespace vortaq
