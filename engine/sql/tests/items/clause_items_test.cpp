// The clause items' own rules: naming a select-list column, compound names,
// and aggregate calls turned into result-column references.
#include "sql/items/clause_items.h"

#include <gtest/gtest.h>

#include <string>

#include "library/expression/exp_token.h"
#include "sql/statements/data_query.h"

namespace vortaq {
namespace {
namespace clause_items_test {

// Checks select-list columns, compound names, aggregate rewriting and index items on objects built
// directly in memory, with no SQL text and no database. Each test makes its own items, passing
// null to the constructors, and reads their public fields after one or two calls. TDataQuery takes
// part only through static functions, one that joins a name to a suffix and one that rewrites an
// expression tree in place, so no query object has to be prepared first.
TEST(ClauseItems, ColumnNameBecomesTheResultNameUnlessGiven) {
  TResultField star(nullptr);
  star.SetFieldName("*");
  EXPECT_EQ(star.FieldName().View(), "*");
  EXPECT_TRUE(star.FResultName.Empty());
  EXPECT_TRUE(star.FAutoResultName);

  TResultField plain(nullptr);
  plain.SetFieldName("A");
  EXPECT_EQ(plain.FResultName.View(), "A");

  TResultField named(nullptr);
  // The result name goes in before the field name, as SetFieldName fills it only while it is
  // empty. In the other order it would already hold "A" and the test would prove nothing.
  named.FResultName.Assign("total");
  named.SetFieldName("A");
  EXPECT_EQ(named.FResultName.View(), "total");

  // Setting the same name again changes nothing, even a cleared result name.
  plain.FResultName.Assign("");
  plain.SetFieldName("A");
  EXPECT_TRUE(plain.FResultName.Empty());
  // A different name counts as a change, so the result name emptied above is filled again.
  plain.SetFieldName("B");
  EXPECT_EQ(plain.FResultName.View(), "B");
}

TEST(ClauseItems, FieldNamesAreCutAtSixty) {
  TResultField field(nullptr);
  field.SetFieldName(std::string(70, 'n'));
  EXPECT_EQ(field.FieldName().View(), std::string(60, 'n'));
}

TEST(ClauseItems, CompoundNamesKeepTheEndOfLongNames) {
  // With "_12" this name would take 61 characters, one too many, so its leading "a" is dropped: 57
  // + 3 = 60.
  const std::string name58 = "abcdefghij" + std::string(48, 'x');  // 58 characters
  struct {
    std::string Name;
    std::string Suffix;
    std::string Expected;
  } const cases[] = {
      {"RecordID", "1", "RecordID_1"},
      {std::string(58, 'y'), "1", std::string(58, 'y') + "_1"},  // exactly 60
      {name58, "12", name58.substr(1) + "_12"},                  // the last 57 characters
      {std::string(100, 'z'), "3", std::string(58, 'z') + "_3"},
      {"a", std::string(70, '9'), "_" + std::string(70, '9')},  // no room for the name
  };
  for (const auto& c : cases) {
    // The suffix and its underscore are kept whole, and the name gets what is left of 60, taken
    // from its end. Suffix "3" leaves 60 - 2 = 58 of the 100 z's. A suffix of 70 leaves nothing,
    // and the result is then 71 characters long.
    const std::string got = TDataQuery::BuildCompoundName(c.Name, c.Suffix);
    EXPECT_EQ(got, c.Expected) << c.Name << " + " << c.Suffix;
  }
  EXPECT_EQ(TDataQuery::BuildCompoundName(name58, "12").size(), 60u);
}

TEST(ClauseItems, AggregateCallsBecomeResultColumnReferences) {
  // SUM(a) / (COUNT(*) + 1), with SUM bound to column 3 and COUNT to 4.
  TResultField sum(nullptr);
  sum.FResultNum = 3;
  TResultField count(nullptr);
  count.FResultNum = 4;

  auto node = [](TExpTokenType type, TExpOperator op) {
    auto* t = new TExpToken;
    t->TokenType = type;
    t->TokenOperator = op;
    return t;
  };
  TExpToken* sumCall = node(etFUNC, eoSUM);
  sumCall->SetArgumentExpToken(0, node(etFIELD, eoNOTDEFINED));
  sumCall->DataSource = &sum;
  TExpToken* countCall = node(etFUNC, eoCOUNT);
  countCall->SetArgumentExpToken(0, node(etFIELD, eoNOTDEFINED));
  countCall->DataSource = &count;
  TExpToken* plus = node(etBINARY, eoADD);
  plus->LeftExpToken = countCall;
  plus->RightExpToken = node(etCONST, eoNOTDEFINED);
  // The other nodes hang below the root as raw pointers, and the checks go on reading them after
  // the rewrite. That works only because the calls are changed in place and not replaced by new
  // nodes.
  TExpTokenTreePtr root(node(etBINARY, eoDIV));
  root->LeftExpToken = sumCall;
  root->RightExpToken = plus;
  // An UPPER outside aggregates keeps its argument.
  TExpTokenTreePtr upper(node(etFUNC, eoUPPER));
  upper->SetArgumentExpToken(0, node(etFIELD, eoNOTDEFINED));

  // The column number is taken from the result field that DataSource points to, here 3 and 4. The
  // link and the argument are then dropped, leaving a plain field token.
  TDataQuery::ReplaceAggregateReferences(root.get());
  TDataQuery::ReplaceAggregateReferences(upper.get());
  for (const auto& [call, number] : {std::pair{sumCall, 3}, std::pair{countCall, 4}}) {
    EXPECT_EQ(call->TokenType, etFIELD);
    EXPECT_EQ(call->TokenOperator, eoNOTDEFINED);
    EXPECT_EQ(call->FieldNumber, number);
    EXPECT_EQ(call->DataSource, nullptr);
    EXPECT_EQ(call->ArgumentCount(), 0u);
  }
  EXPECT_EQ(plus->TokenType, etBINARY);
  EXPECT_EQ(upper->ArgumentCount(), 1u);
}

TEST(ClauseItems, IndexColumnsAreFreedWithTheIndex) {
  TCreateIndex index(nullptr);
  for (int i = 0; i < 3; ++i) {
    index.FFieldsList.push_back(std::make_unique<TCreateIndexField>(nullptr));
    // Each index column owns a token as well, so clearing the list has nested objects to release.
    index.FFieldsList.back()->FExpressionTokens.reset(new TExpToken);
  }
  index.ClearFields();
  EXPECT_TRUE(index.FFieldsList.empty());
}

}  // namespace clause_items_test
}  // namespace
}  // namespace vortaq
