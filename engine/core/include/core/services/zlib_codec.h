// The engine's built-in compressor: one complete zlib stream (RFC 1950:
// header, deflate data, Adler-32 trailer) per call.
//
// Both routines give their output in a block from std::malloc that belongs
// to the caller (freed with std::free), sized exactly to the bytes produced;
// an empty output is no block at all (nullptr, 0 bytes). On failure they
// return false with OutBuffer null and OutBytes 0 and keep nothing
// allocated. Outputs are limited to what a 32-bit size can count. They keep
// no state and may run on any thread.
#pragma once

#include <cstdint>

namespace vortaq {

// Compresses InBytes bytes at Level (0 stores, 1 fastest .. 9 smallest).
// Fails for a level above 9 or when memory runs out.
bool ZlibCompress(const void* InBuffer, std::uint32_t InBytes, std::uint8_t Level, void*& OutBuffer,
                  std::uint32_t& OutBytes);

// Expands one zlib stream that starts at InBuffer; bytes after the stream's
// end are ignored. Fails for bytes that are not a complete zlib stream and
// for a stream that expands to more than MaxOutBytes, the most the caller
// accepts; the output block never grows beyond MaxOutBytes.
bool ZlibDecompress(const void* InBuffer, std::uint32_t InBytes, void*& OutBuffer,
                    std::uint32_t& OutBytes, std::uint32_t MaxOutBytes);

}  // namespace vortaq
