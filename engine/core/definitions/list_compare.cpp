// The orders of the engine's sorted lists.
#include "core/definitions/list_compare.h"

#include <string>

#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

// Orders names, positions and numbers for sorted lists: names compare by locale after trimming,
// integers by a sign helper that yields -1, 0 or 1.
template <typename T>
int Sign(T a, T b) {
  // Subtraction could overflow or wrap; two comparisons cannot. For unsigned 1 and 2 this gives 0
  // - 1 = -1.
  return (a > b) - (a < b);
}

int CompareTrimmedNames(std::string_view a, std::string_view b) {
  return AnsiCompareShortText(TrimText(a), TrimText(b));
}

}  // namespace

int CompareRegisteredFileName(std::string_view FileName, std::string_view Name) {
  return CompareTrimmedNames(FileName, Name);
}

int CompareTableName(std::string_view TableName, std::string_view Name) {
  return CompareTrimmedNames(TableName, Name);
}

int CompareLockPosition(std::int64_t LockStart, std::int64_t Position) {
  return Sign(LockStart, Position);
}

int CompareBufferNumber(std::uint32_t BufferNumber, std::uint32_t Number) {
  return Sign(BufferNumber, Number);
}

int CompareIntegers(std::int32_t Value1, std::int32_t Value2) {
  return Sign(Value1, Value2);
}

// The owner compares over its own key size; whatever magnitude it answers is reduced to -1, 0 or
// 1.
int CompareFilterKeys(TFilterKeyOwner& Owner, const void* EntryKey, const void* Key) {
  return Sign(Owner.CompareKeys(EntryKey, Key, Owner.KeySize()), 0);
}

int CompareTransactionTables(std::int32_t LockSlot1, std::int32_t LockSlot2) {
  return Sign(LockSlot1, LockSlot2);
}

}  // namespace vortaq
