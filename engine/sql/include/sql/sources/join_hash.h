// The records of a join's target gathered once by the values of its join
// columns, for a join no index serves: each outer row then finds its
// matches by one look-up instead of a filter over the whole target.
//
// A key is the columns' values one after the other, each as its null flag
// and its bytes (a text up to its terminator, with its length before it),
// so that two keys are equal exactly when every column's bytes are: the
// caller takes this path only for types whose equal values have one stored
// form and for texts compared by their bytes. Nulls have one key, as the
// join's equality holds between two nulls.
//
// The records of one key come back in the order they were added (the
// target cursor's order), as the filter would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/data_types.h"

namespace vortaq {

class TJoinHash {
 public:
  // What Find answers, and Next after the last record of a key.
  static constexpr std::uint32_t kEnd = ~std::uint32_t{0};

  // Starts over for records of RecordSize bytes.
  void Clear(std::size_t RecordSize) {
    FRecordSize = RecordSize;
    FRecords.clear();
    FNext.clear();
    FChains.clear();
  }

  // Appends the value of Field in Record to Key.
  static void AppendKey(std::string& Key, const TFieldDefinition& Field,
                        const std::uint8_t* Record) {
    const std::uint8_t* slot = Record + Field.Offset;
    const auto* value = reinterpret_cast<const char*>(slot + 1);
    if (slot[0] == 0) {
      Key.push_back('\0');
      return;
    }
    Key.push_back('\1');
    if (Field.DataType == ftString) {
      const std::size_t length = strnlen(value, Field.DataSize);
      Key.append(reinterpret_cast<const char*>(&length), sizeof length);
      Key.append(value, length);
    } else {
      Key.append(value, Field.DataSize);
    }
  }

  // Adds Record under Key.
  void Add(const std::string& Key, const std::uint8_t* Record) {
    const auto at = static_cast<std::uint32_t>(FNext.size());
    FRecords.insert(FRecords.end(), Record, Record + FRecordSize);
    FNext.push_back(kEnd);
    auto [chain, added] = FChains.try_emplace(Key, TChain{at, at});
    if (!added) {
      FNext[chain->second.Last] = at;
      chain->second.Last = at;
    }
  }

  // The first record of Key, or kEnd.
  std::uint32_t Find(const std::string& Key) const {
    const auto chain = FChains.find(Key);
    return chain == FChains.end() ? kEnd : chain->second.First;
  }
  std::uint32_t Next(std::uint32_t At) const { return FNext[At]; }
  const std::uint8_t* Record(std::uint32_t At) const {
    return FRecords.data() + static_cast<std::size_t>(At) * FRecordSize;
  }

  // The bytes held, about.
  std::size_t Bytes() const {
    return FRecords.size() + FNext.size() * sizeof(std::uint32_t) +
           FChains.size() * (sizeof(TChain) + 64);
  }

  // Lets go of the memory.
  void Release() {
    std::vector<std::uint8_t>().swap(FRecords);
    std::vector<std::uint32_t>().swap(FNext);
    std::unordered_map<std::string, TChain>().swap(FChains);
  }

 private:
  struct TChain {
    std::uint32_t First;
    std::uint32_t Last;
  };
  std::size_t FRecordSize = 0;
  std::vector<std::uint8_t> FRecords;
  std::vector<std::uint32_t> FNext;
  std::unordered_map<std::string, TChain> FChains;
};

}  // namespace vortaq
