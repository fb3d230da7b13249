// Growable heap buffers kept by their owners, and rounding of sizes.
//
// A buffer is a pointer and its allocated size, both held in the owner's own
// variables; ResizeBuffer grows it (new bytes zero-filled, old bytes kept),
// shrinks it only when asked, and frees it at size 0. The memory comes from
// malloc and is freed only through ResizeBuffer.
#pragma once

#include <cstdint>

namespace vortaq {

// Size <= 0: frees the buffer (when held) and sets it to nullptr and the
// allocated size to 0. Size above the allocated size: allocates or grows the
// buffer, zero-filling the new bytes. Size below it: reallocates only when
// Shrink is true. Returns false, leaving buffer and size unchanged, when the
// memory cannot be had.
bool ResizeBuffer(std::int32_t Size, void*& Buffer, std::int32_t& AllocatedSize, bool Shrink);

// The same for a typed pointer to bytes of a buffer.
template <typename T>
bool ResizeBuffer(std::int32_t Size, T*& Buffer, std::int32_t& AllocatedSize, bool Shrink) {
  void* raw = Buffer;
  const bool done = ResizeBuffer(Size, raw, AllocatedSize, Shrink);
  Buffer = static_cast<T*>(raw);
  return done;
}

// Value when it is a multiple of Multiple, else the next larger multiple;
// Value itself when Multiple is not positive. The result must fit.
constexpr std::int64_t RoundUpToMultiple(std::int64_t Value, std::int64_t Multiple) {
  if (Multiple <= 0) return Value;
  std::int64_t remainder = Value % Multiple;
  if (remainder < 0) remainder += Multiple;
  if (remainder == 0) return Value;
  // In unsigned arithmetic: a result that does not fit wraps instead of
  // being undefined.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(Value) +
                                   static_cast<std::uint64_t>(Multiple - remainder));
}

}  // namespace vortaq
