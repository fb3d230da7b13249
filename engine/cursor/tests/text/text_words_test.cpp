// The full-text words of field values: how texts are cut (checked against
// reference lists made by an independent tokenizer, data/word_lists.py),
// the word keys a value gives, their upkeep on change, the search and
// occurrence tests, and the engine's text filters.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor/indexes/indexes.h"
#include "library/keys/index_keys.h"
#include "library/text/locale_compare.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace text_words_test {

using testing::CatchEngineError;
using testing::TTableDefinition;

// Field numbers follow the order of the AddField calls in Notes, from 1: Codigo 1, Titulo 2, Corpo
// 3, Outro 4. Moving a field there means changing these two as well, since the numbers go into the
// expected keys.
constexpr std::uint16_t kTitulo = 2;
constexpr std::uint16_t kCorpo = 3;

// A word key built here from the layout, not by the cursor.
std::array<std::uint8_t, 68> WordKey(std::uint16_t FieldNum, std::string_view UpperWord,
                                     std::int32_t RecordID) {
  // The zero fill pads the word, so the bytes between its end and the record ID must stay zero. A
  // word of the full 60 characters takes bytes 3 to 62 and still leaves byte 63 as zero. A caller
  // must not pass more than 61 characters, or the ID would overwrite the end of the word.
  std::array<std::uint8_t, 68> key{};
  key[0] = 1;
  // The field number is stored high byte first: field 3 gives the bytes 0 and 3.
  key[1] = static_cast<std::uint8_t>(FieldNum >> 8);
  key[2] = static_cast<std::uint8_t>(FieldNum);
  std::memcpy(key.data() + 3, UpperWord.data(), UpperWord.size());
  // The record ID fills the last four bytes, 64 to 67. The record number is no part of the key;
  // tests that care about it go through VerifyKey or VerifyWords.
  IntegerToKey(RecordID, key.data() + 64);
  return key;
}

// Fixture whose tests mostly call the word methods directly with a value, a record number and a
// record ID, so no record has to be stored. Each check compares the word index with keys that
// WordKey lays out independently.
class TextWords : public testing::CursorFixture {
 protected:
  // Codigo (integer), Titulo (string 80) and Corpo (string 400) indexed
  // by words, Outro (string 20) not.
  TDataCursor& Notes(TLocaleID LocaleID = 0, const char* Name = "notas") {
    // The order of these calls fixes kTitulo and kCorpo, and the index over both fields is the one
    // the tests read through kTextIndexSlot.
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
    t.AddField("Titulo", ftString, 80);
    t.AddField("Corpo", ftString, 400);
    t.AddField("Outro", ftString, 20);
    t.SetIndex(0, "", {1}, true);
    t.SetIndex(31, "", {kTitulo, kCorpo});
    // Only the locale departs from the default parameters; 0 stands for plain byte order, and the
    // tests pass another value to check accented letters.
    TCreateTableParams params;
    params.LocaleID = LocaleID;
    TDataCursor& c = Cursor(Name);
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    return c;
  }

  // Takes the number of keys from the index statistics and drops the page and space figures. The
  // count covers the whole word index, across fields and records, so a test that expects 0 must
  // have removed the keys of its earlier values.
  static std::int32_t WordKeyCount(TDataCursor& c) {
    std::int32_t internal = 0, external = 0, keys = 0;
    std::int64_t internalSpace = 0, externalSpace = 0;
    c.GetIndexSpaceStats(kTextIndexSlot, internal, internalSpace, external, externalSpace, keys);
    return keys;
  }

  static bool HasKey(TDataCursor& c, std::uint16_t FieldNum, std::string_view UpperWord,
                     std::int32_t RecordID) {
    // The selection is not put back, so the cursor is left on the word index after the check.
    c.SelectIndex(kTextIndexSlot);
    return c.KeyExists(WordKey(FieldNum, UpperWord, RecordID).data());
  }

  // Exactly these keys are in the word index.
  static void ExpectKeys(
      TDataCursor& c,
      const std::vector<std::tuple<std::uint16_t, std::string, std::int32_t>>& Keys) {
    // Finding each listed key shows that none is missing, and the equal count below shows that
    // there are no others. This holds only while the list has no repeats: the same key given twice
    // would be found twice but counted once in the index.
    for (const auto& [field, word, id] : Keys) {
      EXPECT_TRUE(HasKey(c, field, word, id)) << field << " " << word << " " << id;
    }
    EXPECT_EQ(WordKeyCount(c), static_cast<std::int32_t>(Keys.size()));
  }
};

// Turns two hex digits into one byte, so "4142" gives "AB". The bound i + 1 < size leaves out a
// last digit without a partner, and an empty string gives an empty one.
std::string FromHex(const std::string& Hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// One expected word of a reference list. Position is compared when the list is built without
// occurrences, Count when it is built with them; Count stays 0 for partial words, whose lines
// carry none.
struct TReferenceWord {
  std::string Upper;
  std::intptr_t Position;
  std::intptr_t Count;
};

// One text with the two lists expected for it: Whole for a cut with partial off, Partial for a cut
// with partial on.
struct TReferenceText {
  std::string Text;
  std::vector<TReferenceWord> Whole;
  std::vector<TReferenceWord> Partial;
};

// Reads one item per line: "T hex" starts a text, "W hex position count" adds a whole word and "P
// hex position" a partial one to the latest text. A T line must therefore come before the first W
// or P. Lines with another tag are skipped. If the file cannot be opened the result is empty,
// which the minimum of 100 texts in the first test turns into a failure.
std::vector<TReferenceText> ReadReferenceLists() {
  std::ifstream in(TEST_DATA_DIR "/word_lists.txt");
  std::vector<TReferenceText> texts;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string tag, hex;
    fields >> tag;
    if (tag == "T") {
      fields >> hex;
      texts.push_back({FromHex(hex), {}, {}});
    } else if (tag == "W" || tag == "P") {
      // Value initialisation sets Count to 0, which is what a P line leaves in place.
      TReferenceWord word{};
      fields >> hex >> word.Position;
      if (tag == "W") fields >> word.Count;
      word.Upper = FromHex(hex);
      (tag == "W" ? texts.back().Whole : texts.back().Partial).push_back(word);
    }
  }
  return texts;
}

TEST_F(TextWords, WordListsEqualThoseOfTheReferenceTokenizer) {
  TDataCursor& c = Notes();
  const std::vector<TReferenceText> texts = ReadReferenceLists();
  ASSERT_GE(texts.size(), 100u);
  for (const TReferenceText& text : texts) {
    for (const bool partial : {false, true}) {
      for (const bool occurrences : {false, true}) {
        // The reference gives no counts for partial words, so there is nothing to compare this
        // combination with.
        if (partial && occurrences) continue;
        TLocaleStringList list;
        c.BuildTextWordList("Corpo", text.Text, list, occurrences, partial);
        const std::vector<TReferenceWord>& expected = partial ? text.Partial : text.Whole;
        ASSERT_EQ(list.Count(), static_cast<int>(expected.size())) << text.Text;
        for (int i = 0; i < list.Count(); ++i) {
          // The listed word is upper-cased in a copy before the comparison, so the test does not
          // depend on the case in which the list holds it. Words are matched index by index, which
          // makes their order part of the check.
          std::string upper = list.Strings(i);
          LocaleUpperCase(0, upper);
          EXPECT_EQ(upper, expected[i].Upper) << text.Text;
          // The number attached to a word changes meaning with the occurrences argument: how often
          // it occurs, or its position in the text.
          EXPECT_EQ(list.Objects(i), occurrences ? expected[i].Count : expected[i].Position)
              << text.Text << " / " << upper;
        }
      }
    }
  }
}

TEST_F(TextWords, KeysFollowTheReferenceWordsThroughAddUpdateAndDelete) {
  TDataCursor& c = Notes();
  const std::vector<TReferenceText> texts = ReadReferenceLists();
  // Works out how many keys a text should give: its whole words less those found in the cursor's
  // stop list. The position that Find reports is not used.
  const auto keyed = [&](const TReferenceText& Text) {
    std::int32_t count = 0;
    for (const TReferenceWord& word : Text.Whole) {
      int index = 0;
      if (!c.TextStopWords().Find(word.Upper, index)) ++count;
    }
    return count;
  };
  // Texts are taken in pairs, 0 with 1, then 2 with 3, as the value before and after an update;
  // with an odd number the last one is left out. Each pair ends with an empty index, so the counts
  // of the next pair start from zero.
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    const TReferenceText& before = texts[i];
    const TReferenceText& after = texts[i + 1];
    c.AddWords(kCorpo, "Corpo", 5, 77, before.Text);
    ASSERT_EQ(WordKeyCount(c), keyed(before)) << before.Text;
    // The numbers are the record number, the old record ID and the new one. With the ID unchanged
    // at 77, the index must end up holding just the words of the new text.
    c.UpdateWords(kCorpo, "Corpo", 5, 77, 77, before.Text, after.Text);
    ASSERT_EQ(WordKeyCount(c), keyed(after)) << after.Text;
    // The count alone would miss a wrong word in place of a right one; this looks for the keys of
    // the new text themselves.
    EXPECT_TRUE(c.VerifyWords(kCorpo, "Corpo", 5, 77, after.Text));
    c.DeleteWords(kCorpo, "Corpo", 77, after.Text);
    ASSERT_EQ(WordKeyCount(c), 0);
  }
}

TEST_F(TextWords, ValuesGiveOneKeyPerDistinctWordThatIsNoStopWord) {
  const std::string seventy(70, 'x');
  struct Case {
    std::string Text;
    std::vector<std::string> Words;
  };
  // An apostrophe vanishes without splitting the word (DONT), a hyphen splits it (E, MAIL) and an
  // underscore stays inside it (A_B). Seventy letters are cut to 60, three spellings of motor
  // share one key, and "the" and "of" are stop words. Text made only of separators gives no key.
  const std::vector<Case> cases = {
      {"don't", {"DONT"}},
      {"e-mail", {"E", "MAIL"}},
      {seventy, {std::string(60, 'X')}},
      {"Motor motor MOTOR", {"MOTOR"}},
      {"the engine OF the Shop", {"ENGINE", "SHOP"}},
      {"  ,;  ", {}},
      {"a_b 42", {"A_B", "42"}},
  };
  TDataCursor& c = Notes();
  std::int32_t id = 100;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Text);
    // Each case gets its own record ID, from 101 on, so a key found belongs to the value just
    // added.
    ++id;
    c.AddWords(kCorpo, "Corpo", 7, id, test.Text);
    for (const std::string& word : test.Words) EXPECT_TRUE(HasKey(c, kCorpo, word, id)) << word;
    std::vector<std::tuple<std::uint16_t, std::string, std::int32_t>> keys;
    for (const std::string& word : test.Words) keys.emplace_back(kCorpo, word, id);
    ExpectKeys(c, keys);
    c.DeleteWords(kCorpo, "Corpo", id, test.Text);
    EXPECT_EQ(WordKeyCount(c), 0);
  }
}

// Stop words under no locale are left out whatever their case and length,
// with the short ways on and off, and a new list takes over at once.
TEST_F(TextWords, StopWordsOfAnyCaseAndLengthFollowTheirList) {
  // Sixty letters is the longest word kept, so this stop word also covers a longer run of q, while
  // the one of 59 below must still be indexed.
  const std::string sixty(60, 'q');
  const std::string fiftyNine(59, 'q');
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    // This switch is set outside the cursor and outlasts it, which is why it is turned on again
    // after the loop.
    SetWordKeyShortcutsUsed(on);
    // Both rounds run within one test, so each creates a table under its own name.
    TDataCursor& c = Notes(0, on ? "notas_a" : "notas_b");
    TLocaleStringList stop;
    stop.Add("Oleo");
    stop.Add("x");
    stop.Add(sixty);
    c.SetTextIndexParams(&stop, c.TextSpaceChars(), c.TextIncludeChars());
    // OLEO, X and the 60 letters are stop words in either case. The run of 61 letters is cut to 60
    // and then matches too. XY, OLEOS and the 59 letters only begin like a stop word or fall short
    // of one, so they are kept.
    c.AddWords(kCorpo, "Corpo", 7, 1,
               "OLEO oleo X x Xy Oleos " + sixty + " filtro " + fiftyNine + " " + sixty + "q");
    ExpectKeys(c, {{kCorpo, "XY", 1},
                   {kCorpo, "OLEOS", 1},
                   {kCorpo, "FILTRO", 1},
                   {kCorpo, std::string(59, 'Q'), 1}});
    // Replacing the list leaves the keys of record 1 as they were, FILTRO among them. The checks
    // below therefore ask for the keys of record 2 one by one instead of using ExpectKeys.
    TLocaleStringList other;
    other.Add("FILTRO");
    c.SetTextIndexParams(&other, c.TextSpaceChars(), c.TextIncludeChars());
    c.AddWords(kCorpo, "Corpo", 8, 2, "oleo Filtro x");
    EXPECT_TRUE(HasKey(c, kCorpo, "OLEO", 2));
    EXPECT_TRUE(HasKey(c, kCorpo, "X", 2));
    EXPECT_FALSE(HasKey(c, kCorpo, "FILTRO", 2));
  }
  SetWordKeyShortcutsUsed(true);
}

TEST_F(TextWords, KeysCarryTheFieldTheRecordAndItsNumber) {
  TDataCursor& c = Notes();
  // The same word in two fields and two records must give two separate keys. Here 12 and 13 are
  // the record numbers, 5 and 6 the record IDs.
  c.AddWords(kTitulo, "Titulo", 12, 5, "alpha");
  c.AddWords(kCorpo, "Corpo", 13, 6, "alpha");
  ExpectKeys(c, {{kTitulo, "ALPHA", 5}, {kCorpo, "ALPHA", 6}});
  c.SelectIndex(kTextIndexSlot);
  // VerifyKey wants the key and its record number to agree: the same key passes with 12 and fails
  // with 13.
  EXPECT_TRUE(c.VerifyKey(WordKey(kTitulo, "ALPHA", 5).data(), 12));
  EXPECT_FALSE(c.VerifyKey(WordKey(kTitulo, "ALPHA", 5).data(), 13));
  EXPECT_TRUE(c.VerifyWords(kCorpo, "Corpo", 13, 6, "Alpha alpha"));
  // Verification fails if a single word of the value has no key (BETA here), and, in the next
  // line, if the keys exist but belong to another record number.
  EXPECT_FALSE(c.VerifyWords(kCorpo, "Corpo", 13, 6, "alpha beta"));
  EXPECT_FALSE(c.VerifyWords(kCorpo, "Corpo", 12, 6, "alpha"));
}

TEST_F(TextWords, UpdatesTouchOnlyTheWordsThatChanged) {
  TDataCursor& c = Notes();
  c.AddWords(kCorpo, "Corpo", 3, 9, "RED GREEN");
  // GREEN's key is taken away behind the update's back: an update that
  // touched it would fail to remove it, or would put it back.
  c.SelectIndex(kTextIndexSlot);
  c.RemoveKey(WordKey(kCorpo, "GREEN", 9).data());
  // Only the difference is applied: RED goes, BLUE comes, and GREEN, in both values, is neither
  // removed nor added. With its key already gone, BLUE is the only one left.
  EXPECT_TRUE(c.UpdateWords(kCorpo, "Corpo", 3, 9, 9, "RED GREEN", "GREEN BLUE"));
  ExpectKeys(c, {{kCorpo, "BLUE", 9}});
  // Words are compared after upper-casing and without repeats, so both values come down to BLUE.
  // The result false says that no key had to change.
  EXPECT_FALSE(c.UpdateWords(kCorpo, "Corpo", 3, 9, 9, "blue", "Blue, BLUE"));
  ExpectKeys(c, {{kCorpo, "BLUE", 9}});
}

TEST_F(TextWords, AnUpdateToAnotherRecordIDMovesEveryWord) {
  TDataCursor& c = Notes();
  c.AddWords(kCorpo, "Corpo", 3, 9, "one two");
  // The record ID is part of the key, so TWO must be rewritten from 9 to 10 although both values
  // contain it. The skipping of shared words holds only while the ID stays the same.
  EXPECT_TRUE(c.UpdateWords(kCorpo, "Corpo", 3, 9, 10, "one two", "two three"));
  ExpectKeys(c, {{kCorpo, "TWO", 10}, {kCorpo, "THREE", 10}});
}

TEST_F(TextWords, AMissingKeyFailsAnUpdateButNotADelete) {
  TDataCursor& c = Notes();
  c.AddWords(kCorpo, "Corpo", 3, 9, "one");
  // LOST is in the old value but never got a key, so the update cannot remove it and raises the
  // error. ONE is in both values and plays no part.
  EXPECT_EQ(CatchEngineError([&] {
              c.UpdateWords(kCorpo, "Corpo", 3, 9, 9, "one lost", "one");
            }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  // A delete passes over words that have no key: LOST and NEVER are ignored and ONE is removed,
  // which leaves the index empty.
  c.DeleteWords(kCorpo, "Corpo", 9, "one lost never");
  EXPECT_EQ(WordKeyCount(c), 0);
}

TEST_F(TextWords, WordsAreUpperCasedUnderTheTableLocale) {
  TDataCursor& c = Notes(1046);
  c.AddWords(kCorpo, "Corpo", 1, 1, "a\xE7\xE3o");  // "ação" in the code page
  // The two accented bytes must change case as well: E7 becomes C7 and E3 becomes C3.
  ExpectKeys(c, {{kCorpo, "A\xC7\xC3O", 1}});
}

TEST_F(TextWords, SearchNeedsEveryWordAndIgnoresStopWords) {
  // Found is the answer of TextSearch, which needs each search word that is no stop word; Occurs
  // is that of TextOccurs, which counts matching words of the value even when the search as a
  // whole fails.
  struct Case {
    const char* Value;
    const char* Search;
    bool Found;
    std::int32_t Occurs;
  };
  // "a database motor" has a word for DATA* but none for ENGINE, hence not found with one
  // occurrence. A search left with no words, being empty or all stop words, is found in any value,
  // with 0 occurrences. A lone "*" is different: it finds nothing, even in a value that contains a
  // star.
  const Case cases[] = {
      {"anything at all", "THE", true, 0},
      {"", "the", true, 0},
      {"the data engine", "DATA* ENGINE", true, 2},
      {"a database engine", "DATA* ENGINE", true, 2},
      {"a database motor", "DATA* ENGINE", false, 1},
      {"the engine", "DATA* ENGINE", false, 1},
      {"search Engine here", "engine", true, 1},
      {"ENGINE", "Engine", true, 1},
      {"engine engine ENGINE", "engine", true, 3},
      {"data dataset database", "data*", true, 3},
      {"star * here", "*", false, 0},
      {"anything", "", true, 0},
      {"alpha beta", "alpha gamma", false, 1},
      {"alpha beta", "beta alpha the", true, 2},
      {"pre prefix", "prefix*", true, 1},
  };
  TDataCursor& c = Notes();
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.Value) + " / " + test.Search);
    // The request carries the value itself, so no record is stored and the word index stays empty;
    // the sizes leave out the terminating zero.
    TTextSearchRequest request;
    request.FieldNum = kCorpo;
    request.FieldName = "Corpo";
    request.ValueWordBuffer = test.Value;
    request.ValueWordBufferSize = static_cast<std::int32_t>(std::strlen(test.Value));
    request.SearchWordBuffer = test.Search;
    request.SearchWordBufferSize = static_cast<std::int32_t>(std::strlen(test.Search));
    EXPECT_EQ(c.TextSearch(request), test.Found);
    EXPECT_EQ(c.TextOccurs(request), test.Occurs);
  }
}

// The word walk of TextSearch answers as the sorted word lists do, on
// random values and searches under the byte order and a locale: mixed
// case, accented letters of the code page, stop words, prefixes (also of
// accented words and longer than a word), a lone "*", words longer than
// the 60 characters kept, and characters that neither end nor join words.
TEST_F(TextWords, SearchWalkAgreesWithTheWordLists) {
  // The 70 letters with a tail and the plain 60 become the same word once cut. The searches below
  // go to both sides of that limit, with 59 letters and 61 letters before a "*".
  const std::vector<std::string> vocabulary = {
      "data", "Data", "DATABASE", "dataset", "engine", "Engine", "motor", "the", "THE", "and",
      "a\xE7\xE3o", "A\xC7\xC3O", "acao", "cora\xE7\xE3o", "\xE9" "tico", "\xC9TICO", "etico",
      "don't", "e-mail", "x_y", "caf\xE9", "CAFE", std::string(70, 'z') + "tail",
      std::string(60, 'z'), "r\xE9sum\xE9", "RESUME"};
  const std::vector<std::string> searches = {
      "data", "DATA*", "dat*", "database engine", "the", "the engine", "*", "a\xE7*",
      "A\xC7\xC3O", "acao", "cora*", "\xC9TICO", "etico", "dont", "mail e", "caf*", "CAF\xC9",
      std::string(70, 'z'), std::string(61, 'z') + "*", std::string(59, 'z') + "*", "x_y",
      "r\xC9SUM\xC9 data*", "zz* motor", "", "the and", "motor* engine* data*"};
  // The fixed seed gives the same values on each run, so a failure can be repeated. The generator
  // runs on from one locale to the next, so the second gets values of its own.
  std::mt19937 random(50);
  for (const TLocaleID locale : {TLocaleID{0}, TLocaleID{1046}}) {
    SCOPED_TRACE(locale);
    TDataCursor& c = Notes(locale, locale == 0 ? "notas" : "notaslocal");
    for (int round = 0; round < 400; ++round) {
      std::string value;
      const int words = static_cast<int>(random() % 9);
      for (int w = 0; w < words; ++w) {
        // One of five characters joins the words. The apostrophe does not separate, so
        // "data'motor" is one word, which mixes joined words in with the plain ones.
        if (!value.empty()) value += " ,.-'"[random() % 5];
        value += vocabulary[random() % vocabulary.size()];
      }
      for (const std::string& search : searches) {
        SCOPED_TRACE(value + " / " + search);
        TTextSearchRequest request;
        request.FieldNum = kCorpo;
        request.FieldName = "Corpo";
        request.ValueWordBuffer = value.data();
        request.ValueWordBufferSize = static_cast<std::int32_t>(value.size());
        request.SearchWordBuffer = search.data();
        request.SearchWordBufferSize = static_cast<std::int32_t>(search.size());
        // The expected answer is not written down: the word lists serve as the reference for the
        // walk. The traces above name the locale, value and search of the first difference.
        ASSERT_EQ(c.TextSearch(request), c.TextSearchByWordLists(request));
      }
    }
  }
}

// The keys a value is given are those of its word list (every distinct
// word that is no stop word, once), under the byte order and a locale:
// mixed case, accented letters, words past the 60 characters kept.
TEST_F(TextWords, AddedKeysAreThoseOfTheWordList) {
  const std::vector<std::string> vocabulary = {
      "data", "Data", "DATABASE", "the", "THE", "a\xE7\xE3o", "A\xC7\xC3O", "acao",
      "\xE9" "tico", "\xC9TICO", "don't", "e-mail", "x_y", "caf\xE9", "CAF\xC9",
      std::string(70, 'z') + "tail", std::string(60, 'z'), "r\xE9sum\xE9", "\xFF\xFE"};
  std::mt19937 random(51);
  for (const TLocaleID locale : {TLocaleID{0}, TLocaleID{1046}}) {
    SCOPED_TRACE(locale);
    TDataCursor& c = Notes(locale, locale == 0 ? "notas" : "notaslocal");
    for (int round = 0; round < 200; ++round) {
      std::string value;
      const int words = static_cast<int>(random() % 12);
      for (int w = 0; w < words; ++w) {
        if (!value.empty()) value += " ,.-'"[random() % 5];
        value += vocabulary[random() % vocabulary.size()];
      }
      SCOPED_TRACE(value);
      TLocaleStringList list;
      // Built with occurrences and partial both off, the list holds each distinct whole word once,
      // stop words included; the loop below leaves those out of the count.
      c.BuildTextWordList("Corpo", value, list, false, false);
      std::int32_t expected = 0;
      for (int i = 0; i < list.Count(); ++i) {
        int index = 0;
        if (!c.TextStopWords().Find(list.Strings(i), index)) ++expected;
      }
      c.AddWords(kCorpo, "Corpo", 5, 77, value);
      ASSERT_EQ(WordKeyCount(c), expected);
      // Together with the equal count, this proves the key set: each word of the value has its
      // key, and there is no key beyond them.
      ASSERT_TRUE(c.VerifyWords(kCorpo, "Corpo", 5, 77, value));
      // Later rounds use the same record ID, so the keys must go before the next value is counted.
      c.DeleteWords(kCorpo, "Corpo", 77, value);
      ASSERT_EQ(WordKeyCount(c), 0);
    }
  }
}

// A scan asks about one search text for record after record: its words
// are cut once and serve every value, until the text-index parameters
// change (here the stop words: "the" becomes a word to find, "engine" one
// to leave out).
TEST_F(TextWords, SearchWordsServeRecordAfterRecordUntilTheParametersChange) {
  TDataCursor& c = Notes();
  // Asks both ways and checks that they agree within the helper, so a call whose result is dropped
  // still tests something.
  auto found = [&](const std::string& Search, const std::string& Value) {
    TTextSearchRequest request;
    request.FieldNum = kCorpo;
    request.FieldName = "Corpo";
    request.ValueWordBuffer = Value.data();
    request.ValueWordBufferSize = static_cast<std::int32_t>(Value.size());
    request.SearchWordBuffer = Search.data();
    request.SearchWordBufferSize = static_cast<std::int32_t>(Search.size());
    const bool walk = c.TextSearch(request);
    EXPECT_EQ(walk, c.TextSearchByWordLists(request)) << Search << " / " << Value;
    return walk;
  };
  const std::vector<std::string> values = {"engine", "the motor", "ENGINE the", "", "motors"};
  // One search text meets all five values before the next takes over, so its cut words are used
  // again and then have to be replaced.
  for (const char* search : {"engine the", "mot* the", "engine"}) {
    for (const std::string& value : values) found(search, value);
  }
  EXPECT_TRUE(found("engine the", "engine"));
  EXPECT_FALSE(found("engine the", "the"));
  TLocaleStringList stopWords;
  // The new list holds only ENGINE, so the roles swap: "engine the" now looks for THE alone, and
  // the two answers above turn round.
  stopWords.Add("ENGINE");
  c.SetTextIndexParams(&stopWords, c.TextSpaceChars(), c.TextIncludeChars());
  EXPECT_FALSE(found("engine the", "engine"));
  EXPECT_TRUE(found("engine the", "the"));
  // A field of another name with the same search text.
  TTextSearchRequest other;
  // The search text is the one used just before, but under another field, whose request must still
  // get the right answer.
  other.FieldNum = kTitulo;
  other.FieldName = "Titulo";
  other.ValueWordBuffer = "the";
  other.ValueWordBufferSize = 3;
  other.SearchWordBuffer = "engine the";
  other.SearchWordBufferSize = 10;
  EXPECT_TRUE(c.TextSearch(other));
  // New space characters cut the same values anew.
  EXPECT_FALSE(found("motor", "theqmotor"));
  TCharSet spaces = c.TextSpaceChars();
  // With q as a space character "theqmotor" falls into THE and MOTOR, so the search that failed
  // just above now succeeds.
  spaces.Include('q');
  c.SetTextIndexParams(&stopWords, spaces, c.TextIncludeChars());
  EXPECT_TRUE(found("motor", "theqmotor"));
}

// The engine's filters, as the application may set them.
struct TFilterState {
  // For the token filter, mode 2 does not replace anything: it leaves out tokens equal to "skip".
  int Mode = 0;  // 0 none, 1 raise, 2 replace
};
// The filters ignore the client data they are given and read these globals instead. The values
// would carry over into later tests, so TearDown sets them back to 0.
TFilterState gTextFilter;
TFilterState gTokenFilter;

bool TextFilter(TClientData, std::string&, std::string&, std::string& Text) {
  if (gTextFilter.Mode == 1) throw std::runtime_error("text filter failed");
  if (gTextFilter.Mode == 2) Text = "replaced words";
  return true;
}

// The comparison with "skip" is case-sensitive. Tokens are left out through Include; the return
// value is true in each case that does not throw.
bool TokenFilter(TClientData, std::string&, std::string&, std::string& Token, bool& Include) {
  if (gTokenFilter.Mode == 1) throw std::runtime_error("token filter failed");
  if (gTokenFilter.Mode == 2 && Token == "skip") Include = false;
  return true;
}

class TextWordsFiltered : public TextWords {
 protected:
  // The base fixture is set up first, since the callbacks are registered on its engine.
  void SetUp() override {
    TextWords::SetUp();
    engine->SetTextIndexFilterCallback(0, TextFilter);
    engine->SetTextIndexTokenFilterCallback(0, TokenFilter);
  }
  // The callbacks come off before the base fixture is taken down, while its engine can still be
  // used.
  void TearDown() override {
    engine->SetTextIndexFilterCallback(0, nullptr);
    engine->SetTextIndexTokenFilterCallback(0, nullptr);
    gTextFilter.Mode = 0;
    gTokenFilter.Mode = 0;
    TextWords::TearDown();
  }
};

TEST_F(TextWordsFiltered, FailingFiltersNeverStopIndexing) {
  TDataCursor& c = Notes();
  gTextFilter.Mode = 1;
  gTokenFilter.Mode = 1;
  // Both filters throw on this value, and it must be indexed as if neither were set.
  c.AddWords(kCorpo, "Corpo", 1, 1, "kept words");
  ExpectKeys(c, {{kCorpo, "KEPT", 1}, {kCorpo, "WORDS", 1}});
}

TEST_F(TextWordsFiltered, FiltersShapeValuesButNotSearchWords) {
  TDataCursor& c = Notes();
  gTextFilter.Mode = 2;
  gTokenFilter.Mode = 2;
  // None of the original words may get a key. The token filter is active too but passes both
  // replaced words, as neither is "skip".
  c.AddWords(kCorpo, "Corpo", 1, 1, "original text");
  ExpectKeys(c, {{kCorpo, "REPLACED", 1}, {kCorpo, "WORDS", 1}});

  // The value is filtered into other words; the search words are not.
  const char* value = "original";
  TTextSearchRequest request;
  request.FieldNum = kCorpo;
  request.FieldName = "Corpo";
  request.ValueWordBuffer = value;
  request.ValueWordBufferSize = 8;
  request.SearchWordBuffer = value;
  request.SearchWordBufferSize = 8;
  // The value becomes "replaced words" while the search word stays "original", so there is no
  // match. Had the search text been filtered as well, its words would have been found.
  EXPECT_FALSE(c.TextSearch(request));
}

// With only the text filter set the word walk still cuts the filtered
// value, as the lists do.
TEST_F(TextWordsFiltered, SearchWalkCutsTheFilteredValue) {
  TDataCursor& c = Notes();
  engine->SetTextIndexTokenFilterCallback(0, nullptr);
  gTextFilter.Mode = 2;
  // The searches cover a word only the original has, words only the replacement has, one of each
  // kind, and a lone stop word.
  for (const char* search : {"original", "replaced", "repl* words", "words text", "the"}) {
    SCOPED_TRACE(search);
    const char* value = "original text";
    TTextSearchRequest request;
    request.FieldNum = kCorpo;
    request.FieldName = "Corpo";
    request.ValueWordBuffer = value;
    request.ValueWordBufferSize = static_cast<std::int32_t>(std::strlen(value));
    request.SearchWordBuffer = search;
    request.SearchWordBufferSize = static_cast<std::int32_t>(std::strlen(search));
    EXPECT_EQ(c.TextSearch(request), c.TextSearchByWordLists(request));
  }
  const char* value = "original text";
  TTextSearchRequest request;
  request.FieldNum = kCorpo;
  request.FieldName = "Corpo";
  request.ValueWordBuffer = value;
  request.ValueWordBufferSize = 13;
  request.SearchWordBuffer = "replaced words";
  request.SearchWordBufferSize = 14;
  // Agreement alone would also hold if both ways ignored the filter; finding the replacement words
  // shows that the value was really filtered.
  EXPECT_TRUE(c.TextSearch(request));
}


}  // namespace text_words_test
}  // namespace
}  // namespace vortaq
