// Set operations: UNION, INTERSECT and EXCEPT with and without ALL over
// small tables with duplicates and nulls, chains of several parts (two
// INTERSECTs among them), values merged into the first SELECT's column
// types and the error for one that does not fit, ORDER BY, TOP and the
// handle's row limit over the whole, a second run of one handle, and a
// memo copied whole through UNION ALL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "sql/statements/data_query.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace set_operations_test {

using TRows = std::vector<std::vector<std::string>>;

class SetOperations : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // a: 1 1 1 2 3 NULL; b: 1 2 2 NULL; c: 2 3 3; one: 1.
    CreateTable("a", {{"v", ftInteger}, {"s", ftString, 10}});
    Insert("a", {{1, "x"}, {1, "x"}, {1, "x"}, {2, "y"}, {3, "z"}, {nullptr, "n"}});
    CreateTable("b", {{"v", ftInteger}, {"s", ftString, 4}});
    Insert("b", {{1, "x"}, {2, "y"}, {2, "y"}, {nullptr, "n"}});
    CreateTable("c", {{"v", ftInteger}});
    Insert("c", {{2}, {3}, {3}});
    CreateTable("one", {{"v", ftInteger}});
    Insert("one", {{1}});
    CreateTable("f", {{"g", ftFloat}});
    Insert("f", {{2.0}, {2.5}, {7.0}});
  }

  TRows Run(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    TRows rows = Rows(*result);
    EXPECT_EQ(static_cast<std::size_t>(Statement.RowsAffected()), rows.size());
    return rows;
  }

  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
};

TEST_F(SetOperations, KindsKeepTheRightRows) {
  struct Case {
    std::string Sql;
    TRows Rows;  // sorted
  };
  const Case cases[] = {
      {"SELECT v FROM one UNION SELECT v FROM one", {{"1"}}},
      {"SELECT v FROM one UNION ALL SELECT v FROM one", {{"1"}, {"1"}}},
      {"SELECT v FROM a WHERE v = 1 EXCEPT ALL SELECT v FROM one", {{"1"}, {"1"}}},
      {"SELECT v FROM a WHERE v = 1 EXCEPT SELECT v FROM one", {}},
      {"SELECT v FROM a WHERE v < 3 INTERSECT ALL SELECT v FROM one", {{"1"}}},
      {"SELECT v FROM a UNION SELECT v FROM b", {{"1"}, {"2"}, {"3"}, {"NULL"}}},
      {"SELECT v FROM a UNION ALL SELECT v FROM c",
       {{"1"}, {"1"}, {"1"}, {"2"}, {"2"}, {"3"}, {"3"}, {"3"}, {"NULL"}}},
      {"SELECT v FROM a INTERSECT SELECT v FROM b", {{"1"}, {"2"}, {"NULL"}}},
      {"SELECT v FROM a INTERSECT ALL SELECT v FROM b", {{"1"}, {"2"}, {"NULL"}}},
      {"SELECT v FROM b INTERSECT ALL SELECT v FROM b", {{"1"}, {"2"}, {"2"}, {"NULL"}}},
      {"SELECT v FROM a EXCEPT SELECT v FROM b", {{"3"}}},
      {"SELECT v FROM a EXCEPT ALL SELECT v FROM b", {{"1"}, {"1"}, {"3"}}},
      {"SELECT v FROM b EXCEPT ALL SELECT v FROM a", {{"2"}}},
      {"SELECT v, s FROM a UNION SELECT v, s FROM b",
       {{"1", "x"}, {"2", "y"}, {"3", "z"}, {"NULL", "n"}}},
      {"SELECT DISTINCT v FROM a UNION ALL SELECT v FROM one",
       {{"1"}, {"1"}, {"2"}, {"3"}, {"NULL"}}},
      // Several parts, left to right; the second INTERSECT must drop what
      // only the first one matched.
      {"SELECT v FROM a INTERSECT SELECT v FROM b INTERSECT SELECT v FROM c", {{"2"}}},
      {"SELECT v FROM a INTERSECT ALL SELECT v FROM b INTERSECT ALL SELECT v FROM c", {{"2"}}},
      {"SELECT v FROM b INTERSECT ALL SELECT v FROM b INTERSECT ALL SELECT v FROM c WHERE v = 2",
       {{"2"}}},
      {"SELECT v FROM a INTERSECT SELECT v FROM c INTERSECT SELECT v FROM b", {{"2"}}},
      {"SELECT v FROM a EXCEPT SELECT v FROM b UNION SELECT v FROM c", {{"2"}, {"3"}}},
      {"SELECT v FROM c UNION ALL SELECT v FROM one INTERSECT SELECT v FROM b", {{"1"}, {"2"}}},
      {"SELECT v FROM a UNION ALL SELECT v FROM one EXCEPT ALL SELECT v FROM a", {{"1"}}},
      // The first SELECT's own rows are hashed as the merged ones are.
      {"SELECT DISTINCT v, s FROM a INTERSECT SELECT v, s FROM b",
       {{"1", "x"}, {"2", "y"}, {"NULL", "n"}}},
      {"SELECT DISTINCT v FROM a EXCEPT ALL SELECT v FROM b", {{"3"}}},
      {"SELECT v * 1 AS v FROM a INTERSECT SELECT v FROM b", {{"1"}, {"2"}, {"NULL"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      EXPECT_EQ(Sorted(Run(*statement)), c.Rows);
    }
  }
}

TEST_F(SetOperations, OrderTopAndRowLimitApplyToTheWhole) {
  struct Case {
    std::string Sql;
    std::int32_t MaxRows;
    TRows Rows;  // in result order
  };
  const Case cases[] = {
      {"SELECT v FROM c UNION SELECT v FROM a ORDER BY v DESC",
       -1,
       {{"3"}, {"2"}, {"1"}, {"NULL"}}},
      {"SELECT v FROM c UNION ALL SELECT v FROM b ORDER BY v",
       -1,
       {{"NULL"}, {"1"}, {"2"}, {"2"}, {"2"}, {"3"}, {"3"}}},
      {"SELECT v FROM c UNION ALL SELECT v FROM b ORDER BY v DESC TOP 3",
       -1,
       {{"3"}, {"3"}, {"2"}}},
      // Without ORDER BY the primary order is the order rows came in, and
      // a TOP belongs to the last SELECT.
      {"SELECT v FROM c UNION ALL SELECT v FROM a TOP 2", -1, {{"2"}, {"3"}, {"3"}, {"1"}, {"1"}}},
      {"SELECT v FROM c UNION ALL SELECT v FROM one", 3, {{"2"}, {"3"}, {"3"}}},
      {"SELECT v FROM c UNION ALL SELECT v FROM one ORDER BY v TOP 0", -1, {}},
      // The limits count merged rows, not the first SELECT's own.
      {"SELECT v FROM a EXCEPT SELECT v FROM b ORDER BY v TOP 1", -1, {{"3"}}},
      {"SELECT v FROM a EXCEPT SELECT v FROM c ORDER BY v", 2, {{"NULL"}, {"1"}}},
      {"SELECT v FROM a INTERSECT SELECT v FROM c UNION SELECT v FROM one ORDER BY v DESC",
       1,
       {{"3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql + " max " + std::to_string(c.MaxRows));
    auto statement = Prepare(c.Sql, false, c.MaxRows);
    EXPECT_EQ(Run(*statement), c.Rows);
  }
}

// A set operation's SELECTs that drop their own repeats as they make them
// give the rows the merge gives when it drops them, in the same order and
// with the same hidden columns: texts equal only as stored (case and
// accents apart, a trailing space trimmed), nulls,
// values converted to the first SELECT's types, empty sides, UNION ALL
// and the kinds with ALL after or before them, TOP in a part, ORDER BY
// over the whole and chains of several parts, each run twice on a handle.
TEST_F(SetOperations, RepeatsDroppedAsMadeGiveTheMergesRows) {
  CreateTable("t", {{"s", ftString, 8}, {"v", ftInteger}});
  Insert("t", {{"abc", 1},
               {"ABC", 1},
               {"abc", 1},
               {"äbc", 1},
               {"äbc", 1},
               {"abc ", 1},
               {nullptr, 1},
               {nullptr, 1},
               {"abc", nullptr},
               {"Abc", 2}});
  CreateTable("u", {{"s", ftString, 4}, {"g", ftFloat}});
  Insert("u", {{"abc", 1.0}, {"abc", 1.5}, {"ABC", 1.0}, {"aBc", 1.0}, {nullptr, 1.0},
               {"äbc", 2.0}, {"äbc", 2.0}});
  struct Case {
    std::string Sql;
    TRows Rows;  // sorted
  };
  const Case cases[] = {
      {"SELECT s FROM t UNION SELECT s FROM u",
       {{"ABC"}, {"Abc"}, {"NULL"}, {"aBc"}, {"abc"}, {"äbc"}}},
      {"SELECT s FROM t INTERSECT SELECT s FROM u",
       {{"ABC"}, {"NULL"}, {"abc"}, {"äbc"}}},
      {"SELECT s FROM t EXCEPT SELECT s FROM u", {{"Abc"}}},
      {"SELECT s, v FROM t UNION SELECT s, g FROM u",
       {{"ABC", "1"}, {"Abc", "2"}, {"NULL", "1"}, {"aBc", "1"}, {"abc", "1"}, {"abc", "NULL"},
        {"äbc", "1"}, {"äbc", "2"}}},
      {"SELECT s, v FROM t INTERSECT SELECT s, g FROM u",
       {{"ABC", "1"}, {"NULL", "1"}, {"abc", "1"}}},
      {"SELECT v FROM t UNION SELECT g FROM u WHERE g > 5", {{"1"}, {"2"}, {"NULL"}}},
      {"SELECT v FROM t WHERE v > 5 UNION SELECT g FROM u", {{"1"}, {"2"}}},
      {"SELECT v FROM t WHERE v > 5 INTERSECT SELECT g FROM u", {}},
      {"SELECT v FROM t INTERSECT SELECT g FROM u WHERE g > 5", {}},
      {"SELECT s FROM t UNION ALL SELECT s FROM u WHERE s = 'abc'",
       {{"ABC"}, {"Abc"}, {"NULL"}, {"NULL"}, {"abc"}, {"abc"}, {"abc"}, {"abc"}, {"abc"},
        {"abc"}, {"äbc"}, {"äbc"}}},
      {"SELECT s FROM t WHERE v = 1 UNION SELECT s FROM u UNION ALL SELECT s FROM u WHERE g = 2",
       {{"ABC"}, {"NULL"}, {"aBc"}, {"abc"}, {"äbc"}, {"äbc"}, {"äbc"}}},
      {"SELECT s FROM t INTERSECT ALL SELECT s FROM u",
       {{"ABC"}, {"NULL"}, {"abc"}, {"abc"}, {"äbc"}, {"äbc"}}},
      {"SELECT s FROM t EXCEPT ALL SELECT s FROM u",
       {{"Abc"}, {"NULL"}, {"abc"}, {"abc"}}},
      {"SELECT s FROM u UNION SELECT s FROM t TOP 2", {{"ABC"}, {"NULL"}, {"aBc"}, {"abc"},
       {"äbc"}}},
      {"SELECT s FROM t UNION SELECT s FROM u INTERSECT SELECT s FROM t WHERE v = 1 EXCEPT "
       "SELECT s FROM u WHERE g = 2",
       {{"ABC"}, {"NULL"}, {"abc"}}},
      {"SELECT s FROM t UNION SELECT s FROM u ORDER BY s DESC",
       {{"ABC"}, {"Abc"}, {"NULL"}, {"aBc"}, {"abc"}, {"äbc"}}},
      // The engine's nulls are equal: the null v is in the sub-select's
      // values.
      {"SELECT v FROM t WHERE v IN (SELECT g FROM u UNION SELECT v FROM t)",
       {{"1"}, {"1"}, {"1"}, {"1"}, {"1"}, {"1"}, {"1"}, {"1"}, {"2"}, {"NULL"}}},
  };
  struct TTwinsAgain {
    ~TTwinsAgain() { TDataQuery::SetSetOperationTwinsDropped(true); }
  } again;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    std::vector<TRows> whole;
    for (const bool dropped : {true, false}) {
      TDataQuery::SetSetOperationTwinsDropped(dropped);
      auto statement = Prepare(c.Sql);
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(std::string(dropped ? "dropped" : "merged") + ", run " +
                     std::to_string(run + 1));
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(static_cast<std::size_t>(statement->RowsAffected()), Rows(*result).size());
        EXPECT_EQ(Sorted(Rows(*result)), c.Rows);
        whole.push_back(AllColumns(*result));
      }
    }
    EXPECT_EQ(whole[0], whole[2]);
    EXPECT_EQ(whole[1], whole[3]);
  }
}

// An INTERSECT's or EXCEPT's part of plain indexed columns takes its rows
// from the index's keys: the same whole result as with the records read,
// over repeats, nulls and freed slots, on a second run after changes and
// against an emptied table.
TEST_F(SetOperations, PartsFromIndexKeysGiveTheRowsOfTheRecords) {
  auto run = [&](const std::string& Sql) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
  };
  CreateTable("k", {{"v", ftInteger}, {"d", ftDate}, {"w", ftInteger}});
  run("CREATE INDEX k_v ON k (v)");
  run("CREATE INDEX k_w_d ON k (w, d)");
  for (int i = 0; i < 60; ++i) {
    const std::string v = i % 9 == 0 ? "NULL" : std::to_string(i % 7);
    const std::string w = i % 5 == 0 ? "NULL" : std::to_string(i % 4);
    const std::string d = i % 6 == 0 ? "NULL" : "'2024-01-0" + std::to_string(1 + i % 3) + "'";
    run("INSERT INTO k VALUES (" + v + ", " + d + ", " + w + ")");
  }
  run("DELETE FROM k WHERE v = 3");
  const char* const shapes[] = {
      "SELECT v FROM a EXCEPT SELECT v FROM k",
      "SELECT v FROM a INTERSECT SELECT v FROM k",
      "SELECT v FROM k WHERE v > 1 EXCEPT SELECT v FROM k",
      "SELECT w FROM k WHERE v = 2 INTERSECT SELECT w FROM k EXCEPT SELECT v FROM k",
      "SELECT w, d FROM k WHERE v < 4 EXCEPT SELECT w, d FROM k",
      "SELECT w, d FROM k INTERSECT SELECT w, d FROM k",
      "SELECT v FROM a UNION SELECT v FROM c EXCEPT SELECT v FROM k",
  };
  const TFastPathsKept kept;
  const auto both = [&](const char* Sql, bool Walked) {
    SCOPED_TRACE(Sql);
    std::vector<TRows> whole;
    for (const bool keys : {true, false}) {
      SetFastPath(TFastPath::SetOperationPartKeyWalk, keys);
      auto statement = Prepare(Sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      whole.push_back(AllColumns(*result));
      bool walked = false;
      for (const auto& part : statement->DataQuery()->MergeQueries())
        walked = walked || part->DistinctKeysWalked();
      EXPECT_EQ(walked, keys && Walked);
      // Again after a change: the part follows it.
      run("INSERT INTO k VALUES (3, '2024-01-09', 9)");
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      whole.push_back(AllColumns(*result));
      run("DELETE FROM k WHERE w = 9");
    }
    EXPECT_EQ(whole[0], whole[2]);
    EXPECT_EQ(whole[1], whole[3]);
  };
  for (const char* sql : shapes) both(sql, true);
  // ALL keeps the part's repeats, a WHERE reads the records: no walk.
  both("SELECT v FROM a EXCEPT ALL SELECT v FROM k", false);
  both("SELECT v FROM a EXCEPT SELECT v FROM k WHERE w = 1", false);
  run("DELETE FROM k");
  both("SELECT v FROM a EXCEPT SELECT v FROM k", true);
}

TEST_F(SetOperations, ValuesTakeTheFirstSelectsTypes) {
  struct Case {
    std::string Sql;
    TRows Rows;  // sorted
  };
  const Case cases[] = {
      // Floats into the integer column of the first SELECT: 2.5 is cut,
      // and then meets 2.
      {"SELECT v FROM c UNION SELECT g FROM f", {{"2"}, {"3"}, {"7"}}},
      {"SELECT g FROM f UNION SELECT v FROM c", {{"2"}, {"2.5"}, {"3"}, {"7"}}},
      {"SELECT g FROM f INTERSECT SELECT v FROM c", {{"2"}}},
      // Texts of another size take the first SELECT's.
      {"SELECT s FROM b UNION SELECT s FROM a", {{"n"}, {"x"}, {"y"}, {"z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    EXPECT_EQ(Sorted(Run(*statement)), c.Rows);
  }
}

TEST_F(SetOperations, AValueThatDoesNotFitIsAnError) {
  Insert("f", {{1.0e20}});
  auto statement = Prepare("SELECT v FROM c UNION ALL SELECT g FROM f");
  TDataCursor* result = nullptr;
  try {
    statement->ExecuteStatement(result);
    FAIL() << "no error";
  } catch (const EVORTAQEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11950);
    EXPECT_NE(std::string(error.what())
                  .find("Internal error: type mismatch between columns in UNION, INTERSECT, or "
                        "EXCEPT operation"),
              std::string::npos)
        << error.what();
  }
  // The handle runs again once the value is gone.
  TDataCursor cursor(*directory);
  cursor.SetTableName("f");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  cursor.SetToEnd();
  ASSERT_EQ(cursor.GetPriorRecord(record.data()), 0);
  cursor.DeleteRecord(record.data());
  cursor.CloseCursor(false);
  EXPECT_EQ(Sorted(Run(*statement)), (TRows{{"2"}, {"2"}, {"2"}, {"3"}, {"3"}, {"7"}}));
}

TEST_F(SetOperations, AMemoIsCopiedWhole) {
  CreateTable("notes", {{"n", ftInteger}, {"m", ftBlob, 0, fstMemo}});
  Insert("notes", {{1, nullptr}, {2, nullptr}});
  const std::string text = std::string(3000, 'q') + " the end";
  {
    TDataCursor cursor(*directory);
    cursor.SetTableName("notes");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
    std::int32_t size = 0;
    cursor.OpenBlob(2, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
    cursor.PutBlob(2, record.data(), 0, text.data(), static_cast<std::int32_t>(text.size()), false);
    cursor.ModifyRecord(record.data());
    cursor.FreeBlob(2, record.data(), false, false);
    cursor.CloseCursor(false);
  }
  auto statement =
      Prepare("SELECT n, m FROM notes WHERE n = 2 UNION ALL SELECT n, m FROM notes ORDER BY n");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  std::vector<std::string> memos;
  std::vector<std::uint8_t> row(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(row.data()) == 0) {
    bool blank = true;
    result->GetField(2, row.data(), nullptr, blank);
    if (blank) {
      memos.emplace_back("NULL");
      continue;
    }
    std::int32_t length = 0;
    result->OpenBlob(2, row.data(), TDataCursor::kBlobRead, false, false, length);
    std::string copy(static_cast<std::size_t>(length), '\0');
    std::int32_t actual = 0;
    result->GetBlob(2, row.data(), 0, copy.data(), length, actual, false);
    result->FreeBlob(2, row.data(), false, false);
    memos.push_back(copy);
  }
  EXPECT_EQ(memos, (std::vector<std::string>{text, "NULL", "NULL"}));
}

TEST_F(SetOperations, ThePlanShowsEveryPart) {
  auto statement =
      Prepare("SELECT v FROM a UNION ALL SELECT v FROM b INTERSECT ALL SELECT v FROM c ORDER BY v");
  for (int run = 0; run < 2; ++run) {
    std::string plan;
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, {}, true, &plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result), (TRows{{"2"}, {"3"}}));
    const std::string dashes(80, '-');
    std::size_t at = 0;
    plan.erase(std::remove(plan.begin(), plan.end(), '\r'), plan.end());
    // The statement, then each part in order, then the merge.
    for (const char* text : {"SQL statement", "UNION ALL query", "INTERSECT ALL query",
                             "Result set will be merged with another result set"}) {
      SCOPED_TRACE(text);
      at = plan.find(text, at);
      ASSERT_NE(at, std::string::npos) << plan;
    }
    EXPECT_NE(plan.find(dashes + "\nUNION ALL query\n" + dashes), std::string::npos) << plan;
  }
}

TEST_F(SetOperations, MismatchedPartsAreRefusedAtPreparation) {
  CreateTable("notes", {{"n", ftInteger}, {"m", ftBlob, 0, fstMemo}});
  const std::string width =
      "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must "
      "match";
  const std::string blobs =
      "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
      "queries containing BLOB columns";
  struct Case {
    std::string Sql;
    std::string Message;
    std::int32_t Line;
    std::int32_t Column;
  };
  const Case cases[] = {
      {"SELECT v FROM a UNION SELECT v, s FROM b", width, 1, 33},
      {"SELECT v, s FROM a INTERSECT SELECT v FROM b", width, 1, 37},
      {"SELECT n, m FROM notes UNION SELECT n, m FROM notes", blobs, 1, 11},
      {"SELECT n, m FROM notes EXCEPT SELECT n, m FROM notes", blobs, 1, 11},
      // A part without columns of its own is named where it stands.
      {"SELECT v FROM a UNION SELECT @@IDENTITY", width, 1, 30},
      {"SELECT v FROM a\nEXCEPT ALL\n  SELECT @@IDENTITY", width, 3, 10},
      {"SELECT v FROM a UNION ALL SELECT v FROM b UNION SELECT @@IDENTITY", width, 1, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const EVORTAQEngineError error = PrepareError(c.Sql);
    EXPECT_EQ(error.ErrorCode(), 11949) << error.what();
    EXPECT_EQ(error.ErrorMessage(), c.Message + " in SELECT SQL statement");
    EXPECT_EQ(error.Line(), c.Line);
    EXPECT_EQ(error.Column(), c.Column);
  }
}

}  // namespace set_operations_test
}  // namespace
}  // namespace vortaq::testing
