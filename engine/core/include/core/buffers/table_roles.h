// The two objects a table file calls back into, as roles that their own
// layers implement: the table that owns the file (the shared table state)
// and the cursor that reads through it or verifies and repairs it (the
// cursor layer, above the core). A table file never owns, frees or
// outlives either of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

class TDataSession;
struct TMD5Digest;

// The table that owns a data, index or BLOB file: its names for messages,
// its open and transaction state, the flag that its headers were written,
// its cipher and its password check.
class TOwningTable {
 public:
  virtual ~TOwningTable() = default;

  // The table's name, without the data file's extension.
  virtual std::string TableName() const = 0;
  // The names that error messages give: the table's (its error name when it
  // has one) and its database's.
  virtual std::string ProperTableName() const = 0;
  virtual std::string ProperDataDirectoryName() const = 0;
  // The session of the table's database; null when there is none.
  virtual TDataSession* DataSession() const = 0;
  virtual bool InTransaction() const = 0;
  // The files keep their changed blocks in the cache, growing it, rather
  // than write some of them in the middle of an operation.
  virtual bool KeepsDirtyBlocks() const { return InTransaction(); }
  // A temporary table open exclusively is private to its owner: its files'
  // caches may hold far more than the engine's per-file limits, so that a
  // result built in random key order is neither written nor read back
  // until it outgrows that budget.
  virtual bool HasPrivateCache() const { return false; }
  // The stamp under which the files may read through the process's shared
  // block cache (shared_block_cache.h): the change stamp the table's data
  // header had when last read from or written to its file. False when the
  // table must read its files itself (a header changed only in memory, a
  // table of one owner).
  virtual bool SharedCacheStamp(std::int32_t& Stamp) const {
    (void)Stamp;
    return false;
  }
  // The lineage of Stamp (base_file.h) when Stamp is also the latest any
  // session of the process has seen on the disk: blocks the shared cache
  // holds in it then stand for what the file holds as far as this process
  // knows, and a miss served from them needs no change test (as a hit of
  // the file's own cache). False otherwise: the files are read as they
  // are, and nothing read is kept.
  // As SharedCacheStamp, for a small read (a seek's few blocks): a table
  // whose own caches read around the shared cache (they are as large as
  // it) still reads those through it, so that its next open, which starts
  // with empty caches of its own, finds them there.
  virtual bool SharedCacheStampForSmallRead(std::int32_t& Stamp) const {
    return SharedCacheStamp(Stamp);
  }
  virtual bool SharedCacheLineage(std::int32_t Stamp, std::uint64_t& Lineage) const {
    (void)Stamp;
    (void)Lineage;
    return false;
  }
  // Set by the files whenever they write a header or raise its stamp;
  // cleared by the table when it closes.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo(bool Value) = 0;
  // The table cipher over the first BufferSize div 8 blocks of 8 bytes, in
  // place; only called for an encrypted table.
  virtual void Encrypt(void* Buffer, std::int32_t BufferSize) = 0;
  virtual void Decrypt(void* Buffer, std::int32_t BufferSize) = 0;
  // Returns when the session holds (or is given) the password whose stored
  // check value is Value, and makes it the table's; raises otherwise.
  virtual void VerifyDigest(const TMD5Digest& Value) = 0;
};

// The cursor for which a cache lookup, or a header verification or repair,
// runs.
class TReadingCursor {
 public:
  virtual ~TReadingCursor() = default;

  // The session of the cursor's database; null when there is none.
  virtual TDataSession* GetDataSession() = 0;
  // Takes the table's read lock when the cursor needs it and, when it was
  // newly taken, runs the change detection: true when another session
  // changed the table since the cursor last looked.
  virtual bool ReadLockTableChanged() = 0;
  // Consecutive records to read at once from the current one in Direction
  // (1 forward, 2 backward): 1 to ReadAheadBuffers, backward at most the
  // current record number.
  virtual std::int32_t GetReadAheadCount(std::int32_t ReadAheadBuffers, std::uint8_t Direction) = 0;
  // The records the cursor reads next from the current one in Direction,
  // wherever they lie (an index leaf's keys point anywhere in the file):
  // the current record first, then at most Limit - 1 more, in the order
  // they will be read. None when the cursor cannot tell (here).
  virtual void GetReadAheadRecords(std::int32_t Limit, std::uint8_t Direction,
                                   std::vector<std::int32_t>& Numbers) {
    (void)Limit;
    (void)Direction;
    Numbers.clear();
  }
  // Whether the block read now is one step of a long walk that passes
  // each block once: one that has read more than an eighth of CacheBlocks
  // (the cache's size) since it began. The cache then keeps the block only
  // until it needs the room (here never).
  virtual bool PassesOnce(std::int32_t CacheBlocks) {
    (void)CacheBlocks;
    return false;
  }
  // Whether a walk in record order reads the record Number on its way:
  // false for one its view hides, which a window read through need not
  // keep (here always true).
  virtual bool WalkReads(std::int32_t Number) {
    (void)Number;
    return true;
  }
  // BLOB blocks to read at once: 1 to ReadAheadBuffers.
  virtual std::int32_t GetBlobReadAheadCount(std::int32_t ReadAheadBuffers) = 0;
  // One line of a verification or repair report (at most 255 characters)
  // for the cursor's log.
  virtual void DoLog(std::string_view LogMessage) = 0;
};

}  // namespace vortaq
