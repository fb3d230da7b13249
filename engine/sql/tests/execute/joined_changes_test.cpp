// UPDATE and DELETE over joined tables: each grammar form (comma list,
// JOIN ... ON, INNER and LEFT OUTER, RIGHT OUTER beside the target,
// cartesian tables beside outer joins, parentheses, correlation names), the
// target changed once per joined row (UPDATE) or once per record (DELETE,
// however many joined rows meet it), the target written wherever the join
// ordering puts it, and the refusals; the seeks kept through a unique key
// of a table the statement does not change change what every seek
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "sql/statements/data_query.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace joined_changes_test {

using TRows = std::vector<std::vector<std::string>>;

class JoinedChanges : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"k", ftInteger}, {"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 10}},
                {{"", {1}, true}, {"ByA", {2}}});
    CreateTable("u", {{"x", ftInteger}, {"y", ftString, 10}}, {{"", {65535}}, {"ByX", {1}}});
    CreateTable("w", {{"p", ftInteger}, {"q", ftInteger}});
  }

  void Fill() {
    for (const char* name : {"t", "u", "w"}) Run(std::string("DELETE FROM ") + name);
    Insert("t",
           {{1, 1, 10, "r"}, {2, 2, 20, "r"}, {3, 3, 30, "r"}, {4, 1, 40, "r"}, {5, 9, 50, "r"}});
    Insert("u", {{1, "one"}, {2, "two"}, {2, "deux"}, {7, "seven"}});
    Insert("w", {{2, 3}, {8, 1}});
  }

  std::int32_t Run(const std::string& Text, std::string* Plan = nullptr) {
    auto statement = Prepare(Text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, {}, Plan != nullptr, Plan);
    return statement->RowsAffected();
  }

  TRows Table(const std::string& Name) { return SortedTable(Name); }

  EVORTAQEngineError RunError(const std::string& Text) {
    return ErrorOf([&] { Run(Text); });
  }
};

const TRows kU = {{"1", "one"}, {"2", "deux"}, {"2", "two"}, {"7", "seven"}};
const TRows kW = {{"2", "3"}, {"8", "1"}};

struct TJoinedCase {
  const char* Name;
  const char* Statement;
  std::int32_t Rows;
  TRows After;
};

TEST_F(JoinedChanges, EachFormChangesTheTargetOnly) {
  const std::vector<TJoinedCase> cases = {
      {"comma list, values from the joined row",
       "UPDATE t SET c = u.y FROM t, u WHERE t.a = u.x AND u.x = 1",
       2,
       {{"1", "1", "10", "one"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "one"},
        {"5", "9", "50", "r"}}},
      {"JOIN ... ON",
       "UPDATE t SET c = u.y FROM t JOIN u ON t.a = u.x WHERE u.x = 1",
       2,
       {{"1", "1", "10", "one"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "one"},
        {"5", "9", "50", "r"}}},
      {"every joined row changes its target record again",
       "UPDATE t SET b = b + 1 FROM t INNER JOIN u ON t.a = u.x",
       4,
       {{"1", "1", "11", "r"},
        {"2", "2", "22", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "41", "r"},
        {"5", "9", "50", "r"}}},
      {"LEFT OUTER reaches the records without a match",
       "UPDATE t SET c = 'x' FROM t LEFT OUTER JOIN u ON t.a = u.x",
       6,
       {{"1", "1", "10", "x"},
        {"2", "2", "20", "x"},
        {"3", "3", "30", "x"},
        {"4", "1", "40", "x"},
        {"5", "9", "50", "x"}}},
      {"correlation names",
       "UPDATE t AS z SET b = 0 FROM t AS z, u WHERE z.a = u.x AND u.y = 'two'",
       1,
       {{"1", "1", "10", "r"},
        {"2", "2", "0", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      {"a condition on the joined table only",
       "UPDATE t SET c = 'y' FROM t, u WHERE u.y = 'seven'",
       5,
       {{"1", "1", "10", "y"},
        {"2", "2", "20", "y"},
        {"3", "3", "30", "y"},
        {"4", "1", "40", "y"},
        {"5", "9", "50", "y"}}},
      {"a record met by two joined rows is deleted once",
       "DELETE FROM t, u WHERE t.a = u.x",
       3,
       {{"3", "3", "30", "r"}, {"5", "9", "50", "r"}}},
      {"LEFT OUTER delete of the records without a match",
       "DELETE FROM t LEFT OUTER JOIN u ON t.a = u.x WHERE u.x IS NULL",
       2,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}, {"4", "1", "40", "r"}}},
      {"parenthesised join",
       "DELETE FROM (t JOIN u ON t.a = u.x) WHERE u.y = 'deux'",
       1,
       {{"1", "1", "10", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      {"bare correlation name, LEFT JOIN",
       "DELETE FROM t x LEFT JOIN u ON x.a = u.x WHERE u.y IS NULL",
       2,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}, {"4", "1", "40", "r"}}},
      {"the target repeated alone",
       "UPDATE t SET c = 'z' FROM t WHERE k = 1",
       1,
       {{"1", "1", "10", "z"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      {"EXCLUSIVE, commit interval and join options",
       "UPDATE t SET b = 0 FROM t EXCLUSIVE, u WHERE t.a = u.x AND u.y = 'one' COMMIT INTERVAL 1 "
       "NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       2,
       {{"1", "1", "0", "r"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "0", "r"},
        {"5", "9", "50", "r"}}},
      {"no joined row",
       "DELETE FROM t, u WHERE t.a = u.x AND u.x = 99",
       0,
       {{"1", "1", "10", "r"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      // w, smaller than t and not joined to it, becomes the driver.
      {"another table drives, delete", "DELETE FROM t, u, w WHERE u.x = w.p", 5, {}},
      {"another table drives, update",
       "UPDATE t SET b = b + 1 FROM t, u, w WHERE u.x = w.p AND t.k <= 2",
       4,
       {{"1", "1", "12", "r"},
        {"2", "2", "22", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      {"declared order kept", "DELETE FROM t, u, w WHERE u.x = w.p NOJOINOPTIMIZE", 5, {}},
      // t joins to w, which u already joins: t is read from w, the driver
      // being u, and two joined rows reach t's record 3.
      {"the target joined from a joined table, delete",
       "DELETE FROM t, u, w WHERE u.x = w.p AND t.a = w.q",
       1,
       {{"1", "1", "10", "r"},
        {"2", "2", "20", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      {"the target joined from a joined table, update",
       "UPDATE t SET b = b + w.q FROM t, u, w WHERE u.x = w.p AND t.a = w.q",
       2,
       {{"1", "1", "10", "r"},
        {"2", "2", "20", "r"},
        {"3", "3", "36", "r"},
        {"4", "1", "40", "r"},
        {"5", "9", "50", "r"}}},
      // w 8 matches no u: its row, u null, pairs with every t record, as
      // do the rows of w 2 with u two and deux.
      {"a RIGHT OUTER join beside the target, update",
       "UPDATE t SET b = b + 1 FROM t, u RIGHT OUTER JOIN w ON u.x = w.p",
       15,
       {{"1", "1", "13", "r"},
        {"2", "2", "23", "r"},
        {"3", "3", "33", "r"},
        {"4", "1", "43", "r"},
        {"5", "9", "53", "r"}}},
      {"a RIGHT OUTER join beside the target, delete of the null rows",
       "DELETE FROM t, u RIGHT JOIN w ON u.x = w.p WHERE u.x IS NULL NOJOINOPTIMIZE",
       5,
       {}},
      {"a RIGHT OUTER join beside the target, its matched rows",
       "UPDATE t SET c = u.y FROM t, u RIGHT JOIN w ON u.x = w.p WHERE t.k > 3 AND u.y = 'two'",
       2,
       {{"1", "1", "10", "r"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"},
        {"4", "1", "40", "two"},
        {"5", "9", "50", "two"}}},
      // t 3 and t 5 match no u: their rows pair with both w records too.
      {"a cartesian table after a LEFT OUTER join",
       "UPDATE t SET b = b + w.q FROM t LEFT OUTER JOIN u ON t.a = u.x, w NOJOINOPTIMIZE",
       12,
       {{"1", "1", "14", "r"},
        {"2", "2", "28", "r"},
        {"3", "3", "34", "r"},
        {"4", "1", "44", "r"},
        {"5", "9", "54", "r"}}},
  };
  for (const TJoinedCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ": " + c.Statement);
    Fill();
    auto statement = Prepare(c.Statement);
    // The handle names the table it changes, wherever the joins put it.
    EXPECT_EQ(statement->TableName(), "t");
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    EXPECT_EQ(statement->RowsAffected(), c.Rows);
    statement.reset();  // lets go of an exclusive open
    EXPECT_EQ(Table("t"), c.After);
    EXPECT_EQ(Table("u"), kU);
    EXPECT_EQ(Table("w"), kW);
    EXPECT_FALSE(directory->InTransaction());
  }
}

TEST_F(JoinedChanges, ThePlanNamesTheDriverTheOrderingChose) {
  Fill();
  std::string plan;
  EXPECT_EQ(Run("DELETE FROM t, u, w WHERE u.x = w.p", &plan), 5);
  const std::size_t ordered = plan.find("Optimized Join Ordering");
  ASSERT_NE(ordered, std::string::npos) << plan;
  EXPECT_NE(plan.find("The driver table is the w table (w)", ordered), std::string::npos) << plan;
  EXPECT_EQ(Table("w"), kW);
}

// v, smaller than t and keyed by vk, drives an UPDATE that meets each
// record of t once and sets columns outside t's indexes and conditions;
// otherwise t drives. Either way the tables end the same.
TEST_F(JoinedChanges, TheTargetIsReadFromASmallerKeyedTableOnlyWhereNothingDependsOnIt) {
  CreateTable("v", {{"vk", ftInteger}, {"vs", ftString, 10}, {"vn", ftInteger}},
              {{"", {1}, true}});
  struct TDriverCase {
    const char* Statement;
    const char* Driver;
  };
  const std::vector<TDriverCase> cases = {
      {"UPDATE t SET c = v.vs FROM t, v WHERE t.a = v.vk", "v"},
      {"UPDATE t SET c = v.vs, b = b + v.vk FROM t JOIN v ON t.k = v.vk WHERE v.vs <> 'x'", "v"},
      // a is in an index of t.
      {"UPDATE t SET a = v.vk FROM t, v WHERE t.a = v.vk", "t"},
      // The condition reads the column set.
      {"UPDATE t SET c = v.vs FROM t, v WHERE t.a = v.vk AND t.c = 'r'", "t"},
      // vn keys nothing: a record of t may meet several rows of v.
      {"UPDATE t SET c = v.vs FROM t, v WHERE t.a = v.vn", "t"},
      {"DELETE FROM t, v WHERE t.a = v.vk", "t"},
  };
  struct TRestore {
    ~TRestore() { TDataQuery::SetChangeTargetJoined(true); }
  } restore;
  for (const TDriverCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    std::vector<TRows> after;
    std::vector<std::int32_t> rows;
    for (const bool joined : {true, false}) {
      TDataQuery::SetChangeTargetJoined(joined);
      Fill();
      Run("DELETE FROM v");
      Insert("v", {{1, "one", 1}, {2, "two", 1}, {9, "nine", 2}});
      std::string plan;
      Run(c.Statement, &plan);
      const std::string driver = joined ? c.Driver : "t";
      EXPECT_NE(plan.find("The driver table is the " + driver + " table"), std::string::npos)
          << plan;
      // The run that writes, without a plan: the plan's run reads by filters.
      Fill();
      Run("DELETE FROM v");
      Insert("v", {{1, "one", 1}, {2, "two", 1}, {9, "nine", 2}});
      rows.push_back(Run(c.Statement));
      after.push_back(Table("t"));
    }
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(after[0], after[1]);
  }
}

TEST_F(JoinedChanges, RerunningAJoinedStatementChangesAgain) {
  Fill();
  auto statement = Prepare("UPDATE t SET b = b + 1 FROM t, u, w WHERE u.x = w.p AND t.k <= 2");
  TDataCursor* result = nullptr;
  for (int run = 0; run < 3; ++run) {
    statement->ExecuteStatement(result);
    EXPECT_EQ(statement->RowsAffected(), 4);
  }
  const TRows rows = Table("t");
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "1", "16", "r"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "2", "26", "r"}));
  EXPECT_EQ(Table("u"), kU);
  EXPECT_EQ(Table("w"), kW);
}

// Parameters in the SET list, the WHERE and the join take this run's
// values.
TEST_F(JoinedChanges, ParametersTakeTheirValuesOnEveryRun) {
  Fill();
  auto statement =
      Prepare("UPDATE t SET b = ? FROM t JOIN u ON t.a = u.x AND u.y <> ? WHERE u.x = ?");
  ASSERT_EQ(statement->ParametersCount(), 3);
  TFieldDefinition value{};
  value.FieldNum = 1;
  value.DataType = ftInteger;
  value.DataSize = 4;
  value.Offset = 0;
  TFieldDefinition text{};
  text.FieldNum = 2;
  text.DataType = ftString;
  text.DataSize = 11;
  text.Offset = 5;
  TFieldDefinition key{};
  key.FieldNum = 3;
  key.DataType = ftInteger;
  key.DataSize = 4;
  key.Offset = 17;
  const TFieldDefinition* definitions[] = {&value, &text, &key};
  struct TRunCase {
    std::int32_t B;
    const char* NotY;
    std::int32_t X;
    std::int32_t Rows;
  };
  for (const TRunCase& c : {TRunCase{7, "none", 1, 2}, TRunCase{8, "two", 2, 1}}) {
    std::uint8_t data[22] = {};
    data[0] = 1;
    std::memcpy(data + 1, &c.B, 4);
    data[5] = 1;
    std::memcpy(data + 6, c.NotY, std::strlen(c.NotY));
    data[17] = 1;
    std::memcpy(data + 18, &c.X, 4);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, TStatementParams{definitions, data, {}});
    EXPECT_EQ(statement->RowsAffected(), c.Rows) << c.B;
  }
  EXPECT_EQ(Table("t"), (TRows{{"1", "1", "7", "r"},
                               {"2", "2", "8", "r"},
                               {"3", "3", "30", "r"},
                               {"4", "1", "7", "r"},
                               {"5", "9", "50", "r"}}));
}

// Aborts at the first progress report of K percent or more.
struct TAbortAt {
  int K = 0;
  static void Callback(TStatementClientData ClientData, std::uint16_t Percent, bool& Abort) {
    if (Percent >= reinterpret_cast<TAbortAt*>(ClientData)->K) Abort = true;
  }
};

// Progress counts the driver's records, not the joined rows: with 100
// records of t, each met by two rows of u, the report of k percent comes
// after the k-th record, that is after 2k changes.
TEST_F(JoinedChanges, ProgressFollowsTheDriversRecords) {
  Fill();
  Run("DELETE FROM t");
  Run("DELETE FROM u");
  std::vector<std::vector<TCell>> t;
  std::vector<std::vector<TCell>> u;
  for (int k = 1; k <= 100; ++k) {
    t.push_back({k, k, 0, "r"});
    u.push_back({k, "first"});
    u.push_back({k, "second"});
  }
  Insert("t", t);
  Insert("u", u);
  session->SetProgress(100);
  for (const int k : {1, 37}) {
    SCOPED_TRACE(k);
    Run("UPDATE t SET b = 0");
    auto statement = Prepare("UPDATE t SET b = b + 1 FROM t, u WHERE t.a = u.x COMMIT INTERVAL 1");
    TAbortAt abort{k};
    statement->SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&abort),
                                        &TAbortAt::Callback);
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement->ExecuteStatement(result));
    EXPECT_EQ(statement->RowsAffected(), 2 * k);
    const TRows rows = Table("t");
    const auto twice =
        std::count_if(rows.begin(), rows.end(), [](const auto& Row) { return Row[2] == "2"; });
    EXPECT_EQ(twice, k);
    EXPECT_FALSE(directory->InTransaction());
  }
}

struct TRefusal {
  const char* Statement;
  const char* Text;
};

TEST_F(JoinedChanges, RefusalsNameTheirCause) {
  Fill();
  const std::vector<TRefusal> cases = {
      {"DELETE FROM t RIGHT OUTER JOIN u ON t.a = u.x",
       "u table cannot be the target of a RIGHT OUTER JOIN"},
      {"UPDATE t SET b = 1 FROM t RIGHT JOIN u ON t.a = u.x",
       "u table cannot be the target of a RIGHT OUTER JOIN"},
      {"UPDATE t SET y = 'q' FROM t, u WHERE t.a = u.x",
       "Only columns from the table being updated can be assigned a value"},
      {"UPDATE t SET u.y = 'q' FROM t JOIN u ON t.a = u.x",
       "Only columns from the table being updated can be assigned a value"},
      {"UPDATE t SET b = 1 FROM u, t WHERE t.a = u.x",
       "Expected UPDATE table name but instead found u"},
      {"UPDATE t AS z SET b = 1 FROM t AS q, u WHERE q.a = u.x",
       "Expected UPDATE table correlation name but instead found q"},
  };
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.Statement);
    const EVORTAQEngineError error = RunError(c.Statement);
    EXPECT_EQ(error.ErrorCode(), 11949) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.Text), std::string::npos) << error.what();
  }
  EXPECT_EQ(Table("t").size(), 5u);
  EXPECT_EQ(Table("u"), kU);
}

// Orders o keyed uniquely by n, their items i keyed by (n, j) and indexed
// on q; items of order 9 have no order. Seeks into o through its unique
// key may be kept; seeks into the changed table, or another cursor on it,
// never.
class KeptChangeSeeks : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("o", {{"n", ftInteger}, {"s", ftInteger}, {"v", ftInteger}},
                {{"", {1}, true}, {"ByS", {2}}});
    CreateTable("i", {{"n", ftInteger}, {"j", ftInteger}, {"q", ftInteger}},
                {{"", {1, 2}, true}, {"ByQ", {3}}});
  }
  void TearDown() override {
    TDataQuery::SetChangeSeeksKept(false);
    engine->SetTriggerCallback(0, nullptr);
    SqlDatabase::TearDown();
  }

  void Fill() {
    for (const char* name : {"o", "i"}) Run(std::string("DELETE FROM ") + name);
    // o.s names another order, for the self-join.
    Insert("o", {{1, 2, 10}, {2, 3, 20}, {3, 1, 30}, {4, 0, 40}, {5, 4, 50}, {6, 6, 60}});
    std::vector<std::vector<TCell>> items;
    for (int n : {1, 2, 3, 4, 5, 6, 9})
      for (int j = 1; j <= 3; ++j) items.push_back({n, j, n * 7 % 5 + j});
    Insert("i", items);
  }

  // Rows affected, then how the run leaves both tables: sorted, and read
  // along each index of each (their keys).
  struct TOutcome {
    std::int32_t Rows = 0;
    std::int64_t Kept = 0;
    std::vector<TRows> Tables;
  };

  TOutcome RunCase(const std::string& Text) {
    TOutcome outcome;
    {
      auto statement = Prepare(Text);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      outcome.Rows = statement->RowsAffected();
      outcome.Kept = statement->DataQuery()->ChangeSeeksKept();
    }
    for (const char* name : {"o", "i"}) {
      outcome.Tables.push_back(SortedTable(name));
      TDataCursor cursor(*directory);
      cursor.SetTableName(name);
      cursor.OpenCursor();
      for (std::uint8_t index = 0; index <= cursor.GetIndexCount(); ++index) {
        if (cursor.GetIndexDefinition(index) == nullptr) continue;
        cursor.SelectIndex(index);
        outcome.Tables.push_back(Rows(cursor));
      }
      cursor.CloseCursor(false);
    }
    return outcome;
  }

};

bool NoTrigger(TClientData, std::uint8_t, TDataSession*, TDataDirectory*, TDataCursor*,
               std::int32_t, void*, const void*) {
  return true;
}

TEST_F(KeptChangeSeeks, KeptSeeksChangeWhatEverySeekChanges) {
  struct TCase {
    const char* Statement;
    bool Kept;  // whether seeks are kept with the switch on
  };
  const std::vector<TCase> cases = {
      {"UPDATE i SET q = q + 1 FROM i, o WHERE i.n = o.n AND o.v > 20", true},
      // The values come from the order, into an indexed column.
      {"UPDATE i SET q = o.v - j FROM i, o WHERE i.n = o.n", true},
      {"UPDATE i SET q = 0 FROM i LEFT OUTER JOIN o ON i.n = o.n WHERE o.n IS NULL", true},
      {"DELETE FROM i, o WHERE i.n = o.n AND o.s < 3", true},
      {"DELETE FROM i JOIN o ON i.n = o.n WHERE o.v = 40 OR o.v = 60", true},
      // Each order takes the value its next one has by then: another
      // cursor on the changed table sees each change.
      {"UPDATE o AS a SET v = z.v + 1 FROM o AS a, o AS z WHERE a.s = z.n", false},
      {"DELETE FROM o AS a, o AS z WHERE a.s = z.n AND z.v > 30", false},
      // The changed table reached from the other through its own key.
      {"UPDATE o SET v = v + i.q FROM o, i WHERE o.n = i.n AND i.j = 2", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    TOutcome outcome[2];
    for (const bool on : {false, true}) {
      TDataQuery::SetChangeSeeksKept(on);
      Fill();
      outcome[on] = RunCase(c.Statement);
      EXPECT_FALSE(directory->InTransaction());
    }
    EXPECT_GT(outcome[false].Rows, 0);
    EXPECT_EQ(outcome[true].Rows, outcome[false].Rows);
    EXPECT_EQ(outcome[true].Tables, outcome[false].Tables);
    EXPECT_EQ(outcome[false].Kept, 0);
    EXPECT_EQ(outcome[true].Kept > 0, c.Kept);
  }
}

TEST_F(KeptChangeSeeks, ARollbackUndoesAKeptSeeksRun) {
  TDataQuery::SetChangeSeeksKept(true);
  Fill();
  const TOutcome before = RunCase("UPDATE i SET q = q FROM i WHERE n = 0");
  for (const char* text : {"UPDATE i SET q = o.v FROM i, o WHERE i.n = o.n",
                           "DELETE FROM i, o WHERE i.n = o.n AND o.v > 20"}) {
    SCOPED_TRACE(text);
    Run("START TRANSACTION");
    const TOutcome during = RunCase(text);
    EXPECT_GT(during.Kept, 0);
    EXPECT_NE(during.Tables, before.Tables);
    Run("ROLLBACK");
    EXPECT_EQ(RunCase("UPDATE i SET q = q FROM i WHERE n = 0").Tables, before.Tables);
  }
}

TEST_F(KeptChangeSeeks, ATriggerTurnsTheKeptSeeksOff) {
  // A trigger may change the joined table between two rows of one order.
  TDataQuery::SetChangeSeeksKept(true);
  Fill();
  engine->SetTriggerCallback(0, NoTrigger);
  const TOutcome triggered = RunCase("UPDATE i SET q = o.v FROM i, o WHERE i.n = o.n");
  EXPECT_EQ(triggered.Rows, 18);
  EXPECT_EQ(triggered.Kept, 0);
  engine->SetTriggerCallback(0, nullptr);
  Fill();
  const TOutcome plain = RunCase("UPDATE i SET q = o.v FROM i, o WHERE i.n = o.n");
  EXPECT_GT(plain.Kept, 0);
  EXPECT_EQ(plain.Tables, triggered.Tables);
}

}  // namespace joined_changes_test
}  // namespace
}  // namespace vortaq::testing
