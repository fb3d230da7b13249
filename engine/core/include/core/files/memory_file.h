// In-memory files: the files of an in-memory database.
//
// The bytes live in blocks of 65536 bytes, zero-filled when allocated; byte
// n of the file lies in block n / 65536 at offset n % 65536. Growing never
// copies existing data and the allocation only grows, so truncation and
// regrowth reuse the blocks; only CreateNew, ResizeFileBuffer(0) and
// destruction free them. The blocks outlive the last close, so an in-memory
// table survives while nobody has it open.
//
// A block takes memory only once something is written into it; until then
// it reads as zeros, which is what a zero-filled block holds. So a file
// with a far position costs the block list and the blocks written. With
// growing blocks (the default, SetGrowingBlocks) a block's memory covers
// only its bytes up to the farthest one written, doubling as writes reach
// past it; the bytes past that memory read as zeros too. A small file (a
// statement's staged result) then neither zero-fills nor frees a whole
// block.
//
// Positions and sizes are 64-bit, like those of disk files. Every
// allocated byte at or past the end of the file is zero (a truncation
// clears what it cuts off), so a file that grows again, by a write past its
// end or by an extending truncation, reads zeros in the gap as a disk file
// does. A write that cannot get its memory writes nothing and returns 0 (a
// cut or extension -1).
//
// All operations run under the file section lock of TBaseFile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/files/base_file.h"

namespace vortaq {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr std::int64_t kBlockSize = 65536;
  // No in-memory file grows past this (1 TiB, far above the largest table
  // file): a write or cut that would is refused rather than tried.
  static constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 40;

  explicit TMemoryFile(TDataEngine* Owner);
  ~TMemoryFile() override;

  std::int32_t CreateNew() override;
  std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) override;
  std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes) override;

  // NewSize <= 0 frees every block. Otherwise makes at least NewSize bytes
  // (rounded up to whole blocks) allocated; never shrinks. False, with
  // nothing changed, above kMaxFileSize or when the memory cannot be had.
  bool ResizeFileBuffer(std::int64_t NewSize);

  // Bytes allocated, always a multiple of kBlockSize.
  std::int64_t FileBufferSize();

  // Blocks whose memory grows with their written bytes (true), or whole
  // blocks at their first write. Process-wide; applies to blocks given
  // memory from then on.
  static void SetGrowingBlocks(bool On);
  static bool GrowingBlocks();

 private:
  // A block's memory: Capacity bytes of it (0 when Bytes is null), the
  // rest of the block reading as zeros.
  struct TBlock {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::int64_t Capacity = 0;
  };

  // Gives every byte of [From, To) its memory; false when it cannot be had.
  bool Materialize(std::int64_t From, std::int64_t To);
  void CopyIn(std::int64_t Position, const std::uint8_t* Source, std::int64_t Count);
  void CopyOut(std::int64_t Position, std::uint8_t* Target, std::int64_t Count) const;
  void Zero(std::int64_t From, std::int64_t To);

  std::vector<TBlock> FFileBuffers;
  std::int64_t FFileBufferSize = 0;
};

}  // namespace vortaq
