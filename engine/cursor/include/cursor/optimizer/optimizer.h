// The filter optimizer and the conditions a cursor answers through its
// indexes. These are members of TDataCursor (cursor/cursor/data_cursor.h).
//
// Levels: every condition of a filter's tree is marked olNone (each
// candidate record is read and tested), olPartial (an index narrows the
// candidates, records are still read) or olFull (the index alone decides),
// with an estimated count of keys or records and a cost in bytes read:
//   - a comparison of a column with a constant is olFull when an index
//     starts with the column (same case-insensitivity for strings; the
//     smallest key wins, the lower position on a tie); its count comes from
//     the per-page key counts of that index (two descents, no record read)
//     and its cost is KeySize x count plus 30% (compressed keys) or 40%;
//   - an IN or NOT IN sub-select on a column is olFull when an index
//     starts with the column and the sub-select gives its values
//     (TExpQuery::SubSelectValues): one key range per value, its count
//     from a sample of at most 64 values, the ranges walked in key order
//     in one pass along the leaves;
//   - ANDed conditions that one key range of one index answers together
//     (equalities on its leading fields, then a lower and an upper bound on
//     the next, key_range_groups.cpp) are gathered into one subtree of
//     their chain, which is olFull, counted and walked as that one range;
//   - NOT of an optimized condition is olPartial; AND and OR combine by
//     their tables; in an AND the dearer side is demoted to olNone when
//     testing the cheaper side's records costs less than its index;
//   - RewriteExpression moves the cheapest condition of each AND chain to
//     the leftmost, shallowest place; equal costs keep the left one first.
// The marks live in the tree; the current index is the same after every
// computation.
//
// Ranges: a condition on the first key field becomes a pair of keys of the
// current index (BuildRangeKeys), inclusive at both ends, filled past the
// compared bytes with the lowest and highest bytes of each key field, and
// stepped one key up or down (SetKeyAfter, SetKeyBefore) through the
// locale's character order for strings. A range is counted from the
// per-page key counts alone (CountKeysInRange) or walked along the leaves
// into a record bitmap (ScanRangeIntoBitmap).
//
// Exactness: the bitmap of an optimized condition is the set of live
// records the record-by-record evaluation selects. Two places where plain
// key arithmetic cannot give that set are mended here:
//   - a constant the column cannot hold exactly (a text longer than the
//     column, a number clamped or cut by preparation) compares as the value
//     just beside the one it holds, as the evaluator does;
//   - under a locale, texts collate on several levels (letters first, case
//     after), so no key lies exactly just above or below a text and a
//     prefix range can hold texts whose prefix differs only in case: such
//     ranges are walked with a test of each key's text, still without
//     reading a record.
#pragma once

#include <cstdint>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

// Whether an IN sub-select's values that are plain key ranges are walked
// in key order along the leaves in one pass (ScanSortedRangesIntoBitmap),
// on by default; off, each value's range is looked up by a descent of its
// own.
void SetSubSelectRangesInOneWalk(bool On);
bool SubSelectRangesInOneWalk();

// Request codes of the look-ups on a remote cursor.
inline constexpr std::uint16_t REQUEST_FIND = 350;
inline constexpr std::uint16_t REQUEST_LOCATE = 360;

}  // namespace vortaq
