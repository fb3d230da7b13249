/*
 * Pins down the results of the library's text helpers: padding, splitting, quoting, character
 * sets, bit and ID arithmetic, SQL type names and in-place buffer edits. The tests share no state,
 * so they can run in any order. Helpers that return a string are compared directly, while those
 * that write into a caller's buffer are given a local array or vector that is checked afterwards.
 * Replacement takes two steps: StrReplacedLength gives the size, then StrReplaceAll fills a buffer
 * of that size plus one for the terminator. Many cases sit at the edges, with empty text, zero or
 * negative counts, and bytes above 127.
 */
#include "library/text/text_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vortaq {
namespace {
namespace text_routines_test {

TEST(TextRoutines, PadAndCopy) {
  // The width is a minimum, not a limit: "7" at width 3 gains two zeros, while text already longer
  // than the width comes back whole.
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("abcd", 3, ' '), "abcd");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadLeft("ab", -1, '.'), "ab");
  EXPECT_EQ(ReplicateStr("ab", 3), "ababab");
  EXPECT_EQ(ReplicateStr("ab", 0), "");
  EXPECT_EQ(ReplicateStr("ab", -2), "");
  EXPECT_EQ(CopyLeft("abcdef", 2), "ab");
  EXPECT_EQ(CopyLeft("ab", 5), "ab");
  EXPECT_EQ(CopyLeft("ab", -1), "");
  EXPECT_EQ(CopyRight("abcdef", 2), "ef");
  EXPECT_EQ(CopyRight("ab", 5), "ab");
  // The start position counts from 1, so start 2 with count 3 covers "bcd". A count that runs past
  // the end is cut short, a start past the end gives empty text, and a start of 0 acts like 1.
  EXPECT_EQ(CopyString("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyString("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyString("abcdef", 7, 1), "");
  EXPECT_EQ(CopyString("abcdef", 0, 2), "ab");
  // Control characters such as \x01 are trimmed from the ends along with blanks, while the inner
  // space stays.
  EXPECT_EQ(TrimText(" \t\x01 ab c\r\n"), "ab c");
}

TEST(TextRoutines, Positions) {
  // The sought text comes first. Positions count from 1, which leaves 0 free to mean "not found";
  // an empty sought text also gives 0.
  EXPECT_EQ(PosStr("b", "abcb"), 2);
  EXPECT_EQ(LastPosStr("b", "abcb"), 4);
  EXPECT_EQ(PosStr("B", "abcb"), 0);
  EXPECT_EQ(PosStr("", "abc"), 0);
  EXPECT_EQ(LastPosStr("x", "abc"), 0);
}

TEST(TextRoutines, Splitting) {
  std::string text = "key=value=x";
  std::string part;
  // The text is consumed in place: the part before the first separator moves to part and the rest
  // stays, with later separators intact. Without a separator the whole text becomes the part and
  // nothing remains, so repeated calls come to an end.
  SplitFirst(text, "=", part);
  EXPECT_EQ(part, "key");
  EXPECT_EQ(text, "value=x");
  text = "plain";
  SplitFirst(text, ",", part);
  EXPECT_EQ(part, "plain");
  EXPECT_EQ(text, "");

  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> want;
  };
  // An empty piece between separators is kept, but nothing is added after a trailing one. So ","
  // gives one empty piece rather than two, and empty text gives no pieces.
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,b,", ",", {"a", "b"}},
      {"", ",", {}},
      {",", ",", {""}},
      {"a::b::c", "::", {"a", "b", "c"}},
  };
  // The leftover entry shows that the list is replaced, not appended to.
  std::vector<std::string> list = {"stale"};
  for (const Case& c : cases) {
    SplitStringToList(c.text, c.sep, list);
    EXPECT_EQ(list, c.want) << c.text;
  }
}

TEST(TextRoutines, QuotesAndLineBreaks) {
  EXPECT_EQ(QuotedSQLStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedSQLStr(""), "''");
  // A control character closes the literal, is written as its decimal code and reopens the
  // literal. That is why a lone tab is left with an empty literal on both sides.
  EXPECT_EQ(QuotedSQLStr("a\rb"), "'a'+#13+'b'");
  EXPECT_EQ(QuotedSQLStr("\t"), "''+#9+''");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(ReduceDoubledQuotes('\'', "it''s"), "it's");
  // Pairs collapse from the left: three quotes are one pair plus a single, giving two, and four
  // are two pairs, also giving two.
  EXPECT_EQ(ReduceDoubledQuotes('\'', "'''"), "''");
  EXPECT_EQ(ReduceDoubledQuotes('\'', "''''"), "''");
  EXPECT_EQ(ReduceDoubledQuotes('\'', "a\"\"b"), "a\"\"b");
  EXPECT_EQ(ReduceDoubledQuotes('"', "a\"\"b''"), "a\"b''");
  // A quote argument of 0 reduces both kinds. The closing '" stays as it is because a pair needs
  // two of the same quote.
  EXPECT_EQ(ReduceDoubledQuotes(0, "a\"\"b''c'\""), "a\"b'c'\"");
}

TEST(TextRoutines, CharSets) {
  // The space after \xE9 is needed: c is a hex digit and would otherwise be read as part of the
  // escape. It also becomes a member of the set. Members come back in ascending unsigned byte
  // order, with the repeated c listed once.
  const TCharSet set = StrToCharSet("cab\xE9 c");
  EXPECT_EQ(CharSetToStr(set), " abc\xE9");
  TCharSet withZero{};
  // Character 0 can be in the set but is left out of the string form.
  withZero.Include(0);
  withZero.Include(255);
  EXPECT_EQ(CharSetToStr(withZero), "\xFF");
}

TEST(TextRoutines, BitsAndIds) {
  std::uint32_t v = 0;
  AssignBit(v, 3, true);
  AssignBit(v, 35, true);  // modulo 32: bit 3 again
  AssignBit(v, 31, true);
  EXPECT_EQ(v, 0x80000008u);
  EXPECT_TRUE(TestBit(v, 31));
  EXPECT_TRUE(TestBit(v, -29));  // -29 mod 32 = 3
  AssignBit(v, 3, false);
  EXPECT_FALSE(TestBit(v, 3));
  // The largest 32-bit value wraps to 1 instead of overflowing, skipping 0 and the negative range.
  EXPECT_EQ(NextID(2147483647), 1);
  EXPECT_EQ(NextID(41), 42);
  EXPECT_EQ(NextID(-1), 0);
  EXPECT_EQ(InvertBlobHandle(5), -5);
  EXPECT_EQ(InvertBlobHandle(-5), 5);
  // The smallest 32-bit value has no positive counterpart, so it comes back unchanged.
  EXPECT_EQ(InvertBlobHandle(INT32_MIN), INT32_MIN);

  std::vector<int> src;
  // Assigning three elements keeps the reserved room for ten, and the copy must carry over that
  // capacity as well as the contents.
  src.reserve(10);
  src = {1, 2, 3};
  std::vector<int> dst = {9};
  CopyList(src, dst);
  EXPECT_EQ(dst, src);
  EXPECT_GE(dst.capacity(), 10u);
}

TEST(TextRoutines, LegacyScrambleIsItsOwnInverse) {
  std::string original;
  // 600 bytes take both running seeds past a full cycle of 256. The first byte is zero, so the
  // length has to be passed separately.
  for (int i = 0; i < 600; ++i) original += static_cast<char>(i * 7);
  std::string s = original;
  // Byte 1 starts as 0x07 and becomes 0x07 ^ 0x5B ^ 0xC2 = 0x9E. Running the same seeds over the
  // result cancels the XOR.
  LegacyScramble(s.data(), s.size(), 0x5A, 0xC3);
  EXPECT_NE(s, original);
  // The state runs on: byte i is XORed with (seed1 + i) and (seed2 - i).
  EXPECT_EQ(static_cast<unsigned char>(s[1]),
            static_cast<unsigned char>(original[1] ^ 0x5B ^ 0xC2));
  LegacyScramble(s.data(), s.size(), 0x5A, 0xC3);
  EXPECT_EQ(s, original);
  LegacyScramble(s.data(), 0, 1, 2);
  EXPECT_EQ(s, original);
}

TEST(TextRoutines, CharacterClasses) {
  // An int counter covers all 256 byte values without wrapping. Byte 255 is the one high value
  // that cannot start an identifier.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool start =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
    EXPECT_EQ(IsIdentStartChar(ch), start) << c;
    EXPECT_EQ(IsNumberChar(ch), c >= '0' && c <= '9') << c;
    EXPECT_EQ(IsIdentChar(ch), start || (c >= '0' && c <= '9')) << c;
  }
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  for (char c : std::string("!$@")) EXPECT_TRUE(IsIdentExtraChar(c));
  EXPECT_FALSE(IsIdentExtraChar('#'));
  for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsSymbolChar(c)) << c;
  for (char c : std::string("()')?@[]^_{|}~")) EXPECT_FALSE(IsSymbolChar(c)) << c;
}

TEST(TextRoutines, PlanWords) {
  EXPECT_EQ(OptimizeLevelToStr(olNone), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(olFull), "OPTIMIZED");
  EXPECT_EQ(JoinTypeToStr(jtNone), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeToStr(jtInner), "INNER JOIN");
  EXPECT_EQ(JoinTypeToStr(jtLeftOuter), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeToStr(static_cast<TJoinType>(3)), "");
  EXPECT_EQ(JoinTypeToStr(jtFullOuter), "");
  EXPECT_EQ(MergeTypeToStr(mtNone), "");
  EXPECT_EQ(MergeTypeToStr(mtUnionAll), "UNION ALL");
  EXPECT_EQ(MergeTypeToStr(mtIntersect), "INTERSECT");
  EXPECT_EQ(MergeTypeToStr(mtExceptAll), "EXCEPT ALL");
}

TEST(TextRoutines, FieldTypeTexts) {
  struct Case {
    std::uint8_t type, sub;
    int size, dec;
    const char* want;
  };
  // For string types the size counts one byte more than the declared length, so 31 prints as
  // VARCHAR(30), while BYTES and VARBYTES print the size as given. Unknown type codes give empty
  // text.
  const Case cases[] = {
      {ftString, 0, 31, 0, "VARCHAR(30)"},
      {ftString, fstFixedChar, 11, 0, "CHAR(10)"},
      {ftString, fstWideString, 21, 0, "WIDECHAR(20)"},
      {ftString, fstGUID, 39, 0, "GUID"},
      {ftDate, 0, 4, 0, "DATE"},
      {ftBlob, 0, 0, 0, "BLOB"},
      {ftBlob, fstMemo, 0, 0, "MEMO"},
      {ftBlob, fstGraphic, 0, 0, "GRAPHIC"},
      {ftBoolean, 0, 2, 0, "BOOLEAN"},
      {ftSmallInt, 0, 2, 0, "SMALLINT"},
      {ftInteger, 0, 4, 0, "INTEGER"},
      {ftInteger, fstAutoInc, 4, 0, "AUTOINC"},
      {ftFloat, 0, 8, 0, "FLOAT"},
      {ftFloat, fstMoney, 8, 0, "MONEY"},
      {ftBCD, 0, 34, 2, "DECIMAL(0,2)"},
      {ftBytes, 0, 16, 0, "BYTES(16)"},
      {ftTime, 0, 4, 0, "TIME"},
      {ftTimeStamp, 0, 8, 0, "TIMESTAMP"},
      {ftWord, 0, 2, 0, "WORD"},
      {ftVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {ftLargeInt, 0, 8, 0, "LARGEINT"},
      {13, 0, 0, 0, ""},
      {0, 0, 0, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FieldTypeToSQLStr(c.type, c.sub, c.size, c.dec), c.want) << int{c.type};
}

TEST(TextRoutines, TrimCharsInPlace) {
  struct Case {
    const char* in;
    char ch;
    const char* leading;
    const char* trailing;
    const char* both;
  };
  const Case cases[] = {
      {"xxabxx", 'x', "abxx", "xxab", "ab"},
      {"xxxx", 'x', "", "", ""},
      {"", 'x', "", "", ""},
      {"ab", 'x', "ab", "ab", "ab"},
      {"  a b  ", ' ', "a b  ", "  a b", "a b"},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The buffer is reloaded before each call because trimming overwrites it.
    std::strcpy(buf, c.in);
    TrimLeadingChar(buf, c.ch);
    EXPECT_STREQ(buf, c.leading);
    std::strcpy(buf, c.in);
    TrimTrailingChar(buf, c.ch);
    EXPECT_STREQ(buf, c.trailing);
    std::strcpy(buf, c.in);
    TrimChar(buf, c.ch);
    EXPECT_STREQ(buf, c.both);
  }
}

TEST(TextRoutines, LeftRightRepeat) {
  char buf[64];
  StrLeftPart("abcdef", 3, buf);
  EXPECT_STREQ(buf, "abc");
  StrLeftPart("ab", 10, buf);
  EXPECT_STREQ(buf, "ab");
  StrLeftPart("ab", -1, buf);
  EXPECT_STREQ(buf, "");
  StrRightPart("abcdef", 2, buf);
  EXPECT_STREQ(buf, "ef");
  StrRightPart("ab", 10, buf);
  EXPECT_STREQ(buf, "ab");
  StrRightPart("ab", 0, buf);
  EXPECT_STREQ(buf, "");
  StrRightPart("ab", -3, buf);
  EXPECT_STREQ(buf, "");
  StrRightPart("", 2, buf);
  EXPECT_STREQ(buf, "");
  StrLeftPart("", 2, buf);
  EXPECT_STREQ(buf, "");
  StrReplicate("", 3, buf);
  EXPECT_STREQ(buf, "");
  StrReplicate("ab", -1, buf);
  EXPECT_STREQ(buf, "");
  StrReplicate("ab", 3, buf);
  EXPECT_STREQ(buf, "ababab");
  StrReplicate("ab", 0, buf);
  EXPECT_STREQ(buf, "");
  // An empty text repeated any number of times is empty, at once: the count
  // may come from a client.
  StrReplicate("", INT32_MAX, buf);
  EXPECT_STREQ(buf, "");
  // Exact destination sizes: ASan reports any byte written past them.
  std::vector<char> exact(3);
  StrLeftPart("abcdef", 2, exact.data());
  EXPECT_STREQ(exact.data(), "ab");
  StrRightPart("abcdef", 2, exact.data());
  EXPECT_STREQ(exact.data(), "ef");
}

TEST(TextRoutines, PositionOccurrencesReplace) {
  EXPECT_EQ(StrPosition("cd", "abcdcd"), 3);
  EXPECT_EQ(StrPosition("", "abc"), 0);
  EXPECT_EQ(StrPosition("x", "abc"), 0);
  EXPECT_EQ(StrOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(StrOccurrences("", "abc"), 0);
  EXPECT_EQ(StrOccurrences("b", "abcb"), 2);
  EXPECT_EQ(StrPosition("a", ""), 0);
  EXPECT_EQ(StrPosition("", ""), 0);
  EXPECT_EQ(StrPosition("abcd", "abc"), 0);
  EXPECT_EQ(StrPosition("c", "abc"), 3);
  EXPECT_EQ(StrOccurrences("a", ""), 0);
  EXPECT_EQ(StrOccurrences("abcd", "abc"), 0);
  EXPECT_EQ(StrOccurrences("aba", "ababa"), 1);  // counted from the left, not overlapping

  struct Case {
    const char* oldT;
    const char* newT;
    const char* text;
    const char* want;
  };
  // For the first row, two matches of "aa" leave one "a" over: 5 - 2*2 + 2*1 = 3 characters,
  // "bba".
  const Case cases[] = {
      {"aa", "b", "aaaaa", "bba"},
      {"a", "xyz", "banana", "bxyznxyznxyz"},
      {"na", "", "banana", "ba"},
      {"x", "y", "abc", "abc"},
      {"", "y", "abc", "abc"},
      {"ab", "ab", "abab", "abab"},
      // Texts that collate alike but differ in bytes are still replaced.
      {"e", "\xE9", "ere", "\xE9r\xE9"},
      {"a", "A", "banana", "bAnAnA"},
      {"a", "b", "", ""},
      {"", "", "", ""},
      {"abcd", "x", "abc", "abc"},  // Old longer than the text
      {"abc", "x", "abc", "x"},
      {"aba", "X", "ababa", "Xba"},  // from the left, not overlapping
      {"ab", "", "ababab", ""},
  };
  for (const Case& c : cases) {
    const std::size_t len = StrReplacedLength(c.oldT, c.newT, c.text);
    EXPECT_EQ(len, std::strlen(c.want)) << c.text;
    std::vector<char> dest(len + 1);
    StrReplaceAll(c.oldT, c.newT, c.text, dest.data());
    EXPECT_STREQ(dest.data(), c.want);
  }
}

}  // namespace text_routines_test
}  // namespace
}  // namespace vortaq
