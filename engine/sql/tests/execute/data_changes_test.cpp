// INSERT, UPDATE and DELETE run on a small table: what each statement
// leaves in the table, the rows it reports, its error texts, its
// transaction (commit interval, abort, errors inside and outside a
// transaction of the caller) and the BLOB stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace data_changes_test {

using TRows = std::vector<std::vector<std::string>>;

// The fixture behind these tests: an indexed table t and an unindexed table u in a fresh database,
// plus short helpers to run, fill and read back. Tests that loop over cases empty the tables
// themselves, because SetUp runs once per test and not once per case.
class DataChanges : public SqlDatabase {
 protected:
  // The base SetUp must come first, since CreateTable needs the database it makes. Index "" on k
  // is the unique primary key, whose violation the tests see as error 9729; ByA on a is a second
  // index, so an UPDATE of a has to move index entries as well.
  void SetUp() override {
    SqlDatabase::SetUp();
    // k unique (primary), a and b integers, c text with a default.
    CreateTable(
        "t",
        {{"k", ftInteger}, {"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 10, 0, 0, "dflt"}},
        {{"", {1}, true}, {"ByA", {2}}});
    // u is made without an index, so it takes repeated and NULL values of x.
    CreateTable("u", {{"x", ftInteger}, {"y", ftString, 10}});
  }

  // Runs Text; the rows it reports.
  TRows Table(const std::string& Name) { return SortedTable(Name); }

  // Runs Text through ErrorOf, which hands the engine error back as a value, so a test can compare
  // its code and text and then go on to look at the transaction and the table.
  EVORTAQEngineError RunError(const std::string& Text) {
    return ErrorOf([&] { Run(Text); });
  }

  // Adds rows with k from 1 to Count. The keys start at 1 each time, so rows of an earlier Fill
  // must be deleted first or the primary key refuses the new ones.
  void Fill(int Count) {
    std::vector<std::vector<TCell>> rows;
    // Row 2 is {2, 2, 20, "r"}. The remainder makes a repeat and reach zero: row 5 has a = 0 and
    // row 6 has a = 1 again, while b is never 0, which lets other tests use b = 0 as the mark of a
    // changed row.
    for (int i = 1; i <= Count; ++i) rows.push_back({i, i % 5, i * 10, "r"});
    Insert("t", rows);
  }
};

// One case: the statements run in order on a table t holding rows 1 and 2.
struct TChangeCase {
  const char* Name;
  std::vector<const char*> Statements;
  // The count reported by the last statement alone; "delete then insert" expects 1, although its
  // DELETE took two rows.
  std::int32_t LastRows;
  // The rows of t in the order SortedTable gives, which compares texts and not numbers: "11" and
  // "12" stand before "2".
  TRows After;
};

TEST_F(DataChanges, StatementsLeaveTheRowsExpected) {
  // Each case starts from {1, 1, 10, r} and {2, 2, 20, r}. With "a = b, b = a" row 1 gets a = 10
  // first, and b then reads that new 10, so this is no swap. With "k = k + 1" the keys must end as
  // 2 and 3 with two rows reported; a row met again under its new key would be moved twice.
  const std::vector<TChangeCase> cases = {
      {"insert with every column",
       {"INSERT INTO t VALUES (9, 1, 2, 'x')"},
       1,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}, {"9", "1", "2", "x"}}},
      {"unlisted columns take their defaults",
       {"INSERT INTO t (a, k) VALUES (7, 8)"},
       1,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}, {"8", "7", "NULL", "dflt"}}},
      {"star stands for every visible column",
       {"INSERT INTO t (*) VALUES (5, 6, 7, 'y')"},
       1,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}, {"5", "6", "7", "y"}}},
      {"values are converted to the column's type",
       {"INSERT INTO t (k, a, c) VALUES (3, 4.75, 'longer than ten')"},
       1,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}, {"3", "4", "NULL", "longer tha"}}},
      {"later assignments see earlier ones",
       {"UPDATE t SET a = b, b = a"},
       2,
       {{"1", "10", "10", "r"}, {"2", "20", "20", "r"}}},
      {"update through an indexed condition",
       {"UPDATE t SET c = 'two' WHERE a = 2"},
       1,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "two"}}},
      {"update through a per-row condition",
       {"UPDATE t SET b = b + 1 WHERE b > 15"},
       1,
       {{"1", "1", "10", "r"}, {"2", "2", "21", "r"}}},
      {"a changed key is changed once",
       {"UPDATE t SET k = k + 1"},
       2,
       {{"2", "1", "10", "r"}, {"3", "2", "20", "r"}}},
      {"an indexed column changed by its own condition is changed once",
       {"UPDATE t SET a = a + 1 WHERE a >= 1"},
       2,
       {{"1", "2", "10", "r"}, {"2", "3", "20", "r"}}},
      {"null assigned",
       {"UPDATE t SET c = NULL WHERE k = 1"},
       1,
       {{"1", "1", "10", "NULL"}, {"2", "2", "20", "r"}}},
      {"delete with a condition", {"DELETE FROM t WHERE k = 2"}, 1, {{"1", "1", "10", "r"}}},
      {"delete everything", {"DELETE FROM t"}, 2, {}},
      {"delete then insert",
       {"DELETE FROM t", "INSERT INTO t (k) VALUES (4)"},
       1,
       {{"4", "NULL", "NULL", "dflt"}}},
      {"insert from the same table reads a copy",
       {"INSERT INTO t SELECT k + 10, a, b, c FROM t"},
       2,
       {{"1", "1", "10", "r"},
        {"11", "1", "10", "r"},
        {"12", "2", "20", "r"},
        {"2", "2", "20", "r"}}},
      {"insert from another table with a condition",
       {"INSERT INTO u (y, x) SELECT c, k FROM t WHERE b > 15",
        "INSERT INTO t (k, c) SELECT x + 100, y FROM u"},
       1,
       {{"1", "1", "10", "r"}, {"102", "NULL", "NULL", "r"}, {"2", "2", "20", "r"}}},
      {"nothing matches",
       {"UPDATE t SET a = 0 WHERE k > 99", "DELETE FROM t WHERE k < 0"},
       0,
       {{"1", "1", "10", "r"}, {"2", "2", "20", "r"}}},
  };
  for (const TChangeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one database, and one of them also fills u, so both tables are emptied
    // before each.
    Run("DELETE FROM t");
    Run("DELETE FROM u");
    Fill(2);
    // No statement reports -1, so a count that was never set cannot pass for the 0 expected by
    // "nothing matches".
    std::int32_t rows = -1;
    for (const char* statement : c.Statements) rows = Run(statement);
    EXPECT_EQ(rows, c.LastRows);
    EXPECT_EQ(Table("t"), c.After);
  }
}

// INSERT ... SELECT reads its SELECT live when it writes another table,
// and from a copy when it writes a table the SELECT reads, however the
// folder is spelled: read live, the rows it inserts would be read again.
TEST_F(DataChanges, InsertSelectReadsLiveUnlessItWritesItsSource) {
  // The database folder spelled through its parent.
  std::string folderName = folder.Engine();
  // Drops the closing backslash, so that the search below finds the one in front of the folder's
  // own name.
  folderName.pop_back();
  const std::string again =
      folderName + "\\..\\" + folderName.substr(folderName.find_last_of('\\') + 1) + "\\";
  // Live tells which of the two plan lines is expected, and Table names the table written, whose
  // rows are compared with After.
  struct TCase {
    std::string Statement;
    bool Live;
    const char* Table;
    TRows After;
  };
  // Fill(3) gives b = 10, 20, 30, so "b > 15" takes k = 2 and 3, and k * 10 + a makes 22 and 33.
  // DISTINCT is canned even though it writes another table. In the cases writing t, "k + b < 100"
  // also holds for inserted rows: row 11 has 11 + 10 = 21, so a live read would go on to insert
  // 21, 31 and more, and the condition is what would end it.
  const std::vector<TCase> cases = {
      {"INSERT INTO u (x, y) SELECT k, c FROM t WHERE b > 15", true, "u", {{"2", "r"}, {"3", "r"}}},
      {"INSERT INTO u (y, x) SELECT c + '!', k * 10 + a FROM t WHERE a >= 2",
       true,
       "u",
       {{"22", "r!"}, {"33", "r!"}}},
      {"INSERT INTO u (x, y) SELECT k, c FROM t WHERE a >= 2 ORDER BY k",
       true,
       "u",
       {{"2", "r"}, {"3", "r"}}},
      {"INSERT INTO u SELECT a, c FROM t", true, "u", {{"1", "r"}, {"2", "r"}, {"3", "r"}}},
      {"INSERT INTO u SELECT DISTINCT a, c FROM t",
       false,
       "u",
       {{"1", "r"}, {"2", "r"}, {"3", "r"}}},
      {"INSERT INTO t SELECT k + 10, a, b, c FROM t WHERE k + b < 100",
       false,
       "t",
       {{"1", "1", "10", "r"},
        {"11", "1", "10", "r"},
        {"12", "2", "20", "r"},
        {"13", "3", "30", "r"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"}}},
      {"INSERT INTO t SELECT k + 10, a, b, c FROM \"" + again + "t\" WHERE k + b < 100",
       false,
       "t",
       {{"1", "1", "10", "r"},
        {"11", "1", "10", "r"},
        {"12", "2", "20", "r"},
        {"13", "3", "30", "r"},
        {"2", "2", "20", "r"},
        {"3", "3", "30", "r"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    Run("DELETE FROM t");
    Run("DELETE FROM u");
    Fill(3);
    auto statement = Prepare(c.Statement);
    TDataCursor* result = nullptr;
    std::string plan;
    // The last two arguments ask for the plan text, the only place where live or canned can be
    // seen, as the rows of most cases would be the same either way.
    statement->ExecuteStatement(result, {}, true, &plan);
    // For t the three rows of Fill are part of After and are taken off: 6 - 3 = 3 inserted. u
    // started empty, so there the whole of After counts. The std::string makes the comparison one
    // of texts instead of pointers.
    EXPECT_EQ(static_cast<std::size_t>(statement->RowsAffected()),
              c.After.size() - (c.Table == std::string("t") ? 3 : 0));
    EXPECT_NE(plan.find(c.Live ? "Result set will be live" : "Result set will be canned"),
              std::string::npos)
        << plan;
    EXPECT_EQ(Table(c.Table), c.After);
    EXPECT_FALSE(directory->InTransaction());
  }
}

// Execution must leave the prepared statement ready to run again, reading the current values each
// time and not those of its first run.
TEST_F(DataChanges, RerunningAPreparedStatementChangesAgain) {
  Fill(3);
  auto statement = Prepare("UPDATE t SET b = b + 1 WHERE a >= 2");
  TDataCursor* result = nullptr;
  for (int run = 0; run < 3; ++run) {
    statement->ExecuteStatement(result);
    // The count starts afresh with each run: it is 2 every time, not 2, 4, 6.
    EXPECT_EQ(statement->RowsAffected(), 2);
  }
  // Three runs take b from 20 to 23 and from 30 to 33; row 1 has a = 1 and stays out of the
  // condition.
  EXPECT_EQ(Table("t"),
            (TRows{{"1", "1", "10", "r"}, {"2", "2", "23", "r"}, {"3", "3", "33", "r"}}));
}

// Text need only occur somewhere in the message; an empty Text is found in any message, which
// leaves just the code checked.
struct TErrorCase {
  const char* Statement;
  std::int32_t Code;
  const char* Text;
};

TEST_F(DataChanges, ErrorsNameTheirCause) {
  Fill(2);
  // Row 1 exists from Fill, so the last INSERT breaks the primary key. The others fail on column
  // counts, on an unknown column, or on a constant too large for a 32-bit integer column.
  const std::vector<TErrorCase> cases = {
      {"INSERT INTO t (k, a) VALUES (1)", 11949,
       "The number of columns must match match the number of values"},
      {"INSERT INTO t (k) VALUES (1, 2)", 11949,
       "The number of columns must match match the number of values"},
      {"INSERT INTO t VALUES (1, 2)", 11949,
       "The number of columns must match match the number of values"},
      {"INSERT INTO t (zz) VALUES (1)", 11949, "zz"},
      {"UPDATE t SET zz = 1", 11949, "zz"},
      {"UPDATE t SET a = 99999999999", 11950,
       "Internal error: type mismatch between column a and constant value 99999999999 in UPDATE "
       "statement"},
      {"INSERT INTO t (k, a) VALUES (5, 99999999999)", 11950,
       "Internal error: type mismatch between column a and constant value 99999999999 in INSERT "
       "statement"},
      {"INSERT INTO t (k) VALUES (1)", 9729, ""},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const EVORTAQEngineError error = RunError(c.Statement);
    EXPECT_EQ(error.ErrorCode(), c.Code) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.Text), std::string::npos) << error.what();
    EXPECT_FALSE(directory->InTransaction());
  }
  // None of the refused statements may have left a row or a changed value behind.
  EXPECT_EQ(Table("t"), (TRows{{"1", "1", "10", "r"}, {"2", "2", "20", "r"}}));
}

// The refusal comes while the statement is prepared, so the tables can stay empty: no row is
// needed to find the mismatch.
TEST_F(DataChanges, AValueOfTheWrongTypeIsRefusedWhereItStands) {
  // c is a text column: a number does not go into it, whether it comes
  // from VALUES or from a select item read live or from a canned result.
  struct Case {
    // Line and Column count from 1 and point at the offending expression. For a sum that is its
    // operator: in "VALUES (1, 1 + 1)" the second value begins at column 33 and the plus sign
    // stands at 35. A line break starts the columns again, hence 3 and 5 for the "+" in the case
    // with line breaks.
    const char* Statement;
    std::int32_t Line;
    std::int32_t Column;
  };
  const Case cases[] = {
      {"INSERT INTO t (k, c) VALUES (1, 1)", 1, 33},
      {"INSERT INTO t (k, c) SELECT x, 1 FROM u", 1, 32},
      {"INSERT INTO t (k, c) SELECT x, x FROM u", 1, 32},
      {"INSERT INTO t (k, c) VALUES (1, 1 + 1)", 1, 35},
      {"INSERT INTO t (k, c)\nSELECT x,\n  x + 1 FROM u", 3, 5},
      {"INSERT INTO t (k, c) SELECT DISTINCT x, x + 1 FROM u", 1, 43},
      {"INSERT INTO t (k, c) SELECT x, x * 2 FROM u ORDER BY x", 1, 34},
      {"INSERT INTO t (k, c) SELECT k + 10, a FROM t", 1, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    const EVORTAQEngineError error = PrepareError(c.Statement);
    EXPECT_EQ(error.ErrorCode(), 11949) << error.what();
    EXPECT_EQ(error.Line(), c.Line) << error.what();
    EXPECT_EQ(error.Column(), c.Column) << error.what();
  }
}

// Integer values into integer columns of every width, in range, at the
// edges and beyond them, go in alike whether stored straight from their
// value or through the conversion, and a column plus or minus a constant
// alike whether computed from the record's bytes or by the evaluator: the
// same rows, the same refusals.
TEST_F(DataChanges, IntegerValuesStoreAlikeStraightOrConverted) {
  // The key plus one column of each integer type under test, so that values can be moved between
  // narrower and wider, signed and unsigned columns.
  CreateTable(
      "v",
      {{"k", ftInteger}, {"s", ftSmallInt}, {"w", ftWord}, {"i", ftInteger}, {"l", ftLargeInt}},
      {{"", {1}, true}});
  // The statements of one script run in turn on the same rows. What each should give is not
  // written down: the test only demands that the three ways of storing agree, whether a statement
  // succeeds or is refused.
  const std::vector<std::vector<const char*>> scripts = {
      {"UPDATE v SET s = s + 1, w = w + 1, i = i + 1, l = l + 1"},
      {"UPDATE v SET s = i"},
      {"UPDATE v SET s = i WHERE i >= -32768 AND i <= 32767"},
      {"UPDATE v SET w = s"},
      {"UPDATE v SET w = i WHERE i >= 0 AND i <= 65535", "UPDATE v SET i = w, s = w"},
      {"UPDATE v SET i = l"},
      {"UPDATE v SET l = i * 2, i = s, s = k"},
      {"UPDATE v SET i = 2147483647 WHERE k = 1", "UPDATE v SET i = i + 1 WHERE k = 1"},
      {"UPDATE v SET l = 9223372036854775807 WHERE k = 2", "UPDATE v SET i = l WHERE k = 2"},
      {"UPDATE v SET s = 32768 WHERE k = 3"},
      {"UPDATE v SET w = -1 WHERE k = 3"},
      {"UPDATE v SET i = NULL, l = s, w = 7"},
      {"INSERT INTO v (k, s, w, i, l) VALUES (10, -32768, 65535, -2147483648, "
       "-9223372036854775807)"},
      {"INSERT INTO v (k, s) VALUES (11, 32768)"},
      {"INSERT INTO v (k, w) VALUES (11, 65536)"},
      {"INSERT INTO v (k, i, l) SELECT k + 20, s, w FROM v"},
      {"INSERT INTO v (k, s) SELECT k + 20, i FROM v"},
      {"UPDATE v SET s = 1 + s, w = w - 1, i = 5 - i, l = l - 3"},
      {"UPDATE v SET i = i + 2147483647"},
      {"UPDATE v SET i = 0 - i WHERE k = 4"},
      {"UPDATE v SET s = s - 1 WHERE k = 4"},
      {"UPDATE v SET s = 2 - s WHERE k = 4"},
      {"UPDATE v SET w = w + 65535"},
      {"UPDATE v SET w = 0 - w WHERE k = 1"},
      {"UPDATE v SET l = l + 9223372036854775807"},
      {"UPDATE v SET i = i + 3000000000 WHERE k = 2"},
      {"UPDATE v SET i = i + 3000000000 WHERE k = 1"},
      {"UPDATE v SET l = i + 3000000000, i = l - 1"},
      {"UPDATE v SET i = NULL WHERE k = 2", "UPDATE v SET i = i + 1, s = 0 - s, l = i - 1"},
      {"UPDATE v SET k = k + 100 WHERE k > 2", "UPDATE v SET k = 102 - k WHERE k > 100"},
  };
  // Both switches are static and would outlast this test. The destructor turns them on again even
  // when the test is left early by an exception.
  struct TReset {
    ~TReset() {
      TDataQuery::SetDirectIntegerSets(true);
      TDataQuery::SetDirectIntegerSums(true);
    }
  } reset;
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.back());
    // Converted; stored straight; stored straight and summed from the bytes.
    std::vector<std::string> outcomes[3];
    // Mode 0 has both switches off and is the yardstick, mode 1 turns on direct storing, and mode
    // 2 adds the direct sums. The switches are set before any statement of the pass runs.
    for (const int mode : {0, 1, 2}) {
      TDataQuery::SetDirectIntegerSets(mode >= 1);
      TDataQuery::SetDirectIntegerSums(mode == 2);
      Run("DELETE FROM v");
      // Values at and around the limits: 32767 and -32768 for s, 0 and 65535 for w, 2147483647 for
      // i, and 5000000000, which fits only l. Adding 1 to a column therefore meets both rows that
      // can take it and rows that cannot.
      Insert("v", {{1, 1, 1, 1, 1},
                   {2, -5, 0, -70000, std::int64_t{5000000000}},
                   {3, 32767, 65535, 70000, -1},
                   {4, -32768, 300, 2147483647, std::int64_t{-2147483648LL}}});
      std::vector<std::string>& outcome = outcomes[mode];
      for (const char* statement : script) {
        // The row count is added only if Run returns, the error's code and text in either case. A
        // refused statement thus leaves one entry and a successful one two, and a refusal does not
        // keep the rest of the script from running.
        const EVORTAQEngineError error =
            ErrorOf([&] { outcome.push_back(std::to_string(Run(statement))); });
        outcome.push_back(std::to_string(error.ErrorCode()) + " " + error.what());
      }
      // The final rows join the same list, so one comparison covers counts, errors and stored
      // values.
      for (const auto& row : Table("v")) {
        std::string line;
        for (const std::string& value : row) line += value + " ";
        outcome.push_back(line);
      }
    }
    // Both are held against the converted pass, so a failure shows which shortcut departs from it.
    EXPECT_EQ(outcomes[1], outcomes[0]);
    EXPECT_EQ(outcomes[2], outcomes[0]);
  }
}

// Aborts at the first progress report of K percent or more.
struct TAbortAt {
  int K = 0;
  // Static, because the statement takes a plain function pointer; the object comes back through
  // ClientData.
  static void Callback(TStatementClientData ClientData, std::uint16_t Percent, bool& Abort) {
    // Abort is only ever set, not cleared, and "or more" makes it fire even if no report carries
    // exactly K.
    if (Percent >= reinterpret_cast<TAbortAt*>(ClientData)->K) Abort = true;
  }
};

TEST_F(DataChanges, AnAbortKeepsWhatWasCommitted) {
  // With 100 rows and a progress step of 1 the report of k percent comes
  // right after the k-th row.
  struct TCase {
    const char* Options;
    int K;
    int Kept;
  };
  // An abort at row 37 with an interval of 10 finds rows 1 to 30 committed and loses 31 to 37. An
  // interval of 0, or none given, commits nothing before the end, so all 37 are lost.
  const std::vector<TCase> cases = {
      {"COMMIT INTERVAL 1", 1, 1},
      {"COMMIT INTERVAL 1", 37, 37},
      {"COMMIT INTERVAL 10", 37, 30},
      {"COMMIT INTERVAL 0", 37, 0},
      {"", 37, 0},
      {"COMMIT INTERVAL 1 FLUSH", 99, 99},
  };
  session->SetProgress(100);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Options) + " at " + std::to_string(c.K));
    Run("DELETE FROM t");
    // The row count has to stay 100: only then do percent and rows done agree, and K can be read
    // as a row number.
    Fill(100);
    auto statement = Prepare(std::string("UPDATE t SET b = 0 ") + c.Options);
    // The statement gets the address of this object, so it must live until the execution below is
    // over.
    TAbortAt abort{c.K};
    statement->SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&abort),
                                        &TAbortAt::Callback);
    TDataCursor* result = nullptr;
    // An abort raises no error here: the call returns normally, and RowsAffected gives the rows
    // kept, not the rows visited.
    EXPECT_TRUE(statement->ExecuteStatement(result));
    EXPECT_EQ(statement->RowsAffected(), c.Kept);
    EXPECT_FALSE(directory->InTransaction());
    const TRows rows = Table("t");
    // b == "0" marks an updated row, as Fill writes 10 to 1000 there.
    const auto changed =
        std::count_if(rows.begin(), rows.end(), [](const auto& Row) { return Row[2] == "0"; });
    EXPECT_EQ(changed, c.Kept);
  }
}

TEST_F(DataChanges, InsideATransactionOfTheCallerNothingIsCommitted) {
  Fill(20);
  Run("START TRANSACTION");
  // Each statement sees the uncommitted work of those before it: 20 rows updated, 10 of them
  // deleted, and the remaining 10 copied into u.
  EXPECT_EQ(Run("UPDATE t SET b = 0"), 20);
  EXPECT_EQ(Run("DELETE FROM t WHERE k > 10"), 10);
  EXPECT_EQ(Run("INSERT INTO u (x) SELECT k FROM t"), 10);
  EXPECT_TRUE(directory->InTransaction());
  Run("ROLLBACK");
  // One ROLLBACK has to undo all three statements, in both tables; had any of them committed on
  // its own, rows would be missing from t or left in u.
  const TRows rows = Table("t");
  ASSERT_EQ(rows.size(), 20u);
  for (const auto& row : rows) EXPECT_NE(row[2], "0");
  EXPECT_TRUE(Table("u").empty());

  // An error inside undoes nothing of the caller's transaction.
  Run("START TRANSACTION");
  EXPECT_EQ(Run("UPDATE t SET b = 0 WHERE k = 1"), 1);
  // Every row is given key 5, which the unique index cannot accept, so the statement fails part
  // way.
  EXPECT_EQ(RunError("UPDATE t SET k = 5").ErrorCode(), 9729);
  EXPECT_TRUE(directory->InTransaction());
  Run("COMMIT");
  // b = 0 shows that the first UPDATE outlived the later error, and k = 1 that nothing of the
  // failed one reached the table.
  EXPECT_EQ(Table("t")[0], (std::vector<std::string>{"1", "1", "0", "r"}));
}

TEST_F(DataChanges, AnErrorRollsBackOnlyTheStatementsOwnTransaction) {
  // The third row's new key is the first row's: the rows written before it
  // stay only when they were committed.
  struct TCase {
    const char* Options;
    std::size_t Changed;
  };
  // Neither option commits along the way, so no changed row may survive the error;
  // AnErrorKeepsTheRowsCommittedBeforeIt covers an interval of 1.
  for (const TCase& c : {TCase{"", 0}, TCase{"COMMIT INTERVAL 0", 0}}) {
    SCOPED_TRACE(c.Options);
    Run("DELETE FROM t");
    Fill(6);
    // k = 1 -> 100, k = 2 -> 99, k = 3 -> 100 fails.
    const EVORTAQEngineError error =
        RunError(std::string("UPDATE t SET k = k * k - 4 * k + 103 ") + c.Options);
    EXPECT_EQ(error.ErrorCode(), 9729) << error.what();
    EXPECT_FALSE(directory->InTransaction());
    const TRows rows = Table("t");
    EXPECT_EQ(rows.size(), 6u);
    // The keys of Fill(6) have one digit and the new ones, 99 and 100, have more, so the length of
    // the text tells a moved row.
    const auto moved =
        std::count_if(rows.begin(), rows.end(), [](const auto& Row) { return Row[0].size() > 1; });
    EXPECT_EQ(static_cast<std::size_t>(moved), c.Changed) << ::testing::PrintToString(rows);
    // No lock is left: another handle writes the table.
    EXPECT_EQ(Run("UPDATE t SET a = 0 WHERE b = 60"), 1);
  }
}

// A record another session holds locked stops an UPDATE at that record:
// the error reaches the caller, the statement's own transaction is rolled
// back (the rows before it keep their values), no lock and no temporary
// file stays, and once the record is free the same statement runs whole.
TEST_F(DataChanges, ARefusedLockStopsTheStatementCleanly) {
  Fill(6);
  // A second session is needed, so that the lock belongs to someone other than the session running
  // the UPDATE. It opens the same database folder and shares the private folder that is counted at
  // the end.
  TDataSession* other = engine->StartDataSession();
  other->SetPrivateDirectory(privateFolder.Engine());
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  {
    // The block ends the cursor's life before its session is closed below.
    TDataCursor holder(*otherDirectory);
    holder.SetTableName("t");
    holder.OpenCursor();
    std::vector<std::uint8_t> record(holder.RecordSize());
    // Index 0 is the primary key, so the three reads that follow arrive at k = 3 whatever the
    // physical order of the records.
    holder.SelectIndex(0);
    holder.SetToBegin();
    for (int n = 0; n < 3; ++n) ASSERT_EQ(holder.GetNextRecord(record.data()), 0);
    ASSERT_EQ(holder.GetCurrentRecord(record.data(), true), 0);  // k = 3 locked

    auto statement = Prepare("UPDATE t SET b = 0");
    TDataCursor* result = nullptr;
    EXPECT_THROW(statement->ExecuteStatement(result), EVORTAQEngineError);
    EXPECT_FALSE(directory->InTransaction());
    // Rows the UPDATE had already written must be back at their old b, which is never 0 after
    // Fill.
    for (const auto& row : Table("t")) EXPECT_NE(row[2], "0");
    // Gives the record up without changing it, which releases the lock for the second try.
    holder.CancelRecord();

    // The same prepared statement is run again, so the refused run must have left it usable.
    statement->ExecuteStatement(result);
    EXPECT_EQ(statement->RowsAffected(), 6);
    holder.CloseCursor(false);
  }
  engine->CloseDataSession(other);
  for (const auto& row : Table("t")) EXPECT_EQ(row[2], "0");
  // Only the folder's own files: no temporary table stayed behind.
  std::size_t files = 0;
  // The entries are only counted, hence the unused mark on the loop variable.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(privateFolder.System()))
    ++files;
  EXPECT_EQ(files, 0u);
}

// Keys changing under a commit interval: a key an intermediate commit
// wrote is seen by the unique check of a later row, and the rollback after
// that error keeps the committed rows (the abort test above changes no
// key).
TEST_F(DataChanges, AnErrorKeepsTheRowsCommittedBeforeIt) {
  Fill(6);
  // k = 1 -> 100 and k = 2 -> 99, each committed; k = 3 -> 100 fails.
  const EVORTAQEngineError error =
      RunError("UPDATE t SET k = k * k - 4 * k + 103 COMMIT INTERVAL 1");
  EXPECT_EQ(error.ErrorCode(), 9729) << error.what();
  EXPECT_FALSE(directory->InTransaction());
  // Rows 1 and 2 stay under their new keys 100 and 99 with their other columns untouched, and rows
  // 3 to 6 are as before. As text "99" sorts last and "100" first.
  EXPECT_EQ(Table("t"), (TRows{{"100", "1", "10", "r"},
                               {"3", "3", "30", "r"},
                               {"4", "4", "40", "r"},
                               {"5", "0", "50", "r"},
                               {"6", "1", "60", "r"},
                               {"99", "2", "20", "r"}}));
}

TEST_F(DataChanges, BlobsTakeTextsWithoutTheirZero) {
  CreateTable("notes", {{"n", ftInteger}, {"m", ftBlob, 0, fstMemo}});
  Run("INSERT INTO notes VALUES (1, 'abc')");
  Run("INSERT INTO notes VALUES (2, NULL)");
  Run("INSERT INTO notes (n) VALUES (3)");
  // The table is its own source, so the SELECT is read from a copy: three rows give exactly 11, 12
  // and 13.
  Run("INSERT INTO notes SELECT n + 10, m FROM notes");
  // A terminating zero stored with 'abc' would end up inside the joined text; the expected "abcde"
  // has exactly five bytes.
  Run("UPDATE notes SET m = m + 'de' WHERE n = 11");
  // Clearing the memo of row 1 comes after the copying, so row 11 must own its text and not share
  // that of row 1.
  Run("UPDATE notes SET m = NULL WHERE n = 1");

  TDataCursor cursor(*directory);
  cursor.SetTableName("notes");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  std::vector<std::pair<int, std::string>> found;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::int32_t n = 0;
    bool blank = false;
    cursor.GetField(1, record.data(), &n, blank);
    // Without a buffer the call is used just to learn whether the memo is NULL.
    cursor.GetField(2, record.data(), nullptr, blank);
    std::string text = blank ? "NULL" : "";
    if (!blank) {
      std::int32_t size = 0;
      // The opening reports the size the buffer is then given, so a stray zero would show as an
      // extra character. Each opened BLOB is freed before the next record is read.
      cursor.OpenBlob(2, record.data(), TDataCursor::kBlobRead, false, false, size);
      text.resize(static_cast<std::size_t>(size));
      std::int32_t read = 0;
      cursor.GetBlob(2, record.data(), 0, text.data(), size, read, false);
      cursor.FreeBlob(2, record.data(), false, false);
    }
    found.emplace_back(n, text);
  }
  cursor.CloseCursor(false);
  // The table has no index to put the rows in order, so they are sorted by n before the
  // comparison.
  std::sort(found.begin(), found.end());
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "NULL"}, {2, "NULL"}, {3, "NULL"}, {11, "abcde"}, {12, "NULL"}, {13, "NULL"}};
  EXPECT_EQ(found, expected);
}

TEST_F(DataChanges, PlansNameTheTargetAndTheCondition) {
  Fill(3);
  // ByA can serve "a = 2", while b has no index and its condition must be tested on the row. Only
  // row 2 has a = 2, which gives the "1 rows affected" looked for in the plan.
  auto statement = Prepare("UPDATE t SET b = 1 WHERE a = 2 AND b > 0");
  TDataCursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, {}, true, &plan);
  EXPECT_NE(plan.find("t (t) table opened shared, has 3 rows"), std::string::npos) << plan;
  EXPECT_NE(plan.find("WHERE Clause Execution"), std::string::npos) << plan;
  EXPECT_NE(plan.find(">>>>> 1 rows affected in "), std::string::npos) << plan;
}

}  // namespace data_changes_test
}  // namespace
}  // namespace vortaq::testing
