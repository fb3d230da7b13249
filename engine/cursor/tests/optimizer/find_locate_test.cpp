// Find on the current index (exact, nearest, over a leading part of the
// key), ExactFind and CompareFind, and Locate through an index or through
// a temporary filter: the same record either way, and a failed Locate
// back where it stood with the caller's buffer untouched.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace find_locate_test {

class FindLocateTest : public OptimizerFixture {
 protected:
  // Rows in Id order; Nome and Qtd repeat, so that keys of PorNomeQtd and
  // PorNome have duplicates.
  TDataCursor& Fill(TLocaleID Locale = 0) {
    TDataCursor& c = OpenTable(Locale);
    const TRow rows[] = {
        {"carla", 3, 45001},      {"ana", 7, 45002},
        {"bruno", 1, 45003},      {"ana", 2, 45004},
        {"bia", 5, 45005},        {"carla", 3, 45006},
        {std::nullopt, 4, 45007}, {"beto", std::nullopt, 45008},
        {"Ana", 9, std::nullopt}, {"dora", 6, 45010},
    };
    for (const TRow& row : rows) numbers.push_back(AddRow(c, row));
    // Written behind the cursor's back: it takes in the new records.
    c.ForceRefresh();
    return c;
  }

  std::vector<std::uint8_t> Record(TDataCursor& c, const TRow& Row) {
    return MakeRecord(c, 0, Row);
  }

  // The Id of the cursor's current record.
  static std::int32_t CurrentId(TDataCursor& c) {
    std::vector<std::uint8_t> buffer(c.RecordSize());
    if (c.GetCurrentRecord(buffer.data(), false) != 0) return 0;
    return IdOf(c, buffer.data());
  }

  static std::int32_t IdOf(TDataCursor& c, const std::uint8_t* Record) {
    std::int32_t id = 0;
    bool blank = true;
    c.GetField(kId, Record, &id, blank);
    return blank ? 0 : id;
  }

  static TKeyFields Fields(std::initializer_list<std::uint16_t> Numbers) {
    TKeyFields fields{};
    std::size_t i = 0;
    for (std::uint16_t n : Numbers) SetKeyField(fields, i++, n);
    return fields;
  }

  std::vector<std::int32_t> numbers;
};

TEST_F(FindLocateTest, FindOnALeadingPartOfTheKey) {
  TDataCursor& c = Fill();
  c.SelectIndex(kPorNomeQtd);
  c.SetToBegin();
  struct TCase {
    const char* Name;
    TRow Row;
    std::int32_t SearchFieldCount;
    std::int32_t PartialLength;
    bool SoftSeek;
    bool Result;
    std::int32_t Id;  // of the record found, or of the nearest one
  } cases[] = {
      {"two leading characters", {"bi", 0, 0}, 0, 2, false, true, 5},
      {"no name starts with them: the next greater", {"bz", 0, 0}, 0, 2, false, false, 1},
      {"the first field whole", {"carla", 0, 0}, 1, 0, false, true, 1},
      {"all fields of a non-unique index, any record ID", {"carla", 3, 0}, 0, 0, false, true, 1},
      {"all fields, no such pair: the next greater", {"ana", 3, 0}, 0, 0, false, false, 2},
      {"soft seek between keys", {"b", 0, 0}, 0, 0, true, false, 8},
  };
  for (const TCase& k : cases) {
    std::vector<std::uint8_t> record = Record(c, k.Row);
    std::vector<std::uint8_t> found(c.RecordSize(), 0xAA);
    EXPECT_EQ(
        c.Find(false, record.data(), k.SearchFieldCount, k.SoftSeek, k.PartialLength, found.data()),
        k.Result)
        << k.Name;
    EXPECT_EQ(CurrentId(c), k.Id) << k.Name;
    EXPECT_EQ(IdOf(c, found.data()), k.Id) << k.Name << ": the buffer holds the current record";
  }
  EXPECT_FALSE(c.Find(false, nullptr, 0, false, 0, nullptr));
}

TEST_F(FindLocateTest, ExactFindOnAUniqueIndexKeepsThePositionOnAMiss) {
  TDataCursor& c = Fill();
  c.SelectIndex(kPorId);
  c.SetToBegin();
  std::vector<std::uint8_t> record = MakeRecord(c, 4, {});
  ASSERT_TRUE(c.Find(false, record.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentId(c), 4);
  record = MakeRecord(c, 40, {});
  EXPECT_FALSE(c.Find(false, record.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentId(c), 4);
  // A key given as such.
  std::array<std::uint8_t, kKeyBufferSize> key{};
  record = MakeRecord(c, 7, {});
  c.GetKeyValues(record.data(), key.data());
  EXPECT_TRUE(c.Find(true, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentId(c), 7);
  // ExactFind and CompareFind.
  std::vector<std::uint8_t> found(c.RecordSize());
  record = MakeRecord(c, 9, {});
  EXPECT_TRUE(c.ExactFind(record.data(), found.data()));
  EXPECT_EQ(IdOf(c, found.data()), 9);
  record = MakeRecord(c, 11, {});
  EXPECT_FALSE(c.ExactFind(record.data(), found.data()));
  c.SelectIndex(kPorNomeQtd);
  record = Record(c, {"bruno", 8, 0});
  EXPECT_TRUE(c.CompareFind(record.data(), 1));
  EXPECT_EQ(CurrentId(c), 3);
  record = Record(c, {"bz", 0, 0});
  EXPECT_FALSE(c.CompareFind(record.data(), 1));
}

// The locale, and whether the cursor's key buffers are lean (its Find
// buffer zeroed at first use, not when made; a pattern before that in
// checked builds).
class LocateDifferentialTest : public FindLocateTest,
                               public ::testing::WithParamInterface<std::tuple<TLocaleID, bool>> {
 protected:
  void SetUp() override {
    TDataCursor::SetLeanKeyBuffers(std::get<1>(GetParam()));
    FindLocateTest::SetUp();
  }
  void TearDown() override {
    FindLocateTest::TearDown();
    TDataCursor::SetLeanKeyBuffers(true);
  }
};

TEST_P(LocateDifferentialTest, ByIndexAndByFilterFindTheSameRecord) {
  const TLocaleID locale = std::get<0>(GetParam());
  TDataCursor& c = Fill(locale);
  std::mt19937 random(31 + locale);
  for (int i = 0; i < 300; ++i) AddRow(c, RandomRow(random));
  c.ForceRefresh();
  int found = 0;
  for (int i = 0; i < 120; ++i) {
    TRow row = RandomRow(random);
    const std::int32_t partial = row.Nome && i % 3 == 0 ? 1 : 0;
    const bool ci = i % 4 == 0;
    // The cursor's order is that of the index the look-up uses, so that
    // "the first record" means the same for both ways.
    c.SelectIndex(ci ? kPorNomeCI : kPorNome);
    c.SetToBegin();
    const std::vector<std::uint8_t> record = Record(c, row);
    std::vector<std::uint8_t> byIndex(c.RecordSize(), 0xAA);
    std::vector<std::uint8_t> byFilter(c.RecordSize(), 0xAA);
    const bool a = c.Locate(1, Fields({kNome}), record.data(), ci, partial, byIndex.data());
    const std::int32_t atIndex = a ? CurrentId(c) : 0;
    c.SetToBegin();
    const bool b =
        c.LocateByFilter(1, Fields({kNome}), byFilter.data(), partial, ci, record.data());
    const std::int32_t atFilter = b ? CurrentId(c) : 0;
    const std::string label = row.Nome.value_or("NULL") + (partial ? "*" : "") + (ci ? " ci" : "");
    EXPECT_EQ(a, b) << label;
    EXPECT_EQ(atIndex, atFilter) << label;
    if (a) {
      ++found;
      EXPECT_EQ(IdOf(c, byIndex.data()), atIndex) << label;
      EXPECT_EQ(byIndex, byFilter) << label;
    }
    EXPECT_EQ(c.FilterCount(), 0u);
  }
  EXPECT_GT(found, 60);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocateDifferentialTest,
                         ::testing::Combine(::testing::Values(0, 1046), ::testing::Bool()));

TEST_F(FindLocateTest, AFailedLocateGoesBackAndLeavesTheBufferAlone) {
  TDataCursor& c = Fill();
  c.SelectIndex(kPorId);
  c.SetToBegin();
  std::vector<std::uint8_t> record = MakeRecord(c, 5, {});
  ASSERT_TRUE(c.Find(false, record.data(), 0, false, 0, nullptr));
  struct TCase {
    const char* Name;
    std::uint16_t Count;
    TKeyFields Fields;
    TRow Row;
  } cases[] = {
      {"by index", 1, Fields({kNome}), {"zeca", 0, 0}},
      {"by filter", 2, Fields({kQtd, kNome}), {"ana", 3, 0}},
      {"by filter, no index", 1, Fields({kDia}), {std::nullopt, std::nullopt, 1}},
  };
  for (const TCase& k : cases) {
    std::vector<std::uint8_t> buffer(c.RecordSize(), 0x5A);
    const std::vector<std::uint8_t> untouched = buffer;
    record = Record(c, k.Row);
    EXPECT_FALSE(c.Locate(k.Count, k.Fields, record.data(), false, 0, buffer.data())) << k.Name;
    EXPECT_EQ(buffer, untouched) << k.Name;
    EXPECT_EQ(CurrentId(c), 5) << k.Name;
  }
  // Found: a null value matches only a null field.
  record = Record(c, {std::nullopt, 4, 0});
  std::vector<std::uint8_t> buffer(c.RecordSize());
  EXPECT_TRUE(c.Locate(1, Fields({kNome}), record.data(), false, 0, buffer.data()));
  EXPECT_EQ(CurrentId(c), 7);
  EXPECT_TRUE(c.Locate(2, Fields({kQtd, kNome}), record.data(), false, 0, buffer.data()));
  EXPECT_EQ(CurrentId(c), 7);
}

TEST_F(FindLocateTest, UnderARangeOnlyTheRangesIndexServesLocate) {
  TDataCursor& c = Fill();
  // Qtd from 1 to 5 on the descending PorQtd: from 5 down to 1.
  c.SelectIndex(kPorQtd);
  std::vector<std::uint8_t> five = Record(c, {std::nullopt, 5, std::nullopt});
  std::vector<std::uint8_t> one = Record(c, {std::nullopt, 1, std::nullopt});
  c.SetRange(false, five.data(), 1, one.data(), 1);
  c.SetToBegin();
  std::vector<std::uint8_t> buffer(c.RecordSize());
  // "ana" with Qtd 7 (Id 2) lies outside the range, with Qtd 2 (Id 4)
  // inside: the filter keeps the range.
  std::vector<std::uint8_t> record = Record(c, {"ana", 0, 0});
  EXPECT_TRUE(c.Locate(1, Fields({kNome}), record.data(), false, 0, buffer.data()));
  EXPECT_EQ(CurrentId(c), 4);
  EXPECT_EQ(IdOf(c, buffer.data()), 4);
  // The range's own index: Qtd 3 is Ids 1 and 6, the first in its order.
  record = Record(c, {std::nullopt, 3, 0});
  EXPECT_TRUE(c.Locate(1, Fields({kQtd}), record.data(), false, 0, buffer.data()));
  EXPECT_EQ(CurrentId(c), 1);
  // Outside the range nothing is found, and the cursor stays.
  record = Record(c, {std::nullopt, 7, 0});
  EXPECT_FALSE(c.Locate(1, Fields({kQtd}), record.data(), false, 0, buffer.data()));
  EXPECT_EQ(CurrentId(c), 1);
  record = Record(c, {"dora", 0, 0});
  EXPECT_FALSE(c.Locate(1, Fields({kNome}), record.data(), false, 0, buffer.data()));
  EXPECT_EQ(CurrentId(c), 1);
}

TEST_F(FindLocateTest, IndexDefinitionsMatchOnLeadingFieldsAndCase) {
  TDataCursor& c = Fill();
  const struct {
    std::vector<std::uint16_t> Fields;
    bool CaseInsensitive;
    bool Found;
    std::uint8_t Index;
  } cases[] = {
      {{kNome}, false, true, kPorNome},
      {{kNome}, true, true, kPorNomeCI},
      {{kNome, kQtd}, false, true, kPorNomeQtd},
      {{kNome, kQtd}, true, false, 0},
      {{kQtd}, true, true, kPorQtd},
      {{kQtd, kNome}, false, false, 0},
      {{kId}, false, true, kPorId},
      {{kDia}, false, false, 0},
  };
  for (const auto& k : cases) {
    TKeyFields fields{};
    for (std::size_t i = 0; i < k.Fields.size(); ++i) SetKeyField(fields, i, k.Fields[i]);
    std::uint8_t pos = 99;
    EXPECT_EQ(c.IndexAvailableForFields(static_cast<std::uint16_t>(k.Fields.size()), fields,
                                        k.CaseInsensitive, false, pos),
              k.Found)
        << k.Fields.size() << " fields from " << k.Fields[0];
    if (k.Found) {
      EXPECT_EQ(pos, k.Index) << k.Fields[0];
    }
  }
  // Whole definitions: field count and descending flags when asked.
  TIndexDefinition qtd = *c.GetIndexDefinition(kPorQtd);
  TIndexDefinition same = qtd;
  EXPECT_TRUE(c.CompareIndexDefinitions(qtd, same, false, true));
  same.KeyDescending = 0;
  same.KeyDescendingFields.Descending[0] = 0;
  EXPECT_FALSE(c.CompareIndexDefinitions(qtd, same, false, true));
  EXPECT_TRUE(c.CompareIndexDefinitions(qtd, same, false, false));
  const TIndexDefinition pair = *c.GetIndexDefinition(kPorNomeQtd);
  const TIndexDefinition nome = *c.GetIndexDefinition(kPorNome);
  EXPECT_TRUE(c.CompareIndexDefinitions(nome, pair, true, false));
  EXPECT_FALSE(c.CompareIndexDefinitions(nome, pair, false, false));
  EXPECT_FALSE(c.CompareIndexDefinitions(pair, nome, true, false));
}

}  // namespace find_locate_test
}  // namespace
}  // namespace vortaq::testing
