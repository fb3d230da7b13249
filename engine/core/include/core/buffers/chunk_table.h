// TChunkTable: the chunks one shard of the shared block cache holds, found
// by (file, chunk), with the clock that picks which one leaves.
//
// An open-addressing table: linear probing over a power-of-two array of
// 32-byte slots (two to a cache line), at most half of them used, so a
// look-up mostly reads the one line of its home slot. A removal closes its
// gap by moving later slots of the run back (no tombstones), so every run
// stays unbroken and a miss ends at the first free slot.
//
// Replacement is a clock (second chance): each slot carries a reference
// mark, set when the value goes in and by Touch on a hit, which writes the
// slot's own line only, never a list of neighbours. Evict sweeps a hand over
// the slots: a marked slot loses its mark, the first unmarked one leaves.
// A gap closed behind or ahead of the hand may let one value be passed over
// or looked at twice in a sweep: the choice is approximate, never wrong.
//
// Values are plain pointers the table does not own. Not thread safe: the
// shard's lock guards it, except PrefetchHome, which reads the array's
// address and size from atomics and only asks the processor for a line (a
// stale address is harmless to a prefetch).
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <new>

namespace vortaq {

template <typename TValue>
class TChunkTable {
 public:
  struct TKey {
    std::uint64_t File = 0;
    std::int64_t Chunk = 0;
    auto operator<=>(const TKey&) const = default;
  };
  struct alignas(32) TSlot {
    TKey Key;
    TValue* Value = nullptr;  // null: free
    std::uint32_t Referenced = 0;
  };
  static_assert(sizeof(TSlot) == 32);

  // Spreads keys over shards (low bits) and slots (the bits above them).
  static std::uint64_t Hash(const TKey& Key) noexcept {
    std::uint64_t h = Key.File * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(Key.Chunk);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
  }

  TChunkTable() = default;
  ~TChunkTable() { Free(); }
  TChunkTable(const TChunkTable&) = delete;
  TChunkTable& operator=(const TChunkTable&) = delete;

  std::size_t Size() const { return FCount; }
  std::size_t SlotCount() const { return FMask + (FSlots != nullptr ? 1 : 0); }

  // The slot holding Key, or null.
  TSlot* Find(const TKey& Key) {
    if (FCount == 0) return nullptr;
    TSlot* slot = &FSlots[Probe(Key)];
    return slot->Value != nullptr ? slot : nullptr;
  }

  // Marks a slot Find gave as used again.
  static void Touch(TSlot& Slot) {
    if (Slot.Referenced == 0) Slot.Referenced = 1;
  }

  // Files Value under Key, which is not held, marked. Only growth
  // allocates (std::bad_alloc); a failed growth changes nothing.
  void Insert(const TKey& Key, TValue* Value) {
    if ((FCount + 1) * 2 > SlotCount()) Rehash(std::max<std::size_t>(kMinSlots, SlotCount() * 2));
    TSlot& slot = FSlots[Probe(Key)];
    slot.Key = Key;
    slot.Value = Value;
    slot.Referenced = 1;
    ++FCount;
  }

  // Removes Key and hands its value back; null when not held.
  TValue* Erase(const TKey& Key) {
    if (FCount == 0) return nullptr;
    const std::size_t i = Probe(Key);
    TValue* value = FSlots[i].Value;
    if (value != nullptr) EraseAt(i);
    return value;
  }

  // Removes the value the clock picks and hands it back with its key;
  // null when the table is empty.
  TValue* Evict(TKey& Key) {
    if (FCount == 0) return nullptr;
    for (;;) {
      TSlot& slot = FSlots[FHand];
      if (slot.Value != nullptr) {
        if (slot.Referenced == 0) {
          TValue* value = slot.Value;
          Key = slot.Key;
          EraseAt(FHand);  // the slot may take a later one: looked at next
          return value;
        }
        slot.Referenced = 0;
      }
      FHand = (FHand + 1) & FMask;
    }
  }

  // Removes every slot for which Drop(const TKey&) is true, calling
  // Taken(TValue*) with each value removed; one pass over the slots.
  template <typename D, typename T>
  void EraseIf(D&& Drop, T&& Taken) {
    for (std::size_t i = 0; FCount > 0 && i < SlotCount();) {
      TSlot& slot = FSlots[i];
      if (slot.Value == nullptr || !Drop(static_cast<const TKey&>(slot.Key))) {
        ++i;
        continue;
      }
      TValue* value = slot.Value;
      EraseAt(i);  // a later slot may move into i: looked at again
      Taken(value);
    }
  }

  // Calls Visit(const TKey&, TValue*) for every value held.
  template <typename F>
  void ForEach(F&& Visit) const {
    for (std::size_t i = 0; FCount > 0 && i < SlotCount(); ++i) {
      if (FSlots[i].Value != nullptr) Visit(static_cast<const TKey&>(FSlots[i].Key), FSlots[i].Value);
    }
  }

  // Asks the processor for the line of Key's home slot, without waiting;
  // safe without the shard's lock.
  void PrefetchHome(const TKey& Key) const {
    const std::uintptr_t base = FShared.load(std::memory_order_relaxed);
    if (base == 0) return;
    const std::size_t mask = FSharedMask.load(std::memory_order_relaxed);
    __builtin_prefetch(reinterpret_cast<const void*>(base + HomeOf(Hash(Key), mask) * sizeof(TSlot)));
  }

  // Empties the table and frees its array.
  void Free() noexcept {
    FShared.store(0, std::memory_order_relaxed);
    if (FSlots != nullptr) ::operator delete(FSlots, std::align_val_t{kLine});
    FSlots = nullptr;
    FMask = 0;
    FCount = 0;
    FHand = 0;
  }

 private:
  static constexpr std::size_t kMinSlots = 16;
  static constexpr std::size_t kLine = 64;

  static std::size_t HomeOf(std::uint64_t Hash, std::size_t Mask) {
    return static_cast<std::size_t>(Hash >> 8) & Mask;
  }

  // The slot holding Key, else the free slot ending its run.
  std::size_t Probe(const TKey& Key) const {
    std::size_t i = HomeOf(Hash(Key), FMask);
    while (FSlots[i].Value != nullptr && !(FSlots[i].Key == Key)) i = (i + 1) & FMask;
    return i;
  }

  // Empties slot i: a later slot of the run whose home is not between the
  // gap and itself moves into the gap, which moves on to its place.
  void EraseAt(std::size_t i) {
    FSlots[i] = TSlot{};
    --FCount;
    for (std::size_t j = (i + 1) & FMask; FSlots[j].Value != nullptr; j = (j + 1) & FMask) {
      const std::size_t home = HomeOf(Hash(FSlots[j].Key), FMask);
      if (((j - home) & FMask) < ((j - i) & FMask)) continue;
      FSlots[i] = FSlots[j];
      FSlots[j] = TSlot{};
      i = j;
    }
  }

  void Rehash(std::size_t Slots) {
    auto* fresh = static_cast<TSlot*>(::operator new(Slots * sizeof(TSlot), std::align_val_t{kLine}));
    for (std::size_t i = 0; i < Slots; ++i) new (&fresh[i]) TSlot();
    TSlot* old = FSlots;
    const std::size_t oldSlots = SlotCount();
    FSlots = fresh;
    FMask = Slots - 1;
    FHand = 0;
    for (std::size_t i = 0; i < oldSlots; ++i) {
      if (old[i].Value != nullptr) FSlots[Probe(old[i].Key)] = old[i];
    }
    if (old != nullptr) ::operator delete(old, std::align_val_t{kLine});
    FSharedMask.store(FMask, std::memory_order_relaxed);
    FShared.store(reinterpret_cast<std::uintptr_t>(FSlots), std::memory_order_relaxed);
  }

  TSlot* FSlots = nullptr;
  std::size_t FMask = 0;
  std::size_t FCount = 0;
  std::size_t FHand = 0;
  // The array's address and mask for PrefetchHome, which runs unlocked.
  std::atomic<std::uintptr_t> FShared{0};
  std::atomic<std::size_t> FSharedMask{0};
};

}  // namespace vortaq
