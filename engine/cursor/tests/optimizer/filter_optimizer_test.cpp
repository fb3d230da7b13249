// Filters answered through the indexes against the evaluator record by
// record: random filter texts (comparisons, prefixes, LIKE, IN, BETWEEN,
// NULL tests, UPPER, NOT, AND, OR) over random rows with nulls and
// deleted records, without and with a locale, over a descending and a
// case-insensitive index. The bitmaps must be identical.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cursor/filters/filter.h"
#include "library/expression/exp_tree.h"
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace filter_optimizer_test {

// Runs each test once per locale over the same kind of random table. The text generators all draw
// from an engine the caller passes in, so one fixed seed drives a whole run and a failing text
// comes back on the next run of the same build.
class FilterOptimizerTest : public OptimizerFixture,
                            public ::testing::WithParamInterface<TLocaleID> {
 protected:
  // The base set-up comes first because the table is opened on what it prepares. Every 13th row
  // from the sixth on is deleted: positions 5, 18, ... 395, so 31 of 400 go and 369 remain for the
  // filters to answer.
  void SetUp() override {
    OptimizerFixture::SetUp();
    c = &OpenTable(GetParam());
    std::mt19937 random(4242);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 400; ++i) numbers.push_back(AddRow(*c, RandomRow(random)));
    for (std::size_t i = 5; i < numbers.size(); i += 13) DeleteRow(*c, numbers[i]);
  }

  // Items must not be empty, since its size is the divisor.
  static std::string Pick(std::mt19937& Random, const std::vector<std::string>& Items) {
    return Items[Random() % Items.size()];
  }

  // One draw in nine gives NULL, the rest -6 to 6. The cast to int comes before the subtraction: a
  // remainder of 2 gives -4, where unsigned arithmetic would wrap to a huge number.
  std::string Number(std::mt19937& Random) {
    return Random() % 9 == 0 ? "NULL" : std::to_string(static_cast<int>(Random() % 13) - 6);
  }

  // The quotes are part of each literal, so the bare NULL stays the keyword. A hex escape takes in
  // every hex digit after it, so a letter from a to f may not directly follow one.
  std::string Name(std::mt19937& Random) {
    return Pick(Random, {"'a'", "'A'", "'b'", "'Ab'", "'\xE7'", "'B\xC7'", "'c'", "'aaaaaaaa'",
                         "'aaaaaaaaaa'", "NULL"});
  }

  // Cases 0 to 3 give the plain comparisons on Qtd and Nome double weight. The operator is drawn
  // even for the kinds that don't use it.
  std::string Condition(std::mt19937& Random) {
    const std::string op = Pick(Random, {"=", "<>", ">", "<", ">=", "<="});
    switch (Random() % 14) {
      case 0:
      case 1:
        return "Qtd " + op + " " + Number(Random);
      case 2:
      case 3:
        return "Nome " + op + " " + Name(Random);
      case 4:
        return "Nome " + Pick(Random, {"=", "<>"}) + " " +
               Pick(Random, {"'a*'", "'B*'", "'ab*'", "'\xC7*'", "'*'"});
      case 5:
        return "Nome " +
               Pick(Random, {"LIKE 'a%'", "LIKE 'B%'", "NOT LIKE 'b%'", "LIKE '%b%'", "LIKE 'a_'"});
      case 6:
        return "UPPER(Nome) " + op + " UPPER(" + Name(Random) + ")";
      case 7:
        // The bounds are drawn independently, so ranges such as BETWEEN 4 AND -2 or with a NULL
        // end turn up as well.
        return "Qtd " + Pick(Random, {"", "NOT "}) + "BETWEEN " + Number(Random) + " AND " +
               Number(Random);
      case 8:
        return "Nome " + Pick(Random, {"", "NOT "}) + "BETWEEN " + Name(Random) + " AND " +
               Name(Random);
      case 9:
        return "Qtd " + Pick(Random, {"IN", "NOT IN"}) + " (" + Number(Random) + ", " +
               Number(Random) + ", " + Number(Random) + ")";
      case 10:
        return "Nome " + Pick(Random, {"IN", "NOT IN"}) + " (" + Name(Random) + ", " +
               Name(Random) + ")";
      case 11:
        return Pick(Random, {"Nome IS NULL", "Qtd IS NOT NULL", "Nome <> NULL", "Qtd = NULL"});
      case 12:
        // Constants run from 0 to 419 against 400 rows, so some lie past the last one.
        return "Id " + op + " " + std::to_string(Random() % 420);
      default:
        // No index answers these.
        return Pick(Random, {"Qtd + 0 " + op + " 1", "Dia IS NULL", "1 = 1", "1 = 0"});
    }
  }

  // Depth bounds the recursion: from 3, a text holds at most eight conditions. The parentheses
  // keep the tree as generated, whatever the precedence of NOT, AND and OR.
  std::string Expression(std::mt19937& Random, int Depth) {
    if (Depth == 0 || Random() % 3 == 0) return Condition(Random);
    switch (Random() % 5) {
      case 0:
        return "NOT (" + Expression(Random, Depth - 1) + ")";
      case 1:
      case 2:
        return "(" + Expression(Random, Depth - 1) + ") OR (" + Expression(Random, Depth - 1) + ")";
      default:
        return "(" + Expression(Random, Depth - 1) + ") AND (" + Expression(Random, Depth - 1) +
               ")";
    }
  }

  std::vector<std::int32_t> Evaluated(TFilter& Filter) { return FilterAnswer(*c, Filter); }

  TDataCursor* c = nullptr;
};

TEST_P(FilterOptimizerTest, OptimizedBitmapsEqualTheEvaluatorsAnswer) {
  std::mt19937 random(GetParam() + 17);
  int optimized = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string text = Expression(random, 3);
    TAddFilterOptions options;
    // Halves and fifths overlap, so all four option pairs occur: 0 sets both, 1 neither, 2 only
    // costs, 5 only case.
    options.CalculateCosts = i % 2 == 0;
    options.CaseInsensitive = i % 5 == 0;
    TFilter* filter = nullptr;
    c->AddFilter(0, text.c_str(), nullptr, nullptr, options, filter);
    if (filter->OptimizeLevel() != olNone) ++optimized;
    c->ActivateFilter(filter);
    EXPECT_EQ(Bits(*filter->FilterBitmap()), Evaluated(*filter))
        << text << (options.CaseInsensitive ? " (ignoring case)" : "") << " level "
        << int(filter->OptimizeLevel());
    // This holds because the filter is the only one on the cursor; hence the drop at the end of
    // each pass.
    EXPECT_EQ(c->GetFilterOptimizeLevel(), filter->OptimizeLevel());
    c->DropFilter(filter);
    // After a failure the loop ends early, so the count below can fall short too.
    if (::testing::Test::HasFailure()) break;
  }
  // Most random filters go through the indexes.
  EXPECT_GT(optimized, 150);
}

// One indexed filter beside one that no index serves gives partial: the first still narrows the
// records. Dropping it leaves none.
TEST_P(FilterOptimizerTest, TheCombinedLevelJoinsAllFiltersByAnd) {
  EXPECT_EQ(c->GetFilterOptimizeLevel(), olNone);
  TFilter* full = nullptr;
  TFilter* none = nullptr;
  c->AddFilter(0, "Qtd = 1", nullptr, nullptr, {}, full);
  EXPECT_EQ(c->GetFilterOptimizeLevel(), olFull);
  c->AddFilter(0, "Nome LIKE '%a%'", nullptr, nullptr, {}, none);
  // Inactive filters count too.
  EXPECT_EQ(c->GetFilterOptimizeLevel(), olPartial);
  c->DropFilter(full);
  EXPECT_EQ(c->GetFilterOptimizeLevel(), olNone);
  c->DropFilter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterOptimizerTest, ::testing::Values(0, 1046));

// An application that never fills the engine's locale list: ranges over a
// Portuguese (Brazil) column still pad their keys with that locale's lowest
// and highest characters, so prefixes and bounds find names running up to
// "z" and beyond it in the locale's order.
class FilterOptimizerUnlistedTest : public OptimizerFixture {
 protected:
  // Both steps precede the base set-up, so that the engine used by the test starts with an empty
  // locale list.
  void SetUp() override {
    FreeDataEngine();
    populateLocales = false;
    OptimizerFixture::SetUp();
  }
};

TEST_F(FilterOptimizerUnlistedTest, RangesFindEveryRecordOfTheLocalesOrder) {
  ASSERT_EQ(engine->LocaleCount(), 0u);
  TDataCursor& c = OpenTable(1046);
  const char* names[] = {"a",      "ab", "az",    "azz",   "a\xFF", "a\xDE", "Az",
                         "A\xDEz", "b",  "\xC1z", "\xFFz", "zz",    "\xDE",  "\xB5"};
  for (const char* name : names) AddRow(c, {std::string(name), 1, std::nullopt});
  const char* filters[] = {"Nome = 'a*'",  "Nome LIKE 'a%'", "Nome = 'az*'",
                           "Nome <> 'a*'", "Nome > 'a'",     "Nome >= 'az'",
                           "Nome < 'b'",   "Nome <= 'azz'",  "Nome BETWEEN 'a' AND 'az'",
                           "Nome > 'zz'",  "Nome < 'a'"};
  for (const char* text : filters) {
    TFilter* filter = nullptr;
    c.AddFilter(0, text, nullptr, nullptr, {}, filter);
    // Without an index at work, the comparison below would say nothing about range keys.
    EXPECT_NE(filter->OptimizeLevel(), olNone) << text;
    c.ActivateFilter(filter);
    std::vector<std::int32_t> passing;
    // Evaluation writes its results into the tree's nodes, so it works on an owned copy and leaves
    // the filter's tokens alone.
    TExpTokenTreePtr copy(CopyExpTokenTree(filter->FilterTokens()));
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      const std::vector<std::uint8_t> record = Read(c, n);
      EvaluateExpToken(copy.get(), record.data(), reinterpret_cast<std::intptr_t>(&c),
                       &TDataCursor::GetFilterFieldValue, c.LocaleID());
      // The result is a two-byte logical; a null one counts as not passing, like zero.
      std::uint16_t value = 0;
      std::memcpy(&value, copy->Value(), 2);
      if (!copy->IsNull && value != 0) passing.push_back(n);
    }
    EXPECT_EQ(Bits(*filter->FilterBitmap()), passing) << text;
    c.DropFilter(filter);
  }
  // Building the ranges must not have filled the list as a side effect.
  EXPECT_EQ(engine->LocaleCount(), 0u);
}

}  // namespace filter_optimizer_test
}  // namespace
}  // namespace vortaq::testing
