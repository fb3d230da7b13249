// Keys of the current index: their layout, CompareKeys with and without a
// locale, partial lengths, and the selection of an index.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cursor/indexes/indexes.h"
#include "library/keys/index_keys.h"
#include "support/cursor_fixture.h"

namespace vortaq::testing {
namespace {
namespace keys_test {

class IndexKeysTest : public CursorFixture {
 protected:
  // Nome (string 10), Num (integer); primary on Num; "PorNome" on Nome
  // (descending when asked) then Num, not unique, case-insensitive when
  // asked.
  TDataCursor& Open(TLocaleID Locale, bool Descending, bool CaseInsensitive) {
    TTableDefinition t;
    t.AddField("Nome", ftString, 10);
    t.AddField("Num", ftInteger);
    t.SetIndex(0, "", {2}, true);
    TIndexDefinition& byName = t.SetIndex(1, "PorNome", {1, 2});
    byName.KeyDescendingFields.Descending[0] = Descending ? 1 : 0;
    byName.KeyCaseInsensitive = CaseInsensitive ? 1 : 0;
    TCreateTableParams params;
    params.LocaleID = Locale;
    TDataCursor& c = Cursor("chaves");
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), true);
    return c;
  }

  // The key of a record with these values under the current index; a null
  // name leaves Nome blank.
  std::vector<std::uint8_t> Key(TDataCursor& c, const char* Name, std::int32_t Num,
                                std::int32_t RecordID) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    if (Name != nullptr) c.PutField(1, record.data(), Name);
    c.PutField(2, record.data(), &Num);
    c.PutRecordID(record.data(), RecordID);
    std::vector<std::uint8_t> key(kKeyBufferSize, 0xEE);
    c.GetKeyValues(record.data(), key.data());
    return key;
  }
};

TEST_F(IndexKeysTest, LayoutOfPrimaryAndSecondaryKeys) {
  TDataCursor& c = Open(0, false, false);
  ASSERT_EQ(c.IndexPos(), 0);
  EXPECT_EQ(c.KeySize(), 5);
  EXPECT_TRUE(c.KeyUnique());
  std::vector<std::uint8_t> key = Key(c, "ab", -1, 7);
  EXPECT_EQ((std::vector<std::uint8_t>(key.begin(), key.begin() + 6)),
            (std::vector<std::uint8_t>{1, 0x7F, 0xFF, 0xFF, 0xFF, 0xEE}));

  c.SelectIndex(1);
  // Presence and 11 bytes of text (its terminator included), presence and
  // 4 of number, the record ID.
  ASSERT_EQ(c.KeySize(), 12 + 5 + 4);
  EXPECT_FALSE(c.KeyUnique());
  key = Key(c, "ab", 0, 258);
  const std::vector<std::uint8_t> expected{1, 'a', 'b',  0, 0, 0, 0,    0, 0, 0, 0,
                                           0, 1,   0x80, 0, 0, 0, 0x80, 0, 1, 2, 0xEE};
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.begin() + 22), expected);
  // A blank field: presence 0 and the zero value.
  key = Key(c, nullptr, 0, 1);
  EXPECT_EQ(key[0], 0);
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(key[i], 0) << i;
}

TEST_F(IndexKeysTest, CompareWithoutLocale) {
  TDataCursor& c = Open(0, false, false);
  c.SelectIndex(1);
  const std::int32_t size = c.KeySize();
  struct Case {
    const char* Name1;
    std::int32_t Num1, ID1;
    const char* Name2;
    std::int32_t Num2, ID2;
    int Expected;
  };
  const Case cases[] = {
      {"ab", 1, 1, "ab", 1, 1, 0}, {"ab", 1, 1, "ab", 1, 2, -1}, {"ab", 1, 9, "ab", 2, 1, -1},
      {"ab", 5, 1, "b", 1, 1, -1}, {"B", 1, 1, "a", 1, 1, -1},   {nullptr, 9, 9, "a", 1, 1, -1},
      {"a", -1, 1, "a", 0, 1, -1}, {"a", 0, 1, "a", -1, 1, 1},   {"abc", 1, 1, "ab", 1, 1, 1},
  };
  for (const Case& t : cases) {
    const auto k1 = Key(c, t.Name1, t.Num1, t.ID1);
    const auto k2 = Key(c, t.Name2, t.Num2, t.ID2);
    EXPECT_EQ(c.CompareKeys(k1.data(), k2.data(), size), t.Expected)
        << (t.Name1 ? t.Name1 : "null") << " " << t.Num1 << " " << t.ID1;
    EXPECT_EQ(c.CompareKeys(k2.data(), k1.data(), size), -t.Expected);
  }
}

TEST_F(IndexKeysTest, DescendingFieldInvertsOnlyItsOwnBytes) {
  TDataCursor& c = Open(0, true, false);
  c.SelectIndex(1);
  const std::int32_t size = c.KeySize();
  // Names descend, a null name last; numbers and record IDs still ascend.
  EXPECT_EQ(c.CompareKeys(Key(c, "b", 1, 1).data(), Key(c, "a", 1, 1).data(), size), -1);
  EXPECT_EQ(c.CompareKeys(Key(c, nullptr, 1, 1).data(), Key(c, "a", 1, 1).data(), size), 1);
  EXPECT_EQ(c.CompareKeys(Key(c, "a", 1, 1).data(), Key(c, "a", 2, 1).data(), size), -1);
  EXPECT_EQ(c.CompareKeys(Key(c, "a", 1, 2).data(), Key(c, "a", 1, 3).data(), size), -1);
}

TEST_F(IndexKeysTest, PartialLengths) {
  TDataCursor& c = Open(0, false, false);
  c.SelectIndex(1);
  const auto abc = Key(c, "abc", 1, 1);
  const auto abd = Key(c, "abd", 2, 2);
  EXPECT_EQ(c.CompareKeys(abc.data(), abd.data(), 0), 0);
  EXPECT_EQ(c.CompareKeys(abc.data(), abd.data(), 3), 0);   // presence and "ab"
  EXPECT_EQ(c.CompareKeys(abc.data(), abd.data(), 4), -1);  // "abc" against "abd"
  const auto ab1 = Key(c, "ab", 1, 1);
  const auto ab2 = Key(c, "ab", 1, 2);
  // The first field and the number: equal until the record ID.
  EXPECT_EQ(c.CompareKeys(ab1.data(), ab2.data(), 17), 0);
  EXPECT_EQ(c.CompareKeys(ab1.data(), ab2.data(), 21), -1);
  EXPECT_TRUE(c.CompareCurrentRecordToKey(Key(c, nullptr, 0, 0).data(), 0));
}

TEST_F(IndexKeysTest, CompareUnderLocale) {
  TDataCursor& c = Open(1046, false, false);
  c.SelectIndex(1);
  const std::int32_t size = c.KeySize();
  // The collation, not the bytes: "b" < "C" and accents follow their letter.
  EXPECT_EQ(c.CompareKeys(Key(c, "b", 1, 1).data(), Key(c, "C", 1, 1).data(), size), -1);
  EXPECT_EQ(c.CompareKeys(Key(c, "\xE9z", 1, 1).data(), Key(c, "f", 1, 1).data(), size), -1);
  // Case counts; a null sorts first; equal texts fall to the number.
  EXPECT_NE(c.CompareKeys(Key(c, "a", 1, 1).data(), Key(c, "A", 1, 1).data(), size), 0);
  EXPECT_EQ(c.CompareKeys(Key(c, nullptr, 1, 1).data(), Key(c, "a", 1, 1).data(), size), -1);
  EXPECT_EQ(c.CompareKeys(Key(c, "x", 2, 1).data(), Key(c, "x", 1, 1).data(), size), 1);
}

TEST_F(IndexKeysTest, CaseInsensitiveKeysAreUpperCased) {
  TDataCursor& c = Open(1046, false, true);
  c.SelectIndex(1);
  const auto lower = Key(c, "maria", 1, 1);
  const auto upper = Key(c, "MARIA", 1, 1);
  EXPECT_EQ(std::memcmp(lower.data(), upper.data(), c.KeySize()), 0);
  EXPECT_EQ(c.CompareKeys(lower.data(), upper.data(), c.KeySize()), 0);
}

TEST_F(IndexKeysTest, FullTextKeysCompareAllThreeParts) {
  TDataCursor& c = Open(1046, false, false);
  c.SelectIndex(kTextIndexSlot);
  auto word = [](std::uint16_t Field, const char* Word, std::int32_t ID) {
    std::array<std::uint8_t, 68> key{};
    key[0] = 1;
    WordToKey(Field, key.data() + 1);
    std::memcpy(key.data() + 3, Word, std::strlen(Word));
    IntegerToKey(ID, key.data() + 64);
    return key;
  };
  // Its keys come from words: a record gives only zeros.
  const auto fromRecord = Key(c, "casa", 1, 1);
  for (int i = 0; i < 68; ++i) EXPECT_EQ(fromRecord[i], 0) << i;
  // The length is ignored.
  EXPECT_EQ(c.CompareKeys(word(1, "CASA", 1).data(), word(1, "CASA", 2).data(), 0), -1);
  EXPECT_EQ(c.CompareKeys(word(1, "CASA", 9).data(), word(1, "DADO", 1).data(), 0), -1);
  EXPECT_EQ(c.CompareKeys(word(2, "A", 1).data(), word(1, "Z", 1).data(), 0), 1);
  std::array<std::uint8_t, 68> full = word(1, "", 5);
  std::memset(full.data() + 3, 'W', 61);  // a 61-character word has no terminator
  EXPECT_EQ(c.CompareKeys(full.data(), full.data(), 68), 0);
}

TEST_F(IndexKeysTest, SelectingPhysicalOrderClearsTheKey) {
  TDataCursor& c = Open(0, false, false);
  c.SelectIndex(1);
  EXPECT_FALSE(c.FiltersInEffect());
  c.SelectIndex(kPhysicalOrderIndexPos);
  EXPECT_EQ(c.KeySize(), 0);
  EXPECT_FALSE(c.KeyUnique());
  EXPECT_TRUE(c.FiltersInEffect());
  EXPECT_TRUE(c.GetIndexUnique(0));
  EXPECT_FALSE(c.GetIndexUnique(1));
}

// Whether a change leaves an index's key alone, asked of any index without
// selecting it, answers as the selected index does, and for the right
// reasons: the primary key (Num) is unique, the secondary one (Nome, Num)
// ends with the record ID.
TEST_F(IndexKeysTest, KeyFieldsAskedOfAnyIndexAnswerAsTheSelectedOne) {
  TDataCursor& c = Open(0, false, false);
  struct TRow {
    const char* Name;
    std::int32_t Num;
    std::int32_t RecordID;
  };
  struct TCase {
    TRow A, B;
    bool Primary, Secondary;
  };
  const TCase cases[] = {
      {{"ab", 1, 7}, {"ab", 1, 7}, true, true},
      {{"ab", 1, 7}, {"ac", 1, 7}, true, false},
      {{"ab", 1, 7}, {"ab", 2, 7}, false, false},
      {{"ab", 1, 7}, {"ab", 1, 8}, true, false},
      {{"ab", 1, 7}, {nullptr, 1, 7}, true, false},
      {{nullptr, 1, 7}, {nullptr, 1, 7}, true, true},
  };
  const auto Record = [&](const TRow& Row) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    if (Row.Name != nullptr) c.PutField(1, record.data(), Row.Name);
    c.PutField(2, record.data(), &Row.Num);
    c.PutRecordID(record.data(), Row.RecordID);
    return record;
  };
  for (const std::uint8_t selected : {std::uint8_t{0}, std::uint8_t{1}, kPhysicalOrderIndexPos}) {
    for (const TCase& k : cases) {
      SCOPED_TRACE(::testing::Message() << "selected " << int(selected) << ", "
                                        << (k.B.Name ? k.B.Name : "blank") << " " << k.B.Num
                                        << " " << k.B.RecordID);
      const std::vector<std::uint8_t> a = Record(k.A);
      const std::vector<std::uint8_t> b = Record(k.B);
      const bool expected[] = {k.Primary, k.Secondary, false};
      const std::uint8_t positions[] = {0, 1, kPhysicalOrderIndexPos};
      for (std::size_t i = 0; i < 3; ++i) {
        c.SelectIndex(selected);
        EXPECT_EQ(c.IndexKeyFieldsSame(positions[i], a.data(), b.data()), expected[i]) << i;
        EXPECT_EQ(c.IndexPos(), selected);
        c.SelectIndex(positions[i]);
        EXPECT_EQ(c.SameKeyFields(a.data(), b.data()), expected[i]) << i;
      }
    }
  }
}

}  // namespace keys_test
}  // namespace
}  // namespace vortaq::testing
