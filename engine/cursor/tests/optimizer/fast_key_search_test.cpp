// The key search's short cuts against its general paths: which indexes
// compare keys as bytes, that comparison itself, and Find of every kind on
// trees of three levels answering the same record, position, ends and
// neighbours either way, its position being the record's place in a walk
// of the index.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace fast_key_search_test {

// Restores the process-wide switch however the test ends.
struct TFastSearch {
  explicit TFastSearch(bool On) : Saved(FastKeySearchUsed()) { SetFastKeySearchUsed(On); }
  ~TFastSearch() { SetFastKeySearchUsed(Saved); }
  bool Saved;
};

// Where a Find left the cursor, and what the next steps from there read.
struct TFindOutcome {
  bool Result = false;
  std::int32_t Id = 0;
  std::int32_t Sequence = 0;
  bool AtBOF = false;
  bool AtEOF = false;
  std::int32_t NextId = 0;
  std::int32_t PriorId = 0;

  bool operator==(const TFindOutcome&) const = default;
};

std::string Describe(const TFindOutcome& o) {
  return "result " + std::to_string(o.Result) + " id " + std::to_string(o.Id) + " seq " +
         std::to_string(o.Sequence) + " bof " + std::to_string(o.AtBOF) + " eof " +
         std::to_string(o.AtEOF) + " next " + std::to_string(o.NextId) + " prior " +
         std::to_string(o.PriorId);
}

struct TSearchKind {
  const char* Name;
  std::int32_t SearchFieldCount;
  std::int32_t PartialLength;
  bool SoftSeek;
};

class FastKeySearchTest : public OptimizerFixture {
 protected:
  // Enough rows on small pages for trees of three levels, with gaps left
  // by deletes.
  TDataCursor& Fill(TLocaleID Locale) {
    TDataCursor& c = OpenTable(Locale);
    std::mt19937 random(20261215u + Locale);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 4000; ++i) {
      rows.push_back(RandomRow(random));
      numbers.push_back(AddRow(c, rows.back()));
    }
    for (std::size_t i = 0; i < numbers.size(); i += 7) DeleteRow(c, numbers[i]);
    c.ForceRefresh();
    return c;
  }

  static std::int32_t CurrentId(TDataCursor& c) {
    std::vector<std::uint8_t> buffer(c.RecordSize());
    if (c.GetCurrentRecord(buffer.data(), false) != 0) return 0;
    std::int32_t id = 0;
    bool blank = true;
    c.GetField(kId, buffer.data(), &id, blank);
    return blank ? 0 : id;
  }

  // Finds from a fixed start (the middle of the index), then reads the
  // position and steps once each way.
  TFindOutcome Search(TDataCursor& c, const std::vector<std::uint8_t>& Record,
                      const TSearchKind& Kind, bool Plain) {
    TFastSearch plain(Plain);
    c.SetToSequenceNumber(c.GetRecordCount() / 2);
    TFindOutcome o;
    std::vector<std::uint8_t> found(c.RecordSize());
    o.Result = c.Find(false, Record.data(), Kind.SearchFieldCount, Kind.SoftSeek,
                      Kind.PartialLength, found.data());
    o.Id = CurrentId(c);
    o.Sequence = c.SequenceNumber();
    o.AtBOF = c.IsBOF();
    o.AtEOF = c.IsEOF();
    std::vector<std::uint8_t> buffer(c.RecordSize());
    o.NextId = c.GetNextRecord(buffer.data()) == 0 ? CurrentId(c) : -1;
    c.Find(false, Record.data(), Kind.SearchFieldCount, Kind.SoftSeek, Kind.PartialLength,
           nullptr);
    o.PriorId = c.GetPriorRecord(buffer.data()) == 0 ? CurrentId(c) : -1;
    return o;
  }

  // The ids of the current index's records in its order.
  static std::vector<std::int32_t> Walk(TDataCursor& c) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) ids.push_back(CurrentId(c));
    return ids;
  }

  std::vector<TRow> rows;
};

TEST_F(FastKeySearchTest, OnlyIndexesOrderedByTheirBytesQualify) {
  struct TCase {
    TLocaleID Locale;
    std::uint8_t Index;
    bool Plain;
  } cases[] = {
      {0, kPorId, true},          {0, kPorNome, true},         {0, kPorNomeQtd, true},
      {0, kPorNomeCI, true},      {0, kPorQtd, false},         {1046, kPorId, true},
      {1046, kPorNome, false},    {1046, kPorNomeQtd, false},  {1046, kPorQtd, false},
  };
  for (const TCase& k : cases) {
    TDataCursor& c = OpenTable(k.Locale);
    c.SelectIndex(k.Index);
    EXPECT_EQ(c.KeysComparePlain(), k.Plain) << k.Locale << " " << int{k.Index};
    {
      TFastSearch off(false);
      EXPECT_FALSE(c.KeysComparePlain()) << "switched off";
    }
    c.CloseCursor(false);
    c.DeleteTable();
  }
}

TEST_F(FastKeySearchTest, BytesCompareAsCompareKeysOnPlainIndexes) {
  TDataCursor& c = Fill(0);
  std::mt19937 random(7);
  std::array<std::uint8_t, kKeyBufferSize> a{};
  std::array<std::uint8_t, kKeyBufferSize> b{};
  for (std::uint8_t index : {kPorId, kPorNome, kPorNomeCI, kPorNomeQtd}) {
    c.SelectIndex(index);
    ASSERT_TRUE(c.KeysComparePlain());
    for (int i = 0; i < 2000; ++i) {
      const TRow& x = rows[random() % rows.size()];
      const TRow& y = i % 5 == 0 ? x : rows[random() % rows.size()];
      c.GetKeyValues(MakeRecord(c, static_cast<std::int32_t>(random() % 3000), x).data(),
                     a.data());
      c.GetKeyValues(MakeRecord(c, static_cast<std::int32_t>(random() % 3000), y).data(),
                     b.data());
      for (std::int32_t length : {c.KeySize() + 0, 1, 2, c.KeySize() / 2 + 1}) {
        ASSERT_EQ(ComparePlainKeys(a.data(), b.data(), length),
                  c.CompareKeys(a.data(), b.data(), length))
            << int{index} << " length " << length;
      }
    }
  }
}

TEST_F(FastKeySearchTest, FindAnswersTheSameWithAndWithoutThePlainSearch) {
  const TSearchKind kinds[] = {
      {"whole key", 0, 0, false},
      {"whole key, soft seek", 0, 0, true},
      {"first field", 1, 0, false},
      {"two leading characters", 0, 2, false},
  };
  for (TLocaleID locale : {TLocaleID{0}, TLocaleID{1046}}) {
    rows.clear();
    lastId = 0;
    TDataCursor& c = Fill(locale);
    std::mt19937 random(11);
    for (std::uint8_t index : {kPorId, kPorNome, kPorQtd, kPorNomeCI, kPorNomeQtd}) {
      c.SelectIndex(index);
      const std::vector<std::int32_t> order = Walk(c);
      std::int32_t hits = 0;
      for (int i = 0; i < 150; ++i) {
        // Values of rows (some deleted), new ones, and ids past both ends.
        const TRow row = i % 3 == 0 ? RandomRow(random) : rows[random() % rows.size()];
        const std::int32_t id = i % 10 == 0 ? -5 + static_cast<std::int32_t>(random() % 2000) * 2
                                            : static_cast<std::int32_t>(random() % 4200);
        const std::vector<std::uint8_t> record = MakeRecord(c, id, row);
        for (const TSearchKind& kind : kinds) {
          const TFindOutcome plain = Search(c, record, kind, true);
          const TFindOutcome compared = Search(c, record, kind, false);
          ASSERT_EQ(plain, compared) << "locale " << locale << " index " << int{index} << " "
                                     << kind.Name << " id " << id << "\nplain:    "
                                     << Describe(plain) << "\ncompared: " << Describe(compared);
          hits += plain.Result ? 1 : 0;
          if (plain.Sequence >= 1 && plain.Sequence <= std::ssize(order)) {
            EXPECT_EQ(order[plain.Sequence - 1], plain.Id)
                << "index " << int{index} << " " << kind.Name << ": position of the record";
          } else {
            ADD_FAILURE() << "position " << plain.Sequence << " of " << order.size();
          }
        }
      }
      // The cases reach both answers.
      EXPECT_GT(hits, 0) << int{index};
    }
    c.CloseCursor(false);
    c.DeleteTable();
  }
}

}  // namespace fast_key_search_test
}  // namespace
}  // namespace vortaq::testing
