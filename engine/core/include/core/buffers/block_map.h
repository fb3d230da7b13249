// TBlockMap: the buffers a file's cache holds, found by block number.
//
// The buffers are owned by a dense list (FHeld) in the order they came, but
// for removals, which move the last one into the gap. An open-addressing
// table (linear probing over a power-of-two array of slots, at most half
// of them used) finds each by number and knows its place in the list.
// Finding, inserting and removing a block cost the same however many are
// held; walks run over the dense list, so a cache filled in block order is
// walked in block order. No operation moves a buffer in memory: callers
// keep plain pointers to them. Each number is held at most once, and block
// numbers are above 0 (0 marks a free slot). Whoever needs block order
// sorts what a walk collects.
//
// Highest() answers the largest number held; it is kept on insertion and
// recounted by one walk only after the largest has left.
//
// Relies on nothing but the buffer's number, which must not change while
// the map holds the buffer (extract, renumber, insert again; or Renumber,
// then renumber the buffer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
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
    if (FHeld.empty()) return nullptr;
    const TSlot& slot = FSlots[Probe(Number)];
    return slot.Number == Number ? slot.Buffer : nullptr;
  }

  // Asks the processor for the slot where a look-up of Number starts,
  // without waiting for it (a walk looking ahead).
  void PrefetchSlot(std::int32_t Number) const {
    if (!FSlots.empty()) __builtin_prefetch(&FSlots[Home(Number)]);
  }

  // Takes Buffer, whose number (above 0) is not held yet. Only growth
  // allocates, so putting back a buffer just extracted never raises; a
  // failed growth changes nothing.
  void Insert(std::unique_ptr<TBuffer> Buffer) {
    if ((FHeld.size() + 1) * 2 > FSlots.size()) Rehash(std::max(kMinSlots, FSlots.size() * 2));
    const std::int32_t number = Buffer->Number();
    TBuffer* buffer = Buffer.get();
    FHeld.push_back(std::move(Buffer));
    TSlot& slot = FSlots[Probe(number)];
    slot = {number, static_cast<std::uint32_t>(FHeld.size() - 1), buffer};
    if (FHighestKnown && number > FHighest) FHighest = number;
  }

  // Removes block Number and hands its buffer over; null when not held.
  std::unique_ptr<TBuffer> Extract(std::int32_t Number) {
    if (FHeld.empty()) return nullptr;
    std::size_t i = Probe(Number);
    if (FSlots[i].Number != Number) return nullptr;
    const std::size_t place = FSlots[i].Place;
    std::unique_ptr<TBuffer> taken = std::move(FHeld[place]);
    if (place + 1 != FHeld.size()) {
      FHeld[place] = std::move(FHeld.back());
      FSlots[Probe(FHeld[place]->Number())].Place = static_cast<std::uint32_t>(place);
    }
    FHeld.pop_back();
    FSlots[i].Number = 0;
    CloseGap(i);
    if (Number == FHighest) FHighestKnown = false;
    return taken;
  }

  // Files the buffer held under From (the caller renumbers it) under To,
  // which is not held; the buffer keeps its place in the list, so neither
  // another buffer nor the list is touched (a full cache reusing its
  // victim). False, changing nothing, when From does not hold Buffer.
  bool Renumber(const TBuffer* Buffer, std::int32_t From, std::int32_t To) {
    if (FHeld.empty()) return false;
    std::size_t i = Probe(From);
    if (FSlots[i].Number != From || FSlots[i].Buffer != Buffer) return false;
    const TSlot moved{To, FSlots[i].Place, FSlots[i].Buffer};
    FSlots[i].Number = 0;
    CloseGap(i);
    FSlots[Probe(To)] = moved;
    if (From == FHighest) FHighestKnown = false;
    if (FHighestKnown && To > FHighest) FHighest = To;
    return true;
  }

  // Frees every buffer for which Drop(const TBuffer*) is true, in one pass
  // over the list and one over the slots.
  template <typename F>
  void EraseIf(F&& Drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < FHeld.size(); ++i) {
      if (Drop(static_cast<const TBuffer*>(FHeld[i].get()))) continue;
      if (kept != i) FHeld[kept] = std::move(FHeld[i]);
      ++kept;
    }
    if (kept == FHeld.size()) return;
    FHeld.resize(kept);
    FHighestKnown = false;
    // Far fewer left (a large transaction's cache shrinking): a smaller
    // array is cheaper to fill than the large one is to clear.
    const std::size_t need = SlotsFor(kept);
    if (FSlots.size() > need * 4) {
      try {
        std::vector<TSlot> fresh(need);
        FSlots.swap(fresh);
        SetShape(need);
      } catch (const std::bad_alloc&) {
      }
    }
    Reindex();
  }

  std::size_t Size() const { return FHeld.size(); }
  bool Empty() const { return FHeld.empty(); }

  // The largest block number held; 0 when none is.
  std::int32_t Highest() const {
    if (!FHighestKnown) {
      FHighest = 0;
      for (const auto& held : FHeld) FHighest = std::max(FHighest, held->Number());
      FHighestKnown = true;
    }
    return FHighest;
  }

  // Calls Visit(TBuffer*) for every buffer held, in the list's order. Visit
  // must not insert or extract.
  template <typename F>
  void ForEach(F&& Visit) const {
    for (const auto& held : FHeld) Visit(held.get());
  }

  // Hands every buffer over, leaving the map empty; the slots stay
  // allocated for the next filling.
  std::vector<std::unique_ptr<TBuffer>> TakeAll() {
    std::vector<std::unique_ptr<TBuffer>> taken;
    taken.swap(FHeld);
    Clear();
    return taken;
  }

  // Trades contents with Other, buffers and slots alike: a closed file's
  // blocks set aside whole and brought back whole.
  void Swap(TBlockMap& Other) noexcept {
    FHeld.swap(Other.FHeld);
    FSlots.swap(Other.FSlots);
    std::swap(FMask, Other.FMask);
    std::swap(FShift, Other.FShift);
    std::swap(FHighest, Other.FHighest);
    std::swap(FHighestKnown, Other.FHighestKnown);
  }

  // Frees every buffer and the slots too: a closed file's map is as a new
  // one, whatever it grew to while open.
  void Release() {
    Clear();
    std::vector<std::unique_ptr<TBuffer>>().swap(FHeld);
    std::vector<TSlot>().swap(FSlots);
    FMask = 0;
  }

  // Frees every buffer; the slots stay allocated for the next filling.
  void Clear() {
    FHeld.clear();
    for (TSlot& slot : FSlots) slot.Number = 0;
    FHighest = 0;
    FHighestKnown = true;
  }

  // Gives back slots beyond what Expected buffers (or the ones held, when
  // more) need, once the array is more than four times that large. Without
  // the memory for the smaller array it keeps the larger one.
  void Fit(std::size_t Expected) noexcept {
    const std::size_t need = SlotsFor(std::max(Expected, FHeld.size()));
    if (FSlots.size() <= need * 4) return;
    try {
      Rehash(need);
      std::vector<std::unique_ptr<TBuffer>> held;
      held.reserve(FHeld.size());
      for (auto& buffer : FHeld) held.push_back(std::move(buffer));
      FHeld.swap(held);
    } catch (const std::bad_alloc&) {
    }
  }

  // The slots allocated (for tests of the growth and the fitting).
  std::size_t SlotCount() const { return FSlots.size(); }

 private:
  struct TSlot {
    std::int32_t Number = 0;
    std::uint32_t Place = 0;  // in FHeld
    TBuffer* Buffer = nullptr;
  };
  static constexpr std::size_t kMinSlots = 16;
  static constexpr std::uint32_t kGroup = 8;

  // Slots for Count buffers at most half full.
  static std::size_t SlotsFor(std::size_t Count) {
    std::size_t slots = kMinSlots;
    while (slots < Count * 2) slots *= 2;
    return slots;
  }

  // Blocks come in runs (read-ahead windows, appends): each group of
  // kGroup consecutive numbers keeps neighbouring slots, so a run touches
  // few cache lines, while Fibonacci hashing spreads the groups over the
  // whole array, so that runs do not pile up into long probe chains.
  std::size_t Home(std::int32_t Number) const {
    const auto number = static_cast<std::uint32_t>(Number);
    const std::uint64_t mixed = std::uint64_t{number / kGroup} * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>((mixed >> FShift) * kGroup + number % kGroup);
  }

  // The slot holding Number, else the free slot ending its probe run.
  std::size_t Probe(std::int32_t Number) const {
    std::size_t i = Home(Number);
    while (FSlots[i].Number != Number && FSlots[i].Number != 0) i = (i + 1) & FMask;
    return i;
  }

  // Slot i was just emptied: a later entry of the run whose home is not
  // between the gap and itself moves into the gap, which then moves to its
  // slot, so that every probe run stays unbroken.
  void CloseGap(std::size_t i) {
    for (std::size_t j = (i + 1) & FMask; FSlots[j].Number != 0; j = (j + 1) & FMask) {
      const std::size_t fromHome = (j - Home(FSlots[j].Number)) & FMask;
      const std::size_t fromGap = (j - i) & FMask;
      if (fromHome >= fromGap) {
        FSlots[i] = FSlots[j];
        FSlots[j].Number = 0;
        i = j;
      }
    }
  }

  // The mask and the shift of an array of Slots.
  void SetShape(std::size_t Slots) {
    FMask = Slots - 1;
    // The group's hash picks one of Slots / kGroup places.
    FShift = 64;
    for (std::size_t s = Slots / kGroup; s > 1; s >>= 1) --FShift;
  }

  // Refills the slots from the list.
  void Reindex() {
    for (TSlot& slot : FSlots) slot.Number = 0;
    for (std::size_t p = 0; p < FHeld.size(); ++p) {
      TBuffer* buffer = FHeld[p].get();
      FSlots[Probe(buffer->Number())] = {buffer->Number(), static_cast<std::uint32_t>(p), buffer};
    }
  }

  // Moves to a new array of Slots; raises before changing anything when
  // the array cannot be allocated.
  void Rehash(std::size_t Slots) {
    std::vector<TSlot> old(Slots);
    FSlots.swap(old);
    SetShape(Slots);
    // The slots carry what they need: the buffers are not touched.
    for (const TSlot& slot : old) {
      if (slot.Number != 0) FSlots[Probe(slot.Number)] = slot;
    }
  }

  std::vector<std::unique_ptr<TBuffer>> FHeld;
  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  unsigned FShift = 64;
  mutable std::int32_t FHighest = 0;
  mutable bool FHighestKnown = true;
};

}  // namespace vortaq
