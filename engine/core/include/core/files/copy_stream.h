// The copy stream: the form in which a whole file is copied into another
// file or embedded in one (table backups, copies of table files).
//
// Compressed form (integers little-endian):
//
//   offset  size  field
//   0       16    marker: the MD5 digest of the 11 characters "VORTAQ_COMP"
//   16      1     compression level (1 to 9)
//   17      ...   chunks, each a 4-byte signed length L (1 to 131072) and L
//                 bytes: one block of at most 65536 source bytes compressed
//                 by the engine's compressor (with the built-in one, one
//                 complete zlib stream)
//
// Every chunk but the last holds exactly 65536 source bytes; an empty
// source gives the 17-byte header alone. There is no end marker and no
// stored total: a copy that fills a file ends with the file, an embedded
// copy is bounded by the uncompressed size its container keeps beside it.
// At level 0 the copy is the source bytes exactly, with no header.
//
// A reader tells the forms apart by the marker only: it reads 16 bytes and,
// unless they are the marker, goes back and reads the copy as plain bytes.
// Readers hold chunks in a buffer of 131072 bytes; a chunk length outside
// 1 to 131072 (0 ends the chunks of a copy that fills a file), a chunk cut
// short, or one that expands to more than 65536 bytes or past the size the
// container gives, is a damaged stream: error 15002, and nothing is read
// past the buffer. The writer refuses (15001) to write a chunk its readers
// would refuse.
//
// The registry writes and reads these streams (TFileRegistry::CopyToFile,
// CopyToHandle, CopyFromFile, CopyFromHandle, SkipFromHandle); this header
// holds the layout's constants with its one writer and one reader.
#pragma once

#include <cstdint>
#include <cstring>

#include "library/digest/md5.h"

namespace vortaq {

inline constexpr char kCopyStreamMarkerText[] = "VORTAQ_COMP";
inline constexpr std::int32_t kCopyStreamMarkerSize = 16;
inline constexpr std::int32_t kCopyStreamHeaderSize = 17;
inline constexpr std::int32_t kCopyChunkLengthSize = 4;
// Source bytes per chunk, and the most a chunk may hold compressed.
inline constexpr std::int32_t kCopyChunkSourceSize = 65536;
inline constexpr std::int32_t kCopyChunkBufferSize = 131072;

static_assert(sizeof(TMD5Digest) == kCopyStreamMarkerSize);
static_assert(sizeof(kCopyStreamMarkerText) - 1 == 11);

// The marker digest.
const TMD5Digest& CopyStreamMarker();

// The 17 header bytes of a compressed copy at the level.
void StoreCopyStreamHeader(std::uint8_t Level, std::uint8_t (&Header)[kCopyStreamHeaderSize]);

// True when the 16 bytes are the marker.
bool IsCopyStreamMarker(const std::uint8_t (&Bytes)[kCopyStreamMarkerSize]);

inline void StoreChunkLength(std::int32_t Length, std::uint8_t (&Bytes)[kCopyChunkLengthSize]) {
  const auto value = static_cast<std::uint32_t>(Length);
  for (int i = 0; i < kCopyChunkLengthSize; ++i)
    Bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::int32_t LoadChunkLength(const std::uint8_t (&Bytes)[kCopyChunkLengthSize]) {
  std::uint32_t value = 0;
  for (int i = 0; i < kCopyChunkLengthSize; ++i) value |= std::uint32_t{Bytes[i]} << (8 * i);
  return static_cast<std::int32_t>(value);
}

}  // namespace vortaq
