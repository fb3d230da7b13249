// Untouched keys: a record write that changes no key field skips the
// upkeep of the keys (unique checks, key replacement, word keys).
//
// A write of a record asks every index whether the fields of its key
// differ between the new record and the stored one, and builds the word
// keys of the text fields again; both through the index definitions, for
// every record. Within a statement scope (TKeyUpkeepScope, held by an SQL
// UPDATE over its walk) the definitions stand still, so the byte ranges of
// every field any key or the word index is made of are gathered once, at
// the scope's first write, and each write compares just those ranges and
// the record ID (the suffix of every non-unique key). When all of them are
// the same bytes, every index's key fields are the same as the write path
// would find them, and no key, unique test or word key can change: the
// write skips them all.
//
// The skip is never taken, and the write asks the definitions as before,
// when it could differ from that: BLOB fields in the table (a memo's words
// and chains come from its BLOBs, not from the record's bytes), expression
// fields, a key made of the record hash, cached updates, keys left out or
// deferred, a table being restructured, a trigger callback set (it may run
// anything between writes), or another table or index count than the
// ranges were gathered for.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vortaq {

class TDataCursor;

// On by default; off, every write asks the definitions. For tests and
// benchmarks that compare the two.
void SetUntouchedKeysSkipped(bool On);
bool UntouchedKeysSkipped();
// How many writes on the calling thread took the skip, for tests.
std::int64_t UntouchedKeyWrites();

// The ranges a cursor gathered for its statement scope.
struct TKeyUpkeepRanges {
  // Nesting depth of the scopes held; the ranges are dropped when it
  // returns to 0.
  int Scopes = 0;
  bool Gathered = false;
  // False when some key or word field cannot be compared as bytes.
  bool Usable = false;
  const void* Table = nullptr;
  std::uint8_t IndexCount = 0;
  // Offset and size of each field, merged, in record order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranges;
};

// Marks a statement's writes through Cursor as ones during which the index
// and field definitions of its table do not change. Any other write (no
// scope held) asks the definitions as before.
class TKeyUpkeepScope {
 public:
  TKeyUpkeepScope(TDataCursor& Cursor, bool Held);
  ~TKeyUpkeepScope();
  TKeyUpkeepScope(const TKeyUpkeepScope&) = delete;
  TKeyUpkeepScope& operator=(const TKeyUpkeepScope&) = delete;

 private:
  TDataCursor* FCursor;
};

}  // namespace vortaq
