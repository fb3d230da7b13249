// What the grammar leaves behind besides the statement's contents: the
// parser's object and error contexts on every way out, the links between
// statements and their children and between aggregates and the columns
// that compute them, and where errors point.
#include <gtest/gtest.h>

#include <string>

#include "base/engine_error.h"
#include "library/expression/exp_parser.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_bench.h"

namespace vortaq {
namespace {
namespace grammar_test {

using testing::TFakeDirectory;

class Grammar : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureEngineLocales(); }
  TDataQuery& Root() { return *FStatement.DataQuery(); }
  TExpressionParser& Parser() { return FStatement.ExpressionParser(); }

  TFakeDirectory FDirectory;
  TQueryStatement FStatement{FDirectory};
};

TEST_F(Grammar, TheObjectContextComesBackOnEveryExit) {
  const char* const texts[] = {
      // errors inside a set-operation part, an INSERT source and a sub-select
      "SELECT a FROM t UNION SELECT b FROM u WHERE",
      "SELECT a FROM t UNION (SELECT b FROM u",
      "INSERT INTO t SELECT a FROM u WHERE b =",
      "INSERT INTO t (SELECT a FROM u WHERE",
      "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c IN (SELECT d FROM",
      "DELETE FROM t WHERE k IN (SELECT k FROM u UNION SELECT j FROM",
      // and statements that parse
      "SELECT a FROM t UNION SELECT b FROM u",
      "INSERT INTO t SELECT a FROM u UNION SELECT b FROM v",
      "SELECT a FROM t WHERE a IN (SELECT b FROM u)",
  };
  for (const char* sql : texts) {
    try {
      FStatement.PrepareStatement(sql);
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE) << sql;
    }
    EXPECT_EQ(Parser().ObjectContext(), &Root()) << sql;
  }
}

TEST_F(Grammar, ChildrenKnowTheirParentsAndTheirText) {
  FStatement.PrepareStatement(
      "INSERT INTO t SELECT a FROM u WHERE a IN (SELECT b FROM v) UNION SELECT c FROM w");
  ASSERT_EQ(Root().SubQueries().size(), 1u);
  const TDataQuery& source = *Root().SubQueries()[0];
  EXPECT_EQ(source.ParentQuery(), &Root());
  EXPECT_EQ(source.SubSelectType(), stInsertSelect);
  ASSERT_EQ(source.SubQueries().size(), 1u);
  const TDataQuery& in = *source.SubQueries()[0];
  EXPECT_EQ(in.ParentQuery(), &source);
  EXPECT_EQ(in.StatementTextRef(), "SELECT b FROM v");
  ASSERT_EQ(source.MergeQueries().size(), 1u);
  const TDataQuery& part = *source.MergeQueries()[0];
  EXPECT_EQ(part.ParentQuery(), &source);
  EXPECT_EQ(part.MergeType(), mtUnion);
  EXPECT_EQ(part.StatementTextRef(), "SELECT c FROM w");

  // The IN placeholder names its sub-select, and the sub-select's tables
  // belong to it alone.
  const TExpToken* where = source.WhereExpressionTokens();
  ASSERT_NE(where, nullptr);
  const TExpToken* placeholder = where->GetArgumentExpToken(1);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->SourceObject, &in);
  EXPECT_EQ(placeholder->TokenLiteral, "SELECT b FROM v");
  ASSERT_EQ(in.SourceTables().size(), 1u);
  EXPECT_EQ(in.SourceTables()[0]->FDataQuery, &in);
  // Columns read while a part was parsed belong to that part.
  EXPECT_EQ(part.ResultFields()[0]->FExpressionTokens->SourceObject, &part);
  EXPECT_EQ(source.ResultFields()[0]->FExpressionTokens->SourceObject, &source);
}

TEST_F(Grammar, AggregatesInExpressionsPointAtTheirHiddenColumns) {
  FStatement.PrepareStatement("SELECT SUM(a) / COUNT(*) + MAX(b) AS r FROM t");
  ASSERT_EQ(Root().HiddenResultFields().size(), 3u);
  const TExpToken* tree = Root().ResultFields()[0]->FExpressionTokens.get();
  const TExpToken* sum = tree->LeftExpToken->LeftExpToken;
  const TExpToken* count = tree->LeftExpToken->RightExpToken;
  const TExpToken* max = tree->RightExpToken;
  EXPECT_EQ(sum->DataSource, Root().HiddenResultFields()[0].get());
  EXPECT_EQ(count->DataSource, Root().HiddenResultFields()[1].get());
  EXPECT_EQ(max->DataSource, Root().HiddenResultFields()[2].get());
  for (const auto& hidden : Root().HiddenResultFields()) {
    EXPECT_TRUE(hidden->FIsHidden);
    // The hidden column's copy keeps its place in the text.
    EXPECT_EQ(hidden->FExpressionTokens->Line, 1);
    EXPECT_GT(hidden->FExpressionTokens->Column, 7);
  }
  EXPECT_EQ(Root().HiddenResultFields()[1]->FCalculationType, rcCount);
  EXPECT_EQ(Root().HiddenResultFields()[2]->FieldName().View(), "b");
}

TEST_F(Grammar, TheErrorContextOfAChildStaysForTheRestOfTheText) {
  try {
    FStatement.PrepareStatement("INSERT INTO t SELECT a FROM u COMMIT SOON");
    ADD_FAILURE();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_NE(e.ErrorMessage().find("in SELECT SQL statement"), std::string::npos)
        << e.ErrorMessage();
  }
  EXPECT_EQ(FStatement.ExpressionVerifier().ErrorContext, "SELECT SQL statement");
  // The next prepare starts again from the plain context.
  try {
    FStatement.PrepareStatement("NOTHING");
    ADD_FAILURE();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_NE(e.ErrorMessage().find(" in SQL statement"), std::string::npos) << e.ErrorMessage();
  }
}

TEST_F(Grammar, LargeStatementsAreReadInOnePass) {
  // Many tables: each correlation name is looked up, not compared with
  // every other.
  std::string from = "SELECT a FROM t0";
  for (int i = 1; i < 40000; ++i) from += ", t" + std::to_string(i);
  FStatement.PrepareStatement(from);
  EXPECT_EQ(Root().SourceTables().size(), 40000u);
  try {
    FStatement.PrepareStatement(from + ", T17");
    ADD_FAILURE();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(),
              "Duplicate table or table correlation name T17 in SELECT SQL "
              "statement");
  }

  // Many parameters in an expression that fails at its end: the parser
  // takes back all of that expression's parameters, and only those.
  std::string in = "SELECT a FROM t JOIN u ON u.k = ? WHERE b = ? AND a IN (?";
  for (int i = 0; i < 200000; ++i) in += ", ?";
  {
    TQueryStatement fresh(FDirectory);
    EXPECT_THROW(fresh.PrepareStatement(in), EVORTAQEngineError);
    ASSERT_EQ(fresh.ConstantParameters().size(), 1u);  // the join condition's
    EXPECT_EQ(fresh.ConstantParameters()[0],
              fresh.DataQuery()->JoinExpressions()[0]->FJoinTokens->RightExpToken);
  }
  FStatement.PrepareStatement(in + ")");
  EXPECT_EQ(FStatement.ParametersCount(), 200003);
}

TEST_F(Grammar, PositionsInsideTextsAreRecognised) {
  struct {
    const char* Text;
    std::int32_t Line, Column;
    bool Inside;
  } const cases[] = {
      {"abc", 1, 1, true},      {"abc", 1, 4, true},     {"abc", 1, 5, false},
      {"abc", 0, 1, false},     {"abc", 2, 1, false},    {"a\r\nbc", 2, 3, true},
      {"a\r\nbc", 3, 1, false}, {"a\rb\nc", 3, 2, true}, {"", 1, 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::PositionInsideText(c.Text, c.Line, c.Column), c.Inside)
        << c.Text << " " << c.Line << ":" << c.Column;
}

}  // namespace grammar_test
}  // namespace
}  // namespace vortaq
