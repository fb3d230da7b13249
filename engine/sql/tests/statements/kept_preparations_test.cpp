// What a statement keeps between its runs, checked against SQLite after
// the table changed beneath it, by this process's other handles and by
// another process: a prepared handle run again, the same text prepared
// again in it, and the text prepared in a new handle (which may take a
// kept result table of its layout). Rows changed show in the next run; a
// change of the table's shape (a column added or dropped, the table made
// again with another layout, an index added or dropped) is refused with
// the in-use error while a handle holds the table (but an index added by
// this process beside it), the handle's rows staying right, and seen by
// the next preparation once no handle holds it; a column gone is a clear
// error naming it. Each case runs with the
// paths that keep work between statements on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace kept_preparations_test {

struct TPaths {
  explicit TPaths(bool On) {
    SetFastPath(TFastPath::PreparedTextKept, On);
    SetFastPath(TFastPath::ResultTablesKept, On);
  }
  ~TPaths() {
    SetFastPath(TFastPath::PreparedTextKept, true);
    SetFastPath(TFastPath::ResultTablesKept, true);
  }
  TPaths(const TPaths&) = delete;
  TPaths& operator=(const TPaths&) = delete;
};

// A change beneath the statement: its text in each engine (one for both
// when the second is empty); Shape when it needs the table to itself.
struct TChange {
  const char* Name;
  std::vector<std::string> Engine;
  std::vector<std::string> Lite;
  bool Shape;
};

const std::vector<TChange> kChanges = {
    {"rows inserted", {"INSERT INTO k VALUES (4, 'quatro', 40)", "INSERT INTO k VALUES (8, 'oito', 80)"},
     {}, false},
    {"rows deleted", {"DELETE FROM k WHERE id BETWEEN 3 AND 9"}, {}, false},
    {"rows updated", {"UPDATE k SET name = 'abcdefghij', qty = qty + 1 WHERE id <= 11"}, {}, false},
    {"column added", {"ALTER TABLE k ADD extra INTEGER"}, {"ALTER TABLE k ADD COLUMN extra INTEGER"},
     true},
    {"column dropped", {"DROP INDEX k.ByQty", "ALTER TABLE k DROP qty"},
     {"DROP INDEX ByQty", "ALTER TABLE k DROP COLUMN qty"}, true},
    {"made again with another layout",
     {"DROP TABLE k",
      "CREATE TABLE k (id INTEGER NOT NULL, qty INTEGER, name VARCHAR(40), PRIMARY KEY (id))",
      "INSERT INTO k VALUES (2, 7, 'outro nome')", "INSERT INTO k VALUES (5, 9, 'e')"},
     {"DROP TABLE k",
      "CREATE TABLE k (id INTEGER NOT NULL, qty INTEGER, name VARCHAR(40), PRIMARY KEY (id))",
      "INSERT INTO k VALUES (2, 7, 'outro nome')", "INSERT INTO k VALUES (5, 9, 'e')"},
     true},
    {"index added", {"CREATE INDEX ByName ON k (name)"}, {"CREATE INDEX ByName ON k (name)"}, true},
    {"index dropped", {"DROP INDEX k.ByQty"}, {"DROP INDEX ByQty"}, true},
};

// The small statements run around each change: a range with LENGTH and
// an IN list of keys (two result layouts, each kept by the session).
const char* const kStatements[] = {
    "SELECT id, LENGTH(name) AS len, qty FROM k WHERE id <= 20",
    "SELECT id, name FROM k WHERE id IN (1, 5, 8, 13, 27)",
};

using TRows = std::vector<std::vector<std::string>>;

TRows Sorted(TRows Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

class KeptPreparations : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    engine->CloseDataSession(session);
    session = nullptr;
  }

  // Table k (id, name, qty) with an index on qty, the odd ids of 1 to 29,
  // in both engines.
  static void MakeTable(TProcessDatabase& Db, TLiteDatabase& Lite) {
    const std::string create =
        "CREATE TABLE k (id INTEGER NOT NULL, name VARCHAR(12), qty INTEGER, PRIMARY KEY (id))";
    Db.Run(create);
    Lite.Exec(create);
    Db.Run("CREATE INDEX ByQty ON k (qty)");
    Lite.Exec("CREATE INDEX ByQty ON k (qty)");
    for (int id = 1; id < 30; id += 2) {
      const std::string insert = "INSERT INTO k VALUES (" + std::to_string(id) + ", 'n" +
                                 std::string(static_cast<std::size_t>(id % 7), 'x') + "', " +
                                 std::to_string(id * 10) + ")";
      Db.Run(insert);
      Lite.Exec(insert);
    }
  }

  static TRows RowsOf(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    return result != nullptr ? Sorted(Rows(*result)) : TRows{};
  }

  // The rows of Text in a handle of its own that goes with the run.
  static TRows ByText(TProcessDatabase& Db, const std::string& Text) {
    TQueryStatement statement(*Db.directory);
    statement.PrepareStatement(Text);
    return RowsOf(statement);
  }

  // Runs Change here (another handle of this process) or in another
  // process; the engine error code it ended with (0 done).
  int Apply(TProcessDatabase& Db, const std::vector<std::string>& Change, bool Elsewhere) {
    if (!Elsewhere) {
      try {
        for (const std::string& text : Change) Db.Run(text, false);
      } catch (const EVORTAQEngineError& e) {
        return e.ErrorCode();
      }
      return 0;
    }
    const std::string data = folder.Engine();
    const std::string own = childPrivate.Engine();
    const int code = InChild([&] {
      TProcessDatabase other(data, own, TProcessLockWaits{});
      for (const std::string& text : Change) other.Run(text, false);
      return true;
    });
    // The child says only that it failed: the error it met is asked again
    // here, where the cases that fail are the in-use ones.
    return code == 0 ? 0 : -code;
  }

  TempFolder childPrivate;
};

TEST_F(KeptPreparations, StatementsRunRightAroundEveryChangeBeneathThem) {
  int refused = 0;
  for (const bool on : {true, false}) {
    const TPaths paths(on);
    for (const bool elsewhere : {false, true}) {
      for (const TChange& change : kChanges) {
        SCOPED_TRACE(std::string(change.Name) + (elsewhere ? ", another process" : ", this process") +
                     (on ? ", paths on" : ", paths off"));
        TLiteDatabase lite;
        {
          TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
          MakeTable(db, lite);
          // Results of both layouts made and left for the session to keep.
          for (const char* text : kStatements) EXPECT_EQ(ByText(db, text), Sorted(lite.Query(text)));

          auto held = std::make_unique<TQueryStatement>(*db.directory);
          held->PrepareStatement(kStatements[0]);
          EXPECT_EQ(RowsOf(*held), Sorted(lite.Query(kStatements[0])));

          const int code = Apply(db, change.Engine, elsewhere);
          if (code != 0) {
            // The handle holds the table: the change of its shape is
            // refused as in use, the table and the handle's rows as they
            // were, until the handle goes.
            EXPECT_TRUE(change.Shape) << code;
            if (!elsewhere) EXPECT_EQ(code, VORTAQ_OSEACCES);
            EXPECT_EQ(RowsOf(*held), Sorted(lite.Query(kStatements[0])));
            held->PrepareStatement(kStatements[0]);
            EXPECT_EQ(RowsOf(*held), Sorted(lite.Query(kStatements[0])));
            held.reset();
            ++refused;
            ASSERT_EQ(Apply(db, change.Engine, elsewhere), 0);
          } else {
            // An index added beside this process's own cursor goes in.
            held->PrepareStatement(kStatements[0]);
          }
          for (const std::string& text : change.Lite.empty() ? change.Engine : change.Lite)
            lite.Exec(text);

          const bool columnGone = std::string(change.Name) == "column dropped";
          for (const char* text : kStatements) {
            SCOPED_TRACE(text);
            const bool refers = columnGone && std::string(text).find("qty") != std::string::npos;
            if (refers) {
              // Prepared afresh: the column gone is named.
              const EVORTAQEngineError error = ErrorOf([&] { ByText(db, text); });
              EXPECT_EQ(error.ErrorCode(), VORTAQ_SQLPARSE);
              EXPECT_NE(std::string(error.what()).find("qty"), std::string::npos) << error.what();
              continue;
            }
            const TRows expected = Sorted(lite.Query(text));
            if (held != nullptr && std::string(text) == kStatements[0]) {
              EXPECT_EQ(RowsOf(*held), expected);
              held->PrepareStatement(text);
              EXPECT_EQ(RowsOf(*held), expected);
            }
            EXPECT_EQ(ByText(db, text), expected);
            EXPECT_EQ(ByText(db, text), expected);
          }
          held.reset();
          db.Run("DROP TABLE k");
        }
      }
    }
  }
  // Every change of shape but an index added in this process, both ways.
  EXPECT_EQ(refused, 18);
}

// A session that ends with statements still open frees them (and their
// results) itself: a result kept for the session's next statement goes
// before the session's directories, and the results of the statements it
// frees are not kept past it.
TEST_F(KeptPreparations, ASessionEndingWithItsStatementsOpenLeavesNothingBehind) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "paths on" : "paths off");
    const TPaths paths(on);
    TSafeHandle handle = 0;
    {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
      TLiteDatabase lite;
      MakeTable(db, lite);
      EXPECT_EQ(ByText(db, kStatements[0]), Sorted(lite.Query(kStatements[0])));
      auto* open = new TQueryStatement(*db.directory);
      open->PrepareStatement(kStatements[1]);
      EXPECT_EQ(RowsOf(*open), Sorted(lite.Query(kStatements[1])));
      handle = open->Handle();
    }
    EXPECT_FALSE(TQueryStatement::FreeStatement(handle));
    // The next session finds the table and makes its results afresh.
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
    EXPECT_EQ(ByText(db, kStatements[1]).size(), 4u);
    db.Run("DROP TABLE k");
  }
}

}  // namespace kept_preparations_test
}  // namespace
}  // namespace vortaq::testing
