/*
 * Collects values of one column type in a flat byte buffer, each entry a NULL flag byte followed
 * by FDataSize value bytes, and tells whether a given value is among them. Reset fixes the type
 * and size the other methods go by, Add appends, and Settle sorts with NULL first and drops
 * duplicates. Contains is a binary search, so Settle must have run after the last Add. To read
 * entries back as constants, PrepareToken shapes a token once and Load then fills it by index.
 */
#include "library/expression/exp_value_list.h"

#include <algorithm>
#include <cstring>

#include "base/data_types.h"

namespace vortaq {

void TExpValueList::Reset(std::uint8_t DataType, std::uint8_t SubType, std::int32_t DataSize,
                          std::uint8_t DataDecimals) {
  FDataType = DataType;
  FSubType = SubType;
  FDataSize = std::max<std::int32_t>(DataSize, 0);
  FDataDecimals = DataDecimals;
  FCount = 0;
  FBytes.clear();
}

void TExpValueList::Add(bool IsNull, const std::uint8_t* Value) {
  const std::size_t at = FBytes.size();
  // The zero fill is relied on below: it leaves the flag at 0 for a value, the value bytes of a
  // NULL at zero, and the tail of a short text at zero.
  FBytes.resize(at + Stride(), 0);
  ++FCount;
  if (IsNull) {
    FBytes[at] = 1;
    return;
  }
  const std::size_t size = static_cast<std::size_t>(FDataSize);
  // A text's bytes after its terminator are not its value: zeros, so that
  // equal texts are equal bytes.
  const std::size_t used =
      FDataType == ftString ? strnlen(reinterpret_cast<const char*>(Value), size) : size;
  std::memcpy(FBytes.data() + at + 1, Value, used);
}

void TExpValueList::Add(const TExpToken& Constant) {
  if (Constant.IsNull || Constant.Value() == nullptr) {
    Add(true, nullptr);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(FDataSize);
  const std::size_t given = static_cast<std::size_t>(std::max<std::int32_t>(Constant.DataSize(), 0));
  if (given >= size) {
    Add(false, Constant.Value());
    return;
  }
  // Padding keeps the copy from reading past a short constant: with an entry size of 8, a 3-byte
  // constant becomes its 3 bytes and 5 zeros.
  std::vector<std::uint8_t> value(size, 0);
  std::memcpy(value.data(), Constant.Value(), given);
  Add(false, value.data());
}

namespace {

template <typename T>
int CompareAs(const std::uint8_t* A, const std::uint8_t* B) {
  T a;
  T b;
  std::memcpy(&a, A, sizeof a);
  std::memcpy(&b, B, sizeof b);
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int TExpValueList::CompareValues(const std::uint8_t* A, const std::uint8_t* B) const {
  const std::size_t size = static_cast<std::size_t>(FDataSize);
  if (FDataType == ftString) {
    const auto* a = reinterpret_cast<const char*>(A);
    const auto* b = reinterpret_cast<const char*>(B);
    return std::string_view(a, strnlen(a, size)).compare(std::string_view(b, strnlen(b, size)));
  }
  // Bits are compared as unsigned, which is not the order of the values: a SmallInt -1 is 0xFFFF
  // and comes after 1. Settle and Contains only need to agree on one order, and both use this one.
  switch (size) {
    case 2:
      return CompareAs<std::uint16_t>(A, B);
    case 4:
      return CompareAs<std::uint32_t>(A, B);
    case 8:
      return CompareAs<std::uint64_t>(A, B);
    default:
      return std::memcmp(A, B, size);
  }
}

void TExpValueList::Settle() {
  const auto before = [&](std::size_t A, std::size_t B) {
    if (IsNull(A) != IsNull(B)) return IsNull(A);
    return !IsNull(A) && CompareValues(Value(A), Value(B)) < 0;
  };
  const auto same = [&](std::size_t A, std::size_t B) {
    return IsNull(A) == IsNull(B) && (IsNull(A) || CompareValues(Value(A), Value(B)) == 0);
  };
  // Values often come in order already (a walk of an index's keys).
  bool ordered = true;
  for (std::size_t i = 1; ordered && i < FCount; ++i) ordered = !before(i, i - 1);
  const std::size_t stride = Stride();
  if (ordered) {
    std::size_t kept = 0;
    // Compacts in place against the last entry kept: for 3, 3, 5 the second 3 is skipped and 5
    // moves from slot 2 to slot 1. kept never exceeds i, so no unread entry is overwritten.
    for (std::size_t i = 0; i < FCount; ++i) {
      if (kept != 0 && same(kept - 1, i)) continue;
      if (kept != i) std::memcpy(FBytes.data() + kept * stride, At(i), stride);
      ++kept;
    }
    FCount = kept;
    FBytes.resize(kept * stride);
    return;
  }
  std::vector<std::uint32_t> order(FCount);
  for (std::size_t i = 0; i < FCount; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), before);
  order.erase(std::unique(order.begin(), order.end(), same), order.end());
  std::vector<std::uint8_t> settled(order.size() * stride);
  for (std::size_t i = 0; i < order.size(); ++i)
    std::memcpy(settled.data() + i * stride, At(order[i]), stride);
  FBytes.swap(settled);
  FCount = order.size();
}

bool TExpValueList::Contains(const TExpToken& Value) const {
  if (FCount == 0) return false;
  const bool nullFirst = IsNull(0);
  if (Value.IsNull) return nullFirst;
  if (Value.Value() == nullptr) return false;
  const std::size_t size = static_cast<std::size_t>(FDataSize);
  const std::uint8_t* wanted = Value.Value();
  // A text of another size is compared as the column's: up to its
  // terminator; one longer than the column matches nothing.
  std::string_view text;
  if (FDataType == ftString) {
    const auto* chars = reinterpret_cast<const char*>(wanted);
    const std::size_t given = static_cast<std::size_t>(std::max<std::int32_t>(Value.DataSize(), 0));
    text = std::string_view(chars, strnlen(chars, given));
    if (text.size() > size) return false;
  } else if (Value.DataSize() != FDataSize) {
    return false;
  }
  const auto compare = [&](std::size_t Index) {
    if (FDataType != ftString) return CompareValues(this->Value(Index), wanted);
    const auto* chars = reinterpret_cast<const char*>(this->Value(Index));
    return std::string_view(chars, strnlen(chars, size)).compare(text);
  };
  // Finds the first entry not below the wanted value, starting past a NULL. low ends at FCount
  // when every entry is below it, hence the bound test before the last compare.
  std::size_t low = nullFirst ? 1 : 0;
  std::size_t high = FCount;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (compare(middle) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < FCount && compare(low) == 0;
}

void TExpValueList::PrepareToken(TExpToken& Token) const {
  Token.TokenType = etCONST;
  Token.DataType = FDataType;
  Token.SubType = FSubType;
  Token.DataDecimals = FDataDecimals;
  Token.SetDataSize(FDataSize);
  Token.IsNull = true;
}

// Token must have gone through PrepareToken, since FDataSize bytes are copied without a look at
// its buffer.
void TExpValueList::Load(std::size_t Index, TExpToken& Token) const {
  Token.IsNull = IsNull(Index);
  std::memcpy(Token.Value(), Value(Index), static_cast<std::size_t>(FDataSize));
}

}  // namespace vortaq
