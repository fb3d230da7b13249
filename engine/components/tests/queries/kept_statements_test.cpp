// Scripts with kept statement handles against the same scripts prepared
// statement by statement: the tables afterwards, the rows affected, the
// error and where a failing script stopped must be the same; and the
// handles are kept where nothing can run between the statements.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/engine/vortaq_engine.h"
#include "components/queries/vortaq_query.h"
#include "support/database_support.h"
#include "support/served_folder.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace kept_statements_test {

using testing::DataSetTest;
using testing::ErrorOf;

// Both the dropping and the dump go through this list, so a table a script writes has to be here
// for its rows to be compared.
const char* const kTables[] = {"itens", "estoque", "datas", "curtos"};

// What one run of a script left.
struct TRun {
  // The message ExecSQL raised, empty when the script ran to its end.
  std::string Error;
  std::int32_t Rows = 0;
  std::vector<std::string> Tables;
  // The statements that ran on a handle kept from an earlier one; the statement that first
  // prepares the handle is not counted.
  std::int32_t Kept = 0;
  // Taken right after the script, before Run commits what is still open.
  bool InTransaction = false;
};

// Runs a script over newly made tables with and without kept handles and compares what is left.
// The run without them is the reference, so no script needs its expected rows written down.
class KeptStatements : public DataSetTest {
 protected:
  void TearDown() override {
    // The switch is static and thus shared by all queries. It is put back here in case a test
    // ended while it was off.
    TVORTAQQuery::SetKeptStatements(true);
    DataSetTest::TearDown();
  }

  void MakeTables() {
    for (const char* table : kTables) {
      // The table may be missing, on the first call or because the last script dropped it, so a
      // failing DROP is ignored.
      try {
        Sql(std::string("DROP TABLE ") + table);
      } catch (...) {
      }
    }
    Sql("CREATE TABLE itens (n INTEGER, produto INTEGER, qtd FLOAT, valor FLOAT, "
        "descricao VARCHAR(12), PRIMARY KEY (n))");
    Sql("CREATE TABLE estoque (produto INTEGER, qtd FLOAT, PRIMARY KEY (produto))");
    Sql("CREATE TABLE datas (n INTEGER, dia DATE, PRIMARY KEY (n))");
    Sql("CREATE TABLE curtos (k SMALLINT, v INTEGER, PRIMARY KEY (k))");
    // Products 1 to 6 start at 100. Higher numbers are left out, so a script's update of product 9
    // finds no row.
    for (int p = 1; p <= 6; ++p)
      Sql("INSERT INTO estoque VALUES (" + std::to_string(p) + ", 100)");
    // The two keys that the script on the column's range updates.
    Sql("INSERT INTO curtos VALUES (5, 0)");
    Sql("INSERT INTO curtos VALUES (-5, 0)");
  }

  // Every row of every table, in key order, as text; a table the script
  // dropped reads as such.
  std::vector<std::string> Dump() {
    std::vector<std::string> out;
    for (const char* table : kTables) {
      TVORTAQQuery query(nullptr);
      query.SetDatabaseName("Loja");
      query.SetSQLText(std::string("SELECT * FROM ") + table + " ORDER BY 1");
      // A table that cannot be opened gives a line with its error, so two runs that both dropped
      // it compare equal.
      const std::string error = ErrorOf([&] { query.Open(); });
      if (!error.empty()) {
        out.push_back(std::string(table) + ": " + error);
        continue;
      }
      for (query.First(); !query.Eof(); query.Next()) {
        std::string row = table;
        // Fields count from 1.
        for (int f = 1; f <= query.FieldCount(); ++f) {
          db::TField* field = query.FieldByNumber(f);
          // Null is spelled out, so it differs from an empty text, which leaves only the bar.
          row += field->IsNull() ? "|null" : "|" + field->AsString();
        }
        out.push_back(row);
      }
      query.Close();
    }
    return out;
  }

  TRun Run(const std::string& Script, bool Keep, bool Transaction,
           const std::function<void(TVORTAQQuery&)>& Setup = {}) {
    // Makes the tables anew and runs Script once. They are made before the transaction starts, so
    // only the script's own work belongs to it. Setup is called on every run with that run's
    // query, before the script executes.
    MakeTables();
    TVORTAQQuery::SetKeptStatements(Keep);
    TRun run;
    {
      // The block destroys the query before the tables are read.
      TVORTAQQuery query(nullptr);
      query.SetDatabaseName("Loja");
      query.SetSQLText(Script);
      if (Setup) Setup(query);
      if (Transaction) database->StartTransaction();
      run.Error = ErrorOf([&] { query.ExecSQL(); });
      run.Rows = query.RowsAffected();
      run.Kept = query.KeptStatementRuns();
      run.InTransaction = database->InTransaction();
      // A script that failed may leave its transaction open. Committing keeps what it had done up
      // to the error, so the dump shows where it stopped.
      if (database->InTransaction()) database->Commit();
      // Holds after an error too: no handle may outlive ExecSQL.
      EXPECT_EQ(query.StmtHandle(), nullptr);
    }
    TVORTAQQuery::SetKeptStatements(true);
    run.Tables = Dump();
    return run;
  }

  // Runs Script both ways, in and out of a transaction, and compares.
  // The runs with kept handles; Kept tells whether any should be kept.
  void Compare(const std::string& Name, const std::string& Script, bool Kept,
               const std::function<void(TVORTAQQuery&)>& Setup = {}) {
    // Added up over both rounds, since a script with its own START TRANSACTION can keep handles
    // only in the round outside a transaction.
    std::int32_t keptRuns = 0;
    for (const bool transaction : {true, false}) {
      SCOPED_TRACE(Name + (transaction ? " in a transaction" : " on its own"));
      const TRun fresh = Run(Script, false, transaction, Setup);
      const TRun kept = Run(Script, true, transaction, Setup);
      EXPECT_EQ(kept.Error, fresh.Error);
      EXPECT_EQ(kept.Rows, fresh.Rows);
      EXPECT_EQ(kept.Tables, fresh.Tables);
      EXPECT_EQ(kept.InTransaction, fresh.InTransaction);
      // Shows that the switch really turned keeping off; otherwise both runs would go the same way
      // and the comparison would prove nothing.
      EXPECT_EQ(fresh.Kept, 0);
      keptRuns += kept.Kept;
    }
    // A remote statement is the server's: nothing is kept here. (A script
    // that starts a transaction fails at once inside another.)
    if (Kept && !testing::RemoteRun()) {
      EXPECT_GT(keptRuns, 0) << Name;
    } else {
      EXPECT_EQ(keptRuns, 0) << Name;
    }
  }
};

struct TScript {
  const char* Name;
  const char* Text;
  // Whether at least one statement should run on a kept handle, in either round; how many is not
  // checked.
  bool Kept;
};

// Most scripts repeat statements that differ only in their literals, then put something in the
// way: an error, a commit, a changed or dropped table, a new index. In the range script the keys
// do not fit a SMALLINT: cut to 16 bits, 65541 would become 5 and wrongly update the row with that
// key. The scripts marked false hold values or conditions for which nothing may be kept, though
// the results must still agree.
const TScript kScripts[] = {
    {"alternating items and stock moves",
     "INSERT INTO itens VALUES (1, 3, 2, 10.25, 'item 1');\n"
     "UPDATE estoque SET qtd = qtd - 2 WHERE produto = 3;\n"
     "INSERT INTO itens VALUES (2, 4, 1, 11.5, 'item 22');\n"
     "UPDATE estoque SET qtd = qtd - 1 WHERE produto = 4;\n"
     "INSERT INTO itens VALUES (3, 3, 5, -7.75, 'it''em 3');\n"
     "UPDATE estoque SET qtd = qtd - 5 WHERE produto = 3;\n"
     "INSERT INTO itens VALUES (4, 9, -3, 1e3, '');\n"
     "UPDATE estoque SET qtd = qtd - -3 WHERE produto = 9;\n"
     "INSERT INTO itens VALUES (5, 1, 9999999999, 0, 'item 5 longer than twelve');\n"
     "UPDATE estoque SET qtd = qtd - 9999999999 WHERE produto = 1;\n"
     "INSERT INTO itens VALUES (6, 2, #65, 1, #66);\n"
     "INSERT INTO itens VALUES (7, 2, NULL, 1, NULL);\n"
     "UPDATE estoque SET qtd = qtd * 2 + 1 WHERE produto = 2 OR produto = 5;\n"
     "UPDATE estoque SET qtd = qtd * 3 + 2 WHERE produto = 6 OR produto = 5",
     true},
    {"statements over the same rows",
     "UPDATE estoque SET qtd = qtd - 1 WHERE produto = 1;\n"
     "INSERT INTO estoque VALUES (7, 10);\n"
     "UPDATE estoque SET qtd = qtd - 2 WHERE produto = 7;\n"
     "DELETE FROM estoque WHERE produto = 2;\n"
     "UPDATE estoque SET qtd = qtd - 3 WHERE produto = 2;\n"
     "INSERT INTO estoque VALUES (2, 5);\n"
     "UPDATE estoque SET qtd = qtd - 4 WHERE produto = 2;\n"
     "DELETE FROM estoque WHERE produto = 7;\n"
     "INSERT INTO estoque VALUES (7, 20);\n"
     "UPDATE estoque SET qtd = qtd - 5 WHERE produto = 7;\n"
     "UPDATE estoque SET produto = 8 WHERE produto = 1;\n"
     "UPDATE estoque SET produto = 1 WHERE produto = 8;\n"
     "DELETE FROM estoque WHERE qtd < 50;\n"
     "DELETE FROM estoque WHERE qtd < 99",
     true},
    {"an error in the middle",
     "INSERT INTO itens VALUES (1, 1, 1, 1, 'a');\n"
     "INSERT INTO itens VALUES (2, 1, 1, 1, 'b');\n"
     "UPDATE estoque SET qtd = qtd - 1 WHERE produto = 1;\n"
     "INSERT INTO itens VALUES (1, 1, 1, 1, 'c');\n"
     "INSERT INTO itens VALUES (3, 1, 1, 1, 'd')",
     true},
    {"an error in a transaction the script started",
     "START TRANSACTION;\n"
     "INSERT INTO itens VALUES (1, 1, 1, 1, 'a');\n"
     "INSERT INTO itens VALUES (2, 1, 1, 1, 'b');\n"
     "INSERT INTO itens VALUES (2, 1, 1, 1, 'c');\n"
     "INSERT INTO itens VALUES (3, 1, 1, 1, 'd')",
     true},
    {"a commit and more after it",
     "START TRANSACTION;\n"
     "INSERT INTO itens VALUES (1, 1, 1, 1, 'a');\n"
     "INSERT INTO itens VALUES (2, 1, 1, 1, 'b');\n"
     "COMMIT;\n"
     "INSERT INTO itens VALUES (3, 1, 1, 1, 'c');\n"
     "INSERT INTO itens VALUES (3, 1, 1, 1, 'd')",
     true},
    {"a column added in the middle",
     "INSERT INTO itens VALUES (1, 1, 1, 1, 'a');\n"
     "INSERT INTO itens VALUES (2, 1, 1, 1, 'b');\n"
     "ALTER TABLE itens ADD extra INTEGER AT 1;\n"
     "INSERT INTO itens VALUES (3, 1, 1, 1, 'c');\n"
     "INSERT INTO itens VALUES (4, 1, 1, 1, 'd')",
     true},
    {"a column list across a change of the table",
     "INSERT INTO itens (n, descricao) VALUES (1, 'a');\n"
     "INSERT INTO itens (n, descricao) VALUES (2, 'b');\n"
     "ALTER TABLE itens DROP valor, ADD extra INTEGER AT 1;\n"
     "INSERT INTO itens (n, descricao) VALUES (3, 'c');\n"
     "UPDATE itens SET extra = 5 WHERE n = 3;\n"
     "UPDATE itens SET extra = 6 WHERE n = 1",
     true},
    {"a table dropped and made again",
     "UPDATE estoque SET qtd = 1 WHERE produto = 1;\n"
     "UPDATE estoque SET qtd = 2 WHERE produto = 2;\n"
     "DROP TABLE estoque;\n"
     "CREATE TABLE estoque (produto INTEGER, qtd FLOAT, PRIMARY KEY (produto));\n"
     "INSERT INTO estoque VALUES (1, 7);\n"
     "UPDATE estoque SET qtd = 3 WHERE produto = 1;\n"
     "UPDATE estoque SET qtd = 4 WHERE produto = 2",
     true},
    {"an index made between statements",
     "INSERT INTO itens VALUES (1, 5, 1, 1, 'a');\n"
     "INSERT INTO itens VALUES (2, 6, 1, 1, 'b');\n"
     "CREATE INDEX porproduto ON itens (produto);\n"
     "INSERT INTO itens VALUES (3, 5, 1, 1, 'c');\n"
     "DELETE FROM itens WHERE produto = 5",
     true},
    {"dates from text, which preparing converts",
     "INSERT INTO datas VALUES (1, '2024-01-31');\n"
     "INSERT INTO datas VALUES (2, '2024-02-29');\n"
     "INSERT INTO datas VALUES (3, '2023-02-29');\n"
     "INSERT INTO datas VALUES (4, '2024-03-01')",
     false},
    {"keys outside the column's range",
     "UPDATE curtos SET v = 1 WHERE k = 5;\n"
     "UPDATE curtos SET v = 2 WHERE k = 70000;\n"
     "UPDATE curtos SET v = 3 WHERE k = -5;\n"
     "UPDATE curtos SET v = 4 WHERE k = 65541;\n"
     "UPDATE curtos SET v = 5 WHERE k = 5",
     true},
    {"functions and predicates stay prepared afresh",
     "UPDATE itens SET descricao = UPPER('a') WHERE n = 1;\n"
     "INSERT INTO itens VALUES (1, 1, 1, 1, SUBSTRING('abcdef' FROM 2 FOR 3));\n"
     "INSERT INTO itens VALUES (2, 1, 1, 1, SUBSTRING('abcdef' FROM 1 FOR 5));\n"
     "UPDATE estoque SET qtd = 0 WHERE produto IN (1, 2);\n"
     "UPDATE estoque SET qtd = 1 WHERE produto IN (3, 4);\n"
     "UPDATE estoque SET qtd = 2 WHERE produto BETWEEN 5 AND 5;\n"
     "UPDATE estoque SET qtd = 3 WHERE produto BETWEEN 6 AND 6",
     false},
};

TEST_F(KeptStatements, ScriptsEndAsWhenEveryStatementIsPreparedAfresh) {
  // Each script runs four times, with and without kept handles, in and out of a transaction.
  for (const TScript& script : kScripts) Compare(script.Name, script.Text, script.Kept);
}

// Anything that could run between or inside the statements keeps the
// handles from being kept; the script still ends the same.
TEST_F(KeptStatements, EventsKeepNothing) {
  // Three inserts that differ only in their literals, so nothing but the setup can be the reason
  // that no handle is kept.
  const std::string script =
      "INSERT INTO itens VALUES (1, 1, 1, 1, 'a');\n"
      "INSERT INTO itens VALUES (2, 1, 1, 1, 'b');\n"
      "INSERT INTO itens VALUES (3, 1, 1, 1, 'c')";
  // Counts the calls of the event under test. The handlers hold it by reference, so it must
  // outlive them.
  int seen = 0;
  const std::vector<std::pair<std::string, std::function<void(TVORTAQQuery&)>>> setups = {
      {"after-insert trigger",
       [&](TVORTAQQuery&) {
         // Counts itens only. The trigger of one run is still set while the next run fills the
         // tables, and those inserts into estoque and curtos must not count.
         Engine().AfterInsertTrigger = [&](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                                           const std::string& Table, TVORTAQRecord*) {
           if (Table == "itens") ++seen;
         };
       }},
      {"before execute", [&](TVORTAQQuery& q) { q.BeforeExecute = [&](db::TObject*) { ++seen; }; }},
      {"after execute", [&](TVORTAQQuery& q) { q.AfterExecute = [&](db::TObject*) { ++seen; }; }},
      {"a plan", [&](TVORTAQQuery& q) { q.SetGeneratePlan(true); }},
  };
  for (const auto& [name, setup] : setups) {
    seen = 0;
    Compare(name, script, false, setup);
    // The trigger belongs to the engine, not to the query, so it stays until it is cleared. Left
    // in place, it would add to the next setup's count.
    Engine().AfterInsertTrigger = nullptr;
    if (name != "a plan") {
      // Two rounds, two runs in each and three statements make 12: the events come for every
      // statement, not once for the script. A plan has no handler that counts.
      EXPECT_EQ(seen, 2 * 2 * 3) << name;
    }
  }
}

// A trigger that writes another table sees, and is seen by, the
// statements around it exactly as with fresh handles.
TEST_F(KeptStatements, ATriggerWritingATableTheScriptReads) {
  // Product 1 starts at 100. The first insert's trigger makes it 200, the update 199, the second
  // trigger 398 and the last update 397. A statement that worked on an old view of the row would
  // end elsewhere.
  const std::string script =
      "INSERT INTO itens VALUES (1, 1, 1, 1, 'a');\n"
      "UPDATE estoque SET qtd = qtd - 1 WHERE produto = 1;\n"
      "INSERT INTO itens VALUES (2, 1, 1, 1, 'b');\n"
      "UPDATE estoque SET qtd = qtd - 1 WHERE produto = 1";
  Compare("trigger", script, false, [&](TVORTAQQuery&) {
    Engine().AfterInsertTrigger = [&](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                                      const std::string& Table, TVORTAQRecord*) {
      // The trigger outlasts its run, so without this test filling estoque for the next run would
      // already double product 1.
      if (Table != "itens") return;
      // A query of its own, as the script's query is in the middle of its run.
      TVORTAQQuery inner(nullptr);
      inner.SetDatabaseName("Loja");
      inner.SetSQLText("UPDATE estoque SET qtd = qtd * 2 WHERE produto = 1");
      inner.ExecSQL();
    };
  });
  // Cleared so that the inserts of later tests do not set it off.
  Engine().AfterInsertTrigger = nullptr;
}

// A query that runs the same script twice, and a script after a script,
// starts each time from fresh handles and ends with none kept.
TEST_F(KeptStatements, NothingIsKeptFromOneRunToTheNext) {
  MakeTables();
  TVORTAQQuery query(nullptr);
  query.SetDatabaseName("Loja");
  query.SetSQLText(
      "UPDATE estoque SET qtd = qtd - 1 WHERE produto = 1;\n"
      "UPDATE estoque SET qtd = qtd - 2 WHERE produto = 2;\n"
      "UPDATE estoque SET qtd = qtd - 3 WHERE produto = 3");
  // The first update prepares the handle and the other two run on it.
  const int kept = testing::RemoteRun() ? 0 : 2;
  query.ExecSQL();
  EXPECT_EQ(query.KeptStatementRuns(), kept);
  query.ExecSQL();
  // Again 2: the count starts over with each run. A handle left from the first run would have
  // served the first statement too and made it 3.
  EXPECT_EQ(query.KeptStatementRuns(), kept);
  // The rows are added up over the whole script, one for each update.
  EXPECT_EQ(query.RowsAffected(), 3);
  // With no statement handle left, the table can be dropped at once.
  Sql("DROP TABLE estoque");
  // The new table has the same name and columns but no rows. The same query must prepare against
  // it, so its updates succeed and affect nothing.
  Sql("CREATE TABLE estoque (produto INTEGER, qtd FLOAT, PRIMARY KEY (produto))");
  EXPECT_EQ(ErrorOf([&] { query.ExecSQL(); }), "");
  EXPECT_EQ(query.RowsAffected(), 0);
}

}  // namespace kept_statements_test
}  // namespace
}  // namespace vortaq::components
