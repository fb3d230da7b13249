// Building and reading one remote-protocol message (layout in
// message_format.h): the one writer and the one reader of the item area,
// used alike by the client session and the server's connection threads.
//
// TMessageWriter builds a message in its buffer: BeginPack, Pack per item,
// then EndPack, which deflates the item area when the compression rule
// asks, writes the header (signature digest, compression byte, sizes),
// zero-fills the padding and enciphers bytes 20 to the end when given key
// data. Header() keeps the header as written before encryption.
//
// TMessageReader reads a message that the transfer routine put into its
// buffer: BeginUnpack deciphers it (when given key data), decodes the
// header, checks the item size against the received total and inflates the
// item area within a bound; afterwards the readable end is 27 + the item
// size, so padding is never read as an item. Every read is checked: an item
// that runs past that end, or that is longer than the field it fills,
// raises 15002 and leaves the reader where it was.
//
// Buffers grow in whole steps of 65536 bytes and go back to exactly 65536
// bytes on Reset. The reader's new bytes are zero-filled. The writer's are
// not (unless SetUnfilledBuffers(false)): a message sends only bytes that
// were written for it first, its header and items while it is built and
// the padding by EndPack, so that no byte of an earlier message leaves
// again. Both classes use the engine object for the signature digest, the
// cipher and the compressor; one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/protocol/message_format.h"

namespace vortaq {

class TDataEngine;

class TMessageWriter {
 public:
  explicit TMessageWriter(TDataEngine& Engine);

  // Starts a message with the given code and no items.
  void BeginPack(std::uint16_t Code);
  std::uint16_t Code() const { return FHeader.Code; }
  void SetCode(std::uint16_t Value) { FHeader.Code = Value; }

  // Appends one item: its 4-byte length, then Size bytes from Buffer.
  void Pack(const void* Buffer, std::int32_t Size);
  void PackByte(std::uint8_t Value) { Pack(&Value, 1); }
  void PackBoolean(bool Value) { PackByte(Value ? 1 : 0); }
  void PackWord(std::uint16_t Value);
  void PackInt32(std::int32_t Value);
  void PackInt64(std::int64_t Value);
  void PackDouble(double Value);
  // The text's bytes, cut to 255.
  void PackText(std::string_view Value);
  // Size more bytes of the item area at the returned address, for a caller
  // that writes several whole items (each its 4-byte length and bytes) at
  // once; valid until the next call. The caller writes every one of them
  // (they hold what the buffer held before). The limit is Pack's.
  std::uint8_t* Extend(std::int32_t Size);

  // Finishes the message: announced level Level toward a peer of
  // PeerVersion (0 when not yet known), enciphered with KeyData unless it
  // is null.
  void EndPack(std::uint8_t Level, std::int64_t PeerVersion, void* KeyData);

  // The header as written, before encryption.
  const TMessageHeader& Header() const { return FHeader; }
  // Bytes of the item area packed so far (before EndPack).
  std::int32_t ItemSize() const { return FPackPos - kMessageHeaderSize; }
  // The finished message: TotalSize bytes from Data.
  const std::uint8_t* Data() const { return FBuffer.get(); }
  std::int32_t TotalSize() const { return FHeader.TotalSize; }
  std::int32_t BufferSize() const { return FCapacity; }

  // The whole state, to put a finished message aside and back.
  struct TSnapshot {
    TMessageHeader Header;
    std::vector<std::uint8_t> Buffer;
    std::int32_t PackPos = 0;
  };
  // The bytes in use only: a request of a few items copies a few bytes.
  TSnapshot Save() const;
  void Restore(const TSnapshot& Value);

  // Back to an idle buffer of 65536 bytes.
  void Reset();
  // Room for a message of Size bytes in all, taken at once rather than in
  // steps as items arrive (for a reply whose size is known ahead).
  void Reserve(std::int32_t Size) { Grow(Size); }

  // Whether writers' buffers grow and start without zero-filling (on by
  // default; off, each new step is zero-filled, as the reader's are). For
  // all writers of the process.
  static void SetUnfilledBuffers(bool Value);
  static bool UnfilledBuffers();

 private:
  // Room for Size bytes; the bytes of the message so far are kept.
  void Grow(std::int32_t Size);

  TDataEngine& FEngine;
  TMessageHeader FHeader;
  std::unique_ptr<std::uint8_t[]> FBuffer;
  std::int32_t FCapacity = 0;
  std::int32_t FPackPos = kMessageHeaderSize;
};

class TMessageReader {
 public:
  explicit TMessageReader(TDataEngine& Engine);

  // The receive buffer: the transfer routine writes the message from
  // offset 0 and grows it as bytes arrive.
  std::vector<std::uint8_t>& Buffer() { return FBuffer; }
  // Copies a whole message into the buffer (for messages not read from a
  // socket).
  void Assign(const std::uint8_t* Bytes, std::int32_t Size);

  // How far a received message's items may inflate, asked once its code is
  // known: first with TooSmall 0, then, when the items did not fit, with
  // the bound that was too small; a bound not above it gives up. May raise.
  using TInflateBound = std::function<std::int32_t(std::uint16_t Code, std::int32_t TooSmall)>;

  // Prepares the received message for reading, deciphering it with KeyData
  // unless that is null and inflating to at most Limit bytes in all (and
  // within Bound, when given). Raises 15002 when the item size does not fit
  // the received total or the area does not inflate within the bound.
  void BeginUnpack(void* KeyData, std::int32_t Limit = kDefaultMessageLimit, const TInflateBound& Bound = {});
  // The header after BeginUnpack: the code, the compression byte as
  // received, and the total and item size after inflation.
  const TMessageHeader& Header() const { return FHeader; }

  // Copies the next item (at most Capacity bytes) and returns its length.
  std::int32_t Unpack(void* Buffer, std::int32_t Capacity);
  // Passes over the next item and returns its length.
  std::int32_t SkipUnpack();
  // Bytes from the read position to the end of the items.
  std::int32_t RemainingSize() const { return FHeader.TotalSize - FUnpackPos; }
  std::int32_t UnpackPos() const { return FUnpackPos; }

  // Fixed-width items must have exactly their width.
  std::uint8_t UnpackByte();
  bool UnpackBoolean() { return UnpackByte() != 0; }
  std::uint16_t UnpackWord();
  std::int32_t UnpackInt32();
  std::int64_t UnpackInt64();
  double UnpackDouble();
  // A text item of at most 255 bytes.
  std::string UnpackText();

  // The whole state, to put a request aside while another is read.
  struct TSnapshot {
    TMessageHeader Header;
    std::vector<std::uint8_t> Buffer;
    std::int32_t UnpackPos = 0;
  };
  TSnapshot Save() const { return {FHeader, FBuffer, FUnpackPos}; }
  void Restore(const TSnapshot& Value) {
    FHeader = Value.Header;
    FBuffer = Value.Buffer;
    FUnpackPos = Value.UnpackPos;
  }
  // As Save, but the request's storage moves into the snapshot rather
  // than being copied, and the reader is left idle (as after Reset).
  TSnapshot Release();
  void Restore(TSnapshot&& Value) {
    FHeader = Value.Header;
    FBuffer = std::move(Value.Buffer);
    FUnpackPos = Value.UnpackPos;
  }

  // Back to an idle buffer of 65536 bytes.
  void Reset();
  // As Reset, but a buffer of at most KeepBytes keeps its storage for the
  // next message (which then neither grows it again nor zero-fills it).
  void ResetKeeping(std::size_t KeepBytes);
  // Hands the received message's storage to Into and takes Into's: Into
  // then holds the message (its total Header().TotalSize); nothing is left
  // here to unpack.
  void SwapBuffer(std::vector<std::uint8_t>& Into);

 private:
  // The next item's bounds; raises 15002 when it runs past the end.
  std::int32_t NextItem(std::int32_t& Start) const;
  void UnpackFixed(void* Buffer, std::int32_t Width);

  TDataEngine& FEngine;
  TMessageHeader FHeader;
  std::vector<std::uint8_t> FBuffer;
  std::int32_t FUnpackPos = 0;
};

// Grows Buffer to hold Size bytes, in whole steps of 65536, zero-filling
// the new part; never shrinks it. Its storage is exactly Size's steps,
// unless Most (the message's total) is above Size: it then at least
// doubles, up to Most's steps, so that a message growing as it arrives is
// copied a few times rather than once a step, and never holds storage past
// its total.
void GrowMessageBuffer(std::vector<std::uint8_t>& Buffer, std::int32_t Size, std::int32_t Most = 0);
// The storage GrowMessageBuffer leaves to a buffer of Capacity bytes for
// Size and Most.
std::size_t GrownMessageCapacity(std::size_t Capacity, std::int32_t Size, std::int32_t Most);

}  // namespace vortaq
