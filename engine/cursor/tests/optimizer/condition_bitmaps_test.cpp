// The bitmaps of single conditions answered through an index against the
// evaluator's own answer record by record, on random rows with nulls, with
// and without a locale, over a descending index and a case-insensitive
// one, with deleted records among them; the counts of key ranges against
// a walk of the leaves, and of one value's keys against its live records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace condition_bitmaps_test {

// Name becomes the ending of the test names, where googletest takes only letters, digits and
// underscores.
struct TLocaleCase {
  TLocaleID Locale;
  const char* Name;
};

// SetUp fills one table for the locale of the case. CheckCompare and CheckBetween then answer a
// condition twice, as a bitmap through an index and by BruteForce on the same token tree, and
// compare the two, so a test lists conditions without stating the rows it expects.
class ConditionBitmapsTest : public OptimizerFixture,
                             public ::testing::WithParamInterface<TLocaleCase> {
 protected:
  void SetUp() override {
    OptimizerFixture::SetUp();
    c = &OpenTable(GetParam().Locale);
    std::mt19937 random(20261212);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 500; ++i) numbers.push_back(AddRow(*c, RandomRow(random)));
    // Deleted slots stay in the bitmaps' range and must never be selected.
    for (std::size_t i = 3; i < numbers.size(); i += 11) DeleteRow(*c, numbers[i]);
  }

  // The bitmap of a comparison through the index the optimizer picks for
  // its column, checked against the evaluator.
  void CheckCompare(TExpToken* Tree, TExpOperator Operator, std::int32_t PartialLength,
                    bool CaseInsensitive, const std::string& Label) {
    // Takes ownership: the caller hands over a bare tree, which is freed on return, so column must
    // not outlive this call.
    TExpTokenTreePtr tree(Tree);
    const TExpToken* column = Tree->LeftExpToken;
    // For UPPER(column) the left side is a function token; the field number needed to choose the
    // index is on its argument.
    if (column->TokenType == etFUNC) column = column->GetArgumentExpToken(0);
    const std::uint8_t saved = c->IndexPos();
    ASSERT_TRUE(c->ChangeToIndexForFields(column->FieldNumber, CaseInsensitive, false)) << Label;
    TRecordsBitmap bitmap;
    Seed(*c, bitmap);
    // The bitmap gets its operator, length and case from the parameters, while BruteForce has only
    // the tree. A caller must give both the same, or the two answer different conditions.
    c->CompareBitmap(bitmap, Operator, PartialLength, Tree->RightExpToken, column,
                     CaseInsensitive ? TextCase::Ignore : TextCase::Sensitive);
    c->SelectIndex(saved);
    EXPECT_EQ(Bits(bitmap), BruteForce(*c, Tree)) << Label;
  }

  void CheckBetween(TExpToken* Tree, const std::string& Label) {
    TExpTokenTreePtr tree(Tree);
    const TExpToken* column = Tree->GetArgumentExpToken(0);
    const std::uint8_t saved = c->IndexPos();
    ASSERT_TRUE(c->ChangeToIndexForFields(column->FieldNumber, false, false)) << Label;
    TRecordsBitmap bitmap;
    Seed(*c, bitmap);
    // Argument 1 is the first bound and argument 2 the second, but BetweenBitmap takes them the
    // other way round. In the tree's order, -2 AND 3 would be asked as 3 AND -2.
    c->BetweenBitmap(bitmap, Tree->TokenOperator, Tree->GetArgumentExpToken(2),
                     Tree->GetArgumentExpToken(1), column);
    c->SelectIndex(saved);
    EXPECT_EQ(Bits(bitmap), BruteForce(*c, Tree)) << Label;
  }

  TDataCursor* c = nullptr;
};

const TExpOperator kOperators[] = {eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE};

// A descending index turns the ranges about: less-than takes keys behind the constant's,
// greater-than keys before it.
TEST_P(ConditionBitmapsTest, IntegerComparisonsOnADescendingIndex) {
  const std::optional<std::int32_t> constants[] = {-6, -5, -1, 0, 3, 5, 6, std::nullopt};
  for (TExpOperator op : kOperators) {
    for (const auto& value : constants) {
      const std::string label =
          "Qtd op " + std::to_string(op) + " " + (value ? std::to_string(*value) : "NULL");
      CheckCompare(Binary(op, Field(*c, kQtd), Int(value)), op, 0, false, label);
    }
  }
}

TEST_P(ConditionBitmapsTest, ConstantsTheColumnCannotHoldCompareAsTheEvaluatorDoes) {
  // 2 with the side of a value cut to fit (2.5 kept as 2, -1.5 as -1).
  for (TExpOperator op : kOperators) {
    // With side 1 the true constant lies just above 2: a row with 2 fits < and <= but neither =
    // nor >=. With side -1 it lies just below, so the same row fits > and >=.
    for (std::int8_t side : {std::int8_t{1}, std::int8_t{-1}}) {
      const std::string label = "Qtd op " + std::to_string(op) + " side " + std::to_string(side);
      CheckCompare(Binary(op, Field(*c, kQtd), Int(2, side)), op, 0, false, label);
    }
  }
  // Texts longer than the column.
  for (TExpOperator op : kOperators) {
    // Cut to the column's length, nine letters a would equal a row filled with a; uncut they do
    // not, and the bitmap has to keep that difference.
    for (const char* text : {"aaaaaaaaa", "BBBBBBBBBB", "c\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7"}) {
      CheckCompare(Binary(op, Field(*c, kNome), Text(text)), op, 0, false,
                   std::string("Nome op ") + std::to_string(op) + " " + text);
    }
  }
}

TEST_P(ConditionBitmapsTest, TextComparisons) {
  const std::optional<std::string> constants[] = {
      "a", "A", "b", "B\xE7", "c", "Ab", "aaaaaaaa", "\xC7\xC7", "", std::nullopt};
  for (TExpOperator op : kOperators) {
    for (const auto& value : constants) {
      const std::string label =
          "Nome op " + std::to_string(op) + " " + (value ? "'" + *value + "'" : "NULL");
      CheckCompare(Binary(op, Field(*c, kNome), Text(value)), op, 0, false, label);
    }
  }
}

TEST_P(ConditionBitmapsTest, PrefixAndCaseInsensitiveEqualities) {
  const char* prefixes[] = {"a", "A", "b", "aB", "\xC7", "Bc", "aaaaaaaaa"};
  for (TExpOperator op : {eoEQ, eoNE}) {
    for (const char* prefix : prefixes) {
      // The length is that of the prefix in bytes; the second check passes 0 and asks for the
      // whole value instead. The nine-letter prefix is longer than the column.
      const auto length = static_cast<std::int32_t>(std::string(prefix).size());
      for (bool ci : {false, true}) {
        const std::string label = std::string("Nome op ") + std::to_string(op) + " '" + prefix +
                                  "*'" + (ci ? " ignoring case" : "");
        CheckCompare(Compare(op, Field(*c, kNome), Text(prefix), length, ci), op, length, ci,
                     label);
        CheckCompare(Compare(op, Field(*c, kNome), Text(prefix), 0, ci), op, 0, ci,
                     label + " whole");
      }
    }
    CheckCompare(Compare(op, Field(*c, kNome), Text(std::nullopt), 1, false), op, 1, false,
                 "prefix of NULL");
  }
}

TEST_P(ConditionBitmapsTest, UpperOfTheColumnThroughTheCaseInsensitiveIndex) {
  for (TExpOperator op : kOperators) {
    for (const char* value : {"A", "B\xC7", "C", "AB"}) {
      TExpToken* tree = Binary(op, Upper(*c, kNome), Text(value));
      // Set on the tree so that BruteForce judges under the same case rule as the index, which the
      // true passed below selects.
      tree->CaseInsensitive = true;
      CheckCompare(tree, op, 0, true, std::string("UPPER(Nome) op ") + std::to_string(op) + value);
    }
  }
}

TEST_P(ConditionBitmapsTest, BetweenWithNullBoundsAndReversedBounds) {
  // Reversed bounds such as 3 AND -2, equal bounds and a NULL on either side or on both are the
  // edges of a range built from two keys; the evaluator decides what each selects.
  const std::optional<std::int32_t> bounds[][2] = {
      {-2, 3}, {3, -2}, {0, 0}, {std::nullopt, 3}, {3, std::nullopt}, {std::nullopt, std::nullopt},
      {2, 2}};
  for (TExpOperator op : {eoBETWEEN, eoNOTBETWEEN}) {
    for (const auto& b : bounds) {
      const std::string label = "Qtd " + std::to_string(op) + " " +
                                (b[0] ? std::to_string(*b[0]) : "NULL") + " AND " +
                                (b[1] ? std::to_string(*b[1]) : "NULL");
      CheckBetween(Extended(op, {Field(*c, kQtd), Int(b[0]), Int(b[1])}), label);
    }
    // Bounds cut to fit: 2.5 kept as 2 (above), -1.5 as -1 (below).
    CheckBetween(Extended(op, {Field(*c, kQtd), Int(2, 1), Int(-1, -1)}), "cut bounds");
    // As -1.5 AND 2.5 the kept bounds lie inside the true ones, so rows with -1 and with 2 belong
    // to the range.
    CheckBetween(Extended(op, {Field(*c, kQtd), Int(-1, -1), Int(2, 1)}), "cut bounds swapped");
    const std::optional<std::string> texts[][2] = {
        {"a", "b"}, {"A", "B"}, {std::nullopt, "b"}, {"B", std::nullopt}, {"b", "a"}};
    for (const auto& b : texts) {
      CheckBetween(Extended(op, {Field(*c, kNome), Text(b[0]), Text(b[1])}),
                   "Nome " + std::to_string(op) + " " + b[0].value_or("NULL") + " AND " +
                       b[1].value_or("NULL"));
    }
  }
}

// The keys from Begin to End by a walk of every leaf.
std::int32_t LeafWalkCount(TDataCursor& c, const std::uint8_t* Begin, const std::uint8_t* End) {
  // Descends by the first entry of each inner page to the leftmost leaf, then follows the right
  // links until 0. It compares each key with both bounds, ends included, and so needs none of the
  // tree's order to count. A root of 0 is an empty index.
  std::int32_t number = c.GetRootPageNumber();
  if (number == 0) return 0;
  TPage* page = nullptr;
  for (;;) {
    while (!c.DataTable()->GetPage(&c, c.IndexPos(), number, page)) {
    }
    if (IsLeafPage(page->PageType())) break;
    number = page->GetRecordNumber(1);
    c.DataTable()->PutPage(page);
  }
  std::int32_t count = 0;
  for (;;) {
    for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      const std::uint8_t* key = page->GetKey(k);
      if (c.CompareKeys(key, Begin, c.KeySize()) >= 0 &&
          c.CompareKeys(key, End, c.KeySize()) <= 0) {
        ++count;
      }
    }
    // The right link is read before the page is given back, since the page must not be used after
    // that.
    const std::int32_t right = page->RightNumber();
    c.DataTable()->PutPage(page);
    if (right == 0) return count;
    while (!c.DataTable()->GetPage(&c, c.IndexPos(), right, page)) {
    }
  }
}

TEST_P(ConditionBitmapsTest, RangeCountsEqualALeafWalk) {
  std::mt19937 random(7);
  for (std::uint8_t index : {kPorId, kPorNome, kPorQtd, kPorNomeCI, kPorNomeQtd}) {
    c->SelectIndex(index);
    // Ranges between the keys of random records, and the whole index.
    for (int i = 0; i < 60; ++i) {
      std::array<std::uint8_t, kKeyBufferSize> begin{};
      std::array<std::uint8_t, kKeyBufferSize> end{};
      // Deleted slots may be drawn as well, so a bound need not be a key of the index, and the
      // first key may sort behind the second.
      const auto a = static_cast<std::int32_t>(1 + random() % c->PhysicalRecordsUsed());
      const auto b = static_cast<std::int32_t>(1 + random() % c->PhysicalRecordsUsed());
      c->GetKeyValues(Read(*c, a).data(), begin.data());
      c->GetKeyValues(Read(*c, b).data(), end.data());
      // A third of the ranges get a lowered begin and another third a raised end, so that a bound
      // is not just a record's own key.
      if (i % 3 == 1) c->FillKeyLow(begin.data(), 1 + static_cast<std::int32_t>(random() % 8));
      if (i % 3 == 2) c->FillKeyHigh(end.data(), 1 + static_cast<std::int32_t>(random() % 8));
      // A begin above the end is an empty range and must count 0.
      EXPECT_EQ(c->CountKeysInRange(begin.data(), end.data()),
                c->CompareKeys(begin.data(), end.data(), c->KeySize()) > 0
                    ? 0
                    : LeafWalkCount(*c, begin.data(), end.data()))
          << "index " << int(index) << " range " << i;
    }
    std::array<std::uint8_t, kKeyBufferSize> lowest{};
    std::array<std::uint8_t, kKeyBufferSize> highest{};
    c->SetLowestKey(lowest.data());
    c->SetHighestKey(highest.data());
    // Over the whole index the count is one key per live record: deleted records have none, and
    // null values are indexed too.
    EXPECT_EQ(c->CountKeysInRange(lowest.data(), highest.data()), c->TotalRecordCount())
        << "index " << int(index);
  }
}

TEST_P(ConditionBitmapsTest, KeysOfAValueCountItsLiveRecords) {
  // Every live record's Qtd, null among them, and a value no record has:
  // its keys counted equal its live records read one by one.
  c->SelectIndex(kPorQtd);
  const TFieldDefinition& field = *c->GetPhysicalFieldDefinitionByNumber(kQtd);
  // Keyed by null flag and value, so that NULL, kept as {true, 0}, stays apart from a stored 0.
  std::map<std::pair<bool, std::int32_t>, std::int32_t> live;
  for (std::int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
    const std::vector<std::uint8_t> record = Read(*c, n);
    if (TDataCursor::GetRecordStatus(record.data()) != kRecordInUse) continue;
    std::int32_t value = 0;
    bool blank = false;
    c->GetField(kQtd, record.data(), &value, blank);
    ++live[{blank, blank ? 0 : value}];
  }
  ASSERT_GT(live.size(), 2u);
  live.emplace(std::pair<bool, std::int32_t>{false, 987654}, 0);
  std::vector<std::uint8_t> probe(c->RecordSize());
  for (const auto& [value, count] : live) {
    c->InitRecord(probe.data());
    // The probe record is reused, hence the InitRecord before each value; a null pointer stores
    // NULL.
    c->PutField(kQtd, probe.data(), value.first ? nullptr : &value.second);
    EXPECT_EQ(c->CountKeysOfValue(probe.data(), field, value.first), count)
        << (value.first ? std::string("NULL") : std::to_string(value.second));
  }
}

TEST_P(ConditionBitmapsTest, ScanOfARangeSelectsTheRecordsOfItsKeys) {
  c->SelectIndex(kPorNomeQtd);
  std::array<std::uint8_t, kKeyBufferSize> begin{};
  std::array<std::uint8_t, kKeyBufferSize> end{};
  c->SetLowestKey(begin.data());
  c->SetHighestKey(end.data());
  TRecordsBitmap bitmap;
  Seed(*c, bitmap);
  // The lowest and the highest key take in the whole index, so the bits set must equal the live
  // records, with no deleted slot among them.
  c->ScanRangeIntoBitmap(begin.data(), end.data(), bitmap);
  EXPECT_EQ(bitmap.GetTotalBitsSet(), c->TotalRecordCount());
  // A begin above the end selects nothing.
  Seed(*c, bitmap);
  c->ScanRangeIntoBitmap(end.data(), begin.data(), bitmap);
  EXPECT_EQ(bitmap.GetTotalBitsSet(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, ConditionBitmapsTest,
                         ::testing::Values(TLocaleCase{0, "ANSI"}, TLocaleCase{1046, "ptBR"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace condition_bitmaps_test
}  // namespace
}  // namespace vortaq::testing
