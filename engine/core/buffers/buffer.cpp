#include "core/buffers/buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/buffers/buffered_file.h"

namespace vortaq {

TBuffer::TBuffer(TBufferedFile& Owner) : FBufferedFile(&Owner) {
  SetSize(Owner.BufferSize());
}

TBuffer::~TBuffer() = default;

void TBuffer::SetSize(std::int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value > FBufferSize) {
    // A buffer that grows step by step (a page gaining a key at a time)
    // grows geometrically, so each step does not copy it whole.
    std::int32_t allocated = Value;
    if (FBufferSize > 0 && Value - FBufferSize < FBufferSize / 2) {
      allocated = static_cast<std::int32_t>(
          std::min<std::int64_t>(std::int64_t{FBufferSize} + FBufferSize / 2, INT32_MAX));
    }
    // Zeroed past what is copied in, once: zeroing the copied part too
    // doubled the cost of each growth.
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(allocated));
    if (FBufferSize > 0)
      std::memcpy(grown.get(), FBuffer.get(), static_cast<std::size_t>(FBufferSize));
    std::memset(grown.get() + FBufferSize, 0, static_cast<std::size_t>(allocated - FBufferSize));
    FBuffer = std::move(grown);
    FBufferSize = allocated;
  }
  FSize = Value;
}

void TBuffer::Reserve(std::int32_t Capacity) {
  if (Capacity <= FBufferSize) return;
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(Capacity));
  if (FBufferSize > 0) std::memcpy(grown.get(), FBuffer.get(), static_cast<std::size_t>(FBufferSize));
  std::memset(grown.get() + FBufferSize, 0, static_cast<std::size_t>(Capacity - FBufferSize));
  FBuffer = std::move(grown);
  FBufferSize = Capacity;
}

void TBuffer::ReserveForOverwrite(std::int32_t Capacity) {
  if (Capacity <= FBufferSize) return;
  // Fresh room is touched only where it is written: a page of sorted keys
  // filled once costs no zeroing pass ahead of its copies.
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(Capacity));
  if (FSize > 0) std::memcpy(grown.get(), FBuffer.get(), static_cast<std::size_t>(FSize));
  FBuffer = std::move(grown);
  FBufferSize = Capacity;
}

void TBuffer::ReportEvictable() {
  FBufferedFile->EvictableChanged(this);
}

void TBuffer::ReportGeneration() {
  FBufferedFile->FContentGeneration = FChangeStamp;
}

void TBuffer::ReportDirty() {
  FBufferedFile->DirtyChanged(this);
}

void TBuffer::Copy(const TBuffer& ToCopy) {
  SetIsDirty(ToCopy.FIsDirty);
  FNumber = ToCopy.FNumber;
  const std::int32_t count = std::min(FSize, ToCopy.FSize);
  if (count > 0) std::memcpy(FBuffer.get(), ToCopy.FBuffer.get(), static_cast<std::size_t>(count));
}

void TBuffer::CopyBuffer(const void* BufferToCopy) {
  if (FSize > 0) std::memcpy(FBuffer.get(), BufferToCopy, static_cast<std::size_t>(FSize));
  SetIsDirty(true);
}

void TBuffer::CopyToBuffer(void* BufferToCopyTo) const {
  if (FSize > 0) std::memcpy(BufferToCopyTo, FBuffer.get(), static_cast<std::size_t>(FSize));
}

void TBuffer::Initialize(std::uint8_t) {
  if (FBufferSize > 0) std::memset(FBuffer.get(), 0, static_cast<std::size_t>(FBufferSize));
  SetIsDirty(false);
}

void TBuffer::Read(std::uint8_t* ReadBuffer) {
  CopyImageIn(ReadBuffer, FBufferedFile->BufferSize());
  SetIsDirty(false);
}

void TBuffer::Write(std::uint8_t* WriteBuffer) {
  CopyImageOut(WriteBuffer, FBufferedFile->BufferSize());
  SetIsDirty(false);
}

bool TBuffer::IsEqualTo(const TBuffer& ToCompare) const {
  if (ToCompare.FSize < FSize) return false;
  return FSize == 0 ||
         std::memcmp(FBuffer.get(), ToCompare.FBuffer.get(), static_cast<std::size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const void* BufferToCompare) const {
  return FSize == 0 ||
         std::memcmp(FBuffer.get(), BufferToCompare, static_cast<std::size_t>(FSize)) == 0;
}

void TBuffer::CopyImageIn(const std::uint8_t* Source, std::int32_t Count) {
  // A file whose block size grew after the buffer was made: grow with it.
  if (Count > FBufferSize) SetSize(Count);
  if (Count > 0) std::memcpy(FBuffer.get(), Source, static_cast<std::size_t>(Count));
}

void TBuffer::CopyImageOut(std::uint8_t* Target, std::int32_t Count) const {
  if (Count <= 0) return;
  const std::int32_t held = std::min(Count, FBufferSize);
  if (held > 0) std::memcpy(Target, FBuffer.get(), static_cast<std::size_t>(held));
  if (held < Count) std::memset(Target + held, 0, static_cast<std::size_t>(Count - held));
}

}  // namespace vortaq
