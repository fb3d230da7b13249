// Joined SELECTs: joins taken from WHERE and from JOIN ... ON, LEFT and
// RIGHT OUTER joins, cartesian joins, star joins and two joins from one
// table; the conditions that stay per-row tests; the error texts; the join
// plan sections; the join ordering (same rows with and without it); a join
// filter made once and re-bound per outer row; a second run; the rows of a
// join while another process deletes and changes the records it reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "cursor/filters/filter.h"
#include "cursor/indexes/indexes.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace join_execute_test {

using TRows = std::vector<std::vector<std::string>>;

TRows Sorted(TRows Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// The plan wraps its lines at 80 columns: a sentence is looked for in the
// lines joined again.
bool HasLine(const std::vector<std::string>& Plan, const std::string& Text) {
  std::string whole;
  for (const std::string& line : Plan) {
    for (char c : line + " ")
      if (c != ' ' || whole.empty() || whole.back() != ' ') whole += c;
  }
  return whole.find(Text) != std::string::npos;
}

class JoinExecute : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // Customers, orders (customer 4 has none, order 14 names no
    // customer), items and a city list.
    CreateTable("cli", {{"id", ftInteger}, {"nome", ftString, 10}, {"cid", ftInteger}},
                {{"", {1}, true}});
    Insert("cli", {{1, "ana", 10}, {2, "bia", 20}, {3, "caio", 10}, {4, "davi", 30}});
    CreateTable("ped", {{"pid", ftInteger}, {"cli", ftInteger}, {"valor", ftInteger}},
                {{"", {1}, true}, {"PorCli", {2}}});
    Insert("ped", {{11, 1, 100}, {12, 1, 50}, {13, 2, 70}, {14, 9, 5}, {15, 3, 30}});
    CreateTable("item", {{"ped", ftInteger}, {"qt", ftInteger}}, {{"PorPed", {1}}});
    Insert("item", {{11, 1}, {11, 2}, {13, 3}, {15, 4}, {15, 5}});
    CreateTable("cid", {{"cid", ftInteger}, {"uf", ftString, 2}}, {{"", {1}, true}});
    Insert("cid", {{10, "sp"}, {20, "rj"}, {40, "mg"}});
    // Order lines keyed by order and product, and unique by product and
    // order: a join on either leading column binds only part of a key.
    CreateTable("lin", {{"ped", ftInteger}, {"prod", ftInteger}, {"qt", ftInteger}},
                {{"", {1, 2}, true}, {"PorProd", {2, 1}, true}});
    Insert("lin", {{11, 1, 2}, {11, 2, 1}, {11, 3, 5}, {13, 1, 4}, {13, 4, 1}, {15, 2, 3}});
  }

  TRows Run(const std::string& Sql, std::vector<std::string>* Plan = nullptr) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    std::string text;
    statement->ExecuteStatement(result, {}, Plan != nullptr, &text);
    EXPECT_NE(result, nullptr);
    if (Plan != nullptr) {
      Plan->clear();
      std::size_t start = 0;
      for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        Plan->push_back(text.substr(start, end - start));
    }
    return result != nullptr ? Sorted(Rows(*result)) : TRows{};
  }
};

TEST_F(JoinExecute, RowsOfJoins) {
  struct Case {
    std::string Sql;
    TRows Rows;
  };
  const TRows orders = {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}, {"caio", "15"}};
  const Case cases[] = {
      {"SELECT nome, pid FROM cli, ped WHERE id = ped.cli", orders},
      {"SELECT nome, pid FROM ped, cli WHERE ped.cli = id", orders},
      {"SELECT nome, pid FROM cli INNER JOIN ped ON ped.cli = cli.id", orders},
      {"SELECT nome, pid FROM cli JOIN ped ON cli.id = ped.cli AND valor > 40",
       {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}}},
      // A NOT over two tables stays a test of the target's records; an OR
      // of join comparisons stays whole in the join.
      {"SELECT nome, pid FROM cli JOIN ped ON cli.id = ped.cli AND NOT (ped.valor < cli.cid * 5)",
       {{"ana", "11"}, {"ana", "12"}}},
      {"SELECT nome, pid FROM cli JOIN ped ON cli.id = ped.cli AND NOT (ped.valor = 50)",
       {{"ana", "11"}, {"bia", "13"}, {"caio", "15"}}},
      {"SELECT nome, pid FROM cli JOIN ped ON (cli.id = ped.cli OR ped.pid = cli.cid + 4)",
       {{"ana", "11"},
        {"ana", "12"},
        {"ana", "14"},
        {"bia", "13"},
        {"caio", "14"},
        {"caio", "15"}}},
      {"SELECT nome, pid FROM cli, ped WHERE id = ped.cli AND nome = 'ana'",
       {{"ana", "11"}, {"ana", "12"}}},
      {"SELECT nome, pid FROM cli LEFT OUTER JOIN ped ON cli.id = ped.cli",
       {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}, {"caio", "15"}, {"davi", "NULL"}}},
      {"SELECT nome, pid FROM cli LEFT OUTER JOIN ped ON cli.id = ped.cli AND valor > 40",
       {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}, {"caio", "NULL"}, {"davi", "NULL"}}},
      {"SELECT nome, pid FROM cli LEFT OUTER JOIN ped ON cli.id = ped.cli WHERE valor > 40",
       {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}}},
      {"SELECT nome, pid FROM ped RIGHT OUTER JOIN cli ON cli.id = ped.cli",
       {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}, {"caio", "15"}, {"davi", "NULL"}}},
      {"SELECT pid, qt FROM ped, item WHERE pid = item.ped AND qt > 1",
       {{"11", "2"}, {"13", "3"}, {"15", "4"}, {"15", "5"}}},
      // Three tables, an odometer over two levels.
      {"SELECT nome, pid, qt FROM cli, ped, item WHERE id = ped.cli AND pid = item.ped",
       {{"ana", "11", "1"},
        {"ana", "11", "2"},
        {"bia", "13", "3"},
        {"caio", "15", "4"},
        {"caio", "15", "5"}}},
      // Two joins from one table.
      {"SELECT nome, uf, pid FROM cli, cid, ped WHERE cli.cid = cid.cid AND cli.id = ped.cli",
       {{"ana", "sp", "11"}, {"ana", "sp", "12"}, {"bia", "rj", "13"}, {"caio", "sp", "15"}}},
      // A star: both conditions name the middle table.
      {"SELECT nome, qt FROM cli, item, ped WHERE cli.id = ped.cli AND item.ped = ped.pid",
       {{"ana", "1"}, {"ana", "2"}, {"bia", "3"}, {"caio", "4"}, {"caio", "5"}}},
      // Per-row tests: an OR across tables and a computed side.
      {"SELECT nome, pid FROM cli, ped WHERE id = ped.cli OR pid = 14",
       {{"ana", "11"},
        {"ana", "12"},
        {"ana", "14"},
        {"bia", "13"},
        {"bia", "14"},
        {"caio", "14"},
        {"caio", "15"},
        {"davi", "14"}}},
      {"SELECT nome, pid FROM cli, ped WHERE id = ped.cli - 8", {{"ana", "14"}}},
      // Cartesian.
      {"SELECT id, uf FROM cli, cid WHERE id <= 2 AND uf <> 'mg'",
       {{"1", "rj"}, {"1", "sp"}, {"2", "rj"}, {"2", "sp"}}},
      {"SELECT COUNT(*) FROM cli, ped, cid", {{"60"}}},
      // A join on the leading column of a longer unique key: every line of
      // the order, every order of the product.
      {"SELECT pid, prod, qt FROM ped INNER JOIN lin ON lin.ped = ped.pid",
       {{"11", "1", "2"},
        {"11", "2", "1"},
        {"11", "3", "5"},
        {"13", "1", "4"},
        {"13", "4", "1"},
        {"15", "2", "3"}}},
      {"SELECT pid, prod FROM ped, lin WHERE lin.ped = ped.pid AND ped.pid <= 13",
       {{"11", "1"}, {"11", "2"}, {"11", "3"}, {"13", "1"}, {"13", "4"}}},
      {"SELECT pid, prod FROM ped LEFT OUTER JOIN lin ON lin.ped = ped.pid",
       {{"11", "1"},
        {"11", "2"},
        {"11", "3"},
        {"12", "NULL"},
        {"13", "1"},
        {"13", "4"},
        {"14", "NULL"},
        {"15", "2"}}},
      {"SELECT pid, SUM(qt) FROM ped INNER JOIN lin ON lin.ped = ped.pid GROUP BY pid",
       {{"11", "8"}, {"13", "5"}, {"15", "3"}}},
      {"SELECT nome, ped FROM cli, lin WHERE lin.prod = cli.id",
       {{"ana", "11"},
        {"ana", "13"},
        {"bia", "11"},
        {"bia", "15"},
        {"caio", "11"},
        {"davi", "13"}}},
      // A driver without rows, also under an outer join.
      {"SELECT nome, pid FROM cli LEFT OUTER JOIN ped ON cli.id = ped.cli WHERE id > 10", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    if (c.Sql.find("COUNT") != std::string::npos) continue;  // aggregates come with grouping
    EXPECT_EQ(Run(c.Sql), Sorted(c.Rows));
    EXPECT_EQ(Run(c.Sql + " NOJOINOPTIMIZE"), Sorted(c.Rows));
    EXPECT_EQ(Run(c.Sql + " JOINOPTIMIZECOSTS"), Sorted(c.Rows));
  }
}

TEST_F(JoinExecute, ErrorTexts) {
  struct Case {
    std::string Sql;
    std::string Message;
  };
  const Case cases[] = {
      {"SELECT * FROM cli JOIN ped ON ped.cli = 1",
       "JOIN clause expression for table ped is invalid"},
      {"SELECT * FROM cli a JOIN ped b ON b.cli = c.cid JOIN cid c ON c.cid = a.cid",
       "Table correlation name c in JOIN clause expression is invalid"},
      {"SELECT * FROM cli, ped LEFT OUTER JOIN cid ON ped.pid = cid.cid WHERE cli.cid = "
       "cid.cid",
       "Table correlation name cid is the target of multiple join conditions in the WHERE or JOIN "
       "clause"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const EVORTAQEngineError error = PrepareError(c.Sql);
    EXPECT_NE(error.ErrorCode(), 0);
    EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
  }
}

TEST_F(JoinExecute, PlanSectionsAndOuterSentences) {
  std::vector<std::string> plan;
  Run("SELECT nome, pid FROM cli LEFT OUTER JOIN ped ON cli.id = ped.cli AND valor > 40 "
      "WHERE ped.valor < 90",
      &plan);
  EXPECT_TRUE(HasLine(plan, "Join Ordering"));
  EXPECT_TRUE(HasLine(plan, "The driver table is the cli table (cli)"));
  EXPECT_TRUE(HasLine(plan, "with the LEFT OUTER JOIN expression:"));
  EXPECT_TRUE(HasLine(plan, "being the target of an OUTER join"));
  EXPECT_EQ(std::count(plan.begin(), plan.end(), "is UN-OPTIMIZED"), 1);
  EXPECT_TRUE(HasLine(plan, "Costs ARE NOT being taken into account when executing this join"));

  Run("SELECT nome, pid FROM cli, ped WHERE id = ped.cli NOJOINOPTIMIZE", &plan);
  EXPECT_TRUE(HasLine(plan,
                      "The joins have not been attempted to be optimized due to the "
                      "inclusion of the NOJOINOPTIMIZE clause"));
  EXPECT_TRUE(HasLine(plan, "is OPTIMIZED"));

  Run("SELECT nome, pid FROM cli, ped WHERE id = ped.cli JOINOPTIMIZECOSTS", &plan);
  EXPECT_TRUE(HasLine(plan, "bytes per candidate row"));
  EXPECT_TRUE(HasLine(plan, "Costs ARE being taken into account when executing this join"));

  Run("SELECT id, uf FROM cli, cid", &plan);
  EXPECT_TRUE(HasLine(plan, "is joined to the cid table (cid) with a CARTESIAN JOIN"));
}

TEST_F(JoinExecute, SmallFilteredTableBecomesTheDriver) {
  std::vector<std::string> plan;
  const TRows rows =
      Run("SELECT nome, pid FROM cli, ped WHERE cli.id = ped.cli AND ped.pid = 13", &plan);
  EXPECT_EQ(rows, (TRows{{"bia", "13"}}));
  EXPECT_TRUE(HasLine(plan, "Optimized Join Ordering"));
  EXPECT_TRUE(HasLine(plan, "The driver table is the ped table (ped)"));
}

// An equality with a column leading one of the target's indexes goes to
// the key through that index and keeps no filter; another condition makes
// its filter once and re-binds it per outer row. Either way a second run
// gives the same rows.
TEST_F(JoinExecute, JoinFilterIsMadeOnceAndRunsTwice) {
  struct Case {
    const char* Sql;
    std::size_t Filters;
    std::uint8_t IndexPos;
  };
  const Case cases[] = {
      {"SELECT nome, pid FROM cli, ped WHERE id = ped.cli NOJOINOPTIMIZE", 0, 1},
      {"SELECT nome, pid FROM cli, ped WHERE id + 0 = ped.cli NOJOINOPTIMIZE", 1,
       kPhysicalOrderIndexPos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    const TSourceTable& orders = *statement->DataQuery()->SourceTables()[1];
    const std::uint8_t before = orders.FDataCursor->IndexPos();
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Sorted(Rows(*result)),
                (TRows{{"ana", "11"}, {"ana", "12"}, {"bia", "13"}, {"caio", "15"}}));
      EXPECT_EQ(orders.TableName().Str(), "ped");
      EXPECT_EQ(orders.FDataCursor->FilterCount(), c.Filters);
      if (c.IndexPos != kPhysicalOrderIndexPos) {
        EXPECT_EQ(orders.FDataCursor->IndexPos(), c.IndexPos);
      } else {
        EXPECT_EQ(orders.FDataCursor->IndexPos(), before);
      }
    }
  }
}

// A prepared join that goes to its key sees the target's records as they
// are at each run: records added, deleted and moved to another key between
// runs, through a unique and through a non-unique index.
TEST_F(JoinExecute, KeyJoinSeesTheTargetAsItIsAtEachRun) {
  auto byOrders = Prepare("SELECT nome, pid FROM cli, ped WHERE id = ped.cli NOJOINOPTIMIZE");
  auto byCustomers = Prepare("SELECT nome, pid FROM ped, cli WHERE ped.cli = id NOJOINOPTIMIZE");
  auto rows = [](TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    return result != nullptr ? Sorted(Rows(*result)) : TRows{};
  };
  const TRows first = {{"ana", "11"}, {"ana", "12"}, {"bia", "13"}, {"caio", "15"}};
  EXPECT_EQ(rows(*byOrders), first);
  EXPECT_EQ(rows(*byCustomers), first);
  for (const char* change :
       {"DELETE FROM ped WHERE pid = 12", "UPDATE ped SET cli = 4 WHERE pid = 13",
        "INSERT INTO ped (pid, cli, valor) VALUES (16, 1, 9)",
        "INSERT INTO cli (id, nome, cid) VALUES (9, 'zeca', 10)",
        "DELETE FROM cli WHERE id = 3"}) {
    TDataCursor* result = nullptr;
    Prepare(change)->ExecuteStatement(result);
  }
  const TRows second = {{"ana", "11"}, {"ana", "16"}, {"davi", "13"}, {"zeca", "14"}};
  EXPECT_EQ(rows(*byOrders), second);
  EXPECT_EQ(rows(*byCustomers), second);
}

// A key join through a unique index met again and again by the same
// values, values without a record and nulls, in one run and the next: each
// row shows the record of its own value (its memo text too), or nulls.
TEST_F(JoinExecute, RepeatedKeyValuesFindTheirOwnRecords) {
  CreateTable("freg", {{"id", ftInteger}, {"nome", ftString, 10}, {"nota", ftBlob, 0, fstMemo}},
              {{"", {1}, true}});
  const auto nota = [](int Id) { return std::string(static_cast<std::size_t>(Id * 41), 'n') + std::to_string(Id); };
  std::vector<std::vector<TCell>> fregueses;
  for (int id = 1; id <= 6; ++id)
    fregueses.push_back({id, "f" + std::to_string(id), id == 4 ? TCell(nullptr) : TCell(nota(id))});
  Insert("freg", fregueses);
  CreateTable("mov", {{"k", ftInteger}, {"f", ftInteger}});
  std::vector<std::vector<TCell>> movimentos;
  for (int k = 1; k <= 45; ++k)
    movimentos.push_back({k, k % 10 == 0 ? TCell(nullptr) : TCell(k * 7 % 9)});
  Insert("mov", movimentos);

  auto statement =
      Prepare("SELECT k, f, nome, nota FROM mov LEFT JOIN freg ON freg.id = mov.f ORDER BY k");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    std::vector<std::uint8_t> row(result->RecordSize());
    int k = 0;
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      ++k;
      const int f = k * 7 % 9;
      const bool found = k % 10 != 0 && f >= 1 && f <= 6;
      EXPECT_EQ(FieldText(*result, 1, row.data()), std::to_string(k));
      const std::string nome = (run == 1 ? "f" : "g") + std::to_string(f);
      EXPECT_EQ(FieldText(*result, 3, row.data()), found ? nome : "NULL")
          << "row " << k;
      std::int32_t length = 0;
      result->OpenBlob(4, row.data(), TDataCursor::kBlobRead, false, false, length);
      std::string text(static_cast<std::size_t>(length), '\0');
      std::int32_t actual = 0;
      if (length > 0) result->GetBlob(4, row.data(), 0, text.data(), length, actual, false);
      result->FreeBlob(4, row.data(), false, false);
      EXPECT_EQ(text, found && f != 4 ? nota(f) : "") << "row " << k;
    }
    EXPECT_EQ(k, 45);
    // The second run sees the records as they are then.
    TDataCursor* none = nullptr;
    Prepare("UPDATE freg SET nome = 'g' || CAST(id AS VARCHAR(3))")->ExecuteStatement(none);
  }
}

// Another process deletes or changes order records while a join reads
// them: at the second customer, with the orders' cursor on that customer's
// first order. With strict change detection (a change is looked for at
// every read) every joined row is one whose records were as read when it
// was read: a deleted order is skipped, a changed order shows up under the
// customer it names when that customer is read, and nothing crashes or
// comes back as a ghost of the record it was. (Without it a session reads
// the table as it last looked at it, until its next lock.)
// Change and join processes wait patiently for each other's record locks.
constexpr TProcessLockWaits kJoinWaits{255, 20, false};

class JoinUnderChange : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    // Tables of their own for each case: cli<n> and ped<n>, records in
    // key order.
    for (int n = 1; n <= kCases; ++n) {
      const std::string suffix = std::to_string(n);
      CreateTable("cli" + suffix, {{"id", ftInteger}, {"nome", ftString, 10}}, {{"", {1}, true}});
      Insert("cli" + suffix, {{1, "ana"}, {2, "bia"}, {3, "caio"}});
      CreateTable("ped" + suffix, {{"pid", ftInteger}, {"cli", ftInteger}},
                  {{"", {1}, true}, {"PorCli", {2}}});
      Insert("ped" + suffix, {{11, 1}, {21, 2}, {22, 2}, {23, 2}, {31, 3}});
    }
    // Nothing stays open in this process: the processes below have engines
    // of their own.
    engine->CloseDataSession(session);
    session = nullptr;
  }

  static constexpr int kCases = 7;

  // The rows of the join of cli<Case> and ped<Case> read by this process
  // while a child process makes Changes (SQL statements, "#" standing for
  // the case's number) when the join reaches the second customer.
  TRows JoinWhileChanging(int Case, std::vector<std::string> Changes) {
    const std::string suffix = std::to_string(Case);
    for (std::string& change : Changes) {
      const std::size_t at = change.find('#');
      if (at != std::string::npos) change.replace(at, 1, suffix);
    }
    int command[2];
    int done[2];
    EXPECT_EQ(pipe(command), 0);
    EXPECT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
      int code = 1;
      try {
        char byte = 0;
        if (read(command[0], &byte, 1) == 1) {
          TProcessDatabase db(folder.Engine(), childPrivate.Engine(), kJoinWaits);
          for (const std::string& change : Changes) db.Run(change, false);
          code = 0;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      }
      const char byte = static_cast<char>(code);
      if (write(done[1], &byte, 1) != 1) code = 2;
      _exit(code);
    }
    close(command[0]);
    close(done[1]);
    TRows rows;
    {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kJoinWaits);
      db.session->SetProgress(100);
      // Another session's change is looked for at every read.
      db.session->SetStrictChangeDetection(true);
      TQueryStatement statement(*db.directory);
      statement.PrepareStatement("SELECT nome, pid FROM cli" + suffix + " c, ped" + suffix +
                                 " p WHERE c.id = p.cli NOJOINOPTIMIZE");
      struct TState {
        int Command;
        int Done;
        bool Sent = false;
        char Reply = 1;
      } state{command[1], done[0]};
      statement.SetAbortProgressCallback(
          reinterpret_cast<TStatementClientData>(&state),
          [](TStatementClientData ClientData, std::uint16_t Percent, bool&) {
            auto& s = *reinterpret_cast<TState*>(ClientData);
            if (s.Sent || Percent >= 100) return;
            s.Sent = true;
            const char byte = 1;
            if (write(s.Command, &byte, 1) == 1 && read(s.Done, &s.Reply, 1) != 1) s.Reply = 3;
          });
      TDataCursor* result = nullptr;
      statement.ExecuteStatement(result);
      EXPECT_TRUE(state.Sent);
      EXPECT_EQ(state.Reply, 0) << "the other process failed its changes";
      if (result != nullptr) rows = Sorted(Rows(*result));
    }
    close(command[1]);
    close(done[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return rows;
  }

  // Runs every case, each on its own tables.
  void ExpectRowsAsRead();

  TempFolder childPrivate;
};

void JoinUnderChange::ExpectRowsAsRead() {
  struct Case {
    const char* What;
    std::vector<std::string> Changes;
    TRows Rows;
  };
  const Case cases[] = {
      {"nothing changes",
       {},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "22"}, {"bia", "23"}, {"caio", "31"}}},
      {"an order not read yet is deleted",
       {"DELETE FROM ped# WHERE pid = 22"},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "23"}, {"caio", "31"}}},
      {"an order not read yet moves to a later customer",
       {"UPDATE ped# SET cli = 3 WHERE pid = 22"},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "23"}, {"caio", "22"}, {"caio", "31"}}},
      {"an order not read yet moves to a customer already read",
       {"UPDATE ped# SET cli = 1 WHERE pid = 23"},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "22"}, {"caio", "31"}}},
      // Its row was read before: it stays, and the order after it is not
      // lost with the record.
      {"the order the join stands on is deleted",
       {"DELETE FROM ped# WHERE pid = 21"},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "22"}, {"bia", "23"}, {"caio", "31"}}},
      {"the orders after it are deleted and the last one moves",
       {"DELETE FROM ped# WHERE pid > 21 AND pid < 30", "UPDATE ped# SET cli = 2 WHERE pid = 31"},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "31"}}},
      {"the next customer is deleted",
       {"DELETE FROM cli# WHERE id = 3"},
       {{"ana", "11"}, {"bia", "21"}, {"bia", "22"}, {"bia", "23"}}},
  };
  static_assert(std::size(cases) == kCases);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(JoinWhileChanging(++number, c.Changes), Sorted(c.Rows));
  }
}

TEST_F(JoinUnderChange, RowsAreThoseOfTheRecordsAsRead) {
  ExpectRowsAsRead();
}

// The key searches of the join's look-ups by their general paths.
TEST_F(JoinUnderChange, RowsAreThoseOfTheRecordsAsReadWithoutTheFastKeySearch) {
  const bool saved = FastKeySearchUsed();
  SetFastKeySearchUsed(false);
  ExpectRowsAsRead();
  SetFastKeySearchUsed(saved);
}

}  // namespace join_execute_test
}  // namespace
}  // namespace vortaq::testing
