// Text routines shared by the engine: padding and cutting, splitting, SQL
// string literals, character classes of identifiers, the words of the query
// plan and SQL type texts, small bit and id helpers, the old files' byte
// scramble, and the zero-terminated text operations behind the SQL string
// functions (TRIM, LEFT, RIGHT, REPEAT, POS, OCCURS, REPLACE).
//
// Texts are 8-bit strings in the engine's code page; positions are 1-based
// and 0 means "not found". "Trimming" removes leading and trailing
// characters below code 33. The routines keep no state and take no lock.
// The zero-terminated operations write into a destination that the caller
// sizes (the lengths each needs are stated with it); none reads past a
// source's terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"

namespace vortaq {

// --- Texts -----------------------------------------------------------------

// Trimmed of leading and trailing characters below code 33.
std::string TrimText(std::string_view text);

// The text extended on the left (right) with fill to len characters; a text
// of len characters or more comes back unchanged.
std::string PadLeft(std::string_view text, int len, char fill);
std::string PadRight(std::string_view text, int len, char fill);

// count copies of the text joined; empty for 0 or less.
std::string ReplicateStr(std::string_view text, int count);

// The first n, the last n, and count characters from the 1-based position
// from (a position below 1 reads as 1); each cut at the ends of the text.
std::string CopyLeft(std::string_view text, int n);
std::string CopyRight(std::string_view text, int n);
std::string CopyString(std::string_view text, int from, int count);

// 1-based position of the first (last) occurrence of sub, case-sensitive;
// 0 when absent or when sub is empty.
int PosStr(std::string_view sub, std::string_view text);
int LastPosStr(std::string_view sub, std::string_view text);

// When separator occurs in text: part := what precedes its first
// occurrence, text := what follows it. Otherwise part := text, text := "".
void SplitFirst(std::string& text, std::string_view separator, std::string& part);

// Clears list and adds the parts of text by repeated SplitFirst until the
// text is empty: "a,,b" gives a, "", b; "a,b," gives a, b; "" gives none.
void SplitStringToList(std::string_view text, std::string_view separator,
                       std::vector<std::string>& list);

// The text without any carriage return or line feed.
std::string RemoveLineBreaks(std::string_view text);

// Scanning from the end, every pair of adjacent quote characters becomes
// one. A quote other than ' and " reduces pairs of both of those.
std::string ReduceDoubledQuotes(char quote, std::string_view text);

// The SQL literal of a text: quotes doubled, each character below code 32
// written as '+#<code>+' ("a<CR>b" gives 'a'+#13+'b').
std::string QuotedSQLStr(std::string_view text);

// The member characters of a set in code order, 1 to 255 (0 never written);
// and the set of a text's characters.
std::string CharSetToStr(const TCharSet& set);
TCharSet StrToCharSet(std::string_view text);

// --- Numbers and bits ------------------------------------------------------

// Bit n (taken modulo 32) of a 32-bit set.
bool TestBit(std::uint32_t value, int n);
void AssignBit(std::uint32_t& value, int n, bool on);

// value + 1, or 1 after 2147483647 (record ids, auto-increment values).
std::int32_t NextID(std::int32_t value);

// -value: turns a BLOB reference into the handle a record slot holds, and
// back. The lowest 32-bit value maps to itself.
std::int32_t InvertBlobHandle(std::int32_t value);

// dest becomes an exact copy of source, with at least its capacity.
template <class T>
void CopyList(const std::vector<T>& source, std::vector<T>& dest) {
  dest.clear();
  dest.reserve(source.capacity());
  dest.assign(source.begin(), source.end());
}

// The symmetric byte scramble of older files: a 16-bit state with seed2 as
// its high and seed1 as its low byte; each byte is XORed with both state
// bytes, then the low byte goes up by 1 and the high byte down by 1. Applying
// it twice with the same seeds restores the buffer.
void LegacyScramble(void* buffer, std::size_t count, std::uint8_t seed1, std::uint8_t seed2);

// --- Character classes -----------------------------------------------------

bool IsIdentStartChar(char c);  // A-Z a-z _ and codes 128-254
bool IsNumberChar(char c);      // 0-9
bool IsIdentChar(char c);       // an identifier start character or 0-9
bool IsIdentExtraChar(char c);  // ! $ @
bool IsSymbolChar(char c);      // * + , - . / : ; < = > \ `

// --- Words of the query plan and SQL type texts ----------------------------

enum TOptimizeLevel : std::uint8_t { olNone = 0, olPartial = 1, olFull = 2 };
// Right outer joins are turned into left outer ones before they run, and
// full outer joins are refused; neither has a plan text.
enum TJoinType : std::uint8_t {
  jtNone = 0,
  jtInner = 1,
  jtLeftOuter = 2,
  jtRightOuter = 3,
  jtFullOuter = 4
};
enum TMergeType : std::uint8_t {
  mtNone = 0,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll
};

std::string OptimizeLevelToStr(TOptimizeLevel level);
std::string JoinTypeToStr(TJoinType joinType);  // empty for values it does not know
std::string MergeTypeToStr(TMergeType mergeType);

// The SQL type text of a column ("VARCHAR(n)" with n = size - 1,
// "DECIMAL(0,d)", ...); empty for an unknown data type.
std::string FieldTypeToSQLStr(std::uint8_t dataType, std::uint8_t subType, int size, int decimals);

// --- Zero-terminated texts (SQL string functions) --------------------------

// Remove every leading, every trailing, or both, occurrence of ch, in place.
// A ch of 0 removes nothing.
void TrimLeadingChar(char* buffer, char ch);
void TrimTrailingChar(char* buffer, char ch);
void TrimChar(char* buffer, char ch);

// At most n characters from the start (dest: min(n, length) + 1 bytes).
void StrLeftPart(const char* source, int n, char* dest);
// The last n characters, or the whole text when shorter (same size).
void StrRightPart(const char* source, int n, char* dest);
// The text n times in a row, n at least 1 (dest: n * length + 1 bytes);
// nothing but the terminator for n below 1.
void StrReplicate(const char* source, int n, char* dest);

// 1-based position of sub in text; 0 when absent or when sub is empty.
int StrPosition(const char* sub, const char* text);
// Non-overlapping occurrences counted from the left; 0 for an empty sub.
int StrOccurrences(const char* sub, const char* text);

// The length of text once every occurrence of oldText is replaced by
// newText (dest of StrReplaceAll needs this + 1 bytes).
std::size_t StrReplacedLength(const char* oldText, const char* newText, const char* text);
// Text with every non-overlapping occurrence of oldText, from the left,
// replaced by newText. An empty oldText, or one byte-identical to newText,
// copies the text unchanged.
void StrReplaceAll(const char* oldText, const char* newText, const char* text, char* dest);

}  // namespace vortaq
