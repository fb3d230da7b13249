// TBuffer: one cached block of a table file (a record, an index page, a
// BLOB block), numbered from 1, with its count of current users and its
// dirty flag.
//
// The image is the block as the engine works on it; Read and Write turn the
// file's form of the block into the image and back (a record deciphers and
// enciphers itself, a page packs its keys, a BLOB block splits off its
// header). The allocation only grows: setting Size above it grows it,
// setting it lower keeps it. Initialize zero-fills the whole allocation.
//
// A buffer belongs to the cache of one TBufferedFile, which alone links it
// into its most-recently-used list and frees it. Users take it with
// GetBuffer (use count + 1) and give it back with PutBuffer; a buffer in
// use is never evicted, refreshed or written by the cache. While held by
// the cache, a buffer reports each change of its dirty flag or use count
// that makes it evictable or not, so the cache's list of them stays exact,
// and each change of its dirty flag, so the cache's dirty list does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vortaq {

class TBufferedFile;

class TBuffer {
 public:
  // Sized for the file's BufferSize.
  explicit TBuffer(TBufferedFile& Owner);
  virtual ~TBuffer();

  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Takes over ToCopy's dirty flag and number and min(Size, ToCopy.Size)
  // bytes of its image.
  virtual void Copy(const TBuffer& ToCopy);
  // Size bytes into the image; the buffer becomes dirty.
  virtual void CopyBuffer(const void* BufferToCopy);
  // Size bytes out of the image.
  virtual void CopyToBuffer(void* BufferToCopyTo) const;
  // Zero-fills the allocation and clears the dirty flag. DefinitionPos is
  // the index of an index page.
  virtual void Initialize(std::uint8_t DefinitionPos);
  // Initialize for a buffer whose image the Read that follows makes (a
  // miss placing a block). Here the same as Initialize; a kind whose Read
  // writes every byte of the used size it leaves, and whose users never
  // read past the used size, skips the zeroing (TPage).
  virtual void InitializeForRead(std::uint8_t DefinitionPos) { Initialize(DefinitionPos); }
  // The image from the file's form of the block (the file's BufferSize
  // bytes here); ReadBuffer may be changed in place. Clears the dirty flag.
  virtual void Read(std::uint8_t* ReadBuffer);
  // The file's form of the block (the file's BufferSize bytes here) into
  // WriteBuffer; the image stays as it is. Clears the dirty flag.
  virtual void Write(std::uint8_t* WriteBuffer);
  // The first Size bytes are equal.
  virtual bool IsEqualTo(const TBuffer& ToCompare) const;
  virtual bool IsEqualToBuffer(const void* BufferToCompare) const;

  void IncUseCount() {
    const bool was = IsEvictable();
    ++FUseCount;
    Changed(was);
  }
  void DecUseCount() {
    const bool was = IsEvictable();
    if (FUseCount > 0) --FUseCount;
    Changed(was);
  }
  void ClearUseCount() {
    const bool was = IsEvictable();
    FUseCount = 0;
    Changed(was);
  }

  TBufferedFile& BufferedFile() const { return *FBufferedFile; }
  std::uint8_t* Buffer() { return FBuffer.get(); }
  const std::uint8_t* Buffer() const { return FBuffer.get(); }
  std::uint16_t UseCount() const { return FUseCount; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) {
    const bool was = IsEvictable();
    const bool wasDirty = FIsDirty;
    FIsDirty = Value;
    FChangeStamp = NextChangeStamp();
    if (FCached) ReportGeneration();
    if (FCached && wasDirty != Value) ReportDirty();
    Changed(was);
  }
  // Unique in the process and new whenever the image may have changed
  // (every change marks the buffer dirty; reads, initializations and
  // renumbering take a new one too), so that a reader holding a copy knows
  // from an equal stamp that the copy is still the image. While the cache
  // holds the buffer, each new stamp is also its file's content generation.
  std::uint64_t ChangeStamp() const { return FChangeStamp; }
  // Clean and unused: what the cache may evict.
  bool IsEvictable() const { return !FIsDirty && FUseCount == 0; }
  std::int32_t Number() const { return FNumber; }
  void SetNumber(std::int32_t Value) {
    FNumber = Value;
    FChangeStamp = NextChangeStamp();
    if (FCached) ReportGeneration();
  }
  // Bytes in use.
  std::int32_t Size() const { return FSize; }
  void SetSize(std::int32_t Value);
  // Allocates at least Capacity bytes at once (the bytes held stay, the
  // new ones are zero), for a buffer about to grow step by step; the used
  // size stays.
  void Reserve(std::int32_t Capacity);
  // The same, keeping only the bytes in use and leaving the new ones
  // unset: for a buffer whose every byte past its used size is written
  // before it is used (an index page's entries).
  void ReserveForOverwrite(std::int32_t Capacity);
  // Bytes allocated.
  std::int32_t BufferSize() const { return FBufferSize; }
  // Neighbours in the file's most-recently-used list: the next is less
  // recently used.
  TBuffer* NextBuffer() const { return FNextBuffer; }
  void SetNextBuffer(TBuffer* Value) { FNextBuffer = Value; }
  TBuffer* PrevBuffer() const { return FPrevBuffer; }
  void SetPrevBuffer(TBuffer* Value) { FPrevBuffer = Value; }
  // The next more recently used clean, unused buffer of the cache; null
  // for the most recent one and for a buffer that is not evictable.
  TBuffer* NewerEvictable() const { return FNewerEvictable; }

 protected:
  // Count bytes of the image from Source; the allocation grows to Count
  // when it is smaller (a file whose block size grew).
  void CopyImageIn(const std::uint8_t* Source, std::int32_t Count);
  // Count bytes of the image to Target; bytes beyond the allocation are
  // written as zeros.
  void CopyImageOut(std::uint8_t* Target, std::int32_t Count) const;

 private:
  friend class TBufferedFile;

  void Changed(bool WasEvictable) {
    if (FCached && WasEvictable != IsEvictable()) ReportEvictable();
  }
  void ReportEvictable();
  void ReportDirty();
  // The new change stamp becomes the owner's content generation (see
  // TBufferedFile::ContentGeneration). Out of line, and no pointer of its
  // own: a buffer's size decides how many records a cache of a given
  // memory holds.
  void ReportGeneration();
  // Each thread hands out stamps from a block of its own, so that a stamp
  // costs no atomic operation (a placed block takes three); the blocks come
  // from one counter, so stamps stay unique in the process.
  static std::uint64_t NextChangeStamp() {
    constexpr std::uint64_t kBlock = 4096;
    thread_local std::uint64_t next = 0;
    thread_local std::uint64_t end = 0;
    if (next == end) {
      static std::atomic<std::uint64_t> counter{0};
      next = counter.fetch_add(kBlock, std::memory_order_relaxed) + 1;
      end = next + kBlock;
    }
    return next++;
  }

  TBufferedFile* FBufferedFile;
  // Set by the cache while it holds the buffer.
  bool FCached = false;
  // The buffer's place in the cache's dirty list; -1 when not in it.
  std::int32_t FDirtyPlace = -1;
  bool FIsDirty = false;
  std::uint16_t FUseCount = 0;
  std::int32_t FNumber = 0;
  std::uint64_t FChangeStamp = NextChangeStamp();
  std::unique_ptr<std::uint8_t[]> FBuffer;
  std::int32_t FBufferSize = 0;
  std::int32_t FSize = 0;
  TBuffer* FNextBuffer = nullptr;
  TBuffer* FPrevBuffer = nullptr;
  // When the buffer last entered the head of the MRU list: larger is more
  // recent, so two buffers of the list compare without a walk.
  std::uint64_t FRecency = 0;
  // The buffer's place in the cache's list of evictable buffers.
  bool FListedEvictable = false;
  TBuffer* FNewerEvictable = nullptr;
  TBuffer* FOlderEvictable = nullptr;
};

}  // namespace vortaq
