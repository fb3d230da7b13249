// Running single-table SELECTs: canned and live results, DISTINCT, TOP and
// the handle's row limit (a TOP's few rows gathered in memory or kept in
// the result table), SELECT @@IDENTITY, fresh rows on every run (a
// few rows emptied whole or row by row), rows affected, the abort through
// the progress callback, BLOB columns and an edit through a live result;
// WHERE parts placed once per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace select_execute_test {

using TRows = std::vector<std::vector<std::string>>;

class SelectExecute : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 10}},
                {{"", {1}, true}, {"PorB", {2}}});
    Insert("t", {{1, 20, "x"}, {2, 10, "y"}, {3, 20, "x"}, {4, nullptr, "z"}, {5, 10, "y"}});
  }
  void TearDown() override {
    TDataQuery::SetResultKeysLeftOut(true);
    TDataQuery::SetFewResultRowsCut(true);
    TDataQuery::SetTopRowsGathered(true);
    SqlDatabase::TearDown();
  }

  // A result row's hash: the one it carries where results are filled with
  // their hashes (Stored), else the one its readers are given.
  static TMD5Digest HashRead(TDataCursor& Result, const std::uint8_t* Row, bool Stored) {
    return Stored ? TDataCursor::GetRecordHash(Row) : Result.RecordHashOf(Row);
  }

  TRows Run(TQueryStatement& Statement, std::int32_t* RowsAffected = nullptr) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (RowsAffected != nullptr) *RowsAffected = Statement.RowsAffected();
    return result != nullptr ? Rows(*result) : TRows{};
  }

  TRows Run(const std::string& Sql, bool Live = false, std::int32_t MaxRows = -1) {
    auto statement = Prepare(Sql, Live, MaxRows);
    return Run(*statement);
  }
};

TEST_F(SelectExecute, RowsLimitsAndOrders) {
  struct Case {
    std::string Sql;
    std::int32_t MaxRows;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE b = 20 ORDER BY a DESC", -1, {{"3"}, {"1"}}},
      {"SELECT a, c FROM t ORDER BY c DESC, a TOP 2", -1, {{"4", "z"}, {"2", "y"}}},
      {"SELECT a FROM t TOP 2", -1, {{"1"}, {"2"}}},
      {"SELECT a FROM t TOP 0", -1, {}},
      {"SELECT a FROM t", 0, {}},
      {"SELECT a, b FROM t ORDER BY b DESC, a", 3, {{"1", "20"}, {"3", "20"}, {"2", "10"}}},
      {"SELECT a, b FROM t ORDER BY b DESC, a TOP 4", 2, {{"1", "20"}, {"3", "20"}}},
      {"SELECT a, b FROM t ORDER BY b, a",
       -1,
       {{"4", "NULL"}, {"2", "10"}, {"5", "10"}, {"1", "20"}, {"3", "20"}}},
      {"SELECT DISTINCT b, c FROM t ORDER BY b", -1, {{"NULL", "z"}, {"10", "y"}, {"20", "x"}}},
      {"SELECT DISTINCT b, c FROM t ORDER BY b DESC TOP 2", -1, {{"20", "x"}, {"10", "y"}}},
      {"SELECT DISTINCT c FROM t ORDER BY c", 2, {{"x"}, {"y"}}},
      {"SELECT a FROM t WHERE 1 = 0", -1, {}},
      {"SELECT a + b AS s FROM t WHERE b IS NOT NULL ORDER BY s",
       -1,
       {{"12"}, {"15"}, {"21"}, {"23"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql + " max " + std::to_string(c.MaxRows));
    EXPECT_EQ(Run(c.Sql, false, c.MaxRows), c.Rows);
  }
}

// Each result row carries the hash of its values, whether the result
// takes every row, fewer than the rows appended together, or stops at a
// row limit part-way through them; filled without hashes, its readers are
// given the same.
TEST_F(SelectExecute, ResultRowsCarryTheHashOfTheirValues) {
  const std::tuple<std::string, std::int32_t, std::int32_t> cases[] = {
      {"SELECT a, c FROM t", -1, 5},       {"SELECT c, a FROM t WHERE a <= 1", -1, 1},
      {"SELECT a, b FROM t TOP 3", -1, 3}, {"SELECT a FROM t WHERE a <> 2", -1, 4},
      {"SELECT b, c FROM t", 2, 2},        {"SELECT a + b AS s, c FROM t", -1, 5},
  };
  for (const bool stored : {true, false})
  for (const auto& [sql, maxRows, count] : cases) {
    SCOPED_TRACE(sql + " max " + std::to_string(maxRows) + (stored ? " stored" : " read"));
    TDataQuery::SetResultKeysLeftOut(!stored);
    auto statement = Prepare(sql, false, maxRows);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    std::vector<std::uint8_t> row(result->RecordSize());
    std::int32_t rows = 0;
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      ++rows;
      EXPECT_TRUE(SameMD5Digest(HashRead(*result, row.data(), stored),
                                result->CalcRecordHash(row.data())))
          << "row " << rows;
    }
    EXPECT_EQ(rows, count);
  }
}

TEST_F(SelectExecute, IntoTableKeepsTheRowsOfTheLastRun) {
  auto statement = Prepare("SELECT a, c INTO copia FROM t WHERE b = 10 ORDER BY a");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->TableName(), "copia");
  EXPECT_FALSE(result->Temporary());
  statement->ExecuteStatement(result);
  statement.reset();
  TDataCursor copy(*directory);
  copy.SetTableName("copia");
  copy.OpenCursor();
  EXPECT_EQ(Rows(copy), (TRows{{"2", "y"}, {"5", "y"}}));
}

TEST_F(SelectExecute, DistinctCollapsesRowsThatDifferOnlyInTheirRecordID) {
  auto statement = Prepare("SELECT DISTINCT b, c FROM t");
  std::int32_t affected = 0;
  const TRows rows = Run(*statement, &affected);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(affected, 3);
}

TEST_F(SelectExecute, DistinctKeepsNullsAndCaseApartAndStartsAfreshEachRun) {
  CreateTable("d", {{"k", ftInteger}, {"s", ftString, 10}, {"n", ftInteger}}, {{"", {1}, true}});
  Insert("d", {{1, "a", nullptr},
               {2, "A", nullptr},
               {3, nullptr, nullptr},
               {4, "a", 0},
               {5, nullptr, nullptr},
               {6, "a", nullptr},
               {7, "", nullptr}});
  auto statement = Prepare("SELECT DISTINCT s, n FROM d ORDER BY s, n");
  std::int32_t affected = 0;
  // An empty text is null.
  const TRows first = {{"NULL", "NULL"}, {"A", "NULL"}, {"a", "NULL"}, {"a", "0"}};
  EXPECT_EQ(Run(*statement, &affected), first);
  EXPECT_EQ(affected, 4);
  // The rows met in one run do not hide those of the next.
  EXPECT_EQ(Run(*statement, &affected), first);
  Insert("d", {{8, "b", 1}, {9, "b", 1}});
  TRows second = first;
  second.push_back({"b", "1"});
  EXPECT_EQ(Run(*statement, &affected), second);
  EXPECT_EQ(affected, 5);
  auto top = Prepare("SELECT DISTINCT s FROM d ORDER BY s DESC TOP 2");
  EXPECT_EQ(Run(*top, &affected), (TRows{{"b"}, {"a"}}));
}

TEST_F(SelectExecute, EveryRunReadsTheTableAfresh) {
  auto statement = Prepare("SELECT a FROM t WHERE b = 10 ORDER BY a");
  std::int32_t affected = 0;
  EXPECT_EQ(Run(*statement, &affected), (TRows{{"2"}, {"5"}}));
  EXPECT_EQ(affected, 2);
  Insert("t", {{6, 10, "n"}});
  EXPECT_EQ(Run(*statement, &affected), (TRows{{"2"}, {"5"}, {"6"}}));
  EXPECT_EQ(affected, 3);
}

// A prepared SELECT run again gives what a fresh one gives, whatever
// changed in the table between the runs, also when a run writes its plan
// in between: indexed conditions (filters), unindexed ones (tested per
// row) and both, and MIN and MAX read from index ends.
TEST_F(SelectExecute, RerunsGiveWhatAFreshStatementGives) {
  const char* const queries[] = {
      "SELECT a, c FROM t WHERE b = 10 ORDER BY a",
      "SELECT a FROM t WHERE c = 'y' ORDER BY a",
      "SELECT a, b, c FROM t WHERE b >= 10 AND b <= 15 AND c <> 'n' ORDER BY c, a",
      "SELECT a FROM t WHERE b = 20 OR c = 'z' ORDER BY a DESC",
      "SELECT DISTINCT c FROM t WHERE b = 10",
      "SELECT COUNT(*) FROM t WHERE c = 'y'",
      // MIN and MAX from the index ends under a kept filter.
      "SELECT MIN(a), MAX(a) FROM t WHERE b = 10",
      "SELECT MIN(b), MAX(b), COUNT(*) FROM t WHERE c <> 'x'",
  };
  const char* const changes[] = {
      "INSERT INTO t VALUES (6, 10, 'n')",
      "INSERT INTO t VALUES (7, 12, 'y')",
      "UPDATE t SET b = 10 WHERE a = 1",
      "UPDATE t SET c = 'y' WHERE a = 3",
      "UPDATE t SET b = 30, c = 'w' WHERE a = 2",
      "DELETE FROM t WHERE a = 5",
      "DELETE FROM t WHERE b = 10",
  };
  auto withoutTimes = [](const std::string& Plan) {
    std::string kept;
    std::size_t start = 0;
    while (start < Plan.size()) {
      std::size_t end = Plan.find('\n', start);
      if (end == std::string::npos) end = Plan.size();
      const std::string line = Plan.substr(start, end - start);
      if (line.find(" seconds") == std::string::npos) kept += line + "\n";
      start = end + 1;
    }
    return kept;
  };
  std::vector<std::unique_ptr<TQueryStatement>> statements;
  for (const char* sql : queries) {
    statements.push_back(Prepare(sql));
    Run(*statements.back());
  }
  int step = 0;
  for (const char* change : changes) {
    auto changing = Prepare(change);
    TDataCursor* none = nullptr;
    changing->ExecuteStatement(none);
    ++step;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      SCOPED_TRACE(std::string(queries[i]) + " after " + change);
      auto fresh = Prepare(queries[i]);
      std::int32_t expectedCount = 0;
      std::int32_t count = 0;
      const TRows expected = Run(*fresh, &expectedCount);
      EXPECT_EQ(Run(*statements[i], &count), expected);
      EXPECT_EQ(count, expectedCount);
      if (step % 3 != 0) continue;
      TDataCursor* result = nullptr;
      std::string plan;
      std::string freshPlan;
      statements[i]->ExecuteStatement(result, {}, true, &plan);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Rows(*result), expected);
      fresh = Prepare(queries[i]);
      fresh->ExecuteStatement(result, {}, true, &freshPlan);
      EXPECT_EQ(withoutTimes(plan), withoutTimes(freshPlan));
      EXPECT_EQ(Run(*statements[i]), expected);
    }
  }
}

// The pass of unindexed WHERE parts skipping what the optimized pass placed
// gives what weighing every part again gives: the same rows, counts and
// plans, run once and again, and the same changes.
TEST_F(SelectExecute, WherePartsPlacedOnceAsWhenWeighedAgain) {
  const char* const statements[] = {
      "SELECT a, c FROM t WHERE b = 10 AND c = 'y' ORDER BY a",
      "SELECT a FROM t WHERE b = 20 OR c = 'z' ORDER BY a",
      "SELECT a FROM t WHERE a > 1 AND b < 20 AND c <> 'q' ORDER BY a",
      "SELECT a FROM t WHERE NOT (b = 10) ORDER BY a",
      "SELECT a FROM t WHERE a IN (1, 3, 5) AND UPPER(c) = 'X'",
      "SELECT COUNT(*) FROM t WHERE b = 10 AND c = 'y'",
      "SELECT c, COUNT(*) FROM t WHERE a < 5 AND c <> 'z' GROUP BY c",
      "UPDATE t SET c = 'k' WHERE b = 10 AND a > 1",
      "DELETE FROM t WHERE b = 20 AND c = 'x' AND a > 1",
  };
  struct TSeen {
    std::vector<TRows> Rows;
    std::vector<std::int32_t> Counts;
    std::vector<std::string> Plans;
    bool operator==(const TSeen&) const = default;
  };
  const auto seen = [&](bool PlacedOnce) {
    TDataQuery::SetWherePlacedOnce(PlacedOnce);
    TSeen what;
    directory->StartTransaction(false);
    for (const char* sql : statements) {
      auto statement = Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        std::string plan;
        statement->ExecuteStatement(result, {}, run == 1, run == 1 ? &plan : nullptr);
        what.Rows.push_back(result != nullptr ? Rows(*result) : TRows{});
        what.Counts.push_back(statement->RowsAffected());
        // Times aside.
        std::string kept;
        for (std::size_t at = 0; at < plan.size();) {
          std::size_t end = plan.find('\n', at);
          if (end == std::string::npos) end = plan.size();
          const std::string line = plan.substr(at, end - at);
          if (line.find(" seconds") == std::string::npos) kept += line + "\n";
          at = end + 1;
        }
        what.Plans.push_back(kept);
      }
    }
    what.Rows.push_back(Run("SELECT a, b, c FROM t ORDER BY a"));
    directory->RollbackTransaction(false);
    TDataQuery::SetWherePlacedOnce(true);
    return what;
  };
  const TSeen weighedAgain = seen(false);
  const TSeen placedOnce = seen(true);
  EXPECT_EQ(placedOnce.Rows, weighedAgain.Rows);
  EXPECT_EQ(placedOnce.Counts, weighedAgain.Counts);
  EXPECT_EQ(placedOnce.Plans, weighedAgain.Plans);
  EXPECT_EQ(Run("SELECT a FROM t").size(), 5u);
}

// A canned result of many rows is emptied for the next run: the rows of
// the last run, their auto-increment values included, do not linger.
TEST_F(SelectExecute, LargeCannedResultsStartEmptyOnEveryRun) {
  CreateTable("big", {{"id", ftInteger, 0, fstAutoInc}, {"v", ftInteger}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 150; ++i) rows.push_back({nullptr, i % 50});
  Insert("big", rows);
  const char* const queries[] = {
      "SELECT id, v FROM big WHERE v >= 5 ORDER BY v DESC, id",
      "SELECT b.id, t.c FROM big b, t WHERE b.v = t.a ORDER BY b.id",
  };
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    auto statement = Prepare(sql);
    std::int32_t count = 0;
    std::int32_t freshCount = 0;
    Run(*statement, &count);
    for (const char* change :
         {"DELETE FROM big WHERE v >= 40", "UPDATE big SET v = v + 1 WHERE v < 3",
          "DELETE FROM big WHERE id > 60"}) {
      SCOPED_TRACE(change);
      auto changing = Prepare(change);
      TDataCursor* none = nullptr;
      changing->ExecuteStatement(none);
      const TRows expected = Run(*Prepare(sql), &freshCount);
      EXPECT_EQ(Run(*statement, &count), expected);
      EXPECT_EQ(count, freshCount);
    }
  }
}

TEST_F(SelectExecute, ParametersTakeTheirValuesOnEveryRun) {
  auto statement = Prepare("SELECT a FROM t WHERE b = ? ORDER BY a");
  ASSERT_EQ(statement->ParametersCount(), 1);
  TFieldDefinition definition{};
  definition.FieldNum = 1;
  definition.DataType = ftInteger;
  definition.DataSize = 4;
  definition.Offset = 0;
  const TFieldDefinition* definitions[] = {&definition};
  for (const std::int32_t b : {10, 20, 99}) {
    std::uint8_t data[5] = {1};
    std::memcpy(data + 1, &b, 4);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, TStatementParams{definitions, data, {}});
    ASSERT_NE(result, nullptr);
    const TRows expected = b == 10 ? TRows{{"2"}, {"5"}} : b == 20 ? TRows{{"1"}, {"3"}} : TRows{};
    EXPECT_EQ(Rows(*result), expected) << b;
  }
}

TEST_F(SelectExecute, IdentityIsTheSessionsLastAutoIncrementValue) {
  CreateTable("auto", {{"id", ftInteger, 0, fstAutoInc}, {"v", ftInteger}});
  Insert("auto", {{nullptr, 1}, {nullptr, 2}});
  auto statement = Prepare("SELECT @@IDENTITY");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FieldNames(*result), std::vector<std::string>{"Identity"});
  EXPECT_EQ(Rows(*result), (TRows{{"2"}}));
  EXPECT_EQ(session->SessionLastAutoInc(), 2);
}

TEST_F(SelectExecute, LiveResultIsTheTableAndIgnoresTheRowLimit) {
  auto statement = Prepare("SELECT a, c FROM t WHERE b = 20", true, 1);
  ASSERT_TRUE(statement->IsLiveResult());
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Rows(*result), (TRows{{"1", "x"}, {"3", "x"}}));
  EXPECT_EQ(statement->RowsAffected(), 2);
  // An edit through the result changes the table.
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  ASSERT_EQ(result->GetCurrentRecord(record.data(), true), 0);
  result->PutField(2, record.data(), "changed");
  result->ModifyRecord(record.data());
  EXPECT_EQ(Run("SELECT c FROM t WHERE a = 1"), (TRows{{"changed"}}));
}

// Results of more rows than take their index keys one by one, a few and
// many: the rows in the order of the result's key, duplicates gone, groups
// in their order, and the same on a second run into the emptied result.
// A plain query is in the order of the table's primary key, also where
// its rows come in another order, and where a condition leaves few rows
// of many candidates.
TEST_F(SelectExecute, LargeResultsComeInTheirKeysOrder) {
  for (const int kRows : {40, 1500}) {
    SCOPED_TRACE(kRows);
    const std::string table = "m" + std::to_string(kRows);
    CreateTable(table, {{"k", ftInteger}, {"v", ftInteger}, {"w", ftInteger}}, {{"", {1}, true}});
    std::vector<std::vector<TCell>> rows;
    std::vector<std::array<int, 3>> values;
    for (int i = 0; i < kRows; ++i) {
      const std::array<int, 3> row = {(i * 7919) % kRows + 1, (i * 31) % 97, (i * 13) % 400};
      values.push_back(row);
      rows.push_back({row[0], row[1], row[2]});
    }
    Insert(table, rows);

    std::vector<std::array<int, 3>> sorted = values;
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
      return x[1] != y[1] ? x[1] > y[1] : x[0] < y[0];
    });
    TRows ordered;
    for (const auto& row : sorted)
      ordered.push_back({std::to_string(row[0]), std::to_string(row[1])});
    std::map<int, int> counts;
    for (const auto& row : values) ++counts[row[2]];
    TRows groups;
    TRows distinct;
    for (const auto& [w, n] : counts) {
      groups.push_back({std::to_string(w), std::to_string(n)});
      distinct.push_back({std::to_string(w)});
    }
    ASSERT_GT(groups.size(), kRows > 256 ? 256u : 16u);
    std::vector<std::array<int, 3>> byKey = values;
    std::sort(byKey.begin(), byKey.end());
    TRows plain;
    TRows few;
    for (const auto& row : byKey) {
      plain.push_back({std::to_string(row[0]), std::to_string(row[2])});
      if (row[1] < 3) few.push_back({std::to_string(row[0])});
    }

    for (const auto& [sql, expected, anyOrder] : std::vector<std::tuple<std::string, TRows, bool>>{
             {"SELECT k, v FROM " + table + " ORDER BY v DESC, k", ordered, false},
             {"SELECT w, COUNT(*) FROM " + table + " GROUP BY w", groups, false},
             {"SELECT DISTINCT w FROM " + table, distinct, true},
             {"SELECT k, w FROM " + table, plain, false},
             {"SELECT k FROM " + table + " WHERE v < 3", few, false}}) {
      SCOPED_TRACE(sql);
      auto statement = Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        TRows got = Run(*statement);
        if (anyOrder)
          std::sort(got.begin(), got.end(),
                    [](const auto& x, const auto& y) { return std::stoi(x[0]) < std::stoi(y[0]); });
        EXPECT_EQ(got, expected) << "run " << run;
      }
    }
  }
}

TEST_F(SelectExecute, AbortKeepsTheRowsWrittenAndStillEndsThePlan) {
  std::vector<std::vector<TCell>> many;
  for (int i = 10; i < 400; ++i) many.push_back({i, i % 7, "m"});
  Insert("t", many);
  auto statement = Prepare("SELECT a FROM t");
  struct TState {
    int Reports = 0;
  } state;
  statement->SetAbortProgressCallback(
      reinterpret_cast<TStatementClientData>(&state),
      [](TStatementClientData ClientData, std::uint16_t Percent, bool& Abort) {
        auto& s = *reinterpret_cast<TState*>(ClientData);
        ++s.Reports;
        if (Percent >= 50) Abort = true;
      });
  session->SetProgress(10);
  TDataCursor* result = nullptr;
  std::string plan;
  EXPECT_FALSE(statement->ExecuteStatement(result, {}, true, &plan));
  ASSERT_NE(result, nullptr);
  const std::size_t kept = Rows(*result).size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 395u);
  EXPECT_EQ(statement->RowsAffected(), static_cast<std::int32_t>(kept));
  EXPECT_NE(plan.find(">>>>> " + std::to_string(kept) + " rows affected in "), std::string::npos)
      << plan;
  EXPECT_GE(state.Reports, 5);
}

TEST_F(SelectExecute, TopStopsTheWalkWhereTheOrderAllowsIt) {
  std::vector<std::vector<TCell>> many;
  for (int i = 10; i < 410; ++i) many.push_back({i, i % 7, "m"});
  Insert("t", many);
  session->SetProgress(100);  // a report for every percent
  // Reports of the walk below 100%: at most Most, at least Least.
  struct Case {
    std::string Sql;
    int Least;
    int Most;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT a FROM t TOP 3", 0, 2, {{"1"}, {"2"}, {"3"}}},
      {"SELECT a FROM t ORDER BY a TOP 3", 0, 2, {{"1"}, {"2"}, {"3"}}},
      // Along the index of b, up to the last of the rows with b = 0.
      {"SELECT a, b FROM t ORDER BY b, a TOP 3", 5, 30, {{"4", "NULL"}, {"14", "0"}, {"21", "0"}}},
      {"SELECT a, c FROM t ORDER BY c, a TOP 3", 90, 100, {{"10", "m"}, {"11", "m"}, {"12", "m"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    static int reports = 0;
    reports = 0;
    statement->SetAbortProgressCallback(0, [](TStatementClientData, std::uint16_t Percent, bool&) {
      if (Percent < 100) ++reports;
    });
    EXPECT_EQ(Run(*statement), c.Rows);
    EXPECT_GE(reports, c.Least);
    EXPECT_LE(reports, c.Most);
  }
}

TEST_F(SelectExecute, BlobColumnsAreCopiedIntoCannedRows) {
  CreateTable("notes", {{"n", ftInteger}, {"m", ftBlob, 0, fstMemo}});
  Insert("notes", {{1, nullptr}, {2, nullptr}});
  // Memo values through a cursor's BLOB calls.
  TDataCursor cursor(*directory);
  cursor.SetTableName("notes");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
  std::int32_t size = 0;
  cursor.OpenBlob(2, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  const std::string text = "a note that is longer than one line of the table";
  cursor.PutBlob(2, record.data(), 0, text.data(), static_cast<std::int32_t>(text.size()), false);
  cursor.ModifyRecord(record.data());
  cursor.FreeBlob(2, record.data(), false, false);
  cursor.CloseCursor(false);

  auto statement = Prepare("SELECT n, m FROM notes WHERE n = 1");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  result->SetToBegin();
  std::vector<std::uint8_t> row(result->RecordSize());
  ASSERT_EQ(result->GetNextRecord(row.data()), 0);
  std::int32_t length = 0;
  result->OpenBlob(2, row.data(), TDataCursor::kBlobRead, false, false, length);
  std::string copy(static_cast<std::size_t>(length), '\0');
  std::int32_t actual = 0;
  result->GetBlob(2, row.data(), 0, copy.data(), length, actual, false);
  result->FreeBlob(2, row.data(), false, false);
  EXPECT_EQ(copy, text);
  EXPECT_NE(result->GetNextRecord(row.data()), 0);
}

// Result rows show every stored value of their source fields as the table
// shows it (texts full, empty, cut, with blanks kept by a fixed-length
// field, numbers, dates, booleans, nulls), and carry the hash of it.
TEST_F(SelectExecute, ColumnValuesComeOverAsStored) {
  CreateTable("ty", {{"s", ftString, 6},
                     {"c", ftString, 5, fstFixedChar},
                     {"i", ftInteger},
                     {"w", ftSmallInt},
                     {"f", ftFloat},
                     {"d", ftDate},
                     {"b", ftBoolean}});
  Insert("ty", {{"abc  ", "ab  ", 1, -2, 1.5, 738000, 1},
                {"", "    ", 0, 0, 0.0, 1, 0},
                {"abcdefgh", "abcdefg", -7, 300, -2.25, 2, 1},
                {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                {" x", " x ", 2147483647, -32768, 1e300, 3, 0}});
  TDataCursor table(*directory);
  table.SetTableName("ty");
  table.OpenCursor();
  const TRows stored = Rows(table);
  table.CloseCursor(false);
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[1][0], "NULL");  // an empty text is stored as null
  EXPECT_EQ(Run("SELECT * FROM ty"), stored);
  auto statement = Prepare("SELECT d, c, s, i, b, w, f FROM ty");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  TRows reordered;
  for (const auto& row : stored) reordered.push_back({row[5], row[1], row[0], row[2], row[6], row[3], row[4]});
  EXPECT_EQ(Rows(*result), reordered);
  std::vector<std::uint8_t> row(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(row.data()) == 0)
    EXPECT_TRUE(SameMD5Digest(result->RecordHashOf(row.data()), result->CalcRecordHash(row.data())));
  // Filled with their hashes, the rows carry them.
  TDataQuery::SetResultKeysLeftOut(false);
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  result->SetToBegin();
  while (result->GetNextRecord(row.data()) == 0)
    EXPECT_TRUE(
        SameMD5Digest(TDataCursor::GetRecordHash(row.data()), result->CalcRecordHash(row.data())));
}

// Columns whose numbers no longer match their places once the table is
// altered, read again on a second run and after a further change.
TEST_F(SelectExecute, ColumnsOfAnAlteredTableAcrossRuns) {
  CreateTable("alt", {{"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 10}});
  Insert("alt", {{1, 10, "um"}, {2, 20, "dois"}});
  const auto alter = [&](const std::string& Sql) {
    TDataCursor* none = nullptr;
    Prepare(Sql)->ExecuteStatement(none);
  };
  alter("ALTER TABLE alt ADD x INTEGER AT 1");
  alter("UPDATE alt SET x = a * 100");
  auto statement = Prepare("SELECT c, x, a FROM alt ORDER BY a");
  EXPECT_EQ(Run(*statement), (TRows{{"um", "100", "1"}, {"dois", "200", "2"}}));
  EXPECT_EQ(Run(*statement), (TRows{{"um", "100", "1"}, {"dois", "200", "2"}}));
  statement.reset();  // a statement keeps its tables from being altered
  alter("ALTER TABLE alt DROP b, ADD y INTEGER AT 2");
  alter("UPDATE alt SET y = a + 7");
  statement = Prepare("SELECT c, x, a FROM alt ORDER BY a");
  EXPECT_EQ(Run(*statement), (TRows{{"um", "100", "1"}, {"dois", "200", "2"}}));
  EXPECT_EQ(Run("SELECT y, c, a, x FROM alt"), (TRows{{"8", "um", "1", "100"}, {"9", "dois", "2", "200"}}));
}

// Rows with memo columns: every row carries the hash of its values and
// its own memo texts, whether rows go into the result a few at a time
// (plain, ordered, limited, a count not a multiple of that few) or one by
// one (an expression column, TOP through the result's order); filled
// without hashes, its readers are given the same.
TEST_F(SelectExecute, RowsWithMemosCarryTheirHashAndTheirOwnTexts) {
  CreateTable("notes", {{"n", ftInteger},
                        {"m", ftBlob, 0, fstMemo},
                        {"s", ftString, 12},
                        {"m2", ftBlob, 0, fstMemo}});
  const auto memo = [](int n, char c) {
    return n % 5 == 0 ? std::string() : std::string(static_cast<std::size_t>(n * 53 % 700 + 1), c) +
                                            std::to_string(n);
  };
  std::vector<std::vector<TCell>> rows;
  for (int n = 1; n <= 37; ++n) {
    rows.push_back({n, n % 5 == 0 ? TCell(nullptr) : TCell(memo(n, 'a' + n % 26)),
                    "s" + std::to_string(n % 4), n % 3 == 0 ? TCell(nullptr) : TCell(memo(n, 'Z'))});
  }
  Insert("notes", rows);

  const std::tuple<std::string, std::int32_t, std::int32_t> cases[] = {
      {"SELECT n, m, s, m2 FROM notes", -1, 37},
      {"SELECT m2, n, s, m FROM notes WHERE n > 2 ORDER BY s, n", -1, 35},
      {"SELECT n, m, m2 FROM notes TOP 6", -1, 6},
      {"SELECT n, m, m2 FROM notes TOP 20", -1, 20},
      {"SELECT n, m, m2 FROM notes", 18, 18},
      {"SELECT n, s, m, m2 FROM notes ORDER BY s DESC, n TOP 5", -1, 5},
      {"SELECT n, n + 1 AS k, m, m2 FROM notes", -1, 37},
  };
  for (const bool stored : {true, false})
  for (const auto& [sql, maxRows, count] : cases) {
    SCOPED_TRACE(sql + " max " + std::to_string(maxRows) + (stored ? " stored" : " read"));
    TDataQuery::SetResultKeysLeftOut(!stored);
    auto statement = Prepare(sql, false, maxRows);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    std::map<std::string, std::uint16_t> position;
    for (std::uint16_t i = 1; i <= result->FieldCount(); ++i)
      position[result->GetFieldDefinitionByPos(i)->FieldName.Str()] = i;
    const auto text = [&](const std::string& Name, std::uint8_t* Row) {
      const std::uint16_t field = position.at(Name);
      std::int32_t length = 0;
      result->OpenBlob(field, Row, TDataCursor::kBlobRead, false, false, length);
      std::string value(static_cast<std::size_t>(length), '\0');
      std::int32_t actual = 0;
      if (length > 0) result->GetBlob(field, Row, 0, value.data(), length, actual, false);
      result->FreeBlob(field, Row, false, false);
      return value;
    };
    std::vector<std::uint8_t> row(result->RecordSize());
    std::int32_t seen = 0;
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      ++seen;
      EXPECT_TRUE(SameMD5Digest(HashRead(*result, row.data(), stored),
                                result->CalcRecordHash(row.data())))
          << "row " << seen;
      const int n = std::stoi(FieldText(*result, position.at("n"), row.data()));
      EXPECT_EQ(text("m", row.data()), memo(n, 'a' + n % 26)) << "row of " << n;
      EXPECT_EQ(text("m2", row.data()), n % 3 == 0 ? "" : memo(n, 'Z')) << "row of " << n;
    }
    EXPECT_EQ(seen, count);
  }
}

// A result of a few rows is emptied whole for the next run, or row by row
// with the switch off: each run's rows and their record IDs are the same
// either way and those of a fresh statement, as the table changes between
// runs from ties and nulls to a single row and none.
TEST_F(SelectExecute, FewRowsEmptiedWholeGiveTheRowsOfRowByRow) {
  std::vector<std::vector<TCell>> rows;
  for (int id = 1; id <= 60; ++id) {
    TCell day = id % 9 == 0 ? TCell(nullptr) : TCell(738000 + (id * 7) % 5);
    rows.push_back({(id * 23) % 61, day, id % 4});
  }
  const char* const queries[] = {
      "SELECT id, day FROM od ORDER BY day DESC, id DESC TOP 10",
      "SELECT id, day FROM od ORDER BY day, id DESC TOP 3",
      "SELECT id, day FROM od ORDER BY day DESC, id TOP 30",
      "SELECT id, st FROM od WHERE st <> 2 ORDER BY st, id TOP 64",
      "SELECT DISTINCT st FROM od",
      "SELECT st, COUNT(*) FROM od GROUP BY st",
      "SELECT a.id, b.id FROM od a, od b WHERE a.id = b.st ORDER BY a.id DESC, b.id TOP 5",
  };
  const char* const changes[] = {
      "UPDATE od SET day = NULL WHERE st = 1", "DELETE FROM od WHERE id > 20",
      "UPDATE od SET st = 1", "DELETE FROM od WHERE id > 1", "DELETE FROM od",
      "INSERT INTO od VALUES (7, NULL, 3)"};
  // Per query and step: rows and record IDs, with the switch on and off,
  // each on a table of its own made alike.
  auto runAll = [&](bool On) {
    const std::string table = On ? "odw" : "odr";
    const auto named = [&](std::string Sql) {
      for (std::size_t at = Sql.find(" od"); at != std::string::npos; at = Sql.find(" od", at + 1))
        Sql.replace(at, 3, " " + table);
      return Sql;
    };
    CreateTable(table, {{"id", ftInteger}, {"day", ftDate}, {"st", ftInteger}},
                {{"", {1}, true}, {"ByDay", {2}}});
    Insert(table, rows);
    TDataQuery::SetFewResultRowsCut(On);
    std::vector<std::pair<TRows, std::vector<std::int32_t>>> got;
    std::vector<std::unique_ptr<TQueryStatement>> statements;
    for (const char* sql : queries) statements.push_back(Prepare(named(sql)));
    const auto step = [&] {
      for (std::size_t q = 0; q < statements.size(); ++q) {
        SCOPED_TRACE(queries[q]);
        TDataCursor* result = nullptr;
        statements[q]->ExecuteStatement(result);
        if (result == nullptr) {
          ADD_FAILURE();
          continue;
        }
        const TRows values = Rows(*result);
        std::vector<std::int32_t> ids;
        std::vector<std::uint8_t> record(result->RecordSize());
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0)
          ids.push_back(TDataCursor::GetRecordID(record.data()));
        EXPECT_EQ(values, Run(*Prepare(named(queries[q]))));
        got.emplace_back(values, ids);
      }
    };
    step();
    step();
    for (const char* change : changes) {
      TDataCursor* none = nullptr;
      Prepare(named(change))->ExecuteStatement(none);
      step();
    }
    return got;
  };
  const auto whole = runAll(true);
  const auto byRow = runAll(false);
  TDataQuery::SetFewResultRowsCut(true);
  ASSERT_EQ(whole.size(), byRow.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(whole[i].first, byRow[i].first);
    EXPECT_EQ(whole[i].second, byRow[i].second);
  }
}

// A TOP of a few rows gathered sorted in memory (streamed or appended) or
// kept sorted in the result table row by row with the switch off: each
// run of the same prepared statements gives the same rows, order, record
// IDs and hashes as read, and the rows of a fresh statement, as the table
// changes between runs here and in another session: ties cut at the
// limit, both directions, walks along an index either way and sorts of
// every row, a row limit of the handle, an empty result, one past the
// few rows gathered and more rows along an index.
TEST_F(SelectExecute, TopRowsGatheredGiveTheRowsOfTheResultTable) {
  std::vector<std::vector<TCell>> rows;
  for (int id = 1; id <= 90; ++id) {
    TCell day = id % 9 == 0 ? TCell(nullptr) : TCell(738000 + (id * 7) % 5);
    rows.push_back({(id * 37) % 91, day, id % 4});
  }
  struct TQuery {
    const char* Sql;
    std::int32_t MaxRows;
  };
  const TQuery queries[] = {
      {"SELECT id, day FROM od ORDER BY day DESC, id DESC TOP 10", -1},
      {"SELECT id, day FROM od ORDER BY day, id TOP 7", -1},
      {"SELECT id, day FROM od ORDER BY day DESC, id TOP 64", -1},
      {"SELECT id, day FROM od ORDER BY day DESC, id TOP 65", -1},
      // Past the few rows: gathered along an index only.
      {"SELECT id, day FROM od ORDER BY id DESC TOP 80", -1},
      {"SELECT id FROM od ORDER BY id TOP 70", -1},
      {"SELECT day, id FROM od ORDER BY day DESC TOP 75", -1},
      {"SELECT st, id FROM od ORDER BY st TOP 66", -1},
      {"SELECT id * 2, st FROM od ORDER BY 1 TOP 70", -1},
      {"SELECT id, day, st FROM od ORDER BY day DESC, st TOP 12", -1},
      {"SELECT st, day FROM od ORDER BY st DESC TOP 5", -1},
      {"SELECT st FROM od ORDER BY st TOP 1", -1},
      {"SELECT id * 2, st FROM od ORDER BY 1 DESC TOP 4", -1},
      {"SELECT id, day FROM od WHERE st = 9 ORDER BY day TOP 3", -1},
      {"SELECT id, day FROM od ORDER BY day, id DESC", 6},
  };
  const char* const changes[] = {
      "UPDATE od SET day = NULL WHERE st = 1", "DELETE FROM od WHERE id > 40",
      "INSERT INTO od VALUES (95, '2021-08-01', 9)", "UPDATE od SET st = 1",
      "DELETE FROM od WHERE id > 1", "DELETE FROM od", "INSERT INTO od VALUES (7, NULL, 3)"};
  TDataSession* other = engine->StartDataSession();
  other->SetPrivateDirectory(privateFolder.Engine());
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Other", folder.Engine(), false, false, false);
  struct TRun {
    TRows Values;
    std::vector<std::int32_t> IDs;
    std::vector<std::string> Hashes;
  };
  // Per mode (gathered and streamed, gathered and appended, row by row),
  // on a table of its own made alike: each query's run after each step.
  auto runAll = [&](bool Gathered, bool Streamed) {
    const std::string table = std::string("od") + (Gathered ? "g" : "r") + (Streamed ? "s" : "f");
    const auto named = [&](std::string Sql) {
      for (std::size_t at = Sql.find(" od"); at != std::string::npos; at = Sql.find(" od", at + 1))
        Sql.replace(at, 3, " " + table);
      return Sql;
    };
    CreateTable(table, {{"id", ftInteger}, {"day", ftDate}, {"st", ftInteger}},
                {{"", {1}, true}, {"ByDay", {2}}, {"BySt", {3}}});
    Insert(table, rows);
    TDataQuery::SetTopRowsGathered(Gathered);
    std::vector<TRun> got;
    std::vector<std::unique_ptr<TQueryStatement>> statements;
    for (const TQuery& query : queries) {
      statements.push_back(Prepare(named(query.Sql), false, query.MaxRows));
      statements.back()->SetStreamResults(Streamed);
    }
    const auto step = [&] {
      for (std::size_t q = 0; q < statements.size(); ++q) {
        SCOPED_TRACE(queries[q].Sql);
        TDataCursor* result = nullptr;
        statements[q]->ExecuteStatement(result);
        if (result == nullptr) {
          ADD_FAILURE();
          continue;
        }
        TRun run;
        run.Values = Rows(*result);
        std::vector<std::uint8_t> record(result->RecordSize());
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
          run.IDs.push_back(TDataCursor::GetRecordID(record.data()));
          const TMD5Digest hash = result->RecordHashOf(record.data());
          run.Hashes.emplace_back(reinterpret_cast<const char*>(&hash), sizeof hash);
        }
        EXPECT_EQ(statements[q]->RowsAffected(), static_cast<std::int32_t>(run.Values.size()));
        EXPECT_EQ(run.Values, Run(named(queries[q].Sql), false, queries[q].MaxRows));
        got.push_back(std::move(run));
      }
    };
    step();
    step();
    for (std::size_t c = 0; c < std::size(changes); ++c) {
      const std::string change = named(changes[c]);
      TDataCursor* none = nullptr;
      if (c % 2 == 0) {
        Prepare(change)->ExecuteStatement(none);
      } else {
        TQueryStatement elsewhere(*otherDirectory);
        elsewhere.PrepareStatement(change);
        elsewhere.ExecuteStatement(none);
      }
      step();
    }
    return got;
  };
  const auto streamed = runAll(true, true);
  const auto appended = runAll(true, false);
  const auto byRow = runAll(false, true);
  TDataQuery::SetTopRowsGathered(true);
  engine->CloseDataSession(other);
  ASSERT_EQ(streamed.size(), byRow.size());
  ASSERT_EQ(appended.size(), byRow.size());
  for (std::size_t i = 0; i < byRow.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(streamed[i].Values, byRow[i].Values);
    EXPECT_EQ(streamed[i].IDs, byRow[i].IDs);
    EXPECT_EQ(streamed[i].Hashes, byRow[i].Hashes);
    EXPECT_EQ(appended[i].Values, byRow[i].Values);
    EXPECT_EQ(appended[i].IDs, byRow[i].IDs);
    EXPECT_EQ(appended[i].Hashes, byRow[i].Hashes);
  }
}

}  // namespace select_execute_test
}  // namespace
}  // namespace vortaq::testing
