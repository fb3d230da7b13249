// The shared file object: one per file name and process, behind every engine
// file.
//
// A TBaseFile hands any number of users of one file their own logical
// handle (numbered 1, 2, 3, ... by the object, never given out twice, never
// 0), keeps the in-process byte-range locks of in-memory files and offers
// the file section lock with which a user makes a seek and the read or
// write that follows one indivisible step. TMemoryFile keeps an in-memory
// file's bytes; TPhysicalFile puts one operating-system handle under all
// logical handles of a disk file. The engine's file registry creates,
// shares and frees these objects; the engine file is the only other caller.
//
// Failure comes back by result and nothing raises: a negative result is the
// negated engine code of the last operating-system error (OSError, which
// also keeps it as the pending number for the next raised error).
//
// Locking (kept here and in the derived classes):
//  1. FFileSection is recursive and guards the handle list, the positions,
//     the size, the memory blocks and every open, close, read, write and
//     seek; each public operation takes it, so one object serialises its
//     users. A caller that seeks and then reads or writes holds it around
//     both (LockFileSection), or reads with ReadAt, which a disk file
//     serves without it (physical_file.h).
//  2. FLockSection guards only the lock list and is taken by Lock and
//     Unlock alone, never together with FFileSection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

class TDataEngine;

struct TFileHandleEntry {
  std::int32_t Handle = 0;
  std::int64_t Position = 0;
};

// Seek origins.
inline constexpr std::uint16_t kSeekFromStart = 0;
inline constexpr std::uint16_t kSeekFromCurrent = 1;
inline constexpr std::uint16_t kSeekFromEnd = 2;

class TBaseFile {
 public:
  explicit TBaseFile(TDataEngine* Owner);
  virtual ~TBaseFile();

  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // The size of the file (what the base keeps, for in-memory files).
  virtual std::int64_t GetFileSize();
  // Creates or empties the file and opens a handle on it; the handle or a
  // negated engine code.
  virtual std::int32_t CreateNew();
  // Opens one more handle on the file; the handle or a negated engine code.
  virtual std::int32_t Open();
  // Closes a handle; an unknown one is ignored.
  virtual void Close(std::int32_t FileHandle);
  // 0 or a negated engine code.
  virtual std::int32_t Rename(std::string_view NewName);
  virtual std::int32_t Delete();
  // Reads at the handle's position and advances it: the count read, cut at
  // the end of the file; 0 for an unknown handle or a position outside the
  // file; -1 when the system fails.
  virtual std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes);
  // Reads at Position as Seek and Read in one step would, but leaves the
  // handle's position as it was: a disk file reads without the section lock,
  // so readers of one file do not wait for each other.
  virtual std::int32_t ReadAt(std::int32_t FileHandle, std::int64_t Position, void* Buffer,
                              std::int32_t NumBytes);
  // Writes at the handle's position and advances it: the count written,
  // less when refused. A count of 0 makes the position the end of the file
  // and returns 0, or -1 when refused (0 for an unknown handle).
  virtual std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes);
  virtual bool Flush(std::int32_t FileHandle);
  // Takes the room for the bytes From up to To (see OSAllocateFile); false
  // when refused (a full disk). In-memory files have nothing to take.
  virtual bool Allocate(std::int32_t FileHandle, std::int64_t From, std::int64_t To);
  // Moves the handle's position (From: 0 start, 1 current, 2 end) and
  // returns it; 0 and no change for an unknown handle, -1 and no change for
  // a bad origin or a result outside 64 bits.
  virtual std::int64_t Seek(std::int32_t FileHandle, std::int64_t Position, std::uint16_t From);
  // Byte-range locks of [Offset, Offset + LockLength): refused when any byte
  // is already locked in this object, whoever locked it; Unlock removes the
  // lock that starts at Offset.
  virtual bool Lock(std::int64_t Offset, std::int64_t LockLength);
  virtual bool Unlock(std::int64_t Offset, std::int64_t LockLength);
  // Lock(Offsets[i], 1) for i = 0, 1, ... up to the first refused;
  // returns how many were taken, a prefix of Offsets. Disk files take them
  // in few calls (OSLockFileBytes).
  virtual std::size_t LockBytes(const std::int64_t* Offsets, std::size_t Count);
  // Unlock(Offsets[i], 1) for each of Count single-byte locks; those not
  // released move to the front of Offsets, in order, and their number is
  // returned. Disk files release them in few calls (OSUnlockFileBytes).
  virtual std::size_t UnlockBytes(std::int64_t* Offsets, std::size_t Count);
  // Declares [Offset, Offset + LockLength) a region of many single-byte
  // locks and of the lock of the whole region, which every process must
  // find at the same cost however many are held (OSShareLockRegion). The
  // in-process list of in-memory files does so already: true.
  virtual bool ShareLockRegion(std::int64_t Offset, std::int64_t LockLength);
  // Waits at most TimeoutMs while a session of this process holds a lock
  // overlapping [Offset, Offset + LockLength), until one such is released
  // (OSWaitForLockRelease, with its Place in the queue of the range): true
  // when one was held. False at once when the holder, if any, cannot wake
  // this thread; the caller then polls. An in-memory file never wakes
  // anyone: false.
  virtual bool WaitForUnlock(std::int64_t Offset, std::int64_t LockLength,
                             std::uint32_t TimeoutMs, std::uint64_t& Place);

  // Sessions of this process waiting for a write range of the file (the
  // lock file's writers, TDataDirectoryLocks counts them): while any does,
  // a reader that holds nothing in the file yet waits behind them.
  std::atomic<std::int32_t>& WritersWaiting() { return FWritersWaiting; }

  // What the process's shared block cache needs to trust bytes it read:
  // an id never given to another object of this process, whether the file
  // is on disk, and a version that moves whenever this process may change
  // the bytes under a name (every write, cut, allocation, creation, rename
  // or delete, and the system file opened or closed): odd while such a
  // change runs. Bytes read while the version stayed even and the same are
  // the file's as of that version. A change of a known range (a write of
  // bytes, an allocation) tells the range observer (below) before the
  // version turns even again; any other change moves the content epoch
  // too, and every byte read before it is stale.
  std::uint64_t CacheId() const { return FCacheId; }
  virtual bool OnDisk() const { return false; }
  std::uint64_t ContentVersion() const { return FContentVersion.load(std::memory_order_acquire); }
  std::uint64_t ContentEpoch() const { return FContentEpoch.load(std::memory_order_acquire); }
  // Called with the range [Position, Position + Length) of every change of
  // known range of a disk file, after the change and before its version
  // turns even: the shared cache drops what it holds of the range.
  using TRangeObserver = void (*)(TBaseFile& File, std::int64_t Position, std::int64_t Length);
  static void SetRangeObserver(TRangeObserver Observer);

  // The lineages of a table's stamps (kept on its data file's object):
  // the change stamp and generation of the file's header as a user of this
  // process last read or wrote them, and the lineage that bytes read under
  // them belong to. A stamp or generation read that differs from the
  // latest (another process's commit, emptying or rebuild, or none seen
  // yet) starts a new lineage, and bytes of an older one no longer count.
  // Stamps never go back within a generation, and every emptying, rebuild
  // or restore moves the generation: the pair names one content of the
  // table's files, whatever the files' times say. A commit of this process that moved the stamp From To,
  // its table held since From was read, carries the lineage over: the
  // bytes it wrote were dropped by range, the rest still are the file's.
  // Between its header gathered and its images applied, the latest stamp
  // is To with no lineage, so no reader takes bytes without its change
  // test meanwhile.
  std::int32_t LatestStamp() const { return FLatestStamp.load(std::memory_order_acquire); }
  std::uint32_t LatestGeneration() const {
    return FLatestGeneration.load(std::memory_order_acquire);
  }
  // A stamp and generation read from the file.
  void SetLatestStamp(std::int32_t Value, std::uint32_t Generation);
  // The lineage of Stamp: false when Stamp is not the latest or the latest
  // has none (a commit under way).
  bool LineageOf(std::int32_t Stamp, std::uint64_t& Lineage) const;
  // A commit's header gathered, moving the stamp From (FromKnown: read or
  // written by the committer and held since) To, in Generation (another
  // than the latest's ends in a new lineage); the token is for
  // EndContinuation, once every image is applied.
  std::uint64_t BeginContinuation(bool FromKnown, std::int32_t From, std::int32_t To,
                                  std::uint32_t Generation);
  void EndContinuation(std::uint64_t Token);

  // What the shared cache's chunks of a closed disk file were read under:
  // its id, content epoch and version and its stamp's lineage. The file
  // registry keeps them from the last close to the next open of the name,
  // which takes them over only when the file looks the same one, unchanged
  // (TPhysicalFile::Open): the chunks then count again, and the stamp and
  // generation read by the open decide, as for an open file, whether they
  // still are the file's latest (another process's commit, emptying or
  // rebuild moved them). The look at the file alone never decides: times
  // as coarse as a second miss a change made within one.
  struct TCacheMarks {
    std::uint64_t CacheId = 0;
    std::uint64_t Epoch = 0;
    std::uint64_t Version = 0;
    std::int32_t LatestStamp = 0;
    std::uint32_t LatestGeneration = 0;
    std::uint64_t Lineage = 0;
  };
  // The marks of a file that no change runs on; false while one runs. The
  // lineage is 0 where the file has none of its own or a commit is being
  // gathered.
  bool CacheMarks(TCacheMarks& Marks) const;
  // Before the first open of a new object only.
  void TakeCacheMarks(const TCacheMarks& Marks);

  void LockFileSection() { FFileSection.lock(); }
  void UnlockFileSection() { FFileSection.unlock(); }

  std::int64_t FileSize() { return GetFileSize(); }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string_view Value) { FFileName = Value; }
  TDataEngine* DataEngine() const { return FDataEngine; }
  std::uint16_t UseCount();

 protected:
  // The entry of a handle, or nullptr; the caller holds FFileSection.
  TFileHandleEntry* FindHandle(std::int32_t FileHandle);

  // Marks a change of the content for its scope (see ContentVersion); the
  // changes of one object are made under FFileSection, one at a time.
  // Without a range the whole content changes (the epoch moves); with one,
  // the observer hears of the range as the change ends.
  class TContentChange {
   public:
    explicit TContentChange(TBaseFile& File) : FFile(File) {
      FFile.FContentVersion.fetch_add(1, std::memory_order_acq_rel);
      FFile.FContentEpoch.fetch_add(1, std::memory_order_acq_rel);
    }
    TContentChange(TBaseFile& File, std::int64_t Position, std::int64_t Length)
        : FFile(File), FPosition(Position), FLength(Length) {
      FFile.FContentVersion.fetch_add(1, std::memory_order_acq_rel);
    }
    ~TContentChange();
    TContentChange(const TContentChange&) = delete;
    TContentChange& operator=(const TContentChange&) = delete;

   private:
    TBaseFile& FFile;
    std::int64_t FPosition = -1;
    std::int64_t FLength = 0;
  };

  TDataEngine* FDataEngine;
  std::mutex FLockSection;
  std::atomic<std::int32_t> FWritersWaiting{0};
  std::recursive_mutex FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  std::string FFileName;
  std::int64_t FFileSize = 0;
  // Locked ranges, first byte to last byte, never overlapping: a lock or
  // unlock costs a search, however many a table holds.
  std::map<std::int64_t, std::int64_t> FLocks;
  std::uint16_t FUseCount = 0;
  std::vector<TFileHandleEntry> FHandlesList;
  std::int32_t FLastHandle = 0;

 private:
  static std::uint64_t NextCacheId();
  std::uint64_t FCacheId = NextCacheId();
  std::atomic<std::uint64_t> FContentVersion{0};
  std::atomic<std::uint64_t> FContentEpoch{0};
  // The lineage state (see LatestStamp), changed under FLineageLock and
  // read without it: FLineageSeq is odd while it changes. A lineage of 0
  // is none.
  std::mutex FLineageLock;
  std::atomic<std::uint32_t> FLineageSeq{0};
  std::atomic<std::int32_t> FLatestStamp{0};
  std::atomic<std::uint32_t> FLatestGeneration{0};
  std::atomic<std::uint64_t> FLineage{0};
  std::uint64_t FContinuation = 0;  // the token of the commit under way
  std::uint64_t FCarried = 0;       // the lineage it ends with
};

}  // namespace vortaq
