// What the key-walk tests compare: a result's records byte for byte, with
// their record numbers and IDs, over two runs of one prepared statement,
// with the walk on and off; and the table they run on, whose values
// repeat, with nulls and negative numbers, over the column types a key
// gives back whole, its freed slots taken again by later rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing::key_walk {

inline std::string Hex(const std::uint8_t* Bytes, std::size_t Size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < Size; ++i) {
    text += kHex[Bytes[i] >> 4];
    text += kHex[Bytes[i] & 15];
  }
  return text;
}

// Every record of a result read forward, as hex, with the record number
// the cursor gives and its record ID; then the count.
inline std::vector<std::string> Records(TDataCursor& Result) {
  std::vector<std::string> seen;
  std::vector<std::uint8_t> record(Result.RecordSize());
  Result.SetToBegin();
  while (Result.GetNextRecord(record.data()) == 0)
    seen.push_back(Hex(record.data(), record.size()) + " #" +
                   std::to_string(Result.GetRecordNumber()) + " id " +
                   std::to_string(TDataCursor::GetRecordID(record.data())));
  seen.push_back("count " + std::to_string(Result.GetRecordCount()));
  return seen;
}

// The records of two runs of one prepared statement, and whether the key
// walk ran (as the query's Walked tells).
struct TRuns {
  std::vector<std::vector<std::string>> Records;
  bool Walked = false;
};

inline TRuns RunTwice(TQueryStatement& Statement, bool (TDataQuery::*Walked)() const) {
  TRuns runs;
  for (int run = 0; run < 2; ++run) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return runs;
    runs.Walked = (Statement.DataQuery()->*Walked)();
    runs.Records.push_back(Records(*result));
  }
  return runs;
}

inline const char* const kTable =
    "CREATE TABLE d (id INTEGER NOT NULL, c INTEGER, day DATE, sm SMALLINT, big LARGEINT, "
    "w WORD, name VARCHAR(10), PRIMARY KEY (id))";
inline const char* const kIndexes[] = {
    "CREATE INDEX d_c_day ON d (c, day)",
    "CREATE INDEX d_sm ON d (sm DESC)",
    "CREATE INDEX d_big_w ON d (big, w)",
    "CREATE INDEX d_name ON d (name)",
};

// The row of Id: values repeat, nulls here and there, negative numbers
// too.
inline std::string RowOf(int Id) {
  const auto value = [&](int Every, int Modulo, int Shift) {
    return Id % Every == 0 ? std::string("NULL")
                           : std::to_string((Id * 7 + Shift) % Modulo - Shift);
  };
  const int d = (Id * 13) % 40;
  const auto two = [](int N) { return (N < 10 ? "0" : "") + std::to_string(N); };
  const std::string day =
      Id % 9 == 0 ? "NULL" : "'2024-" + two(1 + d / 28) + "-" + two(1 + d % 28) + "'";
  return "INSERT INTO d VALUES (" + std::to_string(Id) + ", " + value(10, 37, 5) + ", " + day +
         ", " + value(6, 23, 11) + ", " +
         (Id % 8 == 0 ? "NULL" : std::to_string((Id % 17) * 4000000000LL - 30000000000LL)) + ", " +
         (Id % 5 == 0 ? "NULL" : std::to_string(Id % 4 * 20000)) + ", " +
         (Id % 4 == 0 ? "NULL" : "'n" + std::to_string(Id % 13) + "'") + ")";
}

// The table of RowOf's rows, and a statement compared with the walk that
// Switch turns on and off (Walked telling whether it ran).
class KeyWalkDatabase : public SqlDatabase {
 protected:
  using TSwitch = void (*)(bool);
  using TWalked = bool (TDataQuery::*)() const;

  KeyWalkDatabase(TSwitch Switch, TWalked Walked) : FSwitch(Switch), FWalked(Walked) {}

  void SetUp() override {
    SqlDatabase::SetUp();
    Run(kTable);
    for (const char* index : kIndexes) Run(index);
    for (int id = 1; id <= 400; ++id) Run(RowOf(id));
    // Freed slots taken again by later rows: record order no longer
    // follows the key, and the first record of a value moves.
    std::string sevenths;
    for (int id = 7; id <= 400; id += 7)
      sevenths += (sevenths.empty() ? "" : ", ") + std::to_string(id);
    Run("DELETE FROM d WHERE id IN (" + sevenths + ") OR (id > 50 AND id < 90)");
    for (int id = 1000; id < 1060; ++id) Run(RowOf(id));
  }

  void Run(const std::string& Sql) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
  }

  // Sql both ways: the key walk taken as Walked says, the records alike.
  void Compare(const std::string& Sql, bool Walked) {
    SCOPED_TRACE(Sql);
    // The walk on again, also when a check fails.
    struct TOnAgain {
      TSwitch Switch;
      ~TOnAgain() { Switch(true); }
    } again{FSwitch};
    auto statement = Prepare(Sql);
    const TRuns keys = RunTwice(*statement, FWalked);
    FSwitch(false);
    const TRuns records = RunTwice(*Prepare(Sql), FWalked);
    FSwitch(true);
    EXPECT_EQ(keys.Walked, Walked);
    EXPECT_FALSE(records.Walked);
    ASSERT_EQ(keys.Records.size(), 2u);
    EXPECT_GT(keys.Records[0].size(), 1u);
    EXPECT_EQ(keys.Records, records.Records);
  }

 private:
  TSwitch FSwitch;
  TWalked FWalked;
};

// The table of RowOf's first rows with its first index, and no session
// left open in this process: the tests fork processes with engines of
// their own, which change the table between the runs of one statement.
class KeyWalkUnderChange : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    for (const std::string& sql : std::vector<std::string>{kTable, kIndexes[0]}) {
      auto statement = Prepare(sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
    }
    for (int id = 1; id <= 300; ++id) {
      auto statement = Prepare(RowOf(id));
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
    }
    engine->CloseDataSession(session);
    session = nullptr;
  }

  TempFolder childPrivate;
};

}  // namespace vortaq::testing::key_walk
