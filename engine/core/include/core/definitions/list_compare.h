// The compare routines of the engine's sorted lists.
//
// Each answers −1, 0 or 1 as its first argument sorts before, with or after
// its second, and is the one order its list is kept and searched in:
//
//   list                                     order
//   file registry (disk and in-memory)       file name, ignoring case
//   table registry of a database directory   table name, ignoring case
//   byte-range lock list of a file           lock start, signed 64-bit
//   block cache of a file                    block number
//   sorted integer lists of the cursors      value
//   filter key list of a cursor              the cursor's key order
//   tables of a transaction                  lock slot, none first
//
// Names compare with surrounding blanks trimmed, ignoring case under the
// user's locale, on at most 255 characters.
#pragma once

#include <cstdint>
#include <string_view>

namespace vortaq {

// A registered file's name with a name looked for.
int CompareRegisteredFileName(std::string_view FileName, std::string_view Name);

// A shared table's name with a name looked for.
int CompareTableName(std::string_view TableName, std::string_view Name);

// A lock entry's start with a position.
int CompareLockPosition(std::int64_t LockStart, std::int64_t Position);

// A cached buffer's number with a block number.
int CompareBufferNumber(std::uint32_t BufferNumber, std::uint32_t Number);

int CompareIntegers(std::int32_t Value1, std::int32_t Value2);

// The key comparison of the cursor that owns a filter key list.
class TFilterKeyOwner {
 public:
  // Below 0, 0 or above 0 as Key1 sorts before, with or after Key2 over the
  // first Length bytes.
  virtual int CompareKeys(const void* Key1, const void* Key2, std::uint16_t Length) = 0;
  // The size of the keys of the current index.
  virtual std::uint16_t KeySize() const = 0;

  virtual ~TFilterKeyOwner() = default;
};

// A filter key entry (the key of its owner's current index) with a key.
int CompareFilterKeys(TFilterKeyOwner& Owner, const void* EntryKey, const void* Key);

// Two tables of a transaction by their lock slot numbers (1 upward); 0, a
// table without a lock slot, sorts first.
int CompareTransactionTables(std::int32_t LockSlot1, std::int32_t LockSlot2);

}  // namespace vortaq
