#include "server/protocol/message_codec.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"

namespace vortaq {

namespace {

struct TFreeBlock {
  void operator()(void* p) const { std::free(p); }
};
using TMallocBlock = std::unique_ptr<void, TFreeBlock>;

}  // namespace

namespace {

std::size_t WholeSteps(std::int64_t Size) {
  return static_cast<std::size_t>((Size + kMessageChunkSize - 1) / kMessageChunkSize * kMessageChunkSize);
}

}  // namespace

std::size_t GrownMessageCapacity(std::size_t Capacity, std::int32_t Size, std::int32_t Most) {
  const std::size_t need = WholeSteps(std::max(Size, 0));
  if (need <= Capacity) return Capacity;
  if (Most <= Size) return need;
  return std::max(need, std::min(WholeSteps(Most), 2 * Capacity));
}

void GrowMessageBuffer(std::vector<std::uint8_t>& Buffer, std::int32_t Size, std::int32_t Most) {
  if (Size <= static_cast<std::int32_t>(Buffer.size())) return;
  // The storage is reserved exactly: left to itself, a vector's growth
  // may double past the message and hold twice what it carries.
  const std::size_t capacity = GrownMessageCapacity(Buffer.capacity(), Size, Most);
  if (capacity > Buffer.capacity()) Buffer.reserve(capacity);
  Buffer.resize(WholeSteps(Size), 0);
}

namespace {

// Back to one chunk; a buffer of that size already is kept as it is (every
// message overwrites what it uses, and reads stop at its total).
void ResetMessageBuffer(std::vector<std::uint8_t>& Buffer) {
  if (Buffer.size() == static_cast<std::size_t>(kMessageChunkSize) &&
      Buffer.capacity() == Buffer.size()) {
    return;
  }
  Buffer.assign(kMessageChunkSize, 0);
  Buffer.shrink_to_fit();
}

}  // namespace

// --- Writer -------------------------------------------------------------------------

void TMessageWriter::SetUnfilledBuffers(bool Value) { SetFastPath(TFastPath::UnfilledBuffers, Value); }

bool TMessageWriter::UnfilledBuffers() { return FastPathOn(TFastPath::UnfilledBuffers); }

TMessageWriter::TMessageWriter(TDataEngine& Engine) : FEngine(Engine) { Reset(); }

void TMessageWriter::Reset() {
  // One step of storage is kept as it is: every message overwrites what
  // it sends (see Grow). A larger one goes back to one step, so that an
  // idle connection holds no more.
  if (FCapacity != kMessageChunkSize) {
    FBuffer.reset(new std::uint8_t[kMessageChunkSize]);
    FCapacity = kMessageChunkSize;
    if (!UnfilledBuffers()) std::memset(FBuffer.get(), 0, kMessageChunkSize);
  }
  FPackPos = kMessageHeaderSize;
}

void TMessageWriter::Grow(std::int32_t Size) {
  if (Size <= FCapacity) return;
  const std::int64_t steps = (static_cast<std::int64_t>(Size) + kMessageChunkSize - 1) / kMessageChunkSize;
  const auto capacity = static_cast<std::int32_t>(steps * kMessageChunkSize);
  // The bytes that may hold the message so far move; the rest is left
  // unwritten, since a message sends only bytes its header, its items or
  // EndPack's padding wrote (unless zero-filled growth is asked for).
  const auto keep = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::max(FPackPos, FHeader.TotalSize), 0, FCapacity));
  std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[static_cast<std::size_t>(capacity)]);
  if (keep > 0) std::memcpy(bigger.get(), FBuffer.get(), keep);
  const bool filled = !UnfilledBuffers();
  if (filled) {
    // As the filled way always grew: the old bytes and zeros after them.
    std::memcpy(bigger.get() + keep, FBuffer.get() + keep, static_cast<std::size_t>(FCapacity) - keep);
    std::memset(bigger.get() + FCapacity, 0, static_cast<std::size_t>(capacity - FCapacity));
  }
  FBuffer = std::move(bigger);
  FCapacity = capacity;
}

void TMessageWriter::BeginPack(std::uint16_t Code) {
  FHeader = TMessageHeader{};
  FHeader.Code = Code;
  FPackPos = kMessageHeaderSize;
  Grow(kMessageHeaderSize);
}

void TMessageWriter::Pack(const void* Buffer, std::int32_t Size) {
  if (Size < 0 || Size > kDefaultMessageLimit - FPackPos - 4) FEngine.RaiseError(VORTAQ_COMPRESS);
  // Bytes from no buffer (a nil entry of a caller's list) are refused
  // rather than read from address 0.
  if (Size > 0 && Buffer == nullptr) FEngine.RaiseError(VORTAQ_COMPRESS);
  Grow(FPackPos + 4 + Size);
  auto n = static_cast<std::uint32_t>(Size);
  for (int i = 0; i < 4; ++i) FBuffer[FPackPos + i] = static_cast<std::uint8_t>(n >> (8 * i));
  if (Size > 0) std::memcpy(FBuffer.get() + FPackPos + 4, Buffer, static_cast<std::size_t>(Size));
  FPackPos += 4 + Size;
}

std::uint8_t* TMessageWriter::Extend(std::int32_t Size) {
  if (Size < 0 || Size > kDefaultMessageLimit - FPackPos) FEngine.RaiseError(VORTAQ_COMPRESS);
  Grow(FPackPos + Size);
  std::uint8_t* at = FBuffer.get() + FPackPos;
  FPackPos += Size;
  return at;
}

void TMessageWriter::PackWord(std::uint16_t Value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8)};
  Pack(b, 2);
}

void TMessageWriter::PackInt32(std::int32_t Value) {
  std::uint8_t b[4];
  auto v = static_cast<std::uint32_t>(Value);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  Pack(b, 4);
}

void TMessageWriter::PackInt64(std::int64_t Value) {
  std::uint8_t b[8];
  auto v = static_cast<std::uint64_t>(Value);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  Pack(b, 8);
}

void TMessageWriter::PackDouble(double Value) {
  std::uint8_t b[8];
  std::memcpy(b, &Value, 8);
  Pack(b, 8);
}

void TMessageWriter::PackText(std::string_view Value) {
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(Value.size(), 255));
  Pack(Value.data(), n);
}

void TMessageWriter::EndPack(std::uint8_t Level, std::int64_t PeerVersion, void* KeyData) {
  const std::int32_t items = FPackPos - kMessageHeaderSize;
  const std::uint8_t effective = EffectiveCompressionLevel(Level, PeerVersion, items);
  std::int32_t itemSize = items;
  if (effective > 0) {
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    FEngine.Compress(FBuffer.get() + kMessageHeaderSize, static_cast<std::uint32_t>(items),
                     effective, out, outBytes);
    TMallocBlock deflated(out);
    if (outBytes > static_cast<std::uint32_t>(kDefaultMessageLimit)) FEngine.RaiseError(VORTAQ_COMPRESS);
    itemSize = static_cast<std::int32_t>(outBytes);
    Grow(kMessageHeaderSize + itemSize);
    if (itemSize > 0) std::memcpy(FBuffer.get() + kMessageHeaderSize, out, outBytes);
    // The deflated items are the message's bytes now (a growth keeps them).
    FPackPos = kMessageHeaderSize + itemSize;
  }
  FHeader.Signature = FEngine.SignatureDigest();
  FHeader.Compression = CompressionByte(effective, Level);
  FHeader.ItemSize = itemSize;
  FHeader.TotalSize = MessageTotalSize(itemSize);
  Grow(FHeader.TotalSize);
  // Every byte sent is written here or was by the items: the header, the
  // items, then the padding.
  StoreMessageHeader(FHeader, FBuffer.get());
  std::fill(FBuffer.get() + kMessageHeaderSize + itemSize, FBuffer.get() + FHeader.TotalSize, 0);
  FPackPos = kMessageHeaderSize + itemSize;
  if (KeyData != nullptr) {
    FEngine.Encrypt(KeyData, FBuffer.get() + kEncryptionOffset, FHeader.TotalSize - kEncryptionOffset);
  }
}

TMessageWriter::TSnapshot TMessageWriter::Save() const {
  const auto used = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::max(FPackPos, FHeader.TotalSize), 0, FCapacity));
  return {FHeader, std::vector<std::uint8_t>(FBuffer.get(), FBuffer.get() + used), FPackPos};
}

void TMessageWriter::Restore(const TSnapshot& Value) {
  // Nothing of what is here now needs keeping through the growth.
  FPackPos = 0;
  FHeader.TotalSize = 0;
  Grow(static_cast<std::int32_t>(Value.Buffer.size()));
  if (!Value.Buffer.empty()) std::memcpy(FBuffer.get(), Value.Buffer.data(), Value.Buffer.size());
  FHeader = Value.Header;
  FPackPos = Value.PackPos;
}

// --- Reader -------------------------------------------------------------------------

TMessageReader::TMessageReader(TDataEngine& Engine) : FEngine(Engine) { Reset(); }

void TMessageReader::Reset() {
  ResetMessageBuffer(FBuffer);
  FHeader = TMessageHeader{};
  FUnpackPos = 0;
}

TMessageReader::TSnapshot TMessageReader::Release() {
  TSnapshot kept{FHeader, std::move(FBuffer), FUnpackPos};
  FBuffer.clear();
  Reset();
  return kept;
}

void TMessageReader::ResetKeeping(std::size_t KeepBytes) {
  if (FBuffer.capacity() > KeepBytes || FBuffer.size() < static_cast<std::size_t>(kMessageChunkSize)) {
    Reset();
    return;
  }
  FHeader = TMessageHeader{};
  FUnpackPos = 0;
}

void TMessageReader::SwapBuffer(std::vector<std::uint8_t>& Into) {
  FBuffer.swap(Into);
  FUnpackPos = FHeader.TotalSize;
  // The transfer routine writes from offset 0 and grows only what is short.
  GrowMessageBuffer(FBuffer, kMessageHeaderSize);
}

void TMessageReader::Assign(const std::uint8_t* Bytes, std::int32_t Size) {
  GrowMessageBuffer(FBuffer, Size);
  if (Size > 0) std::memcpy(FBuffer.data(), Bytes, static_cast<std::size_t>(Size));
}

void TMessageReader::BeginUnpack(void* KeyData, std::int32_t Limit, const TInflateBound& Bound) {
  FUnpackPos = 0;
  FHeader = TMessageHeader{};
  // The transfer routine checked the total against the bytes it received;
  // a message put in by other means is checked here.
  const std::int32_t total = LoadMessageHeader(FBuffer.data()).TotalSize;
  if (total < kMessageHeaderSize || total > static_cast<std::int32_t>(FBuffer.size())) {
    FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  }
  if (KeyData != nullptr) {
    FEngine.Decrypt(KeyData, FBuffer.data() + kEncryptionOffset, total - kEncryptionOffset);
  }
  TMessageHeader h = LoadMessageHeader(FBuffer.data());
  h.TotalSize = total;
  if (h.ItemSize < 0 || h.ItemSize > total - kMessageHeaderSize) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  if (UsedCompressionLevel(h.Compression) > 0) {
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    const std::int32_t most = std::max(Limit, kMessageHeaderSize) - kMessageHeaderSize;
    std::int32_t bound = Bound ? std::min(most, Bound(h.Code, 0)) : most;
    for (;;) {
      try {
        FEngine.Decompress(FBuffer.data() + kMessageHeaderSize, static_cast<std::uint32_t>(h.ItemSize), out,
                           outBytes, static_cast<std::uint32_t>(std::max(bound, 0)));
        break;
      } catch (const EVORTAQEngineError&) {
        // Inflated first within a small bound: only a request that needs
        // more is given more.
        const std::int32_t more = Bound ? std::min(most, Bound(h.Code, bound)) : bound;
        if (more <= bound) throw;
        bound = more;
      }
    }
    TMallocBlock inflated(out);
    h.ItemSize = static_cast<std::int32_t>(outBytes);
    GrowMessageBuffer(FBuffer, kMessageHeaderSize + h.ItemSize);
    if (outBytes > 0) std::memcpy(FBuffer.data() + kMessageHeaderSize, out, outBytes);
  }
  h.TotalSize = kMessageHeaderSize + h.ItemSize;
  StoreMessageHeader(h, FBuffer.data());
  FHeader = h;
  FUnpackPos = kMessageHeaderSize;
}

std::int32_t TMessageReader::NextItem(std::int32_t& Start) const {
  if (FUnpackPos < kMessageHeaderSize || RemainingSize() < 4) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  const std::uint8_t* p = FBuffer.data() + FUnpackPos;
  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                           static_cast<std::uint32_t>(p[2]) << 16 |
                                           static_cast<std::uint32_t>(p[3]) << 24);
  if (n < 0 || n > RemainingSize() - 4) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  Start = FUnpackPos + 4;
  return n;
}

std::int32_t TMessageReader::Unpack(void* Buffer, std::int32_t Capacity) {
  std::int32_t start = 0;
  const std::int32_t n = NextItem(start);
  if (n > Capacity) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  if (n > 0) std::memcpy(Buffer, FBuffer.data() + start, static_cast<std::size_t>(n));
  FUnpackPos = start + n;
  return n;
}

std::int32_t TMessageReader::SkipUnpack() {
  std::int32_t start = 0;
  const std::int32_t n = NextItem(start);
  FUnpackPos = start + n;
  return n;
}

void TMessageReader::UnpackFixed(void* Buffer, std::int32_t Width) {
  std::int32_t start = 0;
  const std::int32_t n = NextItem(start);
  if (n != Width) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  // An empty item may be read into no buffer at all (an empty vector's).
  if (n > 0) std::memcpy(Buffer, FBuffer.data() + start, static_cast<std::size_t>(n));
  FUnpackPos = start + n;
}

std::uint8_t TMessageReader::UnpackByte() {
  std::uint8_t v = 0;
  UnpackFixed(&v, 1);
  return v;
}

std::uint16_t TMessageReader::UnpackWord() {
  std::uint8_t b[2];
  UnpackFixed(b, 2);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::int32_t TMessageReader::UnpackInt32() {
  std::uint8_t b[4];
  UnpackFixed(b, 4);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[i];
  return static_cast<std::int32_t>(v);
}

std::int64_t TMessageReader::UnpackInt64() {
  std::uint8_t b[8];
  UnpackFixed(b, 8);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return static_cast<std::int64_t>(v);
}

double TMessageReader::UnpackDouble() {
  double v = 0;
  UnpackFixed(&v, 8);
  return v;
}

std::string TMessageReader::UnpackText() {
  char text[255];
  const std::int32_t n = Unpack(text, sizeof(text));
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace vortaq
