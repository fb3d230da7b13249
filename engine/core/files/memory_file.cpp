/*
 * Holds a file's contents in memory as a row of blocks of kBlockSize bytes. ResizeFileBuffer adds
 * blocks that at first have no memory, Materialize gives memory to those a write touches, and
 * CopyIn and CopyOut carry bytes across block borders. Read lets the base class settle the count
 * and position before it copies, while Write stores the bytes first and calls the base last. The
 * lock must be recursive, since Write and CreateNew hold it while ResizeFileBuffer takes it again.
 */
#include "core/files/memory_file.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vortaq {

namespace {

// The first memory a growing block gets: a few records' worth at least.
constexpr std::int64_t kFirstCapacity = 4096;

}  // namespace

// With this off, a block that needs memory gets its full kBlockSize at once; blocks that already
// have enough keep what they have.
void TMemoryFile::SetGrowingBlocks(bool On) {
  SetFastPath(TFastPath::GrowingBlocks, On);
}

bool TMemoryFile::GrowingBlocks() {
  return FastPathOn(TFastPath::GrowingBlocks);
}

TMemoryFile::TMemoryFile(TDataEngine* Owner) : TBaseFile(Owner) {}

TMemoryFile::~TMemoryFile() = default;

// Counts whole reserved blocks, so it can exceed both the file's size and the memory really held.
std::int64_t TMemoryFile::FileBufferSize() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  return FFileBufferSize;
}

bool TMemoryFile::ResizeFileBuffer(std::int64_t NewSize) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  if (NewSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return true;
  }
  if (NewSize > kMaxFileSize) return false;
  const std::int64_t blocks = NewSize / kBlockSize + (NewSize % kBlockSize != 0 ? 1 : 0);
  // The row shrinks only to nothing; a smaller size keeps its blocks. With blocks of B bytes, a
  // size of B + 1 needs two and makes the buffer size 2B.
  if (blocks <= static_cast<std::int64_t>(FFileBuffers.size())) return true;
  try {
    FFileBuffers.resize(static_cast<std::size_t>(blocks));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  FFileBufferSize = blocks * kBlockSize;
  return true;
}

bool TMemoryFile::Materialize(std::int64_t From, std::int64_t To) {
  const bool growing = GrowingBlocks();
  for (std::int64_t block = From / kBlockSize; block * kBlockSize < To; ++block) {
    TBlock& entry = FFileBuffers[static_cast<std::size_t>(block)];
    const std::int64_t needed = std::min(kBlockSize, To - block * kBlockSize);
    if (entry.Capacity >= needed) continue;
    std::int64_t capacity = kBlockSize;
    if (growing) {
      // Capacity 4096 with 20000 bytes needed goes to 8192, 16384, then 32768, cut to kBlockSize
      // if that is less. The cut still fits, as needed is at most kBlockSize.
      capacity = std::max(kFirstCapacity, entry.Capacity * 2);
      while (capacity < needed) capacity *= 2;
      capacity = std::min(capacity, kBlockSize);
    }
    // Only the bytes past the old memory are zeroed: they read as zeros
    // until written.
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow)
                                              std::uint8_t[static_cast<std::size_t>(capacity)]);
    // The old memory is still in place here, so running out loses no contents.
    if (grown == nullptr) return false;
    if (entry.Capacity > 0)
      std::memcpy(grown.get(), entry.Bytes.get(), static_cast<std::size_t>(entry.Capacity));
    std::memset(grown.get() + entry.Capacity, 0,
                static_cast<std::size_t>(capacity - entry.Capacity));
    entry.Bytes = std::move(grown);
    entry.Capacity = capacity;
  }
  return true;
}

void TMemoryFile::CopyIn(std::int64_t Position, const std::uint8_t* Source, std::int64_t Count) {
  while (Count > 0) {
    const auto block = static_cast<std::size_t>(Position / kBlockSize);
    const std::int64_t offset = Position % kBlockSize;
    const std::int64_t n = std::min(Count, kBlockSize - offset);
    // The block must already have memory up to offset + n; Write calls Materialize first for that.
    std::memcpy(FFileBuffers[block].Bytes.get() + offset, Source, static_cast<std::size_t>(n));
    Position += n;
    Source += n;
    Count -= n;
  }
}

void TMemoryFile::CopyOut(std::int64_t Position, std::uint8_t* Target, std::int64_t Count) const {
  while (Count > 0) {
    const auto block = static_cast<std::size_t>(Position / kBlockSize);
    const std::int64_t offset = Position % kBlockSize;
    const std::int64_t n = std::min(Count, kBlockSize - offset);
    const TBlock& entry = FFileBuffers[block];
    // With 4096 bytes held, an offset of 4000 and 200 wanted, 96 are copied and 104 zeroed; an
    // offset past the held part clamps to 0 and gives zeros alone.
    const std::int64_t held = std::clamp<std::int64_t>(entry.Capacity - offset, 0, n);
    if (held > 0)
      std::memcpy(Target, entry.Bytes.get() + offset, static_cast<std::size_t>(held));
    if (held < n) std::memset(Target + held, 0, static_cast<std::size_t>(n - held));
    Position += n;
    Target += n;
    Count -= n;
  }
}

void TMemoryFile::Zero(std::int64_t From, std::int64_t To) {
  To = std::min(To, FFileBufferSize);
  while (From < To) {
    const auto block = static_cast<std::size_t>(From / kBlockSize);
    const std::int64_t offset = From % kBlockSize;
    const std::int64_t n = std::min(To - From, kBlockSize - offset);
    TBlock& entry = FFileBuffers[block];
    const std::int64_t held = std::clamp<std::int64_t>(entry.Capacity - offset, 0, n);
    // Only held memory needs clearing, since CopyOut gives zeros for the rest.
    if (held > 0) std::memset(entry.Bytes.get() + offset, 0, static_cast<std::size_t>(held));
    From += n;
  }
}

std::int32_t TMemoryFile::CreateNew() {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  ResizeFileBuffer(0);
  return TBaseFile::CreateNew();
}

std::int32_t TMemoryFile::Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const std::int32_t count = TBaseFile::Read(FileHandle, Buffer, NumBytes);
  const TFileHandleEntry* entry = count > 0 ? FindHandle(FileHandle) : nullptr;
  // The base has already moved the position on by count, so the copy starts that far back: 150
  // after 50 bytes means 100.
  if (entry != nullptr) CopyOut(entry->Position - count, static_cast<std::uint8_t*>(Buffer), count);
  return count;
}

std::int32_t TMemoryFile::Write(std::int32_t FileHandle, const void* Buffer,
                                std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const TFileHandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return 0;
  const std::int64_t position = entry->Position;
  // Keeps position + NumBytes from overflowing further down.
  if (position < 0 || position > INT64_MAX - NumBytes) return NumBytes == 0 ? -1 : 0;
  if (NumBytes == 0) {
    // A cut clears what it cuts off (the gap of a later growth reads zeros);
    // an extension gets its zeroed blocks first.
    if (position < FFileSize) {
      Zero(position, FFileSize);
    } else if (!ResizeFileBuffer(position)) {
      return -1;
    }
    if (position == 0) ResizeFileBuffer(0);
    return TBaseFile::Write(FileHandle, Buffer, 0);
  }
  const std::int64_t end = position + NumBytes;
  if (end > FFileBufferSize && !ResizeFileBuffer(end)) return 0;
  // Memory for the whole range is secured before a byte is copied, so a failure here writes
  // nothing and leaves the position alone.
  if (!Materialize(position, end)) return 0;
  CopyIn(position, static_cast<const std::uint8_t*>(Buffer), NumBytes);
  return TBaseFile::Write(FileHandle, Buffer, NumBytes);
}

}  // namespace vortaq
