// TParameterList: the parameters of a statement execution or of a server
// procedure call as they travel between client and server, and the
// parameter blocks a server procedure receives and returns.
//
// Layout in memory: one field definition per parameter (DataType, SubType,
// DataSize, DataDecimals and Offset matter), a value area in which each
// parameter's slot (a flag byte, 0 = NULL, then its value) lies at its
// Offset, and the BLOBs. A BLOB parameter's slot is always 9 bytes: the
// flag, the 32-bit length of its bytes and the 32-bit 1-based position of
// its entry in Blobs (0 for an empty BLOB); the position means nothing to
// the receiver, which writes its own.
//
// On the wire: the count (2 bytes), each definition as one 768-byte item,
// then per parameter its slot as one item and, for a BLOB, one more item
// with its bytes.
//
// Limits, kept on both sides: at most kMaxParameters parameters (more
// raise 11308 before anything is sent or read on); every slot inside the
// value area; every item exactly the size its definition announces; a
// BLOB no larger than the message could carry. A list broken in any other
// way raises 15002; a reader never writes past what it allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"

namespace vortaq {

inline constexpr std::size_t kMaxParameters = 1023;
// No BLOB of a parameter is larger than a message may be.
inline constexpr std::uint32_t kMaxParameterBlob = 256u * 1024 * 1024;

struct TParameterList {
  std::vector<TFieldDefinition> Definitions;
  std::vector<std::uint8_t> Data;
  std::vector<std::vector<std::uint8_t>> Blobs;

  std::size_t Count() const { return Definitions.size(); }
  void Clear() {
    Definitions.clear();
    Data.clear();
    Blobs.clear();
  }
  // The bytes of a parameter's slot: 9 for a BLOB, else DataSize + 1.
  static std::uint32_t SlotSize(const TFieldDefinition& Definition) {
    return Definition.DataType == ftBlob ? 9u : Definition.DataSize + 1u;
  }
};

// What a server procedure receives (Input) and hands back (Output).
struct TServerProcedureParams {
  TParameterList Input;
  TParameterList Output;
};

// Raises Code through Raise (a callable taking the code) unless every
// slot lies inside the value area, every BLOB slot names an entry of Blobs
// that holds at least its length, and the count is within the limit.
template <class TRaise>
void CheckParameterList(const TParameterList& List, TRaise&& Raise) {
  if (List.Count() > kMaxParameters) Raise(VORTAQ_REMOTEINVREQUEST);
  for (const TFieldDefinition& def : List.Definitions) {
    const std::size_t end = std::size_t{def.Offset} + TParameterList::SlotSize(def);
    if (end > List.Data.size()) Raise(VORTAQ_UNCOMPRESS);
    if (def.DataType != ftBlob) continue;
    std::uint32_t length = 0, id = 0;
    std::memcpy(&length, List.Data.data() + def.Offset + 1, 4);
    std::memcpy(&id, List.Data.data() + def.Offset + 5, 4);
    if (length == 0) continue;
    if (id == 0 || id > List.Blobs.size() || List.Blobs[id - 1].size() < length)
      Raise(VORTAQ_UNCOMPRESS);
  }
}

// Appends the list to a message being built (W has Pack(const void*,
// int32_t)). The list must have passed CheckParameterList.
template <class TWriter>
void PackParameterList(TWriter& W, const TParameterList& List) {
  const auto count = static_cast<std::uint16_t>(List.Count());
  const std::uint8_t countBytes[2] = {static_cast<std::uint8_t>(count),
                                      static_cast<std::uint8_t>(count >> 8)};
  W.Pack(countBytes, 2);
  for (const TFieldDefinition& def : List.Definitions) {
    TFieldDefinition copy = def;
    copy.ExpressionTokens = 0;
    W.Pack(&copy, sizeof(copy));
  }
  for (const TFieldDefinition& def : List.Definitions) {
    const std::uint8_t* slot = List.Data.data() + def.Offset;
    W.Pack(slot, static_cast<std::int32_t>(TParameterList::SlotSize(def)));
    if (def.DataType != ftBlob) continue;
    std::uint32_t length = 0, id = 0;
    std::memcpy(&length, slot + 1, 4);
    std::memcpy(&id, slot + 5, 4);
    static const std::uint8_t kNone = 0;
    W.Pack(length != 0 ? List.Blobs[id - 1].data() : &kNone, static_cast<std::int32_t>(length));
  }
}

// Reads a list from a message (R has Unpack(void*, int32_t) returning the
// item's length and raising when it exceeds the capacity). Remaining is
// the most bytes the rest of the message can hold. The value area is laid
// out afresh, slot after slot, whatever Offsets the sender used.
template <class TReader, class TRaise>
void UnpackParameterList(TReader& R, std::int64_t Remaining, TParameterList& List, TRaise&& Raise) {
  List.Clear();
  auto exact = [&](void* Buffer, std::int32_t Width) {
    if (R.Unpack(Buffer, Width) != Width) Raise(VORTAQ_UNCOMPRESS);
  };
  std::uint8_t countBytes[2];
  exact(countBytes, 2);
  const std::size_t count = countBytes[0] | (countBytes[1] << 8);
  if (count > kMaxParameters) Raise(VORTAQ_REMOTEINVREQUEST);
  // Each definition is an item of its own.
  if (static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(TFieldDefinition)) >
      Remaining)
    Raise(VORTAQ_UNCOMPRESS);
  List.Definitions.resize(count);
  std::size_t area = 0;
  for (TFieldDefinition& def : List.Definitions) {
    exact(&def, sizeof(def));
    def.ExpressionTokens = 0;
    if (def.DataType == ftBlob) def.DataSize = 8;
    if (area + TParameterList::SlotSize(def) > 0xFFFF + std::size_t{1}) Raise(VORTAQ_UNCOMPRESS);
    def.Offset = static_cast<std::uint16_t>(area);
    area += TParameterList::SlotSize(def);
  }
  List.Data.assign(area, 0);
  for (TFieldDefinition& def : List.Definitions) {
    std::uint8_t* slot = List.Data.data() + def.Offset;
    exact(slot, static_cast<std::int32_t>(TParameterList::SlotSize(def)));
    if (def.DataType != ftBlob) continue;
    std::uint32_t length = 0;
    std::memcpy(&length, slot + 1, 4);
    if (length > kMaxParameterBlob || length > Remaining) Raise(VORTAQ_UNCOMPRESS);
    std::vector<std::uint8_t> bytes(length);
    std::uint8_t none = 0;
    exact(length != 0 ? bytes.data() : &none, static_cast<std::int32_t>(length));
    std::uint32_t id = 0;
    if (length != 0) {
      List.Blobs.push_back(std::move(bytes));
      id = static_cast<std::uint32_t>(List.Blobs.size());
    }
    std::memcpy(slot + 5, &id, 4);
  }
}

}  // namespace vortaq
