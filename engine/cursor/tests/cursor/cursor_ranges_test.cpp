// Range bounds: the key fills byte by byte over a locale's character order
// and descending fields, the lowest and highest keys, and ranges whose
// second field is filled with the locale's lowest and highest characters
// (so a bound on the first field covers every value of the second, accents
// and case included).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/indexed_fixture.h"

namespace vortaq::testing {
namespace {
namespace cursor_ranges_test {

class CursorRanges : public IndexedCursorFixture {
 protected:
  // Nome (string 4), Ano (integer); index 1 on (Ano descending, Nome),
  // not unique, under Portuguese (Brazil).
  TDataCursor& Open() {
    TTableDefinition t;
    t.AddField("Nome", ftString, 4);
    t.AddField("Ano", ftInteger);
    t.SetIndex(0, "", {kRecordIDFieldNum}, true);
    TIndexDefinition& index = t.SetIndex(1, "PorAnoNome", {2, 1});
    index.KeyDescendingFields.Descending[0] = 1;
    index.KeyDescending = 1;
    TCreateTableParams params;
    params.LocaleID = 1046;
    TDataCursor& maker = Cursor("cidades");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
    TDataCursor& c = Cursor("cidades");
    c.SetExclusive(true);
    c.OpenCursor();
    SelectOrder(c, 1);
    const TLocaleCharMap& map = *engine->GetLocaleCharMap(1046);
    lowest = static_cast<std::uint8_t>(map[0]);
    highest = static_cast<std::uint8_t>(map[255]);
    return c;
  }

  std::uint8_t lowest = 0;
  std::uint8_t highest = 0;
};

TEST_F(CursorRanges, FillsFollowTheCharacterOrderAndTheDirectionOfEachField) {
  TDataCursor& c = Open();
  // Ano: flag 0, value 1-4; Nome: flag 5, value 6-10; record ID 11-14.
  ASSERT_EQ(c.KeySize(), 15);
  const std::uint8_t L = lowest;
  const std::uint8_t H = highest;
  using TBytes = std::vector<std::uint8_t>;
  struct TCase {
    const char* Name;
    void (TDataCursor::*Fill)(std::uint8_t*, std::int32_t) const;
    std::int32_t From;
    TBytes Expected;
  };
  // Untouched bytes stay 0x33.
  const std::uint8_t k = 0x33;
  const TCase cases[] = {
      {"low after Ano", &TDataCursor::FillKeyLow, 5, {k, k, k, k, k, L, L, L, L, L, L, 0, 0, 0, 0}},
      {"high after Ano",
       &TDataCursor::FillKeyHigh,
       5,
       {k, k, k, k, k, H, H, H, H, H, H, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"low inside the descending Ano",
       &TDataCursor::FillKeyLow,
       2,
       {k, k, 0xFF, 0xFF, 0xFF, L, L, L, L, L, L, 0, 0, 0, 0}},
      {"high inside the descending Ano",
       &TDataCursor::FillKeyHigh,
       2,
       {k, k, 0, 0, 0, H, H, H, H, H, H, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"low inside Nome",
       &TDataCursor::FillKeyLow,
       8,
       {k, k, k, k, k, k, k, k, L, L, L, 0, 0, 0, 0}},
      {"low of the suffix",
       &TDataCursor::FillKeyLow,
       11,
       {k, k, k, k, k, k, k, k, k, k, k, 0, 0, 0, 0}},
  };
  for (const TCase& t : cases) {
    TBytes key(c.KeySize(), k);
    (c.*t.Fill)(key.data(), t.From);
    EXPECT_EQ(key, t.Expected) << t.Name;
  }
  // A null sorts first ascending and last descending.
  TBytes key(c.KeySize(), k);
  c.SetLowestKey(key.data());
  EXPECT_EQ(key, (TBytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 0, L, L, L, L, L, 0, 0, 0, 0}));
  c.SetHighestKey(key.data());
  EXPECT_EQ(key, (TBytes{0, 0, 0, 0, 0, 1, H, H, H, H, H, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_NE(L, H);
}

TEST_F(CursorRanges, ABoundOnTheFirstFieldCoversEveryValueOfTheSecond) {
  TDataCursor& c = Open();
  struct TRow {
    const char* Nome;  // null: blank
    std::int32_t Ano;
  };
  const TRow rows[] = {{"\xC1gua", 3},
                       {"agua", 3},
                       {nullptr, 3},
                       {"\xFF\xFF\xFF\xFF", 3},
                       {"zzzz", 3},
                       {"\xC7"
                        "a",
                        3},
                       {"Alfa", 7},
                       {"Agu", 2},
                       {"zzzz", 2},
                       {nullptr, 4},
                       {"\xC1gu\xE1", 1990}};
  for (const TRow& r : rows) {
    AppendIndexed(c, [&](std::uint8_t* record) {
      c.PutField(1, record, r.Nome);
      c.PutField(2, record, &r.Ano);
    });
  }
  struct TCase {
    std::int32_t From;  // descending: the higher year first
    std::int32_t To;
    std::int32_t Expected;
  };
  const TCase cases[] = {{3, 3, 6}, {7, 3, 8}, {4, 2, 9}, {1990, 1990, 1}, {3, 7, 0}, {5, 5, 0}};
  for (const TCase& t : cases) {
    std::vector<std::uint8_t> begin(c.RecordSize());
    std::vector<std::uint8_t> end(c.RecordSize());
    c.InitRecord(begin.data());
    c.InitRecord(end.data());
    c.PutField(2, begin.data(), &t.From);
    c.PutField(2, end.data(), &t.To);
    // The second field of the bounds must not count.
    c.PutField(1, begin.data(), "zzzz");
    c.PutField(1, end.data(), "AAAA");
    c.SetRange(false, begin.data(), 1, end.data(), 1);
    std::vector<std::int32_t> years;
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) {
      std::int32_t year = 0;
      bool blank = false;
      c.GetField(2, buffer.data(), &year, blank);
      years.push_back(year);
    }
    EXPECT_EQ(c.GetRecordCount(), t.Expected) << t.From << ".." << t.To;
    EXPECT_EQ(static_cast<std::int32_t>(years.size()), t.Expected) << t.From << ".." << t.To;
    for (std::int32_t year : years) {
      EXPECT_TRUE(year <= t.From && year >= t.To) << year;
    }
    EXPECT_TRUE(std::is_sorted(years.rbegin(), years.rend()));
  }
  // Open ends: the whole index, whatever the direction of its first field.
  const std::int32_t three = 3;
  std::vector<std::uint8_t> bound(c.RecordSize());
  c.InitRecord(bound.data());
  c.PutField(2, bound.data(), &three);
  c.SetRange(false, nullptr, 0, nullptr, 0);
  EXPECT_EQ(c.GetRecordCount(), 11);
  c.SetRange(false, nullptr, 0, bound.data(), 1);  // 1990 down to 3
  EXPECT_EQ(c.GetRecordCount(), 9);
  c.SetRange(false, bound.data(), 1, nullptr, 0);  // 3 down to 2
  EXPECT_EQ(c.GetRecordCount(), 8);
  c.ResetRange();
  EXPECT_EQ(c.GetRecordCount(), 11);
}

}  // namespace cursor_ranges_test
}  // namespace
}  // namespace vortaq::testing
