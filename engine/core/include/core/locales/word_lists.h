// Full-text word lists: how the engine cuts a text into the words of a
// table's full-text index, and the default parameters of a new index.
//
// BuildWordList (a TDataEngine operation, core/engine/data_engine.h) reads
// the text byte by byte:
//   1. A space character ends the current word, except "*" when partial
//      words are wanted.
//   2. An include character, or "*" when partial words are wanted, joins
//      the word: the first one gives the word's position (its 0-based
//      offset in the text), and characters join while the word holds fewer
//      than kMaxTextIndexWordLength; later ones are dropped.
//   3. Any other character is skipped: it neither ends nor joins a word
//      (so "don't" is the word "dont").
// Each finished word goes through the token filter (TextIndexTokenFilter),
// which may leave it out or rewrite it; a rewritten word is cut to
// kMaxTextIndexWordLength characters again, and one rewritten to nothing
// is left out. An included word is added to the caller's list with its
// position, or, when occurrences are counted, with the number of times it
// was added (at most kMaxTextIndexWordOccurrences); whether an equal word
// already listed is reused is the list's own rule (its duplicates
// setting). Stop words are not removed here: the cursor drops the words of
// its table's stop-word list.
//
// A word holds at most 60 characters, which with its terminator fills the
// 61-byte word area of a full-text index key.
//
// The text filter (TextIndexFilter) may replace the whole text of a field
// before it is cut. Neither filter lets an exception of the application's
// callbacks through: a failing text filter leaves the text unchanged, a
// failing token filter includes the word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/data_types.h"

namespace vortaq {

inline constexpr std::size_t kMaxTextIndexWordLength = 60;
inline constexpr std::intptr_t kMaxTextIndexWordOccurrences = 65535;

// The default stop words, in this order.
inline constexpr std::array<const char*, 22> kDefaultTextIndexStopWords = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// How BuildWordList lists the words.
struct TWordListOptions {
  // Each word's value is its number of occurrences rather than its
  // position.
  bool Occurrences = false;
  // "*" joins words instead of ending them (search patterns: "data*").
  bool PartialWords = false;
};

// Codes 1 to 32 and * + , - . / : ; < = > \ `. Code 0 is in neither set.
TCharSet DefaultTextIndexSpaceChars();
// 0-9, A-Z, _, a-z and the codes 128 to 254 (255 is not included).
TCharSet DefaultTextIndexIncludeChars();

}  // namespace vortaq
