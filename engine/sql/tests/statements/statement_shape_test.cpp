// Statement shapes: which texts share a key, which prepared statements can
// take another text's literals, and that a handle given them runs as a
// handle prepared on that text.
#include "sql/statements/statement_shape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/expression/exp_parser.h"
#include "library/expression/exp_scanner.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq {
namespace {
namespace statement_shape_test {

// Gives the key as a string to compare, and "none" when ReadStatementShape refuses the text. Two
// refused texts would therefore look as if they shared a key, so callers comparing keys rule out
// "none" first.
std::string KeyOf(const std::string& Text) {
  TStatementShape shape;
  if (!ReadStatementShape(Text, 1, 1, shape)) return "none";
  return shape.Key;
}

struct TKeyCase {
  const char* A;
  const char* B;
  bool Same;
};

// Each row reads both texts on their own and compares the keys. The letter case of the words, the
// names, the kind of each number and the length of each string all tell texts apart, while a
// trailing comment, line break or single semicolon does not.
TEST(StatementShape, TextsShareAKeyOnlyWhenTheirLiteralsAreAlike) {
  // String length counts after doubled quotes are undone: 'a''b' holds the three characters a'b
  // and so matches 'abc'. A minus sign stays outside the literal, as part of the text around it,
  // so -1 matches -2 but not 1. 9999999999 is past the 32-bit limit of 2147483647 and so differs
  // from 1.
  const TKeyCase cases[] = {
      {"UPDATE t SET a = a - 1 WHERE k = 2", "UPDATE t SET a = a - 7 WHERE k = 90", true},
      {"UPDATE t SET a = 1 WHERE k = 2", "update t set a = 1 where k = 2", false},
      {"UPDATE t SET a = 1 WHERE k = 2", "UPDATE t SET a = 1 WHERE j = 2", false},
      {"UPDATE t SET a = 1 WHERE k = 2", "UPDATE t SET a = 1.0 WHERE k = 2", false},
      {"UPDATE t SET a = 1 WHERE k = 2", "UPDATE t SET a = 9999999999 WHERE k = 2", false},
      {"UPDATE t SET a = 1.5 WHERE k = 2", "UPDATE t SET a = 2e3 WHERE k = 2", true},
      {"UPDATE t SET a = 1.5 WHERE k = 2", "UPDATE t SET a = 900000000000000.01 WHERE k = 2", true},
      // Read as a decimal, one is exact and the other rounded, or fits none.
      {"UPDATE t SET a = 1.5 WHERE k = 2", "UPDATE t SET a = 1.55555 WHERE k = 2", false},
      {"UPDATE t SET a = 1.5 WHERE k = 2", "UPDATE t SET a = 2e20 WHERE k = 2", false},
      {"INSERT INTO t VALUES (1, 'ab')", "INSERT INTO t VALUES (2, 'cd')", true},
      {"INSERT INTO t VALUES (1, 'ab')", "INSERT INTO t VALUES (1, 'abc')", false},
      {"INSERT INTO t VALUES (1, 'a''b')", "INSERT INTO t VALUES (1, 'abc')", true},
      {"INSERT INTO t VALUES (1, '')", "INSERT INTO t VALUES (1, 'a')", false},
      {"INSERT INTO t VALUES (1, #65)", "INSERT INTO t VALUES (1, #66)", true},
      {"INSERT INTO t VALUES (1, #65)", "INSERT INTO t VALUES (1, 'A')", false},
      {"DELETE FROM t WHERE k = -1", "DELETE FROM t WHERE k = -2", true},
      {"DELETE FROM t WHERE k = -1", "DELETE FROM t WHERE k = 1", false},
      {"DELETE FROM t WHERE k = 1", "DELETE FROM t WHERE k = 1 /* */", true},
      {"DELETE FROM t WHERE k = 1;\r\n", "DELETE FROM t WHERE k = 1", true},
      {"DELETE FROM t WHERE k = 1;", "DELETE FROM t WHERE k = 1;;", false},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    // Without these two checks a row expecting equal keys would pass when both texts were refused.
    ASSERT_NE(KeyOf(c.A), "none");
    ASSERT_NE(KeyOf(c.B), "none");
    EXPECT_EQ(KeyOf(c.A) == KeyOf(c.B), c.Same);
  }
}

TEST(StatementShape, OnlyChangesWithoutParametersHaveAShape) {
  for (const char* text : {"SELECT a FROM t WHERE k = 1", "CREATE TABLE x (a INTEGER)",
                           "UPDATE t SET a = ? WHERE k = 1", "DELETE FROM t WHERE k = 'open",
                           "INSERT INTO t VALUES (1, #999)", "START TRANSACTION", ""})
    EXPECT_EQ(KeyOf(text), "none") << text;
  TStatementShape shape;
  ASSERT_TRUE(ReadStatementShape("UPDATE t\n  SET a = -12.5, b = 'x''y' WHERE k = 3", 4, 7, shape));
  ASSERT_EQ(shape.Literals.size(), 3u);
  EXPECT_EQ(shape.Literals[0].Raw, "12.5");
  EXPECT_EQ(shape.Literals[0].Line, 5);
  EXPECT_EQ(shape.Literals[0].Column, 12);
  // Value has the quotes removed and the doubled quote undone, while Raw keeps the literal as it
  // was written.
  EXPECT_EQ(shape.Literals[1].Value, "x'y");
  EXPECT_EQ(shape.Literals[1].Raw, "'x''y'");
  EXPECT_EQ(shape.Literals[2].Line, 5);
}

// A number's constant is kept as the shape reads it and put in without its
// text: it must be the constant the parser makes of that text.
TEST(StatementShape, AKeptNumberIsTheConstantTheParserMakes) {
  TStatementShape shape;
  // 2147483647 and 2147483648 stand on either side of the signed 32-bit limit, and the other
  // numbers cover exponents in both letter cases, a fraction with no leading digit and the # form.
  ASSERT_TRUE(
      ReadStatementShape("UPDATE t SET a = 7, b = 9999999999, c = 2.5e3, d = .25, e = #65, f = 'x' "
                         "WHERE k = 2147483647 OR k = 2147483648 OR k = 1E-3",
                         1, 1, shape));
  ASSERT_EQ(shape.Literals.size(), 9u);
  for (const TShapeLiteral& literal : shape.Literals) {
    SCOPED_TRACE(literal.Raw);
    // A string keeps no stored constant: StoredSize is -1 and its text is found in Value.
    if (literal.Kind == kTokenString) {
      EXPECT_EQ(literal.StoredSize, -1);
      continue;
    }
    TExpToken parsed;
    ASSERT_EQ(TExpressionParser::StoreConstant(literal.Kind, literal.Raw, parsed),
              TExpressionParser::TConstantFault::None);
    // The sizes must agree before the bytes are compared, because StoredSize becomes the length of
    // the string built below.
    ASSERT_EQ(literal.StoredSize, parsed.DataSize());
    EXPECT_EQ(literal.StoredType, parsed.DataType);
    // Compared as raw bytes with an explicit length, since a binary number can hold zero bytes
    // that would end a C string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(literal.Stored),
                          static_cast<std::size_t>(literal.StoredSize)),
              std::string(parsed.ValueText(), static_cast<std::size_t>(parsed.DataSize())));
  }
  // Read again into the same shape, a shorter text leaves nothing behind.
  ASSERT_TRUE(ReadStatementShape("DELETE FROM t WHERE k = 'z'", 1, 1, shape));
  ASSERT_EQ(shape.Literals.size(), 1u);
  // This slot held the number 7 in the first reading, so a size other than -1 would be left over
  // from it.
  EXPECT_EQ(shape.Literals[0].StoredSize, -1);
  EXPECT_EQ(shape.Literals[0].Value, "z");
}

class ShapedStatements : public testing::SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"k", ftInteger}, {"a", ftFloat}, {"b", ftString, 10}, {"d", ftDate}},
                {{"", {1}, true}});
    // The tests rely on these values: a > 15 AND a < 25, for one, matches only the row with k = 2.
    Insert("t", {{1, 10.0, "um", nullptr}, {2, 20.0, "dois", nullptr}, {3, 30.0, "tres", nullptr}});
  }

  // Whether the handle prepared on Text takes other literals.
  bool Binds(const std::string& Text) {
    TStatementShape shape;
    // A text without a shape and a handle that refuses its shape both give false, so a false row
    // does not tell which of the two happened.
    if (!ReadStatementShape(Text, 1, 1, shape)) return false;
    auto statement = Prepare(Text);
    return statement->BindShape(shape);
  }
};

TEST_F(ShapedStatements, OnlyConstantsThatExecutionReadsAsParsedAreBound) {
  struct TCase {
    const char* Text;
    bool Binds;
  };
  // One unfit literal refuses the whole handle: the INSERT with 4, 1 and 'q' binds when its last
  // value is NULL, but not when that value is a date written as text.
  const TCase cases[] = {
      {"UPDATE t SET a = a - 1 WHERE k = 2", true},
      {"UPDATE t SET a = -1.5, b = 'x' WHERE k = 2 OR NOT k = 3", true},
      {"INSERT INTO t VALUES (4, 1, 'q', NULL)", true},
      {"INSERT INTO t (k, b) VALUES (4, 'q')", true},
      {"DELETE FROM t WHERE a > 15 AND a < 25", true},
      // Text made a date by preparing.
      {"INSERT INTO t VALUES (4, 1, 'q', '2024-01-02')", false},
      {"UPDATE t SET b = UPPER('x') WHERE k = 1", false},
      {"DELETE FROM t WHERE k IN (1, 2)", false},
      {"DELETE FROM t WHERE k BETWEEN 1 AND 2", false},
      {"DELETE FROM t WHERE b LIKE 'd%'", false},
      {"INSERT INTO t SELECT k + 10, a, b, d FROM t WHERE k = 1", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(Binds(c.Text), c.Binds) << c.Text;
}

// One handle run over texts of one shape leaves what fresh handles leave.
TEST_F(ShapedStatements, AHandleGivenOtherLiteralsRunsAsTheirOwnText) {
  // The row counts expose a handle stuck on its first literals. In the DELETE script a > 15
  // matches two rows, a > 25 none and a > 5 the last one; with 15 still in place the third run
  // would match nothing. In the first script k = 9 matches no row.
  const std::vector<std::vector<std::string>> scripts = {
      {"UPDATE t SET a = a - 1, b = 'x' WHERE k = 2", "UPDATE t SET a = a - 4, b = 'y' WHERE k = 1",
       "UPDATE t SET a = a - 2, b = 'z' WHERE k = 9",
       "UPDATE t SET a = a - 3, b = 'w' WHERE k = 3"},
      {"UPDATE t SET a = -1, b = NULL WHERE k = 2", "UPDATE t SET a = -7, b = NULL WHERE k = 3"},
      {"INSERT INTO t (k, b) VALUES (4, 'q')", "INSERT INTO t (k, b) VALUES (5, 'r')",
       "INSERT INTO t (k, b) VALUES (6, 's')"},
      {"DELETE FROM t WHERE a > 15", "DELETE FROM t WHERE a > 25", "DELETE FROM t WHERE a > 5"},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.front());
    std::vector<std::vector<std::string>> fresh;
    std::vector<std::int32_t> freshRows;
    // First pass: a new handle for each text gives the expected counts and rows.
    for (const std::string& text : script) {
      auto statement = Prepare(text);
      TDataCursor* none = nullptr;
      statement->ExecuteStatement(none);
      freshRows.push_back(statement->RowsAffected());
    }
    fresh = SortedTable("t");
    // Back to the rows before, then the same texts on one handle.
    auto undo = Prepare("DELETE FROM t");
    TDataCursor* none = nullptr;
    undo->ExecuteStatement(none);
    Insert("t", {{1, 10.0, "um", nullptr}, {2, 20.0, "dois", nullptr}, {3, 30.0, "tres", nullptr}});
    TStatementShape shape;
    ASSERT_TRUE(ReadStatementShape(script.front(), 1, 1, shape));
    auto statement = Prepare(script.front());
    // Binding uses the shape of the very text the handle was prepared on, and comes before any
    // literals are set.
    ASSERT_TRUE(statement->BindShape(shape));
    // Copied, because the loop reads each text into the same shape and overwrites its key.
    const std::string key = shape.Key;
    std::vector<std::int32_t> rows;
    for (const std::string& text : script) {
      ASSERT_TRUE(ReadStatementShape(text, 1, 1, shape));
      ASSERT_EQ(shape.Key, key);
      // Literals go in before each run, the first text's own included. The key check above ensures
      // that they fit the bound places.
      statement->SetShapeLiterals(shape);
      statement->ExecuteStatement(none);
      rows.push_back(statement->RowsAffected());
    }
    EXPECT_EQ(rows, freshRows);
    EXPECT_EQ(SortedTable("t"), fresh);
    // The shaped handle is released before the table is emptied and refilled for the next script.
    statement.reset();
    undo->ExecuteStatement(none);
    Insert("t", {{1, 10.0, "um", nullptr}, {2, 20.0, "dois", nullptr}, {3, 30.0, "tres", nullptr}});
  }
}

// A taken handle's place waits for it; it comes back as the newest, and
// the oldest goes when too many are kept.
TEST_F(ShapedStatements, KeptHandlesGoOldestFirstAndComeBackAsTheNewest) {
  // One more than stays kept: after 17 calls to Keep only key 0 has gone, leaving keys 1 to 16.
  constexpr int kMany = 17;
  TShapedStatements kept;
  // Plain pointers for comparing identity only. Keep takes over ownership, so a pointer here may
  // outlive its handle and must not be followed.
  std::vector<TQueryStatement*> made;
  const auto keyOf = [](int I) { return "key " + std::to_string(I); };
  for (int i = 0; i < kMany; ++i) {
    auto statement = Prepare("UPDATE t SET a = 1 WHERE k = 1");
    made.push_back(statement.get());
    kept.Keep(keyOf(i), std::move(statement));
  }
  // The first is gone; the second, taken and given back, is the newest.
  EXPECT_TRUE(kept.Take(keyOf(0)) == nullptr);
  auto second = kept.Take(keyOf(1));
  ASSERT_EQ(second.get(), made[1]);
  // A handle out on loan is not handed out twice: a second Take of its key gives null.
  EXPECT_TRUE(kept.Take(keyOf(1)) == nullptr);
  kept.Keep(keyOf(1), std::move(second));
  // One more: the third goes, not the second.
  kept.Keep(keyOf(kMany), Prepare("UPDATE t SET a = 1 WHERE k = 1"));
  // Giving key 1 back made the order 2 to 16, then 1, so adding key 17 pushed out key 2.
  EXPECT_TRUE(kept.Take(keyOf(2)) == nullptr);
  auto back = kept.Take(keyOf(1));
  EXPECT_EQ(back.get(), made[1]);
  // A handle taken and not given back leaves no place behind for others.
  auto last = kept.Take(keyOf(kMany - 1));
  EXPECT_EQ(last.get(), made[kMany - 1]);
  last.reset();
  back.reset();
  // With keys 1 and 16 taken and dropped, 14 handles remain: 3 to 15 and 17. Two more make 16, so
  // key 3 must survive; if the dropped ones still counted, it would be pushed out.
  kept.Keep(keyOf(100), Prepare("UPDATE t SET a = 1 WHERE k = 1"));
  kept.Keep(keyOf(101), Prepare("UPDATE t SET a = 1 WHERE k = 1"));
  EXPECT_TRUE(kept.Take(keyOf(3)) != nullptr);
  EXPECT_TRUE(kept.Take(keyOf(101)) != nullptr);
  kept.Clear();
  EXPECT_TRUE(kept.Empty());
}

}  // namespace statement_shape_test
}  // namespace
}  // namespace vortaq
