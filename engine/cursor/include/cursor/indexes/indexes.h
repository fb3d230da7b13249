// Index keys and the B-tree of each index: what a key holds, the one
// comparison that orders keys everywhere, and the tree of pages that keeps
// them (search, insert with split, delete with merge and balance). These
// are members of TDataCursor (cursor/cursor/data_cursor.h); they use the
// engine library's key encodings and locale comparison, and the core's
// index pages (TPage) through the table's page cache. Nothing here knows
// about ranges, filters or navigation beyond one position.
//
// Key of a regular index, left to right: per key field a presence byte (1
// value, 0 blank) and its key form (GetFieldKeySize bytes; 4 for the
// record ID, 16 for the record hash); a non-unique index then appends the
// record ID in integer key form, so its keys are all distinct. Key of the
// full-text index (68 bytes): 1, the field number (2 bytes, big-endian),
// the upper-cased word zero-padded to 61 bytes, the record ID (4 bytes).
//
// Tree invariants (kept by the insert and delete of index_insert.cpp and
// index_delete.cpp, checked by VerifyIndexPage):
//  1. Leaves (types 2, 3) hold every key in CompareKeys order; a branch
//     entry (types 0, 1) holds its child's first key, its page number and,
//     with key statistics, the number of leaf keys below it.
//  2. The root is of type 0 or 3 and holds at least one key; an empty
//     index has root page number 0. No page is empty.
//  3. Pages of one level are chained both ways through LeftNumber and
//     RightNumber; free pages hold no keys and form a LIFO chain through
//     RightNumber.
//  4. At most 64 levels; deeper is a corrupt index (8965).
//  5. No page stays overflowed; branch pages other than the root hold at
//     least MaximumKeys div 2 entries after a delete unless they are their
//     parent's only child. Leaves are never rebalanced.
//
// Restarts: a search starts again only when the cache reports that another
// session changed the table; an empty or malformed page met without such
// a report raises 8965, and a change reported again and again gives up
// with 8965 after kMaxRestarts, so a damaged index never hangs a search.
// Every link read from a page is checked before it is followed (a page in
// the file, of this index's key size; a child below the root neither a
// root nor its parent; a neighbour of the same kind naming its page back),
// so no walk runs in a circle or across levels.
#pragma once

#include <cstring>

#include "core/tables/index_page_format.h"
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

// Whether the word index takes its short ways (on unless turned off): word
// keys under no locale compared as bytes, a value's words cut straight
// into keys, and the word keys of an exclusive cursor's appends gathered
// and put in sorted when anything next needs the index. Off, each takes
// the way it stands in for: for tests and benchmarks that compare the two.
// Set it while no cursor holds gathered keys.
void SetWordKeyShortcutsUsed(bool On);
bool WordKeyShortcutsUsed();

// Whether a gathering append makes the compact form of a short word's key
// straight from the cut word, without making the whole key first (on
// unless turned off; the tree holds the same keys either way).
void SetDirectCompactWordKeys(bool On);
bool DirectCompactWordKeys();

// Whether a sorted run of keys put in at the right edge of an index fills
// its leaves a page at a time (on by default): the keys that fit are
// copied onto the leaf in one pass, its header and size set once, instead
// of each key inserted, counted and tested on its own. The pages are the
// same either way.
void SetLeavesFilledWhole(bool On);
bool LeavesFilledWhole();

// Whether a value's words are cut through a table of what each byte is
// (space, skipped, or kept upper-cased), sorted by their first 8 bytes
// first, and tested against the stop words' first bytes and lengths
// before being made strings (on by default). The same words either way.
void SetWordsCutByKinds(bool On);
bool WordsCutByKinds();

// The key search's short cuts: page searches compare keys of a plain
// index (no descending key field, no text compared by locale) as bytes in
// line instead of field by field, and a search without range or index
// filters settles on the leaf it has just taken without fetching it again.
// On by default; off takes the general paths, for tests and benchmarks of
// both ways.
void SetFastKeySearchUsed(bool On);
bool FastKeySearchUsed();

// Whether SetKeyBitsUpTo takes a leaf's keys by the page (on by default):
// one comparison of the leaf's last key decides that all of them lie in
// the range, and only the leaf where the range ends is searched, by
// halving, for its end. Off, it compares every key; the bitmap is the same.
void SetRangeBitsByPage(bool On);
bool RangeBitsByPage();

// -1, 0 or 1 over the first Length bytes, unsigned: what CompareKeys
// answers for the keys of an index on which KeysComparePlain holds.
inline int ComparePlainKeys(const std::uint8_t* Key1, const std::uint8_t* Key2,
                            std::int32_t Length) {
  // Short keys (numbers, dates, record IDs) differ within a few bytes:
  // cheaper than a call.
  if (Length > 16) {
    const int r = std::memcmp(Key1, Key2, static_cast<std::size_t>(Length));
    return (r > 0) - (r < 0);
  }
  for (std::int32_t i = 0; i < Length; ++i) {
    if (Key1[i] != Key2[i]) return Key1[i] < Key2[i] ? -1 : 1;
  }
  return 0;
}

// A page taken from the free chain: one in use holds keys or is a text
// parameters page, and one that names itself would be handed out twice.
inline bool IsFreeIndexPage(const TPage& Page) {
  return Page.NumberOfKeys() == 0 && Page.PageType() <= kRootLeafPage &&
         Page.RightNumber() != Page.Number();
}

}  // namespace vortaq
