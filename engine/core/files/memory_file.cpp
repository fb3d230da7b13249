#include "core/files/memory_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vortaq {

TMemoryFile::TMemoryFile(TDataEngine* Owner) : TBaseFile(Owner) {}

TMemoryFile::~TMemoryFile() = default;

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
  for (std::int64_t block = From / kBlockSize; block * kBlockSize < To; ++block) {
    auto& buffer = FFileBuffers[static_cast<std::size_t>(block)];
    if (buffer != nullptr) continue;
    buffer.reset(new (std::nothrow) std::uint8_t[kBlockSize]());
    if (buffer == nullptr) return false;
  }
  return true;
}

void TMemoryFile::CopyIn(std::int64_t Position, const std::uint8_t* Source, std::int64_t Count) {
  while (Count > 0) {
    const auto block = static_cast<std::size_t>(Position / kBlockSize);
    const std::int64_t offset = Position % kBlockSize;
    const std::int64_t n = std::min(Count, kBlockSize - offset);
    std::memcpy(FFileBuffers[block].get() + offset, Source, static_cast<std::size_t>(n));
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
    const std::uint8_t* buffer = FFileBuffers[block].get();
    if (buffer != nullptr) {
      std::memcpy(Target, buffer + offset, static_cast<std::size_t>(n));
    } else {
      std::memset(Target, 0, static_cast<std::size_t>(n));
    }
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
    std::uint8_t* buffer = FFileBuffers[block].get();
    if (buffer != nullptr) std::memset(buffer + offset, 0, static_cast<std::size_t>(n));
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
  if (count > 0) {
    const std::int64_t end = FindHandle(FileHandle)->Position;
    CopyOut(end - count, static_cast<std::uint8_t*>(Buffer), count);
  }
  return count;
}

std::int32_t TMemoryFile::Write(std::int32_t FileHandle, const void* Buffer,
                                std::int32_t NumBytes) {
  std::lock_guard<std::recursive_mutex> guard(FFileSection);
  const TFileHandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return 0;
  const std::int64_t position = entry->Position;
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
  if (!Materialize(position, end)) return 0;
  CopyIn(position, static_cast<const std::uint8_t*>(Buffer), NumBytes);
  return TBaseFile::Write(FileHandle, Buffer, NumBytes);
}

}  // namespace vortaq
