// Rows kept in memory by a key of fixed length while a result is made:
// the rows a DISTINCT has met, the groups of a GROUP BY. A key finds its
// row in constant time, with no index of the result table probed per row.
//
// Rows are numbered 0, 1, ... in the order they were added and keep their
// numbers; keys and rows live in two growing byte arrays, so a pointer to
// a row holds only until the next Add. Keys are compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace vortaq {

class TRowSet {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // RowSize may be 0: a set of keys alone.
  TRowSet(std::size_t KeyLength, std::size_t RowSize) : FKeyLength(KeyLength), FRowSize(RowSize) {}

  // The number of the row kept under Key, or kNone.
  std::size_t Find(const std::uint8_t* Key) const {
    if (FSlots.empty()) return kNone;
    const std::size_t hash = Hash(Key);
    for (std::size_t slot = hash & (FSlots.size() - 1);; slot = (slot + 1) & (FSlots.size() - 1)) {
      const std::uint32_t entry = FSlots[slot];
      if (entry == 0) return kNone;
      const std::size_t number = entry - 1;
      if (FHashes[number] == hash && std::memcmp(KeyOf(number), Key, FKeyLength) == 0)
        return number;
    }
  }

  // Keeps Row (RowSize bytes; nullptr when RowSize is 0) under Key, which
  // must not be kept yet; the row's number.
  std::size_t Add(const std::uint8_t* Key, const std::uint8_t* Row) {
    const std::size_t number = FHashes.size();
    if ((number + 1) * 2 > FSlots.size()) Grow();
    const std::size_t hash = Hash(Key);
    FHashes.push_back(hash);
    FKeys.insert(FKeys.end(), Key, Key + FKeyLength);
    if (Row != nullptr && FRowSize != 0) FRows.insert(FRows.end(), Row, Row + FRowSize);
    Place(number);
    return number;
  }

  std::uint8_t* Row(std::size_t Number) { return FRows.data() + Number * FRowSize; }
  const std::uint8_t* Key(std::size_t Number) const { return KeyOf(Number); }
  std::size_t Size() const { return FHashes.size(); }
  // The bytes held, for callers that bound the memory they use.
  std::size_t Bytes() const {
    return FKeys.size() + FRows.size() + FHashes.size() * sizeof(std::size_t) +
           FSlots.size() * sizeof(std::uint32_t);
  }

 private:
  std::size_t Hash(const std::uint8_t* Key) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(Key), FKeyLength));
  }
  const std::uint8_t* KeyOf(std::size_t Number) const {
    return FKeys.data() + Number * FKeyLength;
  }
  void Place(std::size_t Number) {
    std::size_t slot = FHashes[Number] & (FSlots.size() - 1);
    while (FSlots[slot] != 0) slot = (slot + 1) & (FSlots.size() - 1);
    FSlots[slot] = static_cast<std::uint32_t>(Number + 1);
  }
  // Open addressing, at most half full.
  void Grow() {
    FSlots.assign(FSlots.empty() ? 1024 : FSlots.size() * 2, 0);
    for (std::size_t n = 0; n < FHashes.size(); ++n) Place(n);
  }

  std::size_t FKeyLength;
  std::size_t FRowSize;
  std::vector<std::uint8_t> FKeys;
  std::vector<std::uint8_t> FRows;
  std::vector<std::size_t> FHashes;
  std::vector<std::uint32_t> FSlots;
};

}  // namespace vortaq
