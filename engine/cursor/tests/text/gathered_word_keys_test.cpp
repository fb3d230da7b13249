// The word keys of appends kept back and put in sorted (a cursor holding
// its table exclusively, or inside a transaction): the word index they
// leave is the one the appends' keys put in one by one leave, key for key
// in the same order, whatever comes between the appends (searches,
// changes and deletes of the records just written, flushes, commits and
// rollbacks, a cursor closed), page for page whether the right edge's
// leaves are filled a page at a time or a key at a time; and word keys
// under no locale compare as bytes exactly as they compare in three parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cursor/indexes/indexes.h"
#include "cursor/text/gathered_words.h"
#include "library/keys/index_keys.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq {
namespace {
namespace gathered_word_keys_test {

using testing::BlobText;
using testing::NewRecord;
using testing::PutBlobText;
using testing::PutInteger;
using testing::PutText;
using testing::TRecordBytes;
using testing::TTableDefinition;

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kTitulo = 2;
constexpr std::uint16_t kObs = 3;

// The short ways on or off for one test, on again whatever happens.
class TShortcuts {
 public:
  explicit TShortcuts(bool On) { SetWordKeyShortcutsUsed(On); }
  ~TShortcuts() { SetWordKeyShortcutsUsed(true); }
  TShortcuts(const TShortcuts&) = delete;
  TShortcuts& operator=(const TShortcuts&) = delete;
};

// The compact keys of short words made straight from the cut words, or
// from their whole keys, for one test; straight again after.
class TDirectWords {
 public:
  explicit TDirectWords(bool On) { SetDirectCompactWordKeys(On); }
  ~TDirectWords() { SetDirectCompactWordKeys(true); }
  TDirectWords(const TDirectWords&) = delete;
  TDirectWords& operator=(const TDirectWords&) = delete;
};

// What an exclusive table keeps while its cursor keeps word keys back
// before it writes (bytes; -1 the engine's bound) for one test, the
// engine's bound again after.
class TKeptDirty {
 public:
  explicit TKeptDirty(std::int64_t Bytes) { TDataTable::SetKeptWithWordKeysBytes(Bytes); }
  ~TKeptDirty() { TDataTable::SetKeptWithWordKeysBytes(-1); }
  TKeptDirty(const TKeptDirty&) = delete;
  TKeptDirty& operator=(const TKeptDirty&) = delete;
};

// The right edge's leaves filled a page at a time, or a key at a time,
// for one test; a page at a time again after.
class TWholeLeaves {
 public:
  explicit TWholeLeaves(bool On) { SetLeavesFilledWhole(On); }
  ~TWholeLeaves() { SetLeavesFilledWhole(true); }
  TWholeLeaves(const TWholeLeaves&) = delete;
  TWholeLeaves& operator=(const TWholeLeaves&) = delete;
};

// Gathered words held grouped by word, or in sorted runs, for one test;
// grouped again after.
class TGroupedWords {
 public:
  explicit TGroupedWords(bool On) { SetGatheredWordsGrouped(On); }
  ~TGroupedWords() { SetGatheredWordsGrouped(true); }
  TGroupedWords(const TGroupedWords&) = delete;
  TGroupedWords& operator=(const TGroupedWords&) = delete;
};

// A value's words cut through the table of byte kinds, or byte by byte
// through the character sets, for one test; through the table after.
class TCutByKinds {
 public:
  explicit TCutByKinds(bool On) { SetWordsCutByKinds(On); }
  ~TCutByKinds() { SetWordsCutByKinds(true); }
  TCutByKinds(const TCutByKinds&) = delete;
  TCutByKinds& operator=(const TCutByKinds&) = delete;
};

using TWordIndex = std::vector<std::pair<std::string, std::int32_t>>;

// Every page of the word index, level by level from the root, left to
// right: its number, header and in-memory entries (key, number, lower-key
// count and the leading and trailing counts the packed size comes from).
using TPageImages = std::vector<std::string>;

// How the table is written to.
enum class TWay { Exclusive, ExclusiveMixed, Transactions, TwoCursors, Locale, BigTransaction };

class GatheredWordKeys : public testing::CursorFixture {
 protected:
  // Codigo (integer, primary), Titulo (string 80) and Obs (memo), both
  // indexed by words; open, held exclusively or not.
  TDataCursor& Notes(const std::string& Name, TLocaleID LocaleID, bool Exclusive) {
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
    t.AddField("Titulo", ftString, 80);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(31, "", {kTitulo, kObs});
    TCreateTableParams params;
    params.LocaleID = LocaleID;
    params.IndexPageSize = 1024;  // many pages from few records
    TDataCursor& c = Cursor(Name);
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    if (!Exclusive) {
      c.CloseCursor(false);
      c.SetExclusive(false);
      c.OpenCursor();
    }
    return c;
  }

  // Words of every kind the cutting meets: repeated ones, case and
  // accents, words of 13 to 15 characters (around the longest a compact
  // key holds), longer than that and than 60 characters, stop words,
  // separators of several kinds.
  static std::string Text(std::mt19937& Random) {
    static const std::vector<std::string> vocabulary = {
        "motor", "Motor", "MOTOR", "bomba", "a\xE7\xE3o", "A\xC7\xC3O", "caf\xE9", "the",
        "and", "troca", "oleo", "filtro", "correia", "dentada", "revisao",
        "embreagemnova", "Embreagemnovas", "embreagemnovas", "embreagemnovass",
        "\xC9mbreagemnova\xE7",
        "manutencaopreventiva", "manutencaopreventivb", std::string(70, 'q') + "x",
        std::string(60, 'q'), "e-mail", "don't", "x_y", "\xFF\xFE", "a", "z9"};
    std::string text;
    const int words = static_cast<int>(Random() % 14);
    for (int w = 0; w < words; ++w) {
      if (!text.empty()) text += " ,.;\n"[Random() % 5];
      text += vocabulary[Random() % vocabulary.size()];
      if (Random() % 4 == 0) text += std::to_string(Random() % 300);
    }
    return text;
  }

  // Appends one note; the cursor stands on it after.
  static TRecordBytes AppendNote(TDataCursor& c, std::int32_t Codigo, std::mt19937& Random) {
    TRecordBytes r = NewRecord(c);
    PutInteger(c, r, kCodigo, Codigo);
    const std::string titulo = Text(Random);
    if (!titulo.empty()) PutText(c, r, kTitulo, titulo.substr(0, 79));
    const std::string obs = Text(Random) + " " + Text(Random);
    PutBlobText(c, r, kObs, obs);
    c.AppendRecord(r.data());
    Release(c, r);
    // The keys wait only when the short ways are on, until the caches are
    // written (an exclusive cursor's, once they outgrow their size).
    if (!WordKeyShortcutsUsed()) {
      EXPECT_NE(c.DataTable()->HeldBackWordsOwner(), &c);
    }
    return r;
  }

  static void Release(TDataCursor& c, TRecordBytes& Record) {
    if (c.ValidBlobHandle(kObs, Record.data(), false))
      c.FreeBlob(kObs, Record.data(), false, false);
  }

  static bool HasWordKeys(TDataCursor& c) {
    std::int32_t internal = 0, external = 0, keys = 0;
    std::int64_t internalSpace = 0, externalSpace = 0;
    c.GetIndexSpaceStats(kTextIndexSlot, internal, internalSpace, external, externalSpace, keys);
    return keys > 0;
  }

  // The same operations on the table, with the same random choices.
  void Write(TDataCursor& c, TWay Way, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    std::int32_t codigo = 0;
    switch (Way) {
      case TWay::Exclusive:
      case TWay::Locale:
        for (int i = 0; i < 300; ++i) AppendNote(c, ++codigo, random);
        break;
      case TWay::ExclusiveMixed:
        for (int i = 0; i < 400; ++i) {
          TRecordBytes r = AppendNote(c, ++codigo, random);
          // Kept keys go in before a search, a change or a delete of the
          // record just written, or a write of the table; later keys go
          // into the tree they made.
          if (i % 50 == 49) {
            EXPECT_TRUE(HasWordKeys(c));
          }
          if (i % 37 == 5) {
            PutBlobText(c, r, kObs, Text(random));
            c.ModifyRecord(r.data());
            Release(c, r);
          }
          if (i % 41 == 7) c.DeleteRecord(r.data());
          if (i % 120 == 60) c.FlushBuffers(true, false, true, true, true);
        }
        break;
      case TWay::TwoCursors: {
        // Two cursors of the session append in turns to one table in one
        // transaction: each one's kept keys go in before the other keeps
        // its own, and the last ones at the commit.
        TDataCursor& other = Cursor(c.TableName());
        other.OpenCursor();
        const std::vector<std::string> only{c.TableName()};
        directory->StartTransaction(false, &only);
        for (int i = 0; i < 240; ++i) {
          TDataCursor& writer = (i / 7) % 2 == 0 ? c : other;
          AppendNote(writer, ++codigo, random);
          // The other cursor reads the word index: the writer's keys first.
          if (i % 50 == 20) {
            EXPECT_TRUE(HasWordKeys(&writer == &c ? other : c));
          }
        }
        directory->CommitTransaction(false, true, false);
        other.CloseCursor(false);
        break;
      }
      case TWay::BigTransaction: {
        // A few notes, then many more in one transaction: its keys, long
        // words and short ones, go in at the commit slice after slice,
        // into a tree that holds keys already.
        const std::vector<std::string> only{c.TableName()};
        directory->StartTransaction(false, &only);
        for (int i = 0; i < 60; ++i) AppendNote(c, ++codigo, random);
        directory->CommitTransaction(false, true, false);
        directory->StartTransaction(false, &only);
        for (int i = 0; i < 1800; ++i) AppendNote(c, ++codigo, random);
        directory->CommitTransaction(false, true, false);
        break;
      }
      case TWay::Transactions: {
        const std::vector<std::string> only{c.TableName()};
        for (int round = 0; round < 4; ++round) {
          directory->StartTransaction(false, &only);
          for (int i = 0; i < 90; ++i) {
            TRecordBytes r = AppendNote(c, ++codigo, random);
            if (i == 30) c.DeleteRecord(r.data());
            if (i == 40) {
              PutBlobText(c, r, kObs, Text(random));
              c.ModifyRecord(r.data());
              Release(c, r);
            }
          }
          // The second round's records go away with its keys.
          if (round == 1) {
            directory->RollbackTransaction(false);
          } else {
            directory->CommitTransaction(false, true, false);
          }
        }
        break;
      }
    }
  }

  static TPageImages PageImages(TDataCursor& c) {
    TPageImages images;
    TDataTable& table = *c.DataTable();
    const auto fetch = [&](std::int32_t Number) {
      TPage* page = nullptr;
      while (!table.GetPage(&c, kTextIndexSlot, Number, page)) {
      }
      return page;
    };
    std::int32_t first = table.GetRootPageNumber(kTextIndexSlot);
    while (first != 0) {
      std::int32_t below = 0;
      for (std::int32_t number = first; number != 0;) {
        TPage* page = fetch(number);
        std::string image = std::to_string(number) + ":" + std::to_string(page->PageType()) +
                            "," + std::to_string(page->NumberOfKeys()) + "," +
                            std::to_string(page->LeftNumber()) + "," +
                            std::to_string(page->RightNumber()) + "," +
                            std::to_string(page->CompressedSize()) + "|";
        const std::size_t entry = kTextIndexKeySize + kEntryExtraSize;
        for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
          image.append(reinterpret_cast<const char*>(page->GetKey(k)), entry);
        }
        if (number == first && !IsLeafPage(page->PageType())) below = page->GetRecordNumber(1);
        number = page->RightNumber();
        table.PutPage(page);
        images.push_back(std::move(image));
      }
      first = below;
    }
    return images;
  }

  // Every entry of the word index, left to right along its leaves: the key
  // bytes and the record number; the tree checked on the way.
  static TWordIndex WordIndex(TDataCursor& c) {
    const std::uint8_t current = c.IndexPos();
    c.SelectIndex(kTextIndexSlot);
    TWordIndex entries;
    TDataTable& table = *c.DataTable();
    const std::int32_t root = table.GetRootPageNumber(kTextIndexSlot);
    const auto fetch = [&](std::int32_t Number) {
      TPage* page = nullptr;
      while (!table.GetPage(&c, kTextIndexSlot, Number, page)) {
      }
      return page;
    };
    std::int32_t number = root;
    while (number != 0) {
      TPage* page = fetch(number);
      if (IsLeafPage(page->PageType())) {
        table.PutPage(page);
        break;
      }
      number = page->GetRecordNumber(1);
      table.PutPage(page);
    }
    while (number != 0) {
      TPage* page = fetch(number);
      for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
        const auto* key = reinterpret_cast<const char*>(page->GetKey(k));
        entries.emplace_back(std::string(key, kTextIndexKeySize), page->GetRecordNumber(k));
      }
      number = page->RightNumber();
      table.PutPage(page);
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const auto* a = reinterpret_cast<const std::uint8_t*>(entries[i - 1].first.data());
      const auto* b = reinterpret_cast<const std::uint8_t*>(entries[i].first.data());
      EXPECT_LT(c.CompareKeys(a, b, kTextIndexKeySize), 0) << "out of order at " << i;
    }
    if (root != 0) {
      EXPECT_TRUE(c.VerifyIndexPage(root, nullptr, static_cast<std::int32_t>(entries.size())));
    }
    c.SelectIndex(current);
    return entries;
  }
};

TEST_F(GatheredWordKeys, LeaveTheWordIndexThatKeysPutInOneByOneLeave) {
  // Exclusive ways with the engine's bound on what waits before a write,
  // and written as soon as a cache outgrows its size (0): the keys then go
  // in a few appends at a time, into a tree holding keys already.
  const struct {
    TWay Way;
    TLocaleID Locale;
    bool Exclusive;
    std::int64_t KeptDirty;
  } cases[] = {{TWay::Exclusive, 0, true, -1},
               {TWay::ExclusiveMixed, 0, true, -1},
               {TWay::Transactions, 0, false, -1},
               {TWay::TwoCursors, 0, false, -1},
               {TWay::Locale, 1046, true, -1},
               {TWay::BigTransaction, 0, false, -1},
               {TWay::Exclusive, 0, true, 0},
               {TWay::ExclusiveMixed, 0, true, 0},
               {TWay::Locale, 1046, true, 0}};
  int n = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(n);
    const std::uint32_t seed = 7001u + static_cast<std::uint32_t>(n);
    const TKeptDirty kept(test.KeptDirty);
    TWordIndex byOne;
    // Gathered with short words' compact keys made from their whole keys,
    // and straight from the cut words.
    TWordIndex gathered;
    TWordIndex direct;
    // And with the leaves filled a key at a time, the words held in
    // sorted runs and cut byte by byte: the same pages.
    TPageImages wholeLeaves;
    TPageImages leafByKey;
    for (const int way : {0, 1, 2, 3}) {
      const TShortcuts shortcuts(way > 0);
      const TDirectWords straight(way >= 2);
      const TWholeLeaves whole(way != 3);
      const TGroupedWords grouped(way != 3);
      const TCutByKinds kinds(way != 3);
      const std::string name = "notas" + std::to_string(n) + "abcd"[way];
      TDataCursor& c = Notes(name, test.Locale, test.Exclusive);
      Write(c, test.Way, seed);
      // Read while the cursor is open (the kept keys go in first), and
      // again from the files after it closed.
      TWordIndex open = WordIndex(c);
      const TPageImages pages = PageImages(c);
      c.CloseCursor(false);
      c.OpenCursor();
      EXPECT_EQ(WordIndex(c), open);
      EXPECT_TRUE(PageImages(c) == pages) << "the pages read back differ";
      c.CloseCursor(false);
      if (way == 2) wholeLeaves = pages;
      if (way == 3) {
        leafByKey = pages;
        EXPECT_TRUE(open == direct) << "the word indexes differ with leaves filled key by key";
        continue;
      }
      (way == 0 ? byOne : way == 1 ? gathered : direct) = std::move(open);
    }
    ASSERT_FALSE(wholeLeaves.empty());
    EXPECT_EQ(wholeLeaves.size(), leafByKey.size());
    EXPECT_TRUE(wholeLeaves == leafByKey) << "the pages differ with leaves filled key by key";
    ASSERT_FALSE(byOne.empty());
    // The big transaction's keys fill more than two slices of the merge.
    if (test.Way == TWay::BigTransaction) {
      EXPECT_GT(byOne.size(), 2u * 8192u);
    }
    EXPECT_EQ(gathered.size(), byOne.size());
    EXPECT_TRUE(gathered == byOne) << "the word indexes differ";
    EXPECT_EQ(direct.size(), byOne.size());
    EXPECT_TRUE(direct == byOne) << "the word indexes differ with keys made straight";
    ++n;
  }
}

// Keys kept back by a cursor that closes go in; by one whose transaction
// rolls back, not at all, while its committed ones stay.
TEST_F(GatheredWordKeys, ACloseOrARollbackEndsWhatWasKeptBack) {
  std::mt19937 random(12);
  TDataCursor& c = Notes("notas", 0, true);
  for (int i = 1; i <= 20; ++i) AppendNote(c, i, random);
  c.CloseCursor(false);
  c.OpenCursor();
  const TWordIndex closed = WordIndex(c);
  EXPECT_FALSE(closed.empty());
  c.CloseCursor(false);

  c.SetExclusive(false);
  c.OpenCursor();
  const std::vector<std::string> only{"notas"};
  directory->StartTransaction(false, &only);
  for (int i = 21; i <= 40; ++i) AppendNote(c, i, random);
  directory->RollbackTransaction(false);
  EXPECT_EQ(c.DataTable()->HeldBackWordsOwner(), nullptr);
  EXPECT_TRUE(WordIndex(c) == closed);
  EXPECT_EQ(c.TotalRecordCount(), 20);
  c.CloseCursor(false);
}

// A search through the word index inside the transaction that appended
// the records, by the writing cursor and by another cursor of the session,
// and by an exclusive writer between its flushes, finds what a search of
// each record's own text finds: the kept keys go in before it reads.
TEST_F(GatheredWordKeys, SearchesOfTheWriterSeeTheKeysItKeptBack) {
  const std::vector<std::string> searches = {"motor", "oleo filtro", "manut*", "a\xE7\xE3o",
                                             "z9*"};
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "transaction");
    std::mt19937 random(3129);
    const std::string name = exclusive ? "buscax" : "buscat";
    TDataCursor& c = Notes(name, 0, exclusive);
    const std::vector<std::string> only{name};
    TDataCursor* other = nullptr;
    if (!exclusive) {
      other = &Cursor(name);
      other->OpenCursor();
      directory->StartTransaction(false, &only);
    }
    std::int32_t codigo = 0;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 120; ++i) AppendNote(c, ++codigo, random);
      if (!exclusive || round == 0) {
        EXPECT_EQ(c.DataTable()->HeldBackWordsOwner(), &c);
      }
      for (const std::string& search : searches) {
        SCOPED_TRACE(search);
        // The records whose memo the search finds, by their texts.
        std::vector<std::int32_t> expected;
        TRecordBytes r = NewRecord(c);
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
          const std::int32_t n = TDataCursor::GetRecordNo(r.data());
          const std::string value = BlobText(c, r, kObs);
          TTextSearchRequest request;
          request.FieldNum = kObs;
          request.FieldName = "Obs";
          request.ValueWordBuffer = value.data();
          request.ValueWordBufferSize = static_cast<std::int32_t>(value.size());
          request.SearchWordBuffer = search.data();
          request.SearchWordBufferSize = static_cast<std::int32_t>(search.size());
          if (c.TextSearchByWordLists(request)) expected.push_back(n);
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_FALSE(expected.empty());
        for (TDataCursor* reader : {&c, other}) {
          if (reader == nullptr) continue;
          TFilter* filter = nullptr;
          const std::string text = "TEXTSEARCH('" + search + "' IN Obs)";
          reader->AddFilter(0, text.c_str(), nullptr, nullptr, {}, filter);
          reader->ActivateFilter(filter);
          std::vector<std::int32_t> seen;
          TRecordBytes row = NewRecord(*reader);
          reader->SetToBegin();
          while (reader->GetNextRecord(row.data()) == 0) {
            seen.push_back(TDataCursor::GetRecordNo(row.data()));
          }
          std::sort(seen.begin(), seen.end());
          EXPECT_EQ(seen, expected) << (reader == &c ? "writer" : "other cursor");
          reader->DropFilter(filter);
        }
      }
    }
    if (!exclusive) {
      directory->CommitTransaction(false, true, false);
      other->CloseCursor(false);
    }
    c.CloseCursor(false);
  }
}

// Word keys as the index orders them, compared the short way and the
// three-part way: words that differ anywhere, end early, carry bytes after
// their end, and equal words told apart by the record ID.
TEST_F(GatheredWordKeys, WordKeysCompareAsBytesAsInThreeParts) {
  TDataCursor& c = Notes("notas", 0, true);
  c.SelectIndex(kTextIndexSlot);
  std::mt19937 random(99);
  const auto makeKey = [&](std::array<std::uint8_t, kTextIndexKeySize>& Key) {
    Key.fill(0);
    Key[0] = 1;
    Key[2] = static_cast<std::uint8_t>(2 + random() % 2);
    const std::size_t length = random() % 20;
    for (std::size_t i = 0; i < length; ++i) {
      Key[3 + i] = static_cast<std::uint8_t>("AB\xC7\xFFZ"[random() % 5]);
    }
    // Now and then bytes after the word's end, which count for nothing.
    if (random() % 5 == 0) Key[3 + length + 1 + random() % 5] = 'X';
    IntegerToKey(static_cast<std::int32_t>(random() % 4) - 1, Key.data() + 64);
  };
  std::array<std::uint8_t, kTextIndexKeySize> a{};
  std::array<std::uint8_t, kTextIndexKeySize> b{};
  const auto sign = [](int r) { return (r > 0) - (r < 0); };
  for (int i = 0; i < 20000; ++i) {
    makeKey(a);
    makeKey(b);
    if (random() % 3 == 0) b = a;
    if (random() % 3 == 0) std::memcpy(b.data(), a.data(), 3 + random() % 61);
    int shortWay = 0;
    int longWay = 0;
    {
      const TShortcuts shortcuts(true);
      shortWay = c.CompareKeys(a.data(), b.data(), kTextIndexKeySize);
    }
    {
      const TShortcuts shortcuts(false);
      longWay = c.CompareKeys(a.data(), b.data(), kTextIndexKeySize);
    }
    ASSERT_EQ(sign(shortWay), sign(longWay)) << i;
  }
  c.SelectIndex(0);
}

}  // namespace gathered_word_keys_test
}  // namespace
}  // namespace vortaq
