/*
 * Checks how text is cut into words for a text index, and the two callbacks that can step in.
 * BuildWordList splits the text by two character sets and fills a sorted list, where each word
 * carries either its position or its number of occurrences. The token filter sees single words and
 * may drop or rewrite them; the text filter works on a whole text and may replace it. A callback
 * that throws must leave the result as if it had done nothing.
 */
#include "core/locales/word_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {
namespace word_lists_test {

using Words = std::vector<std::pair<std::string, std::intptr_t>>;

// The list's items in list order (sorted, ignoring case).
Words Items(const TLocaleStringList& list) {
  Words words;
  // The number beside each word is its byte position in the text, or its count when the
  // Occurrences option is on.
  for (int i = 0; i < list.Count(); ++i) words.emplace_back(list.Strings(i), list.Objects(i));
  return words;
}

class WordListTest : public ::testing::Test {
 protected:
  Words Build(const std::string& text, TWordListOptions options = {}) {
    BuildInto(list_, text, options);
    return Items(list_);
  }
  // Takes the list as a parameter so that a test can pass one with its own duplicates setting. The
  // size is passed separately, so zero bytes inside the text reach the engine.
  void BuildInto(TLocaleStringList& list, const std::string& text, TWordListOptions options) {
    engine_.BuildWordList(table_, field_, text.data(), static_cast<std::int32_t>(text.size()), list,
                          space_, include_, options);
  }

  TDataEngine engine_;
  std::string table_ = "customers";
  std::string field_ = "notes";
  // A character in this set ends a word, one in include_ is kept, and one in neither is skipped
  // without ending the word.
  TCharSet space_ = DefaultTextIndexSpaceChars();
  TCharSet include_ = DefaultTextIndexIncludeChars();
  TLocaleStringList list_;
};

TEST(TextIndexDefaults, CharacterSets) {
  std::string space;
  for (int c = 1; c <= 32; ++c) space.push_back(static_cast<char>(c));
  space += "*+,-./:;<=>\\`";
  // Written in code order, with the underscore (0x5F) between "Z" and "a", because it is compared
  // without sorting.
  std::string include = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  for (int c = 128; c <= 254; ++c) include.push_back(static_cast<char>(c));
  const TCharSet spaceSet = TDataEngine::GetDefaultTextIndexSpaceChars();
  const TCharSet includeSet = TDataEngine::GetDefaultTextIndexIncludeChars();
  // CharSetToStr lists members in code order.
  std::string sortedSpace = space;
  std::sort(sortedSpace.begin(), sortedSpace.end(), [](char a, char b) {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  });
  EXPECT_EQ(CharSetToStr(spaceSet), sortedSpace);
  EXPECT_EQ(CharSetToStr(includeSet), include);
  for (const TCharSet* set : {&spaceSet, &includeSet}) {
    EXPECT_FALSE(set->Contains(0));
    EXPECT_FALSE(set->Contains(255));
  }
}

TEST(TextIndexDefaults, ParamsGiveTheStopWordsAndBothSets) {
  TLocaleStringList stopWords;
  TCharSet space{}, include{};
  TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
  const std::vector<std::string> expected = {
      "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
      "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  // Stops the test on a wrong count, since the loop reads 22 items from both lists.
  ASSERT_EQ(stopWords.Count(), 22);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(stopWords.Strings(i), expected[i]);
  EXPECT_EQ(CharSetToStr(space), CharSetToStr(TDataEngine::GetDefaultTextIndexSpaceChars()));
  EXPECT_EQ(CharSetToStr(include), CharSetToStr(TDataEngine::GetDefaultTextIndexIncludeChars()));
}

TEST_F(WordListTest, WordsWithTheirPositions) {
  struct Case {
    const char* text;
    bool partialWords;
    Words words;
  };
  // Expected words stand in list order, not text order. In the first case "world" starts at byte
  // 7, after the comma and the blank, and "wide" at 13, after the hyphen. The "\xFF" literal is
  // kept apart from "ab" because a hex escape would swallow those letters as further digits.
  const Case cases[] = {
      {"Hello, world-wide web", false, {{"Hello", 0}, {"web", 18}, {"wide", 13}, {"world", 7}}},
      {"don't", false, {{"dont", 0}}},       // the apostrophe is skipped
      {"'quoted'", false, {{"quoted", 1}}},  // the position is the first kept byte
      {"data*", true, {{"data*", 0}}},       // "*" joins the word
      {"data*", false, {{"data", 0}}},       // "*" ends it
      {"x*y", true, {{"x*y", 0}}},
      {"x*y", false, {{"x", 0}, {"y", 2}}},
      {"*", true, {{"*", 0}}},
      {"b a b", false, {{"a", 2}, {"b", 0}}},  // an equal word keeps the first position
      {"caf\xE9 na\xEFve", false, {{"caf\xE9", 0}, {"na\xEFve", 5}}},
      {"\xFF"
       "ab",
       false,
       {{"ab", 1}}},  // 255 is neither space nor include
      {"", false, {}},
      {" \t,.;:-/", false, {}},
      {"a\r\nb", false, {{"a", 0}, {"b", 3}}},
  };
  for (const Case& c : cases) {
    TWordListOptions options;
    options.PartialWords = c.partialWords;
    EXPECT_EQ(Build(c.text, options), c.words) << c.text;
  }
}

TEST_F(WordListTest, ByteZeroNeitherEndsNorJoinsAWord) {
  // The length is given because the text would otherwise end at the zero byte. That byte still
  // counts for positions, which puts "ef" at 6.
  const std::string text("ab\0cd ef", 8);
  EXPECT_EQ(Build(text), (Words{{"abcd", 0}, {"ef", 6}}));
}

TEST_F(WordListTest, LongWordsKeepTheirFirst60Characters) {
  // The long word has 70 characters and starts at 3, so the blank after it is at 73 and "next" at
  // 74. Cutting the word to 60 leaves 10 a's and 50 b's and does not shift later positions.
  const std::string text = "go " + std::string(10, 'a') + std::string(60, 'b') + " next";
  const Words words = Build(text);
  const std::string kept = std::string(10, 'a') + std::string(50, 'b');
  EXPECT_EQ(words, (Words{{kept, 3}, {"go", 0}, {"next", 74}}));
}

TEST_F(WordListTest, OccurrencesCountRepeatsUpTo65535) {
  TWordListOptions options;
  options.Occurrences = true;
  EXPECT_EQ(Build("a b a", options), (Words{{"a", 2}, {"b", 1}}));
  // The spelling met first is the one that stays in the list.
  EXPECT_EQ(Build("Web web WEB", options), (Words{{"Web", 3}}));  // equal ignoring case

  std::string many;
  // Two repeats more than the limit: a 16-bit count that wrapped round would show 1 instead of
  // staying at 65535.
  for (int i = 0; i < 65537; ++i) many += "x ";
  many += "y";
  EXPECT_EQ(Build(many, options), (Words{{"x", 65535}, {"y", 1}}));

  // A list that accepts duplicates gets one item per occurrence.
  TLocaleStringList all;
  // With duplicates accepted nothing is added up, so each item keeps a count of 1.
  all.SetDuplicates(TDuplicates::dupAccept);
  BuildInto(all, "a b a", options);
  EXPECT_EQ(Items(all), (Words{{"a", 1}, {"a", 1}, {"b", 1}}));
}

TEST_F(WordListTest, ClearsTheListAndReadsNothingWithoutABuffer) {
  // A leftover item is planted before each call, to show that the list is emptied even when there
  // is no text to read.
  list_.Add("stale", 9);
  EXPECT_EQ(Build(""), Words{});
  list_.Add("stale", 9);
  // Called directly because Build always passes a valid pointer and a matching size. Neither a
  // null buffer with a size of 10 nor a size of -1 may lead to a read.
  engine_.BuildWordList(table_, field_, nullptr, 10, list_, space_, include_, {});
  EXPECT_EQ(Items(list_), Words{});
  list_.Add("stale", 9);
  engine_.BuildWordList(table_, field_, "abc", -1, list_, space_, include_, {});
  EXPECT_EQ(Items(list_), Words{});
}

TEST_F(WordListTest, CallersCharacterSetsDecide) {
  space_ = StrToCharSet(" ");
  include_ = StrToCharSet("abc-");
  // The hyphen is now a kept character. In "d,e" all three characters are in neither set, so they
  // are skipped and leave no word behind.
  EXPECT_EQ(Build("ab-c d,e cab"), (Words{{"ab-c", 0}, {"cab", 9}}));
}

// --- Token filter ------------------------------------------------------------------

struct TokenFilterLog {
  std::vector<std::string> tokens;
  std::string table, field;
};

bool DropThe(TClientData ClientData, std::string& TableName, std::string& FieldName,
             std::string& TextIndexToken, bool& Include) {
  // The client data is the address of the test's log passed as an integer, so the log has to
  // outlive every call that may run the filter.
  auto* log = reinterpret_cast<TokenFilterLog*>(ClientData);
  log->tokens.push_back(TextIndexToken);
  log->table = TableName;
  log->field = FieldName;
  // Clearing Include is what drops the word; the return value stays true either way.
  if (AnsiSameText(TextIndexToken, "THE")) Include = false;
  return true;
}

bool KeepAll(TClientData, std::string&, std::string&, std::string&, bool&) {
  return true;
}

bool Throws(TClientData, std::string&, std::string&, std::string&, bool& Include) {
  // Cleared before the throw, so the word survives only if the engine discards what a failed
  // filter left in Include.
  Include = false;
  throw std::runtime_error("filter failed");
}

bool ThrowsNonStandard(TClientData, std::string&, std::string&, std::string&, bool& Include) {
  Include = false;
  // An int is not a std::exception, so a handler for that type alone would let it through.
  throw 42;
}

bool Rewrites(TClientData, std::string&, std::string&, std::string& TextIndexToken, bool&) {
  if (TextIndexToken == "long") TextIndexToken = std::string(70, 'z');
  if (TextIndexToken == "gone") TextIndexToken.clear();
  if (TextIndexToken == "running") TextIndexToken = "run";
  return true;
}

TEST_F(WordListTest, TokenFilterLeavesWordsOut) {
  TokenFilterLog log;
  engine_.SetTextIndexTokenFilterCallback(reinterpret_cast<TClientData>(&log), DropThe);
  EXPECT_EQ(Build("The cat saw THE end of the story"),
            (Words{{"cat", 4}, {"end", 16}, {"of", 20}, {"saw", 8}, {"story", 27}}));
  // The filter runs for every occurrence: the text has 8 words, three of them forms of "the".
  EXPECT_EQ(log.tokens.size(), 8u);
  EXPECT_EQ(log.table, "customers");
  EXPECT_EQ(log.field, "notes");
}

TEST_F(WordListTest, TokenFiltersThatDoNothingOrFailKeepEveryWord) {
  const Words all = {{"cat", 4}, {"the", 0}};
  for (const pTextIndexTokenFilterCallback filter : {KeepAll, Throws, ThrowsNonStandard}) {
    engine_.SetTextIndexTokenFilterCallback(0, filter);
    EXPECT_EQ(Build("the cat"), all);
    // Starts as false although true is expected. KeepAll never touches it, so the engine itself
    // must set it.
    bool include = false;
    std::string token = "the";
    engine_.TextIndexTokenFilter(table_, field_, token, include);
    EXPECT_TRUE(include);
  }
}

TEST_F(WordListTest, RewrittenWordsStillFitAKey) {
  engine_.SetTextIndexTokenFilterCallback(0, Rewrites);
  // A rewritten word keeps the position of the original, so "run" is at 0 and the z's at 8, where
  // "long" stood. The 70 z's are cut to 60 after the filter, and "gone", emptied by it, is left
  // out.
  EXPECT_EQ(Build("running long gone"), (Words{{"run", 0}, {std::string(60, 'z'), 8}}));
}

// --- Text filter -------------------------------------------------------------------

struct TextFilterLog {
  std::string table, field, text;
};

bool Replaces(TClientData ClientData, std::string& TableName, std::string& FieldName,
              std::string& Text) {
  auto* log = reinterpret_cast<TextFilterLog*>(ClientData);
  log->table = TableName;
  log->field = FieldName;
  log->text = Text;
  // An empty text stays empty, which gives the test below a replacement of zero bytes.
  Text = Text.empty() ? "" : "<" + Text + ">";
  return true;
}

bool TextThrows(TClientData, std::string&, std::string&, std::string& Text) {
  Text = "changed";
  throw std::runtime_error("filter failed");
}

TEST_F(WordListTest, TextFilterWithoutCallbackHandsTheTextBack) {
  const char text[] = "plain text";
  const void* out = nullptr;
  std::int32_t outBytes = -1;
  engine_.TextIndexFilter(table_, field_, text, 10, out, outBytes);
  // The address is compared: without a callback the caller's own buffer comes back, with no copy
  // to free.
  EXPECT_EQ(out, text);
  EXPECT_EQ(outBytes, 10);
}

TEST_F(WordListTest, TextFilterReplacesTheTextInANewBlock) {
  TextFilterLog log;
  engine_.SetTextIndexFilterCallback(reinterpret_cast<TClientData>(&log), Replaces);
  const char text[] = "a\0b";  // the bytes, zero included, not a C text
  const void* out = nullptr;
  std::int32_t outBytes = 0;
  engine_.TextIndexFilter(table_, field_, text, 3, out, outBytes);
  // Must stop the test on failure, because freeing the local array further down would be undefined
  // behaviour.
  ASSERT_NE(out, static_cast<const void*>(text));
  EXPECT_EQ(log.text, std::string("a\0b", 3));
  EXPECT_EQ(log.table, "customers");
  EXPECT_EQ(log.field, "notes");
  EXPECT_EQ(std::string(static_cast<const char*>(out), static_cast<std::size_t>(outBytes)),
            std::string("<a\0b>", 5));
  // A replaced text belongs to the caller and is released with std::free. The pointer is handed
  // out as const, hence the cast.
  std::free(const_cast<void*>(out));

  // An empty result is a block of its own too, which the caller frees.
  engine_.TextIndexFilter(table_, field_, nullptr, 0, out, outBytes);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(outBytes, 0);
  std::free(const_cast<void*>(out));
}

TEST_F(WordListTest, FailingTextFilterLeavesTheTextUnchanged) {
  engine_.SetTextIndexFilterCallback(0, TextThrows);
  const char text[] = "keep me";
  const void* out = nullptr;
  std::int32_t outBytes = 0;
  engine_.TextIndexFilter(table_, field_, text, 7, out, outBytes);
  // The filter changed its text before throwing, yet the original buffer comes back, so there is
  // no new block to free.
  EXPECT_EQ(out, text);
  EXPECT_EQ(outBytes, 7);
}

}  // namespace word_lists_test
}  // namespace
}  // namespace vortaq
