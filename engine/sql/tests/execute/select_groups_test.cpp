// Grouped SELECTs: aggregate-only rows (also over no rows), GROUP BY rows in
// key order, every aggregate's fold and finish, aggregate expressions from
// hidden columns, HAVING with its errors, DISTINCT dropped beside GROUP BY,
// the index and record-count fast paths against the ordinary walk, TOP and
// the handle's row limit on groups, 64-bit partial sums with the error for a
// final sum that does not fit, and the GROUP BY column limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace select_groups_test {

using TRows = std::vector<std::vector<std::string>>;

class SelectGroups : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // k g a f s n m tm
    CreateTable("t",
                {{"k", ftInteger},
                 {"g", ftInteger},
                 {"a", ftInteger},
                 {"f", ftFloat},
                 {"s", ftString, 10},
                 {"n", ftSmallInt},
                 {"m", ftBCD, 0, 0, 2},
                 {"tm", ftTime}},
                {{"", {1}, true}, {"PorA", {3}}, {"PorN", {6}, false, {true}}});
    Insert("t", {
                    {1, 1, 1, 1.0, nullptr, 30000, 0.10, 82800000},
                    {2, 1, 2, 2.0, "x", 30000, 0.20, 82800000},
                    {3, 2, nullptr, 2.0, "b", nullptr, nullptr, nullptr},
                    {4, 2, -5, 4.0, nullptr, -1, 1.05, 0},
                    {5, 2, -3, nullptr, "c", -2, nullptr, 1},
                    {6, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                });
  }

  TRows Run(const std::string& Sql, std::int32_t MaxRows = -1,
            std::vector<std::string>* Names = nullptr) {
    auto statement = Prepare(Sql, false, MaxRows);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    EXPECT_FALSE(statement->IsLiveResult());
    if (Names != nullptr) *Names = FieldNames(*result);
    TRows rows = Rows(*result);
    EXPECT_EQ(static_cast<std::size_t>(statement->RowsAffected()), rows.size());
    // A second run gives the same rows.
    statement->ExecuteStatement(result);
    EXPECT_EQ(Rows(*result), rows) << "second run";
    return rows;
  }

  // A BLOB column's text, field position Pos, of every visible row.
  std::vector<std::string> BlobTexts(const std::string& Sql, std::uint16_t Pos) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    std::vector<std::string> texts;
    if (result == nullptr) return texts;
    std::vector<std::uint8_t> record(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      bool blank = false;
      result->GetField(Pos, record.data(), nullptr, blank);
      if (blank) {
        texts.emplace_back("NULL");
        continue;
      }
      std::int32_t size = 0;
      result->OpenBlob(Pos, record.data(), TDataCursor::kBlobRead, false, false, size);
      std::string text(static_cast<std::size_t>(size), '\0');
      std::int32_t read = 0;
      if (size > 0) result->GetBlob(Pos, record.data(), 0, text.data(), size, read, false);
      result->FreeBlob(Pos, record.data(), false, false);
      texts.push_back(text.substr(0, static_cast<std::size_t>(read)));
    }
    return texts;
  }
};

TEST_F(SelectGroups, AggregatesFoldAndFinishAsEachPromises) {
  struct Case {
    std::string Sql;
    TRows Rows;
  };
  const Case cases[] = {
      // One row, also over no rows: COUNT 0, the rest null.
      {"SELECT COUNT(*) FROM t", {{"6"}}},
      {"SELECT COUNT(*) FROM t WHERE k > 100", {{"0"}}},
      {"SELECT COUNT(*) FROM t WHERE a + 0 > 100", {{"0"}}},
      {"SELECT COUNT(a), SUM(a), MIN(a), MAX(a), AVG(a), STDDEV(f), COUNT(*) FROM t WHERE k > 100",
       {{"0", "NULL", "NULL", "NULL", "NULL", "NULL", "0"}}},
      // AVG of integers truncates toward zero: -5 / 4 is -1.
      {"SELECT COUNT(a), SUM(a), MIN(a), MAX(a), AVG(a) FROM t", {{"4", "-5", "-5", "2", "-1"}}},
      {"SELECT AVG(f), SUM(f), MIN(f), MAX(f) FROM t", {{"2.25", "9", "1", "4"}}},
      {"SELECT SUM(m), AVG(m), MIN(m), MAX(m) FROM t", {{"1.35", "0.45", "0.1", "1.05"}}},
      {"SELECT SUM(n), AVG(n), MIN(s), MAX(s) FROM t", {{"59997", "14999", "b", "x"}}},
      // Sample deviation; 0 for one value.
      {"SELECT STDDEV(f) FROM t WHERE k = 1", {{"0"}}},
      {"SELECT STDDEV(f) FROM t WHERE k IN (3, 4)", {{"1.41421356237"}}},
      // Groups in key order; a group of nulls counts 0.
      {"SELECT g, COUNT(a), SUM(a), AVG(a), MAX(a), MIN(a) FROM t GROUP BY g",
       {{"1", "2", "3", "1", "2", "1"},
        {"2", "2", "-8", "-4", "-3", "-5"},
        {"3", "0", "NULL", "NULL", "NULL", "NULL"}}},
      {"SELECT g, AVG(f), STDDEV(f), COUNT(*) FROM t GROUP BY g",
       {{"1", "1.5", "0.707106781187", "2"},
        {"2", "3", "1.41421356237", "3"},
        {"3", "NULL", "NULL", "1"}}},
      {"SELECT g, AVG(tm), SUM(m) FROM t GROUP BY g",
       {{"1", "82800000", "0.3"}, {"2", "0", "1.05"}, {"3", "NULL", "NULL"}}},
      // Running sums carry the totals of the earlier groups.
      {"SELECT g, RUNSUM(a), RUNSUM(f), RUNSUM(n) FROM t GROUP BY g",
       {{"1", "3", "3", "60000"}, {"2", "-5", "9", "59997"}, {"3", "NULL", "NULL", "NULL"}}},
      // Expressions over aggregates read hidden columns.
      {"SELECT MAX(a) - MIN(a), SUM(a) + COUNT(*) FROM t", {{"7", "1"}}},
      {"SELECT g, SUM(a) + COUNT(*) FROM t GROUP BY g", {{"1", "5"}, {"2", "-5"}, {"3", "NULL"}}},
      {"SELECT g, AVG(a) * 10, COUNT(*) FROM t GROUP BY g",
       {{"1", "10", "2"}, {"2", "-40", "3"}, {"3", "NULL", "1"}}},
      // DISTINCT beside GROUP BY is dropped.
      {"SELECT DISTINCT g, COUNT(*) FROM t GROUP BY g", {{"1", "2"}, {"2", "3"}, {"3", "1"}}},
      {"SELECT g FROM t GROUP BY g", {{"1"}, {"2"}, {"3"}}},
      {"SELECT g, COUNT(*) AS c FROM t GROUP BY g ORDER BY c DESC, g",
       {{"2", "3"}, {"1", "2"}, {"3", "1"}}},
      {"SELECT s, COUNT(*) FROM t WHERE g <> 3 GROUP BY s",
       {{"NULL", "2"}, {"b", "1"}, {"c", "1"}, {"x", "1"}}},
      // TOP keeps the first groups in the result's order.
      {"SELECT g, COUNT(*) FROM t GROUP BY g TOP 2", {{"1", "2"}, {"2", "3"}}},
      {"SELECT g, COUNT(*) AS c FROM t GROUP BY g ORDER BY c, g DESC TOP 2",
       {{"3", "1"}, {"1", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Run(c.Sql), c.Rows);
  }
}

TEST_F(SelectGroups, AggregatesOfAMemoCountItsValues) {
  // k matches t's keys; m is null in rows 2 and 5.
  CreateTable("notes", {{"k", ftInteger}, {"g", ftInteger}, {"m", ftBlob, 0, fstMemo}});
  Insert("notes",
         {{1, 1, "um"}, {2, 1, nullptr}, {3, 2, "tres"}, {4, 2, "quatro"}, {5, 3, nullptr}});
  struct Case {
    std::string Sql;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT COUNT(m) FROM notes", {{"3"}}},
      {"SELECT COUNT(m), COUNT(*) FROM notes WHERE k > 1", {{"2", "4"}}},
      {"SELECT COUNT(m) FROM notes WHERE k = 2", {{"0"}}},
      {"SELECT COUNT(m) + 1, COUNT(*) - COUNT(m) FROM notes", {{"4", "2"}}},
      {"SELECT g, COUNT(m) FROM notes GROUP BY g", {{"1", "1"}, {"2", "2"}, {"3", "0"}}},
      {"SELECT g, COUNT(m) AS c FROM notes GROUP BY g HAVING COUNT(m) > 0",
       {{"1", "1"}, {"2", "2"}}},
      {"SELECT t.g, COUNT(n.m) FROM t, notes n WHERE t.k = n.k GROUP BY t.g",
       {{"1", "1"}, {"2", "2"}}},
      {"SELECT COUNT(n.m) FROM t LEFT OUTER JOIN notes n ON t.k = n.k", {{"3"}}},
      // An expression over the memo counts as it did already.
      {"SELECT COUNT(UPPER(m)) FROM notes", {{"3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Run(c.Sql), c.Rows);
  }
  EXPECT_EQ(BlobTexts("SELECT LIST(m) FROM notes", 1),
            (std::vector<std::string>{"um,tres,quatro"}));
  EXPECT_EQ(BlobTexts("SELECT g, LIST(m, ';') FROM notes GROUP BY g", 2),
            (std::vector<std::string>{"um", "tres;quatro", "NULL"}));
  // The other aggregates take no BLOB.
  for (const char* sql :
       {"SELECT MIN(m) FROM notes", "SELECT MAX(m) FROM notes", "SELECT SUM(m) FROM notes",
        "SELECT AVG(m) FROM notes", "SELECT g, MAX(m) FROM notes GROUP BY g"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(PrepareError(sql).ErrorCode(), 11949);
  }
}

TEST_F(SelectGroups, HavingKeepsTheGroupsItHolds) {
  struct Case {
    std::string Sql;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT g, SUM(a) FROM t GROUP BY g HAVING SUM(a) < 0", {{"2", "-8"}}},
      {"SELECT g, SUM(a) AS total FROM t GROUP BY g HAVING total < 5", {{"1", "3"}, {"2", "-8"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING g > 1", {{"2", "3"}, {"3", "1"}}},
      // Neighbouring groups deleted one after the other.
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING g = 3", {{"3", "1"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1 AND g <> 2", {{"1", "2"}}},
      {"SELECT g, AVG(f) FROM t GROUP BY g HAVING AVG(f) >= 1.5 ORDER BY g DESC",
       {{"2", "3"}, {"1", "1.5"}}},
      {"SELECT g, MAX(a) - MIN(a) FROM t GROUP BY g HAVING MAX(a) > 0", {{"1", "1"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 0 TOP 1", {{"1", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Run(c.Sql), c.Rows);
  }
}

TEST_F(SelectGroups, HavingErrorsAreRaisedAtTheirPlace) {
  struct Case {
    std::string Sql;
    std::string Message;
    std::int32_t Column;
  };
  const Case cases[] = {
      {"SELECT g FROM t HAVING g > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause", 28},
      {"SELECT g, SUM(a) FROM t GROUP BY g HAVING COUNT(*) > 1",
       "Expression in HAVING clause not found in source columns", 43},
      {"SELECT g, SUM(a) FROM t GROUP BY g HAVING SUM(f) > 1",
       "Expression in HAVING clause not found in source columns", 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const EVORTAQEngineError e = PrepareError(c.Sql);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE) << e.what();
    EXPECT_EQ(e.ErrorMessage().substr(0, c.Message.size()), c.Message) << e.ErrorMessage();
    EXPECT_EQ(e.Column(), c.Column);
  }
  // A condition that is no Boolean is the verifier's type error.
  EXPECT_EQ(PrepareError("SELECT g, SUM(a) FROM t GROUP BY g HAVING SUM(a)").ErrorCode(),
            VORTAQ_SQLPARSE);
}

TEST_F(SelectGroups, ListJoinsTheValuesOfEachGroup) {
  // Group 1's first text is null: its list starts with the separator.
  EXPECT_EQ(BlobTexts("SELECT g, LIST(s) FROM t GROUP BY g", 2),
            (std::vector<std::string>{",x", "b,c", "NULL"}));
  EXPECT_EQ(BlobTexts("SELECT g, LIST(s, '; ') FROM t WHERE g = 2 GROUP BY g", 2),
            (std::vector<std::string>{"b; c"}));
  // Values one after another in a group, and more groups than a cursor
  // may hold BLOBs open.
  EXPECT_EQ(BlobTexts("SELECT g, LIST(s) FROM t WHERE s IS NOT NULL GROUP BY g", 2),
            (std::vector<std::string>{"x", "b,c"}));
  EXPECT_EQ(BlobTexts("SELECT k, LIST(s) FROM t WHERE k >= 3 GROUP BY k", 2),
            (std::vector<std::string>{"b", "NULL", "c", "NULL"}));
  EXPECT_EQ(BlobTexts("SELECT LIST(s) FROM t WHERE k >= 3", 1), (std::vector<std::string>{"b,c"}));
  EXPECT_EQ(BlobTexts("SELECT LIST(s) FROM t WHERE k > 100", 1),
            (std::vector<std::string>{"NULL"}));
}

TEST_F(SelectGroups, FastPathsAnswerAsTheWalkDoes) {
  // MIN and MAX of an indexed column (ascending a, descending n) read the
  // index; the same of an expression walks every row.
  const char* const wheres[] = {"", " WHERE g = 2", " WHERE g = 3", " WHERE k > 100",
                                " WHERE k < 3"};
  const char* const columns[] = {"a", "n"};
  for (const char* where : wheres) {
    for (const char* column : columns) {
      for (const char* function : {"MIN", "MAX"}) {
        const std::string fast =
            std::string("SELECT ") + function + "(" + column + ") FROM t" + where;
        const std::string walked =
            std::string("SELECT ") + function + "(" + column + " + 0) FROM t" + where;
        SCOPED_TRACE(fast);
        const TRows expected = Run(walked);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(Run(fast), expected);
      }
    }
    const std::string count = std::string("SELECT COUNT(*) FROM t") + where;
    SCOPED_TRACE(count);
    EXPECT_EQ(Run(count), Run(std::string("SELECT COUNT(k + 0) FROM t") + where));
  }
  EXPECT_EQ(Run("SELECT MIN(a) FROM t WHERE g = 3"), (TRows{{"NULL"}}));
  EXPECT_EQ(Run("SELECT MAX(n) FROM t"), (TRows{{"30000"}}));
  EXPECT_EQ(Run("SELECT MIN(n) FROM t"), (TRows{{"-2"}}));
  // The driver goes back to physical order: a later plain SELECT of the same
  // statement text runs as before.
  EXPECT_EQ(Run("SELECT MIN(a), MAX(a) FROM t"), (TRows{{"-5", "2"}}));
}

TEST_F(SelectGroups, RowLimitAppliesToGroupsNotToTheRowsRead) {
  struct Case {
    std::string Sql;
    std::int32_t MaxRows;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT SUM(a), COUNT(*) FROM t", 1, {{"-5", "6"}}},
      {"SELECT SUM(a), COUNT(*) FROM t", 0, {}},
      {"SELECT COUNT(*) FROM t", 0, {}},
      {"SELECT g, SUM(a), COUNT(*) FROM t GROUP BY g", 2, {{"1", "3", "2"}, {"2", "-8", "3"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g DESC", 1, {{"3", "1"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g TOP 2", 1, {{"1", "2"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql + " max " + std::to_string(c.MaxRows));
    EXPECT_EQ(Run(c.Sql, c.MaxRows), c.Rows);
  }
}

TEST_F(SelectGroups, ResultNamesOfAggregates) {
  std::vector<std::string> names;
  Run("SELECT g, COUNT(*), SUM(a), AVG(f), STDDEV(f), MIN(s), SUM(a) / COUNT(*) FROM t GROUP BY g",
      -1, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"g", "Count Of *", "Sum Of a", "Average Of f",
                                             "StdDev Of f", "Min Of s", "Expression"}));
}

TEST_F(SelectGroups, PlanNamesTheGroupingAndTheHavingCondition) {
  auto statement = Prepare("SELECT g, SUM(a) FROM t GROUP BY g HAVING SUM(a) < 0");
  TDataCursor* result = nullptr;
  std::string text;
  statement->ExecuteStatement(result, {}, true, &text);
  // Lines in order: the grouping, its column, the condition with its
  // aggregate named as its result column.
  std::size_t at = 0;
  for (const char* line :
       {"Result set will consist of one or more grouped rows",
        "Result set will be grouped by the following column(s) using a temporary index:", "g",
        "The expression:", "Sum Of a < 0",
        "will be applied to each grouped row in the result set after the result set is"}) {
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
  }
}

TEST_F(SelectGroups, GroupByColumnsUpTo127) {
  auto list = [](int Count) {
    std::string sql = "SELECT g FROM t GROUP BY g";
    for (int i = 1; i < Count; ++i) sql += ", g";
    return sql;
  };
  EXPECT_EQ(PrepareError(list(127)).ErrorCode(), 0);
  const EVORTAQEngineError e = PrepareError(list(128));
  EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
  EXPECT_EQ(e.ErrorMessage().substr(0, 49), "Maximum number of GROUP BY columns (127) exceeded");
}

TEST_F(SelectGroups, ListsOfManyGroupsAndManyValues) {
  // More groups than a cursor may hold BLOBs open, and long lists.
  CreateTable("p", {{"k", ftInteger}, {"s", ftString, 10}});
  std::vector<std::vector<TCell>> rows;
  for (int k = 1; k <= 300; ++k) rows.push_back({k, "w" + std::to_string(k % 3)});
  Insert("p", rows);
  const std::vector<std::string> each = BlobTexts("SELECT k, LIST(s) FROM p GROUP BY k", 2);
  ASSERT_EQ(each.size(), 300u);
  EXPECT_EQ(each[0], "w1");
  EXPECT_EQ(each[299], "w0");
  const std::vector<std::string> three = BlobTexts("SELECT s, LIST(s, '') FROM p GROUP BY s", 2);
  ASSERT_EQ(three.size(), 3u);
  std::string w1;
  for (int i = 0; i < 100; ++i) w1 += "w1";
  EXPECT_EQ(three[1], w1);
  const std::vector<std::string> one = BlobTexts("SELECT LIST(s) FROM p", 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), 300u * 3 - 1);
}

TEST_F(SelectGroups, ManyGroupsMetOutOfOrderFoldAsOne) {
  // 2,000 groups, each met five times far apart (the walk is in k order,
  // the group k * 7919 mod 2000), group 5 null; every aggregate and HAVING
  // over them.
  CreateTable("q", {{"k", ftInteger}, {"g", ftInteger}, {"v", ftInteger}, {"f", ftFloat}},
              {{"", {1}, true}});
  std::vector<std::vector<TCell>> rows;
  for (int k = 0; k < 10000; ++k) {
    const int g = (k * 7919) % 2000;
    rows.push_back({k, g == 5 ? TCell() : TCell(g), k % 5 == 0 ? TCell() : TCell(k),
                    static_cast<double>(k % 4)});
  }
  Insert("q", rows);
  const TRows groups = Run(
      "SELECT g, COUNT(*), COUNT(v), SUM(v), MIN(v), MAX(v), AVG(v), STDDEV(f) FROM q GROUP BY g");
  ASSERT_EQ(groups.size(), 2000u);
  // Keys in order, the null group first; each group's own values.
  EXPECT_EQ(groups[0][0], "NULL");
  EXPECT_EQ(groups[1][0], "0");
  EXPECT_EQ(groups[1999][0], "1999");
  long long sum = 0;
  int count = 0;
  int low = 1 << 30;
  int high = -1;
  for (int k = 0; k < 10000; ++k) {
    if ((k * 7919) % 2000 != 1234 || k % 5 == 0) continue;
    sum += k;
    ++count;
    low = std::min(low, k);
    high = std::max(high, k);
  }
  // The null group stands first and there is no group 5.
  const std::vector<std::string>& g1234 = groups[1234];
  EXPECT_EQ(g1234[0], "1234");
  EXPECT_EQ(g1234[1], "5");
  EXPECT_EQ(g1234[2], std::to_string(count));
  EXPECT_EQ(g1234[3], std::to_string(sum));
  EXPECT_EQ(g1234[4], std::to_string(low));
  EXPECT_EQ(g1234[5], std::to_string(high));
  EXPECT_EQ(g1234[6], std::to_string(sum / count));
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM q WHERE k < 4000 GROUP BY g HAVING COUNT(*) > 2").size(),
            0u);
  // k < 3000 meets every group twice or three times (k to g is one to one
  // over 2,000 numbers); 1,000 groups twice, the null group among them.
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM q WHERE k < 3000 GROUP BY g HAVING COUNT(*) = 2").size(),
            1000u);
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM q WHERE k < 3000 GROUP BY g HAVING COUNT(*) = 2 TOP 3"),
            (TRows{{"NULL", "2"}, {"0", "2"}, {"4", "2"}}));
}

TEST_F(SelectGroups, EqualOrderValuesKeepTheOrderTheGroupsWereMet) {
  // Groups 3, 1, 2 are met in that order, each with two rows: ordered by
  // their equal counts, they stay in that order.
  CreateTable("o", {{"k", ftInteger}, {"g", ftInteger}}, {{"", {1}, true}});
  Insert("o", {{1, 3}, {2, 1}, {3, 2}, {4, 3}, {5, 1}, {6, 2}});
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM o GROUP BY g ORDER BY 2"),
            (TRows{{"3", "2"}, {"1", "2"}, {"2", "2"}}));
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM o GROUP BY g ORDER BY 2 DESC TOP 2"),
            (TRows{{"3", "2"}, {"1", "2"}}));
}

// Sums of 32-bit columns are kept at 64 bits: only a final value that its
// column cannot hold is an error.
class SelectGroupsWideSums : public SqlDatabase {};

TEST_F(SelectGroupsWideSums, PartialSumsBeyond32BitsAndFinalValuesThatDoNotFit) {
  CreateTable("w", {{"k", ftInteger}, {"v", ftWord}, {"tm", ftTime}, {"g", ftInteger}});
  std::vector<std::vector<TCell>> rows;
  // 32,800 times 65,535 passes 2^31 - 1; 32,768 times it does not.
  for (int k = 1; k <= 32800; ++k) rows.push_back({k, 65535, 82800000, k % 2});
  Insert("w", rows);
  struct Case {
    std::string Sql;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT AVG(v), AVG(tm), COUNT(*) FROM w", {{"65535", "82800000", "32800"}}},
      {"SELECT SUM(v) FROM w WHERE k <= 32768", {{"2147450880"}}},
      {"SELECT g, AVG(v), AVG(tm) FROM w GROUP BY g",
       {{"0", "65535", "82800000"}, {"1", "65535", "82800000"}}},
      {"SELECT g, SUM(v) FROM w WHERE k <= 32768 GROUP BY g",
       {{"0", "1073725440"}, {"1", "1073725440"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result), c.Rows);
  }
  for (const char* sql : {"SELECT SUM(v) FROM w", "SELECT k - k AS z, SUM(v) FROM w GROUP BY z",
                          "SELECT g, RUNSUM(v) FROM w WHERE k <= 32768 OR g = 1 GROUP BY g"}) {
    SCOPED_TRACE(sql);
    auto statement = Prepare(sql);
    TDataCursor* result = nullptr;
    try {
      statement->ExecuteStatement(result);
      ADD_FAILURE() << "no error";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLEXEC);
      EXPECT_EQ(e.ErrorMessage(), "Integer overflow");
    }
  }
}

}  // namespace select_groups_test
}  // namespace
}  // namespace vortaq::testing
