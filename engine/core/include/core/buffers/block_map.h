// TBlockMap: the buffers a file's cache holds, found by block number.
//
// An open-addressing table (linear probing over a power-of-two array of
// slots, at most half of them used) that owns its buffers. Finding,
// inserting and removing a block cost the same however many are held, and
// no operation moves a buffer in memory: callers keep plain pointers to
// them. Each number is held at most once, and block numbers are above 0
// (0 marks a free slot). A walk visits the buffers in no particular order;
// whoever needs block order sorts what it collects.
//
// Highest() answers the largest number held; it is kept on insertion and
// recounted by one walk only after the largest has left.
//
// Relies on nothing but the buffer's number, which must not change while
// the map holds the buffer (extract, renumber, insert again).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "core/buffers/buffer.h"

namespace vortaq {

class TBlockMap {
 public:
  TBlockMap() = default;
  TBlockMap(const TBlockMap&) = delete;
  TBlockMap& operator=(const TBlockMap&) = delete;

  // The buffer of block Number, or null.
  TBuffer* Find(std::int32_t Number) const {
    if (FSize == 0) return nullptr;
    for (std::size_t i = Home(Number);; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Number == Number) return slot.Buffer.get();
      if (slot.Number == 0) return nullptr;
    }
  }

  // Takes Buffer, whose number (above 0) is not held yet. Only growing the
  // array allocates: putting back a buffer just extracted never does.
  void Insert(std::unique_ptr<TBuffer> Buffer) {
    if ((FSize + 1) * 2 > FSlots.size()) Rehash(std::max(kMinSlots, FSlots.size() * 2));
    const std::int32_t number = Buffer->Number();
    Place(number, std::move(Buffer));
    ++FSize;
    if (FHighestKnown && number > FHighest) FHighest = number;
  }

  // Removes block Number and hands its buffer over; null when not held.
  std::unique_ptr<TBuffer> Extract(std::int32_t Number) {
    if (FSize == 0) return nullptr;
    std::size_t i = Home(Number);
    while (FSlots[i].Number != Number) {
      if (FSlots[i].Number == 0) return nullptr;
      i = (i + 1) & FMask;
    }
    std::unique_ptr<TBuffer> taken = std::move(FSlots[i].Buffer);
    FSlots[i].Number = 0;
    --FSize;
    // Close the gap: a later entry of the run whose home is not between the
    // gap and itself moves into the gap, which then moves to its slot.
    for (std::size_t j = (i + 1) & FMask; FSlots[j].Number != 0; j = (j + 1) & FMask) {
      const std::size_t home = Home(FSlots[j].Number);
      const std::size_t fromHome = (j - home) & FMask;
      const std::size_t fromGap = (j - i) & FMask;
      if (fromHome >= fromGap) {
        FSlots[i] = std::move(FSlots[j]);
        FSlots[j].Number = 0;
        i = j;
      }
    }
    if (Number == FHighest) FHighestKnown = false;
    return taken;
  }

  std::size_t Size() const { return FSize; }
  bool Empty() const { return FSize == 0; }

  // The largest block number held; 0 when none is.
  std::int32_t Highest() const {
    if (!FHighestKnown) {
      FHighest = 0;
      for (const TSlot& slot : FSlots) FHighest = std::max(FHighest, slot.Number);
      FHighestKnown = true;
    }
    return FHighest;
  }

  // Calls Visit(TBuffer*) for every buffer held. Visit must not insert or
  // extract.
  template <typename F>
  void ForEach(F&& Visit) const {
    for (const TSlot& slot : FSlots) {
      if (slot.Number != 0) Visit(slot.Buffer.get());
    }
  }

  // Frees every buffer; the slots stay allocated for the next filling.
  void Clear() {
    for (TSlot& slot : FSlots) {
      slot.Number = 0;
      slot.Buffer.reset();
    }
    FSize = 0;
    FHighest = 0;
    FHighestKnown = true;
  }

  // Gives back slots beyond what Expected buffers (or the ones held, when
  // more) need, once the array is more than four times that large. Without
  // the memory for the smaller array it keeps the larger one.
  void Fit(std::size_t Expected) noexcept {
    const std::size_t need = SlotsFor(std::max(Expected, FSize));
    if (FSlots.size() <= need * 4) return;
    try {
      Rehash(need);
    } catch (const std::bad_alloc&) {
    }
  }

  // The slots allocated (for tests of the growth and the fitting).
  std::size_t SlotCount() const { return FSlots.size(); }

 private:
  struct TSlot {
    std::int32_t Number = 0;
    std::unique_ptr<TBuffer> Buffer;
  };
  static constexpr std::size_t kMinSlots = 16;

  // Slots for Count buffers at most half full.
  static std::size_t SlotsFor(std::size_t Count) {
    std::size_t slots = kMinSlots;
    while (slots < Count * 2) slots *= 2;
    return slots;
  }

  // Fibonacci hashing: consecutive numbers spread over the whole array.
  std::size_t Home(std::int32_t Number) const {
    const std::uint64_t mixed =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(Number)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> FShift);
  }

  void Place(std::int32_t Number, std::unique_ptr<TBuffer> Buffer) {
    std::size_t i = Home(Number);
    while (FSlots[i].Number != 0) i = (i + 1) & FMask;
    FSlots[i].Number = Number;
    FSlots[i].Buffer = std::move(Buffer);
  }

  // Moves every buffer into a new array of Slots; raises before changing
  // anything when the array cannot be allocated.
  void Rehash(std::size_t Slots) {
    std::vector<TSlot> old(Slots);
    old.swap(FSlots);
    FMask = Slots - 1;
    FShift = 64;
    for (std::size_t s = Slots; s > 1; s >>= 1) --FShift;
    for (TSlot& slot : old) {
      if (slot.Number != 0) Place(slot.Number, std::move(slot.Buffer));
    }
  }

  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  unsigned FShift = 64;
  std::size_t FSize = 0;
  mutable std::int32_t FHighest = 0;
  mutable bool FHighestKnown = true;
};

}  // namespace vortaq
