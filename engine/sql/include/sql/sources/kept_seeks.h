// What the seeks of one join found, per outer value, kept for the length of
// one generation: the records found lie side by side in one buffer and the
// values in an open table of slots, so that keeping one allocates nothing
// once the buffers have grown, and forgetting them all is one step (the
// slots of an earlier round read as empty).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vortaq {

class TKeptSeeks {
 public:
  // An outer value's bytes as read (at most 16).
  using TValue = std::array<std::uint8_t, 16>;
  // What Find answers for a value never kept.
  static constexpr std::size_t kUnknown = ~std::size_t{0};
  // What it answers for a value that found no record.
  static constexpr std::size_t kNone = kUnknown - 1;

  // Forgets every value; LetGo frees the buffers too.
  void Clear(bool LetGo) {
    if (++FRound == 0) {
      for (TSlot& slot : FSlots) slot.Round = 0;
      FRound = 1;
    }
    FCount = 0;
    FRecords.clear();
    if (LetGo) {
      FRecords.shrink_to_fit();
      FSlots.clear();
      FSlots.shrink_to_fit();
    }
  }

  // The bytes the buffers hold on to.
  std::size_t HeldBytes() const { return FSlots.capacity() * sizeof(TSlot) + FRecords.capacity(); }

  // Where the record Value found lies (Record), kNone or kUnknown.
  std::size_t Find(const TValue& Value) const {
    if (FSlots.empty()) return kUnknown;
    for (std::size_t at = Hash(Value) & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
      const TSlot& slot = FSlots[at];
      if (slot.Round != FRound) return kUnknown;
      if (slot.Value == Value) return slot.Found;
    }
  }

  const std::uint8_t* Record(std::size_t Found) const { return FRecords.data() + Found; }

  // Keeps what Value found: Size bytes of Record, or nothing (nullptr).
  void Keep(const TValue& Value, const std::uint8_t* Record, std::size_t Size) {
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    std::size_t found = kNone;
    if (Record != nullptr) {
      found = FRecords.size();
      FRecords.insert(FRecords.end(), Record, Record + Size);
    }
    Place(Value, found);
    ++FCount;
  }

 private:
  struct TSlot {
    TValue Value{};
    std::size_t Found = 0;
    std::uint32_t Round = 0;
  };

  static std::size_t Hash(const TValue& Value) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, Value.data(), 8);
    std::memcpy(&high, Value.data() + 8, 8);
    const std::uint64_t mixed = (low ^ (high * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed ^ (mixed >> 29));
  }

  void Place(const TValue& Value, std::size_t Found) {
    for (std::size_t at = Hash(Value) & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
      TSlot& slot = FSlots[at];
      if (slot.Round == FRound) continue;
      slot = {Value, Found, FRound};
      return;
    }
  }

  void Grow() {
    std::vector<TSlot> old;
    old.swap(FSlots);
    FSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
    for (const TSlot& slot : old)
      if (slot.Round == FRound) Place(slot.Value, slot.Found);
  }

  std::vector<TSlot> FSlots;
  std::vector<std::uint8_t> FRecords;
  std::size_t FCount = 0;
  // Slots of another round are empty; round 0 is no round's.
  std::uint32_t FRound = 1;
};

}  // namespace vortaq
