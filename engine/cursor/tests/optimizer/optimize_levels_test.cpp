// Optimize levels, counts and costs of conditions, the index chosen for a
// column, the demotion inside AND, and the rewrite of AND chains.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace optimize_levels_test {

// Builds condition trees by hand, lets the optimizer price them, and compares the results with
// brute-force evaluation of the same conditions over a table of random rows.
// GetExpressionOptimizeLevel leaves a level, a count and a cost in the tree's nodes, and the
// parent's figures are checked against those of its children. The rewrite tests run that pass
// before RewriteExpression, so that the chain is ordered by filled-in figures. The level tables
// and CompareCosts are checked without a table, and the choice of an index is checked on a table
// of its own that holds no rows. The cursor's current index is shared state, so some tests select
// it first or check that it comes back.
TEST(OptimizeLevelTables, AndAndOrCombineAsTheirTablesSay) {
  const TOptimizeLevel n = olNone, p = olPartial, f = olFull;
  const TOptimizeLevel levels[] = {n, p, f};
  // Rows: left none, partial, full; columns: right none, partial, full.
  const TOptimizeLevel andTable[3][3] = {{n, p, p}, {p, p, p}, {p, p, f}};
  // An OR is lost as soon as one side has no index, because that side's records can lie anywhere
  // in the table. An AND with one such side stays partial, since the answered side still limits
  // the records to look at. Full needs both sides full in either table.
  const TOptimizeLevel orTable[3][3] = {{n, n, n}, {n, p, p}, {n, p, f}};
  for (int l = 0; l < 3; ++l) {
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(TDataCursor::EvaluateAndOptimizeLevels(levels[l], levels[r]), andTable[l][r])
          << l << " AND " << r;
      EXPECT_EQ(TDataCursor::EvaluateOrOptimizeLevels(levels[l], levels[r]), orTable[l][r])
          << l << " OR " << r;
    }
  }
}

class OptimizeLevelsTest : public OptimizerFixture {
 protected:
  void SetUp() override {
    OptimizerFixture::SetUp();
    c = &OpenTable(1046);
    // The fixed seed gives the same rows on each run. No row is deleted afterwards, so
    // PhysicalRecordsUsed is also the number of live records, 400, and can be compared with counts
    // of matching rows.
    std::mt19937 random(99);
    for (int i = 0; i < 400; ++i) AddRow(*c, RandomRow(random));
  }

  // The cost of Count keys of an index: its key size times the count, plus
  // 40% (30% with key compression), cut to a whole byte.
  std::int64_t IndexCost(std::uint8_t Index, std::int64_t Count) {
    const std::int64_t size = c->GetIndexDefinition(Index)->KeySize;
    const bool compressed = c->GetIndexDefinition(Index)->KeyCompressionType != 0;
    // The surcharge is taken from the total, multiplied before it is divided. With a key of 7
    // bytes and 3 keys, uncompressed, it is 21 + 84 / 10 = 29; rounding per key would give 21 + 3
    // * 2 = 27 and miss the expected cost.
    return size * Count + size * Count * (compressed ? 3 : 4) / 10;
  }

  std::int64_t RecordCost(std::int64_t Count) { return c->PhysicalRecordSize() * Count; }

  // Takes ownership of Tree and frees it on return. Pass a freshly built tree, not one that a
  // TExpTokenTreePtr already holds; this is why the tests build the same condition twice.
  std::int32_t Matches(TExpToken* Tree) {
    TExpTokenTreePtr owner(Tree);
    return static_cast<std::int32_t>(BruteForce(*c, Tree).size());
  }

  TDataCursor* c = nullptr;
};

TEST_F(OptimizeLevelsTest, EqualityOnAnIndexedColumnCountsItsKeys) {
  TExpTokenTreePtr tree(Binary(eoEQ, Field(*c, kQtd), Int(1)));
  const std::uint8_t index = c->IndexPos();
  EXPECT_EQ(c->GetExpressionOptimizeLevel(tree.get(), true), olFull);
  EXPECT_EQ(c->IndexPos(), index) << "the current index is restored";
  const std::int32_t count = Matches(Binary(eoEQ, Field(*c, kQtd), Int(1)));
  // With no matching row the count and cost checks below would compare zeros and prove nothing.
  ASSERT_GT(count, 0);
  EXPECT_EQ(tree->OptimizeCount, count);
  EXPECT_EQ(tree->OptimizeCost, IndexCost(kPorQtd, count));
  // Without costs only the level is set.
  TExpTokenTreePtr plain(Binary(eoEQ, Field(*c, kQtd), Int(1)));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(plain.get(), false), olFull);
  EXPECT_EQ(plain->OptimizeCount, 0);
}

TEST_F(OptimizeLevelsTest, CountsOfEveryComparisonEqualTheRecordsThatPass) {
  for (TExpOperator op : {eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE}) {
    // Qtd runs from -5 to 5 or is null, so -5 sits on the lower edge and 7 lies beyond the top,
    // where equality finds no key. The index on Qtd is descending, so a mix-up of the two ends of
    // a range would show in the inequalities.
    for (std::int32_t value : {-5, 0, 2, 7}) {
      TExpTokenTreePtr tree(Binary(op, Field(*c, kQtd), Int(value)));
      c->GetExpressionOptimizeLevel(tree.get(), true);
      EXPECT_EQ(tree->OptimizeCount, Matches(Binary(op, Field(*c, kQtd), Int(value))))
          << "op " << int(op) << " " << value;
    }
  }
  // A prefix inequality counts the records outside the prefix range.
  TExpTokenTreePtr prefix(Compare(eoNE, Field(*c, kNome), Text("a"), 1, false));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(prefix.get(), true), olPartial);
  // Under the locale letters weigh before case, so the prefix range holds
  // every case of the prefix: the estimate leaves all of them out.
  const std::int32_t inside = Matches(Compare(eoEQ, Field(*c, kNome), Text("a"), 1, true));
  // The inside count ignores case, so names starting with either 'a' or 'A' are left out. If 80 of
  // the 400 rows start that way, the estimate is 320, although the names with 'A' do differ from
  // the prefix 'a'.
  EXPECT_EQ(prefix->OptimizeCount, c->PhysicalRecordsUsed() - inside);
  // A partial answer is paid for twice: the index keys, and one record read for each key counted.
  // For an estimate of 320 that is the cost of 320 keys plus 320 records.
  EXPECT_EQ(prefix->OptimizeCost,
            IndexCost(kPorNome, prefix->OptimizeCount) + RecordCost(prefix->OptimizeCount));
}

TEST_F(OptimizeLevelsTest, NullConstantsCountByTheNullRules) {
  // Zero marks the comparisons with null that must count nothing: both > and < on the integer, but
  // only < on the text. The other cases are held to the evaluator's answer, whatever number that
  // is.
  const struct {
    TExpOperator Operator;
    bool Text;
    bool Zero;
  } cases[] = {{eoGT, false, true}, {eoLT, false, true}, {eoEQ, false, false},
               {eoLT, true, true},  {eoGT, true, false}, {eoNE, false, false}};
  for (const auto& k : cases) {
    const std::uint16_t field = k.Text ? kNome : kQtd;
    TExpToken* constant = k.Text ? Text(std::nullopt) : Int(std::nullopt);
    TExpTokenTreePtr tree(Binary(k.Operator, Field(*c, field), constant));
    const std::uint8_t index = k.Text ? kPorNome : kPorQtd;
    // GetOptimizationCount is given no index, so the one on the compared field has to be current
    // before the call.
    c->SelectIndex(index);
    const std::int32_t count = c->GetOptimizationCount(k.Operator, tree->LeftExpToken, constant, 0);
    if (k.Zero) {
      EXPECT_EQ(count, 0) << int(k.Operator) << (k.Text ? " text" : " integer");
    } else {
      // The first constant belongs to the tree above, and Matches frees what it is given, so a
      // second one is needed.
      TExpToken* again = k.Text ? Text(std::nullopt) : Int(std::nullopt);
      EXPECT_EQ(count, Matches(Binary(k.Operator, Field(*c, field), again)))
          << int(k.Operator) << (k.Text ? " text" : " integer");
    }
  }
  c->SelectIndex(kPorId);
}

TEST_F(OptimizeLevelsTest, NotIsPartialAndAddsARecordReadPerKey) {
  TExpTokenTreePtr tree(Not(Binary(eoEQ, Field(*c, kQtd), Int(5))));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(tree.get(), true), olPartial);
  const TExpToken& child = *tree->LeftExpToken;
  EXPECT_EQ(child.OptimizeLevel, olFull);
  // The count is the child's own, not its complement. If 30 rows have Qtd = 5, the NOT also
  // reports 30, and its cost is the child's plus 30 record reads.
  EXPECT_EQ(tree->OptimizeCount, child.OptimizeCount);
  EXPECT_EQ(tree->OptimizeCost, child.OptimizeCost + RecordCost(child.OptimizeCount));
  // NOT of a condition no index answers stays unoptimized, with a full scan.
  TExpTokenTreePtr scan(Not(Binary(eoEQ, Field(*c, kDia), Int(45001))));
  // Int makes an integer constant; its type is changed to match the date column it is compared
  // with.
  scan->LeftExpToken->RightExpToken->DataType = ftDate;
  EXPECT_EQ(c->GetExpressionOptimizeLevel(scan.get(), true), olNone);
  EXPECT_EQ(scan->OptimizeCount, c->PhysicalRecordsUsed());
  EXPECT_EQ(scan->OptimizeCost, RecordCost(c->PhysicalRecordsUsed()));
}

TEST_F(OptimizeLevelsTest, WhatNoIndexAnswersIsAFullScanAndConstantsAreFull) {
  // An OR with a side no index answers.
  TExpToken* dia = Int(45003);
  dia->DataType = ftDate;
  TExpTokenTreePtr tree(
      Binary(eoOR, Binary(eoEQ, Field(*c, kQtd), Int(1)), Binary(eoEQ, Field(*c, kDia), dia)));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(tree.get(), true), olNone);
  // One scan settles both sides, so the keys of Qtd = 1 are not added: the count is 400, not 400
  // plus those keys.
  EXPECT_EQ(tree->OptimizeCount, c->PhysicalRecordsUsed());
  EXPECT_EQ(tree->OptimizeCost, RecordCost(c->PhysicalRecordsUsed()));
  // A constant condition.
  TExpTokenTreePtr constant(Binary(eoEQ, Int(1), Int(1)));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(constant.get(), true), olFull);
  // A full level does not mean a small count: a constant condition is priced like a scan of the
  // whole table.
  EXPECT_EQ(constant->OptimizeCount, c->PhysicalRecordsUsed());
  EXPECT_EQ(constant->OptimizeCost, RecordCost(c->PhysicalRecordsUsed()));
  // An OR of two indexed conditions adds their counts and costs.
  TExpTokenTreePtr both(Binary(eoOR, Binary(eoEQ, Field(*c, kQtd), Int(1)),
                               Binary(eoEQ, Field(*c, kNome), Text("a"))));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(both.get(), true), olFull);
  // The sum does not remove duplicates. A row with Qtd 1 and Nome 'a' is counted on both sides, so
  // the count of an OR can exceed the rows that pass.
  EXPECT_EQ(both->OptimizeCount,
            both->LeftExpToken->OptimizeCount + both->RightExpToken->OptimizeCount);
  EXPECT_EQ(both->OptimizeCost,
            both->LeftExpToken->OptimizeCost + both->RightExpToken->OptimizeCost);
}

TEST_F(OptimizeLevelsTest, TheDearerSideOfAnAndIsDemotedWhenReadingIsCheaper) {
  // Qtd = 1 selects few records; Nome > 'a' nearly all of them.
  TExpTokenTreePtr tree(Binary(eoAND, Binary(eoGT, Field(*c, kNome), Text("a")),
                               Binary(eoEQ, Field(*c, kQtd), Int(1))));
  const std::int32_t few = Matches(Binary(eoEQ, Field(*c, kQtd), Int(1)));
  const std::int32_t many = Matches(Binary(eoGT, Field(*c, kNome), Text("a")));
  // The demotion depends on this relation, which comes from the random rows. If a change to the
  // rows or record size breaks it, the test stops here instead of failing on the levels below.
  ASSERT_LT(RecordCost(few), IndexCost(kPorNome, many));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(tree.get(), true), olPartial);
  const TExpToken& dear = *tree->LeftExpToken;
  const TExpToken& cheap = *tree->RightExpToken;
  EXPECT_EQ(cheap.OptimizeLevel, olFull);
  EXPECT_EQ(dear.OptimizeLevel, olNone);
  // The demoted side no longer uses its index; it is tested on the records the cheap side found,
  // so it takes that side's count. With 36 rows of Qtd = 1, the AND costs 36 index keys plus 36
  // record reads, and none plus full makes it partial.
  EXPECT_EQ(dear.OptimizeCount, few);
  EXPECT_EQ(dear.OptimizeCost, RecordCost(few));
  EXPECT_EQ(tree->OptimizeCount, few);
  EXPECT_EQ(tree->OptimizeCost, cheap.OptimizeCost + RecordCost(few));
  // Equal costs: the smaller count, the left cost, nothing demoted.
  TExpTokenTreePtr same(
      Binary(eoAND, Binary(eoEQ, Field(*c, kQtd), Int(1)), Binary(eoEQ, Field(*c, kQtd), Int(1))));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(same.get(), true), olFull);
  EXPECT_EQ(same->OptimizeCost, same->LeftExpToken->OptimizeCost);
  EXPECT_EQ(same->OptimizeCount, few);
}

TEST_F(OptimizeLevelsTest, InAndBetweenCountThroughTheirConstants) {
  TExpTokenTreePtr in(Extended(eoIN, {Field(*c, kQtd), Int(1), Int(2), Int(3)}));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(in.get(), true), olFull);
  // The three values differ, so no row matches two of them and counts added value by value still
  // equal the rows that pass.
  EXPECT_EQ(in->OptimizeCount, Matches(Extended(eoIN, {Field(*c, kQtd), Int(1), Int(2), Int(3)})));
  TExpTokenTreePtr between(Extended(eoBETWEEN, {Field(*c, kQtd), Int(-1), Int(2)}));
  EXPECT_EQ(c->GetExpressionOptimizeLevel(between.get(), true), olFull);
  // Counted as its one key range: the rows it holds, no side counted
  // apart (the two sides less every record would miss the nulls).
  EXPECT_EQ(between->OptimizeCount,
            Matches(Extended(eoBETWEEN, {Field(*c, kQtd), Int(-1), Int(2)})));
  // A column among the values is no constant.
  TExpTokenTreePtr mixed(Extended(eoIN, {Field(*c, kQtd), Int(1), Field(*c, kId)}));
  // One column among the values costs the whole IN its index, even though Qtd = 1 alone would be
  // answered, just as one unindexed side does to an OR.
  EXPECT_EQ(c->GetExpressionOptimizeLevel(mixed.get(), true), olNone);
}

TEST_F(OptimizeLevelsTest, TextConditionsNeedAnIndexOfTheirCaseRule) {
  struct TCase {
    const char* Name;
    TExpToken* Tree;
    TOptimizeLevel Level;
    std::uint8_t Index;
  };
  TExpToken* upper = Binary(eoEQ, Upper(*c, kNome), Text("A"));
  // The flag on the comparison, not the UPPER call alone, makes the index that ignores case
  // usable. The next tree is the same condition without the flag and gets no index.
  upper->CaseInsensitive = true;
  TExpToken* upperPlain = Binary(eoEQ, Upper(*c, kNome), Text("A"));
  TCase cases[] = {
      {"plain equality", Binary(eoEQ, Field(*c, kNome), Text("a")), olFull, kPorNome},
      {"equality ignoring case", Compare(eoEQ, Field(*c, kNome), Text("a"), 0, true), olFull,
       kPorNomeCI},
      {"prefix", Compare(eoEQ, Field(*c, kNome), Text("a"), 1, false), olFull, kPorNome},
      {"UPPER of the column", upper, olFull, kPorNomeCI},
      {"UPPER against a plain text", upperPlain, olNone, 0},
  };
  for (TCase& k : cases) {
    // Each tree in the table is owned from here on, so a failed expectation does not leak it.
    TExpTokenTreePtr tree(k.Tree);
    EXPECT_EQ(c->GetExpressionOptimizeLevel(tree.get(), true), k.Level) << k.Name;
    if (k.Level == olNone) continue;
    // The cost is that of the index the rule picks.
    EXPECT_EQ(tree->OptimizeCost, IndexCost(k.Index, tree->OptimizeCount)) << k.Name;
  }
}

TEST_F(OptimizeLevelsTest, RewriteMovesTheCheapestConditionLeftmost) {
  // (C AND (B AND A)), A the cheapest: Dia (no index), Nome > 'a' (many
  // keys), Qtd = 1 (few keys).
  TExpToken* dia = Int(45003);
  dia->DataType = ftDate;
  // The raw pointers are kept to check identity later: the rewrite must move these very nodes,
  // which the tree owns, and not replace them.
  TExpToken* a = Binary(eoEQ, Field(*c, kQtd), Int(1));
  TExpToken* b = Binary(eoGT, Field(*c, kNome), Text("a"));
  TExpToken* cc = Binary(eoEQ, Field(*c, kDia), dia);
  TExpTokenTreePtr tree(Binary(eoAND, cc, Binary(eoAND, b, a)));
  c->GetExpressionOptimizeLevel(tree.get(), true);
  EXPECT_TRUE(c->RewriteExpression(tree.get(), true));
  EXPECT_EQ(tree->LeftExpToken, a);
  // The upward link has to follow the move, or the node would still point to the AND it came from.
  EXPECT_EQ(a->UpperExpToken, tree.get());
  // The other two stay in the AND below.
  const TExpToken* below = tree->RightExpToken;
  ASSERT_EQ(below->TokenOperator, eoAND);
  EXPECT_TRUE((below->LeftExpToken == b && below->RightExpToken == cc) ||
              (below->LeftExpToken == cc && below->RightExpToken == b));
  // The rewritten tree still means the same.
  TExpTokenTreePtr original(Binary(eoAND, Binary(eoEQ, Field(*c, kDia), Int(45003)),
                                   Binary(eoAND, Binary(eoGT, Field(*c, kNome), Text("a")),
                                          Binary(eoEQ, Field(*c, kQtd), Int(1)))));
  original->LeftExpToken->RightExpToken->DataType = ftDate;
  // The expected tree is built anew, because the rewrite changed the first one in place.
  EXPECT_EQ(BruteForce(*c, tree.get()), BruteForce(*c, original.get()));
}

TEST_F(OptimizeLevelsTest, RewriteKeepsEquallyCostlyConditionsInOrder) {
  TExpToken* left = Binary(eoEQ, Field(*c, kQtd), Int(1));
  TExpToken* right = Binary(eoEQ, Field(*c, kQtd), Int(1));
  TExpTokenTreePtr tree(Binary(eoAND, left, right));
  c->GetExpressionOptimizeLevel(tree.get(), true);
  // False means that nothing moved. On a tie the left condition keeps its place.
  EXPECT_FALSE(c->RewriteExpression(tree.get(), true));
  EXPECT_EQ(tree->LeftExpToken, left);
  // Without costs an optimized condition goes before an unoptimized one.
  TExpToken* dia = Int(45003);
  dia->DataType = ftDate;
  TExpToken* scan = Binary(eoEQ, Field(*c, kDia), dia);
  TExpToken* indexed = Binary(eoEQ, Field(*c, kQtd), Int(2));
  TExpTokenTreePtr mixed(Binary(eoAND, scan, indexed));
  c->GetExpressionOptimizeLevel(mixed.get(), false);
  EXPECT_TRUE(c->RewriteExpression(mixed.get(), false));
  EXPECT_EQ(mixed->LeftExpToken, indexed);
  // A second run finds the order already right and reports no change.
  EXPECT_FALSE(c->RewriteExpression(mixed.get(), false));
}

TEST(CompareCosts, CostDecidesOnlyAmongOptimizedConditions) {
  TExpToken left;
  TExpToken right;
  // With costs, a cheaper right side wins unless it is unoptimized and the left is not: full at
  // 100 keeps its place against none at 50. A dearer right side loses even to an unoptimized left,
  // as 100 does to 50. On a tie at 70 the right wins only if it is optimized and the left is not.
  // Without costs the level alone decides, and equal levels stay left.
  struct TCase {
    TOptimizeLevel L, R;
    std::int64_t LCost, RCost;
    bool UseCosts;
    bool RightWins;
  } cases[] = {
      {olFull, olFull, 100, 50, true, true},     {olFull, olFull, 50, 100, true, false},
      {olFull, olNone, 100, 50, true, false},    {olNone, olNone, 100, 50, true, true},
      {olNone, olFull, 50, 100, true, false},    {olFull, olFull, 70, 70, true, false},
      {olNone, olPartial, 70, 70, true, true},   {olPartial, olFull, 10, 90, false, true},
      {olFull, olPartial, 90, 10, false, false}, {olPartial, olPartial, 90, 10, false, false},
  };
  for (const TCase& k : cases) {
    left.OptimizeLevel = k.L;
    right.OptimizeLevel = k.R;
    left.OptimizeCost = k.LCost;
    right.OptimizeCost = k.RCost;
    EXPECT_EQ(TDataCursor::CompareCosts(&left, &right, k.UseCosts), k.RightWins ? &right : &left)
        << int(k.L) << "/" << k.LCost << " vs " << int(k.R) << "/" << k.RCost;
  }
}

class IndexChoiceTest : public CursorFixture {};

TEST_F(IndexChoiceTest, TheSmallestKeyWinsAmongIndexesOfTheCaseRule) {
  TTableDefinition t;
  t.AddField("X", ftString, 10);
  t.AddField("Y", ftInteger);
  t.AddField("Z", ftString, 40);
  t.SetIndex(0, "", {2, 3}, true);  // Y, Z: larger than index 2
  t.SetIndex(1, "PorX", {1}).KeyCaseInsensitive = 1;
  t.SetIndex(2, "PorY", {2});
  t.SetIndex(3, "PorY2", {2});  // the same size as PorY
  // X is only the second field here and Z only the second field of the primary index, so neither
  // index may be chosen for that column: an index serves a column only when its key starts with
  // it.
  t.SetIndex(4, "PorZ", {3, 1});
  TDataCursor& c = Cursor("escolha");
  c.SetExclusive(true);
  // The 4 is the position of the last index, not the number of indexes; positions 0 to 4 are
  // filled above.
  c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 4, t.IndexList(), true);
  // AnyIndex lifts the case rule: a case-sensitive search on X finds nothing by itself, but takes
  // PorX when any index will do. Field 4 does not exist in this table, so even AnyIndex finds
  // nothing for it.
  const struct {
    std::uint16_t Field;
    bool CaseInsensitive, AnyIndex;
    bool Found;
    std::uint8_t Index;
  } cases[] = {
      {2, false, false, true, 2},  // smaller than the primary; PorY before PorY2
      {2, true, false, true, 2},   // not a text: case does not matter
      {1, false, false, false, 0}, {1, true, false, true, 1},  {1, false, true, true, 1},
      {3, false, false, true, 4},  {3, true, false, false, 0}, {4, false, true, false, 0},
  };
  for (const auto& k : cases) {
    // Starting each case from physical order shows that a failed search leaves the current index
    // alone, and that a found one does not come from the case before.
    c.SelectIndex(kPhysicalOrderIndexPos);
    EXPECT_EQ(c.ChangeToIndexForFields(k.Field, k.CaseInsensitive, k.AnyIndex), k.Found)
        << "field " << k.Field;
    EXPECT_EQ(c.IndexPos(), k.Found ? k.Index : kPhysicalOrderIndexPos) << "field " << k.Field;
  }
}

}  // namespace optimize_levels_test
}  // namespace
}  // namespace vortaq::testing
