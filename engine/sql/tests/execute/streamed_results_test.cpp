// A result handed to its reader row by row against the same result filled
// into its table as the statement runs: read forward, and with every kind
// of request that drains the stream (or leaves it alone) in the middle of
// the reading, both read back the same records byte for byte (prefix and
// every field), at the same positions; shapes that need a table of their
// own never stream (a TOP of a few rows gathered sorted does). Another process may write once the statement has run,
// and the result stays what it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace streamed_results_test {

// Each record as hex.
using TRecords = std::vector<std::string>;

// What a reader saw: the records, each with the record number the cursor
// gave for it, and what the drain step reported.
struct TSeen {
  TRecords Before;
  std::vector<std::string> Step;
  TRecords After;
  TRecords Backward;
  std::int32_t Count = 0;
  bool operator==(const TSeen&) const = default;
};

class StreamedResults : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    MakeOrderedAndScatteredTables(1200);
    Run("CREATE TABLE w (id INTEGER NOT NULL, PRIMARY KEY (id))");
    // Freed slots taken again: s's record order no longer follows its IDs.
    Run("DELETE FROM s WHERE id < 200");
    std::vector<std::vector<TCell>> rows;
    for (int id = 0; id < 200; id += 3) rows.push_back(SampleRow(id));
    Insert("s", rows);
  }

  void Run(const std::string& Sql) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
  }

  // Written through a pointer into a buffer sized once: the test reads
  // every record of hundreds of results, and a character appended at a
  // time was most of its time.
  static std::string Current(TDataCursor& Cursor, const std::uint8_t* Record) {
    static const char kHex[] = "0123456789abcdef";
    const std::size_t size = Cursor.RecordSize();
    std::string seen(3 * size + 4, ' ');
    char* out = seen.data();
    for (std::size_t i = 0; i < size; ++i) {
      if (i == 1 || i == 5 || i == 9 || i == 25) *out++ = ' ';
      *out++ = kHex[Record[i] >> 4];
      *out++ = kHex[Record[i] & 15];
    }
    seen.resize(static_cast<std::size_t>(out - seen.data()));
    return seen;
  }

  // Reads Sql's result: Before rows forward from the start, then Step,
  // then forward to the end, then backward; streamed or filled.
  TSeen Read(const std::string& Sql, bool Stream, int Before,
             const std::function<std::vector<std::string>(TQueryStatement&, TDataCursor&)>& Step,
             bool* Streamed = nullptr, bool Drains = true) {
    auto statement = Prepare(Sql);
    statement->SetStreamResults(Stream);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    TSeen seen;
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return seen;
    if (Streamed != nullptr) *Streamed = statement->DataQuery()->Streaming();
    std::vector<std::uint8_t> record(result->RecordSize());
    result->SetToBegin();
    for (int n = 0; n < Before && result->GetNextRecord(record.data()) == 0; ++n)
      seen.Before.push_back(Current(*result, record.data()));
    if (Step) {
      const bool before = statement->DataQuery()->Streaming();
      seen.Step = Step(*statement, *result);
      EXPECT_EQ(statement->DataQuery()->Streaming(), before && !Drains);
    }
    while (result->GetNextRecord(record.data()) == 0) {
      seen.After.push_back(Current(*result, record.data()));
      seen.After.back() += " #" + std::to_string(result->GetRecordNumber());
    }
    result->SetToEnd();
    while (result->GetPriorRecord(record.data()) == 0)
      seen.Backward.push_back(Current(*result, record.data()));
    seen.Count = statement->RowsAffected();
    EXPECT_FALSE(statement->DataQuery()->Streaming());
    EXPECT_EQ(seen.Count, result->GetRecordCount());
    return seen;
  }
};

const char* const kStreamed[] = {
    "SELECT * FROM t",
    "SELECT * FROM t WHERE id >= 500 AND id < 600",
    "SELECT id, amount FROM t WHERE id BETWEEN 10 AND 1199",
    "SELECT * FROM t WHERE id = 77",
    "SELECT * FROM t WHERE id < 0",
    "SELECT * FROM t WHERE name IS NULL",
    "SELECT * FROM t WHERE amount > 100",
    "SELECT id FROM t WHERE amount > 100 AND NOT (name = 'bolo 5') OR id IN (1, 2, 3)",
    "SELECT * FROM s",
    "SELECT id, name FROM s WHERE name >= 'a' AND name < 'b'",
    "SELECT name, id FROM s WHERE id BETWEEN 100 AND 900",
    "SELECT name, amount FROM t WHERE id BETWEEN 100 AND 400",
    "SELECT name, amount FROM s WHERE id BETWEEN 100 AND 400",
    "SELECT * FROM s WHERE amount > 10 TOP 7",
    "SELECT * FROM t ORDER BY name",
    "SELECT name, id, amount FROM s ORDER BY amount DESC, name",
    "SELECT name, id, amount FROM s ORDER BY amount DESC, name TOP 20",
    "SELECT id, name FROM t ORDER BY name DESC, id TOP 9",
    "SELECT * FROM t ORDER BY name TOP 5",
    "SELECT id * 2, UPPER(name) FROM s WHERE amount * 2 > 100",
    "SELECT id FROM t WHERE id IN (SELECT id FROM s WHERE amount > 500)",
    // Joined: the driver's order, a scattered driver, through a key and
    // through no index, outer with null rows, three tables, ordered.
    "SELECT t.id, s.name FROM t, s WHERE s.id = t.id",
    "SELECT s.id, t.name, s.amount FROM s, t WHERE t.id = s.id AND s.id < 300",
    "SELECT t.id, s.id FROM t, s WHERE s.name = t.name AND t.id < 40",
    "SELECT t.id, s.amount FROM t INNER JOIN s ON s.amount = t.amount WHERE t.id < 500",
    "SELECT t.id, s.id, s.name FROM t LEFT OUTER JOIN s ON s.id = t.id + 1100",
    "SELECT w.id, t.name FROM t LEFT OUTER JOIN w ON w.id = t.id WHERE t.id < 50",
    "SELECT a.id, b.name, c.amount FROM t a, s b, t c WHERE b.id = a.id AND c.id = b.id "
    "AND a.amount > 200",
    "SELECT t.id, s.name FROM t, s WHERE s.id = t.id ORDER BY s.name, t.id",
    "SELECT s.amount, t.id FROM t, s WHERE s.id = t.id ORDER BY s.amount, t.id",
    "SELECT s.amount, t.id FROM t, s WHERE s.id = t.id ORDER BY s.amount DESC",
    "SELECT t.amount FROM s, t WHERE t.id = s.id ORDER BY t.amount",
    "SELECT s.name, t.id FROM t, s WHERE s.id = t.id AND t.id > 100 TOP 25",
    "SELECT t.id * 2, UPPER(s.name) FROM t, s WHERE s.id = t.id AND s.amount * 2 > 100",
    "SELECT t.id, s.id FROM t, s WHERE t.id < 4 AND s.id < 5",
    "SELECT t.id, s.name FROM t, s WHERE s.id = t.id NOJOINOPTIMIZE",
};

TEST_F(StreamedResults, ReadForwardAsTheFilledResult) {
  for (const char* sql : kStreamed) {
    SCOPED_TRACE(sql);
    bool streamed = false;
    const TSeen canned = Read(sql, false, 0, nullptr);
    const TSeen stream = Read(sql, true, 0, nullptr, &streamed);
    // An empty result is the filled one at once.
    EXPECT_EQ(streamed, !canned.After.empty());
    EXPECT_EQ(stream.After, canned.After);
    EXPECT_EQ(stream.Backward, canned.Backward);
    EXPECT_EQ(stream.Count, canned.Count);
  }
}

TEST_F(StreamedResults, ShapesThatNeedATableDoNotStream) {
  const char* const shapes[] = {
      "SELECT DISTINCT name FROM t",
      "SELECT name, COUNT(*) FROM t GROUP BY name",
      "SELECT COUNT(*) FROM t",
      // The first rows of an order the table sorts, more than a few, are
      // kept by the table.
      "SELECT * FROM t ORDER BY amount TOP 65",
      "SELECT t.id, s.amount FROM t, s WHERE s.id = t.id ORDER BY s.amount TOP 65",
      "SELECT DISTINCT s.name FROM t, s WHERE s.id = t.id",
      "SELECT s.name, COUNT(*) FROM t, s WHERE s.id = t.id GROUP BY s.name",
      "SELECT id FROM t UNION SELECT id FROM s",
  };
  for (const char* sql : shapes) {
    SCOPED_TRACE(sql);
    bool streamed = true;
    const TSeen canned = Read(sql, false, 0, nullptr);
    const TSeen other = Read(sql, true, 0, nullptr, &streamed);
    EXPECT_FALSE(streamed);
    EXPECT_EQ(other, canned);
  }
  // No stream when a plan is asked for, either.
  auto statement = Prepare("SELECT * FROM t");
  TDataCursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, {}, true, &plan);
  EXPECT_FALSE(statement->DataQuery()->Streaming());
  EXPECT_NE(plan.find("1200 rows affected"), std::string::npos);
}

// A few first rows of an order the table sorts, gathered sorted, stream
// as the filled result reads; kept by the table as they come
// (SetTopRowsGathered off), they do not stream.
TEST_F(StreamedResults, AFewTopRowsStreamWhenGathered) {
  const char* const shapes[] = {
      "SELECT * FROM t ORDER BY amount TOP 5",
      "SELECT * FROM t ORDER BY amount DESC, name TOP 64",
      "SELECT t.id, s.amount FROM t, s WHERE s.id = t.id ORDER BY s.amount TOP 5",
  };
  for (const bool gathered : {true, false}) {
    TDataQuery::SetTopRowsGathered(gathered);
    for (const char* sql : shapes) {
      SCOPED_TRACE(std::string(sql) + (gathered ? " gathered" : " kept by the table"));
      bool streamed = !gathered;
      const TSeen canned = Read(sql, false, 0, nullptr);
      const TSeen other = Read(sql, true, 0, nullptr, &streamed);
      EXPECT_EQ(streamed, gathered);
      EXPECT_EQ(other, canned);
    }
  }
  TDataQuery::SetTopRowsGathered(true);
}

// A stream whose result is keyed by the record ID alone finds its order
// from the rows' IDs as from their built keys: scattered IDs (the freed
// slots of s taken again) sorted alike, the same rows as the filled result.
TEST_F(StreamedResults, OrderFromRecordIDsAsFromKeys) {
  for (const char* sql : kStreamed) {
    SCOPED_TRACE(sql);
    const TSeen canned = Read(sql, false, 0, nullptr);
    TDataQuery::SetStreamOrderByRecordIDs(false);
    const TSeen byKeys = Read(sql, true, 0, nullptr);
    TDataQuery::SetStreamOrderByRecordIDs(true);
    const TSeen byIDs = Read(sql, true, 0, nullptr);
    EXPECT_EQ(byKeys.After, canned.After);
    EXPECT_EQ(byIDs.After, canned.After);
    EXPECT_EQ(byIDs.Backward, byKeys.Backward);
    EXPECT_EQ(byIDs.Count, canned.Count);
  }
}

// With joined results switched off a join is filled, the same rows.
TEST_F(StreamedResults, JoinsFilledWhenSwitchedOff) {
  const char* sql = "SELECT s.id, t.name FROM s, t WHERE t.id = s.id AND s.id < 300";
  bool streamed = false;
  const TSeen stream = Read(sql, true, 0, nullptr, &streamed);
  EXPECT_TRUE(streamed);
  TDataQuery::SetJoinsStreamed(false);
  const TSeen filled = Read(sql, true, 0, nullptr, &streamed);
  TDataQuery::SetJoinsStreamed(true);
  EXPECT_FALSE(streamed);
  EXPECT_EQ(filled, stream);
  EXPECT_TRUE(Read("SELECT * FROM t WHERE id < 5", true, 0, nullptr, &streamed).Count == 5);
  EXPECT_TRUE(streamed);
}

// Each request that is no forward read fills the result first, and the
// reading goes on from the row it stood on.
TEST_F(StreamedResults, EveryOtherRequestDrainsInTheMiddle) {
  using TStep = std::function<std::vector<std::string>(TQueryStatement&, TDataCursor&)>;
  const auto number = [](std::int32_t N) { return std::to_string(N); };
  struct TCase {
    const char* What;
    TStep Step;
    // Other calls of the session leave the stream alone.
    bool Drains = true;
    // What puts the tables back after a reading.
    std::vector<std::string> Undo = {};
  };
  const TCase steps[] = {
      {"prior",
       [&](TQueryStatement&, TDataCursor& C) {
         std::vector<std::uint8_t> r(C.RecordSize());
         const auto code = C.GetPriorRecord(r.data());
         C.GetNextRecord(r.data());
         return std::vector<std::string>{number(code), number(C.GetRecordNumber())};
       }},
      {"last and back",
       [&](TQueryStatement&, TDataCursor& C) {
         std::vector<std::uint8_t> r(C.RecordSize());
         C.SetToEnd();
         const auto code = C.GetPriorRecord(r.data());
         const std::string id = FieldText(C, 1, r.data());
         C.SetToRecordNumber(5);
         return std::vector<std::string>{number(code), id};
       }},
      {"record count",
       [&](TQueryStatement&, TDataCursor& C) {
         return std::vector<std::string>{number(C.GetRecordCount()),
                                         number(C.GetRecordNumber())};
       }},
      {"rows affected",
       [&](TQueryStatement& S, TDataCursor&) {
         return std::vector<std::string>{number(S.RowsAffected())};
       },
       false},
      {"bookmark",
       [&](TQueryStatement&, TDataCursor& C) {
         std::vector<std::uint8_t> mark(C.GetBookmarkSize());
         C.GetBookmark(mark.data());
         std::vector<std::uint8_t> r(C.RecordSize());
         C.SetToBegin();
         C.GetNextRecord(r.data());
         const bool found = C.SetToBookmark(mark.data(), false);
         return std::vector<std::string>{found ? "found" : "lost", number(C.GetRecordNumber())};
       }},
      {"locate",
       [&](TQueryStatement&, TDataCursor& C) {
         std::vector<std::uint8_t> r(C.RecordSize());
         const bool there = C.SetToRecordNumber(3);
         C.GetCurrentRecord(r.data(), false);
         return std::vector<std::string>{there ? "there" : "not", FieldText(C, 1, r.data())};
       }},
      {"index",
       [&](TQueryStatement&, TDataCursor& C) {
         C.SelectIndex(0);
         const std::string first = C.GetRecordCount() > 0 ? "rows" : "none";
         C.SelectIndex(kPhysicalOrderIndexPos);
         C.SetToRecordNumber(2);
         return std::vector<std::string>{first};
       }},
      {"another statement",
       [&](TQueryStatement&, TDataCursor&) {
         auto other = Prepare("SELECT COUNT(*) FROM s");
         TDataCursor* result = nullptr;
         other->ExecuteStatement(result);
         return Rows(*result)[0];
       },
       false},
      {"a write",
       [&](TQueryStatement&, TDataCursor&) {
         Run("INSERT INTO w VALUES (1)");
         Run("DELETE FROM w");
         return std::vector<std::string>{};
       },
       false},
      {"a transaction",
       [&](TQueryStatement&, TDataCursor&) {
         directory->StartTransaction(false);
         directory->RollbackTransaction(false);
         return std::vector<std::string>{};
       },
       false},
      {"a change of the rows read",
       [&](TQueryStatement&, TDataCursor&) {
         Run("UPDATE t SET amount = amount + 1000");
         Run("UPDATE s SET amount = amount + 1000");
         return std::vector<std::string>{};
       },
       false,
       {"UPDATE t SET amount = amount - 1000", "UPDATE s SET amount = amount - 1000"}},
  };
  const char* const queries[] = {
      "SELECT * FROM t WHERE id >= 500 AND id < 600",
      "SELECT id, name FROM s WHERE id BETWEEN 100 AND 900", "SELECT * FROM s",
      "SELECT s.id, t.name, s.amount FROM s, t WHERE t.id = s.id AND s.id < 300",
      "SELECT t.id, s.id, s.name FROM t LEFT OUTER JOIN s ON s.id = t.id + 1100"};
  for (const char* sql : queries) {
    for (const TCase& step : steps) {
      for (const int before : {0, 1, 20}) {
        SCOPED_TRACE(std::string(sql) + ", " + step.What + " after " + std::to_string(before));
        bool streamed = false;
        // Each reading starts from the same rows.
        const TSeen canned = Read(sql, false, before, step.Step);
        for (const std::string& undo : step.Undo) Run(undo);
        const TSeen stream = Read(sql, true, before, step.Step, &streamed, step.Drains);
        for (const std::string& undo : step.Undo) Run(undo);
        EXPECT_TRUE(streamed);
        EXPECT_EQ(stream.Before.size(), canned.Before.size());
        EXPECT_EQ(stream.Step, canned.Step);
        EXPECT_EQ(stream.Before, canned.Before);
        EXPECT_EQ(stream.After, canned.After);
        EXPECT_EQ(stream.Backward, canned.Backward);
        EXPECT_EQ(stream.Count, canned.Count);
      }
    }
  }
}

// After the last row the locks are gone, and what was streamed is still
// the result: read back again, counted, from either end.
TEST_F(StreamedResults, AfterTheEndTheRowsAreKept) {
  const char* sql = "SELECT name, id FROM s WHERE id BETWEEN 100 AND 900";
  const auto again = [](TQueryStatement&, TDataCursor& C) {
    std::vector<std::uint8_t> r(C.RecordSize());
    std::vector<std::string> seen{std::to_string(C.GetNextRecord(r.data())),
                                  std::to_string(C.GetRecordCount())};
    C.SetToBegin();
    return seen;
  };
  const TSeen canned = Read(sql, false, 100000, again);
  const TSeen stream = Read(sql, true, 100000, again);
  EXPECT_FALSE(canned.Before.empty());
  EXPECT_EQ(stream, canned);
}

// A statement run again in its handle starts a new stream; one whose
// handle is freed or prepared again ends it; a result much larger than the
// rows a stream keeps in memory is filled as it runs.
TEST_F(StreamedResults, RunAgainPreparedAgainOrFreed) {
  auto statement = Prepare("SELECT id FROM t WHERE id < 10");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_TRUE(statement->DataQuery()->Streaming());
  std::vector<std::uint8_t> r(result->RecordSize());
  ASSERT_EQ(result->GetNextRecord(r.data()), 0);
  statement->ExecuteStatement(result);
  ASSERT_TRUE(statement->DataQuery()->Streaming());
  EXPECT_EQ(Rows(*result).size(), 10u);
  EXPECT_EQ(statement->RowsAffected(), 10);
  statement->PrepareStatement("SELECT id FROM t WHERE id < 20");
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetNextRecord(r.data()), 0);
  statement.reset();
  Run("INSERT INTO t VALUES (5000, 'x', 1)");
  EXPECT_EQ(SortedTable("t").size(), 1201u);

  // A budget of 1 MiB: 8,000 rows of about 250 bytes go past it.
  struct TBudget {
    std::size_t Was = TDataQuery::SetStreamKeptBytes(1u << 20);
    ~TBudget() { TDataQuery::SetStreamKeptBytes(Was); }
  } budget;
  CreateTable("big", {{"id", ftInteger}, {"pad", ftString, 250}}, {{"", {1}, true}});
  std::vector<std::vector<TCell>> rows;
  for (int id = 0; id < 8000; ++id) rows.push_back({id, std::string(240, 'a' + id % 26)});
  Insert("big", rows);
  statement = Prepare("SELECT * FROM big");
  statement->ExecuteStatement(result);
  EXPECT_FALSE(statement->DataQuery()->Streaming());
  EXPECT_EQ(statement->RowsAffected(), 8000);
  EXPECT_EQ(result->GetRecordCount(), 8000);
  // A join past the budget too, row for row as the filled one.
  const char* joined = "SELECT b.id, a.pad FROM big a, big b WHERE b.id = a.id AND a.id >= 10";
  statement = Prepare(joined);
  statement->ExecuteStatement(result);
  EXPECT_FALSE(statement->DataQuery()->Streaming());
  EXPECT_EQ(statement->RowsAffected(), 7990);
  const auto streamedRows = Rows(*result);
  auto filled = Prepare(joined);
  filled->SetStreamResults(false);
  filled->ExecuteStatement(result);
  EXPECT_EQ(Rows(*result), streamedRows);
}

// Another process writes the table a streamed result was made from: its
// write goes through as soon as the statement has run (the rows were
// read under the statement's locks, as for a filled result), and the
// result still reads as it was made.
class StreamUnderChange : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    CreateTable("t", {{"id", ftInteger}, {"name", ftString, 20}}, {{"", {1}, true}});
    std::vector<std::vector<TCell>> rows;
    for (int id = 1; id <= 300; ++id) rows.push_back({id, "n" + std::to_string(id)});
    Insert("t", rows);
    // Nothing stays open in this process: the processes below have engines
    // of their own.
    engine->CloseDataSession(session);
    session = nullptr;
  }

  // Sql reads the rows 100 to 199 of t, id and name first.
  void ReadWhileAnotherProcessWrites(const std::string& Sql) {
    int command[2];
    int reply[2];
    ASSERT_EQ(pipe(command), 0);
    ASSERT_EQ(pipe(reply), 0);
    const pid_t child = fork();
    if (child == 0) {
      // Each command byte: one change of the rows read, answered 0 when it
      // was written, 1 when it was refused; a zero byte ends.
      int code = 0;
      try {
        TProcessDatabase db(folder.Engine(), childPrivate.Engine(), TProcessLockWaits{});
        // A refused write gives up after a short wait.
        db.engine.SetWriteLockRetries(10);
        db.engine.SetWriteLockWaitTime(5);
        db.engine.SetTransLockRetries(10);
        db.engine.SetTransLockWaitTime(5);
        char byte = 0;
        int id = 1000;
        while (read(command[0], &byte, 1) == 1 && byte != 0) {
          char answer = 0;
          try {
            db.Run("INSERT INTO t VALUES (" + std::to_string(++id) + ", 'x')", false);
            db.Run("UPDATE t SET name = 'changed' WHERE id >= 100 AND id < 200", false);
            db.Run("DELETE FROM t WHERE id = 150", false);
          } catch (const EVORTAQEngineError&) {
            answer = 1;
          }
          if (write(reply[1], &answer, 1) != 1) break;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        code = 2;
      }
      _exit(code);
    }
    close(command[0]);
    close(reply[1]);
    const auto otherWrites = [&] {
      const char byte = 1;
      char answer = 2;
      if (write(command[1], &byte, 1) != 1 || read(reply[0], &answer, 1) != 1) return false;
      return answer == 0;
    };
    {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
      TQueryStatement statement(*db.directory);
      statement.PrepareStatement(Sql);
      TDataCursor* result = nullptr;
      statement.ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      EXPECT_TRUE(statement.DataQuery()->Streaming());
      std::vector<std::uint8_t> row(result->RecordSize());
      result->SetToBegin();
      ASSERT_EQ(result->GetNextRecord(row.data()), 0);
      EXPECT_EQ(FieldText(*result, 1, row.data()), "100");
      EXPECT_TRUE(otherWrites());
      std::vector<std::string> names{FieldText(*result, 2, row.data())};
      while (result->GetNextRecord(row.data()) == 0)
        names.push_back(FieldText(*result, 2, row.data()));
      ASSERT_EQ(names.size(), 100u);
      EXPECT_EQ(names[50], "n150");
      EXPECT_EQ(std::count(names.begin(), names.end(), "changed"), 0);
      // Drained after the change: still the rows as they were made.
      EXPECT_EQ(result->GetRecordCount(), 100);
      result->SetToRecordNumber(51);
      result->GetCurrentRecord(row.data(), false);
      EXPECT_EQ(FieldText(*result, 2, row.data()), "n150");
      // A new run sees the change.
      statement.ExecuteStatement(result);
      EXPECT_EQ(statement.RowsAffected(), 99);
    }
    const char stop = 0;
    EXPECT_EQ(write(command[1], &stop, 1), 1);
    close(command[1]);
    close(reply[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  TempFolder childPrivate;
};

TEST_F(StreamUnderChange, AnotherProcessWritesAtOnceAndTheResultStays) {
  ReadWhileAnotherProcessWrites("SELECT * FROM t WHERE id >= 100 AND id < 200");
}

TEST_F(StreamUnderChange, AnotherProcessWritesAtOnceAndTheJoinedResultStays) {
  ReadWhileAnotherProcessWrites(
      "SELECT a.id, b.name FROM t a, t b WHERE b.id = a.id AND a.id >= 100 AND a.id < 200");
}

}  // namespace streamed_results_test
}  // namespace
}  // namespace vortaq::testing
