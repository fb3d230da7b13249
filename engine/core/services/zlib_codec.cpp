// zlib deflate and inflate over whole buffers.
//
// Compression starts from a buffer of InBytes + InBytes div 10 + 12 bytes
// rounded up to a multiple of 256 (more than deflate ever needs, stored
// blocks included) and grows by 256 bytes while the stream has not ended.
// Expansion starts from 65536 bytes and doubles each time the buffer is
// full, never past the caller's bound: growing by a fixed step would copy
// the output over and over, so a small hostile stream could keep a thread
// busy for minutes on its way to the bound. At the bound a one-byte probe
// tells a stream that has ended from one that wants more. Sizes are
// computed in 64 bits; zlib is fed at most 4 GiB − 1 of output room per
// call.
#define ZLIB_CONST
#include "core/services/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vortaq {
namespace {

constexpr std::uint64_t kMaxOutput = std::numeric_limits<std::uint32_t>::max();

// A malloc'ed output buffer that grows and is freed unless released.
class OutputBuffer {
 public:
  ~OutputBuffer() { std::free(data_); }

  bool Resize(std::uint64_t size) {
    if (size > kMaxOutput) return false;
    void* grown = std::realloc(data_, size != 0 ? size : 1);
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = size;
    return true;
  }

  std::uint8_t* At(std::uint64_t offset) const {
    return static_cast<std::uint8_t*>(data_) + offset;
  }
  std::uint64_t Capacity() const { return capacity_; }

  // Hands the first `used` bytes to the caller: exactly that many, or no
  // block for none.
  void Release(std::uint64_t used, void*& out, std::uint32_t& outBytes) {
    if (used == 0) {
      std::free(data_);
      data_ = nullptr;
    } else if (used < capacity_) {
      if (void* shrunk = std::realloc(data_, used)) data_ = shrunk;
    }
    out = data_;
    outBytes = static_cast<std::uint32_t>(used);
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  void* data_ = nullptr;
  std::uint64_t capacity_ = 0;
};

// Points the stream at the free room after `used` bytes.
void SetOutputRoom(z_stream& stream, OutputBuffer& buffer, std::uint64_t used) {
  stream.next_out = buffer.At(used);
  stream.avail_out = static_cast<uInt>(
      std::min<std::uint64_t>(buffer.Capacity() - used, std::numeric_limits<uInt>::max()));
}

}  // namespace

bool ZlibCompress(const void* InBuffer, std::uint32_t InBytes, std::uint8_t Level, void*& OutBuffer,
                  std::uint32_t& OutBytes) {
  OutBuffer = nullptr;
  OutBytes = 0;
  if (Level > 9) return false;
  OutputBuffer buffer;
  const std::uint64_t estimate = std::uint64_t{InBytes} + InBytes / 10 + 12;
  if (!buffer.Resize((estimate + 255) / 256 * 256)) return false;

  z_stream stream{};
  if (deflateInit(&stream, Level) != Z_OK) return false;
  stream.next_in = static_cast<const Bytef*>(InBuffer);
  stream.avail_in = InBytes;
  bool ok = true;
  std::uint64_t used = 0;
  for (;;) {
    SetOutputRoom(stream, buffer, used);
    const uInt room = stream.avail_out;
    const int result = deflate(&stream, Z_FINISH);
    used += room - stream.avail_out;
    if (result == Z_STREAM_END) break;
    if ((result != Z_OK && result != Z_BUF_ERROR) || stream.avail_out != 0 ||
        !buffer.Resize(buffer.Capacity() + 256)) {
      ok = false;
      break;
    }
  }
  deflateEnd(&stream);
  if (!ok) return false;
  buffer.Release(used, OutBuffer, OutBytes);
  return true;
}

bool ZlibDecompress(const void* InBuffer, std::uint32_t InBytes, void*& OutBuffer,
                    std::uint32_t& OutBytes, std::uint32_t MaxOutBytes) {
  OutBuffer = nullptr;
  OutBytes = 0;
  OutputBuffer buffer;
  const std::uint64_t bound = MaxOutBytes;
  if (bound != 0 && !buffer.Resize(std::min<std::uint64_t>(65536, bound))) return false;

  z_stream stream{};
  stream.next_in = static_cast<const Bytef*>(InBuffer);
  stream.avail_in = InBytes;
  if (inflateInit(&stream) != Z_OK) return false;
  bool ok = true;
  std::uint64_t used = 0;
  Bytef probe = 0;
  for (;;) {
    // A full buffer at the bound gets one byte of scratch room: any output
    // there means the stream expands past what the caller accepts.
    const bool atBound = used == buffer.Capacity() && buffer.Capacity() >= bound;
    if (atBound) {
      stream.next_out = &probe;
      stream.avail_out = 1;
    } else {
      SetOutputRoom(stream, buffer, used);
    }
    const uInt room = stream.avail_out;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const uInt produced = room - stream.avail_out;
    if (atBound && produced != 0) {
      ok = false;
      break;
    }
    if (!atBound) used += produced;
    if (result == Z_STREAM_END) break;
    // Without room left the stream merely wants more output space; with
    // room left and no progress possible the input ended too soon.
    const bool wantsRoom = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0;
    const bool progressing = result == Z_OK && stream.avail_in != 0;
    if (wantsRoom) {
      if (!buffer.Resize(std::min<std::uint64_t>(std::max<std::uint64_t>(buffer.Capacity() * 2, 65536), bound))) {
        ok = false;
        break;
      }
    } else if (!progressing) {
      ok = false;
      break;
    }
  }
  inflateEnd(&stream);
  if (!ok) return false;
  buffer.Release(used, OutBuffer, OutBytes);
  return true;
}

}  // namespace vortaq
