// ANDed conditions answered by one key range: both bounds of a column,
// BETWEEN, and equalities on leading key fields followed by a range on the
// next, on the primary index, a descending secondary index and a
// two-field index, without and with a locale. Each shape's filter must
// select exactly what the evaluator selects record by record, at the level
// given, and a fully grouped chain counts exactly its records.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cursor/filters/filter.h"
#include "library/expression/exp_tree.h"
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace key_range_groups_test {

class KeyRangeGroupsTest : public OptimizerFixture,
                           public ::testing::WithParamInterface<TLocaleID> {
 protected:
  void SetUp() override {
    OptimizerFixture::SetUp();
    c = &OpenTable(GetParam());
    std::mt19937 random(93);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 300; ++i) numbers.push_back(AddRow(*c, RandomRow(random)));
    for (std::size_t i = 3; i < numbers.size(); i += 11) DeleteRow(*c, numbers[i]);
  }

  std::vector<std::int32_t> Evaluated(TFilter& Filter) { return FilterAnswer(*c, Filter); }

  TDataCursor* c = nullptr;
};

// A level that depends on the costs: unchecked.
constexpr int kAnyLevel = -1;

struct TShape {
  const char* Text;
  int Level;
  bool Grouped;  // one range answers the whole filter (plain keys only)
};

// Ids run 1..300 in record order (some deleted); Qtd is -5..5 or null on
// a descending index; Nome short texts over a, b, c in both cases.
const TShape kShapes[] = {
    {"Id >= 100 AND Id < 200", olFull, true},
    {"Id > 100 AND Id <= 200", olFull, true},
    {"Id < 120 AND Id >= 110", olFull, true},
    {"Id BETWEEN 50 AND 60", olFull, false},
    {"Id > 4 AND Id < 4", olFull, true},      // empty
    {"Id > 100 AND Id < 101", olFull, true},  // empty between adjacent keys
    {"Id >= 250 AND Id <= 20", olFull, true}, // reversed: empty
    {"Id >= 290 AND Id <= 999", olFull, true},
    {"Id > 10 AND Id < 30 AND Id >= 15", kAnyLevel, false},
    {"Qtd > -2 AND Qtd <= 3", olFull, true},
    {"Qtd >= -2 AND Qtd < 3", olFull, true},
    {"Qtd < 0 AND Qtd > -9", olFull, true},
    {"Qtd >= 3 AND Qtd <= 3", olFull, true},
    {"Qtd > 5 AND Qtd < 9", olFull, true},
    {"Nome = 'a' AND Qtd > 0", olFull, true},
    {"Nome = 'b' AND Qtd < 0", olFull, true},
    {"Nome = 'A' AND Qtd >= -1 AND Qtd <= 2", olFull, true},
    {"Nome = 'ab' AND Qtd BETWEEN -3 AND 3", olFull, true},
    {"Qtd = 1 AND Nome = 'c'", olFull, true},
    {"Nome >= 'a' AND Nome <= 'b'", olFull, true},
    {"Nome > 'a' AND Nome < 'b'", olFull, false},
    {"Id >= 100 AND Id < 200 AND Dia IS NULL", olPartial, false},
    {"Dia IS NULL AND Qtd >= 0 AND Id > 20 AND Qtd < 4", olPartial, false},
    {"Qtd = NULL AND Qtd > 0", olFull, false},
};

TEST_P(KeyRangeGroupsTest, EachShapeSelectsWhatTheEvaluatorSelects) {
  for (const TShape& shape : kShapes) {
    for (const bool costs : {true, false}) {
      TAddFilterOptions options;
      options.CalculateCosts = costs;
      TFilter* filter = nullptr;
      c->AddFilter(0, shape.Text, nullptr, nullptr, options, filter);
      c->ActivateFilter(filter);
      const std::vector<std::int32_t> expected = Evaluated(*filter);
      EXPECT_EQ(Bits(*filter->FilterBitmap()), expected) << shape.Text;
      if (shape.Level != kAnyLevel) {
        EXPECT_EQ(filter->OptimizeLevel(), shape.Level) << shape.Text;
      }
      const bool grouped = c->IsKeyRangeGroup(*filter->FilterTokens());
      // Texts under a locale order on several levels: exclusive text
      // bounds are tested key by key instead.
      if (shape.Grouped) {
        EXPECT_TRUE(grouped) << shape.Text;
      }
      if (grouped && costs) {
        EXPECT_EQ(filter->FilterTokens()->OptimizeCount, static_cast<std::int32_t>(expected.size()))
            << shape.Text;
      }
      c->DropFilter(filter);
    }
  }
}

// A filter that is one group answers a record's verification from its
// bitmap: each record as the evaluator answers it, and a record whose new
// image leaves the range (or enters it) as that image does.
TEST_P(KeyRangeGroupsTest, AWholeGroupVerifiesEachRecordAsTheEvaluatorDoes) {
  for (const TShape& shape : kShapes) {
    if (!shape.Grouped) continue;
    TFilter* filter = nullptr;
    c->AddFilter(0, shape.Text, nullptr, nullptr, TAddFilterOptions{}, filter);
    c->ActivateFilter(filter);
    const std::vector<std::int32_t> expected = Evaluated(*filter);
    std::vector<std::int32_t> verified;
    for (std::int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
      const std::vector<std::uint8_t> record = Read(*c, n);
      if (TDataCursor::GetRecordStatus(record.data()) != kRecordInUse) continue;
      if (filter->VerifyRecord(n, record.data())) verified.push_back(n);
    }
    EXPECT_EQ(verified, expected) << shape.Text;
    c->DropFilter(filter);
  }
  TFilter* filter = nullptr;
  c->AddFilter(0, "Id >= 100 AND Id < 200", nullptr, nullptr, TAddFilterOptions{}, filter);
  c->ActivateFilter(filter);
  // Record 150 leaves the range, record 20 enters it.
  for (const auto& [number, id, passes] : {std::tuple{150, 500, false}, std::tuple{20, 120, true}}) {
    std::vector<std::uint8_t> record = Read(*c, number);
    ASSERT_EQ(filter->VerifyRecord(number, record.data()), !passes) << number;
    c->PutField(kId, record.data(), &id);
    filter->UpdateRecord(number, record.data());
    EXPECT_EQ(filter->VerifyRecord(number, record.data()), passes) << number;
  }
  c->DropFilter(filter);
}

TEST_P(KeyRangeGroupsTest, TheGroupOfAChainBecomesOneSubtreeAndStaysWhole) {
  // Range on Id split by a condition no index answers: the Id bounds are
  // gathered into one subtree, which the rewrite does not take apart.
  TAddFilterOptions options;
  options.CalculateCosts = true;
  TFilter* filter = nullptr;
  c->AddFilter(0, "(Id >= 40 AND Dia IS NULL) AND (Qtd + 0 > 1 AND Id < 80)", nullptr, nullptr,
               options, filter);
  c->ActivateFilter(filter);
  TExpToken* tree = filter->FilterTokens();
  ASSERT_EQ(tree->TokenOperator, eoAND);
  const TExpToken* group = c->IsKeyRangeGroup(*tree->LeftExpToken) ? tree->LeftExpToken
                           : c->IsKeyRangeGroup(*tree->RightExpToken) ? tree->RightExpToken
                                                                      : nullptr;
  if (group == nullptr) {
    // Deeper after the rewrite: some AND node below holds exactly the two.
    std::vector<TExpToken*> pending{tree->LeftExpToken, tree->RightExpToken};
    while (!pending.empty() && group == nullptr) {
      TExpToken* node = pending.back();
      pending.pop_back();
      if (node->TokenOperator != eoAND) continue;
      if (c->IsKeyRangeGroup(*node)) group = node;
      pending.push_back(node->LeftExpToken);
      pending.push_back(node->RightExpToken);
    }
  }
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->OptimizeLevel, olFull);
  const std::int32_t count = group->OptimizeCount;
  EXPECT_EQ(Bits(*filter->FilterBitmap()), Evaluated(*filter));
  c->DropFilter(filter);
  // The subtree counted the keys of exactly the two Id bounds.
  c->AddFilter(0, "Id >= 40 AND Id < 80", nullptr, nullptr, options, filter);
  c->ActivateFilter(filter);
  const auto inRange = static_cast<std::int32_t>(Evaluated(*filter).size());
  c->DropFilter(filter);
  EXPECT_EQ(count, inRange);
}

INSTANTIATE_TEST_SUITE_P(Locales, KeyRangeGroupsTest, ::testing::Values(0, 1046));

}  // namespace key_range_groups_test
}  // namespace
}  // namespace vortaq::testing
