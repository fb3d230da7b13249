// The values of one column, each once, kept packed: a null flag and the
// value's bytes side by side in one buffer, in the order of their bytes (a
// null first). An IN sub-select hands its values on in this form, so that
// thousands of values cost one buffer instead of a token each; whoever
// needs a value as a token loads it into one token of its own, made once.
//
// Values are equal when their bytes are: a text's up to its terminator (at
// most DataSize bytes), anything else's all DataSize bytes; all nulls are
// one value. Their order is one of the list's own: texts by their bytes,
// values of 2, 4 or 8 bytes as unsigned numbers of that size (so that an
// index's walk of positive whole numbers comes in it already), others by
// their bytes. A text is kept with zeros after its terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/expression/exp_token.h"

namespace vortaq {

class TExpValueList {
 public:
  // Empties the list for values of this type (DataSize bytes each).
  void Reset(std::uint8_t DataType, std::uint8_t SubType, std::int32_t DataSize,
             std::uint8_t DataDecimals);
  // Adds a value: null, or DataSize bytes at Value. Until Settle, the list
  // is in the order of the adds and may hold a value more than once.
  void Add(bool IsNull, const std::uint8_t* Value);
  // A constant's value (its bytes up to DataSize; a text up to its
  // terminator).
  void Add(const TExpToken& Constant);
  // Sorts the values in the list's order, a null first, and keeps each
  // once.
  void Settle();

  std::size_t Count() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  bool IsNull(std::size_t Index) const { return At(Index)[0] != 0; }
  // The value's DataSize bytes (zeros for a null).
  const std::uint8_t* Value(std::size_t Index) const { return At(Index) + 1; }
  // Whether a value that is not null is among them.
  bool HasValues() const { return FCount > (FCount != 0 && IsNull(0) ? 1u : 0u); }

  std::uint8_t DataType() const { return FDataType; }
  std::uint8_t SubType() const { return FSubType; }
  std::int32_t DataSize() const { return FDataSize; }
  std::uint8_t DataDecimals() const { return FDataDecimals; }

  // Whether Value's value is among them (after Settle): a null matches the
  // null; a text matches by its bytes up to its own DataSize or terminator;
  // anything else only with the list's DataSize, by its bytes.
  bool Contains(const TExpToken& Value) const;

  // Token becomes a constant of the list's type, ready for Load.
  void PrepareToken(TExpToken& Token) const;
  // Token (prepared) takes the value at Index.
  void Load(std::size_t Index, TExpToken& Token) const;

 private:
  const std::uint8_t* At(std::size_t Index) const { return FBytes.data() + Index * Stride(); }
  std::size_t Stride() const { return 1 + static_cast<std::size_t>(FDataSize); }
  // Below 0, 0 or above 0 as value A (DataSize bytes) comes before, is or
  // comes after B.
  int CompareValues(const std::uint8_t* A, const std::uint8_t* B) const;

  std::uint8_t FDataType = 0;
  std::uint8_t FSubType = 0;
  std::int32_t FDataSize = 0;
  std::uint8_t FDataDecimals = 0;
  std::size_t FCount = 0;
  std::vector<std::uint8_t> FBytes;
};

}  // namespace vortaq
