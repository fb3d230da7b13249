// A table closed after each statement and opened again by the next: with
// its blocks kept for the next open (TFileRegistry::SetKeepClosedMarks) an
// unchanged table is read again from the process's shared cache, without
// the file; a commit of another process in between (an UPDATE, a DELETE,
// an INSERT, through the key index, the text index and the records) is seen
// by the next statement exactly as when every open starts empty; so is the
// table dropped and made again by another process under the same name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/buffers/shared_block_cache.h"
#include "core/files/file_registry.h"
#include "cursor/cursor/data_cursor.h"
#include "support/line_worker.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace closed_table_blocks_test {

using TTable = std::vector<std::vector<std::string>>;

// The process-wide switch, put back whatever a test does.
class TKeepMarks {
 public:
  explicit TKeepMarks(bool On) { TFileRegistry::SetKeepClosedMarks(On); }
  ~TKeepMarks() { TFileRegistry::SetKeepClosedMarks(true); }
  TKeepMarks(const TKeepMarks&) = delete;
  TKeepMarks& operator=(const TKeepMarks&) = delete;
};

// What the parent asks after each change: a key seek, an index range, a
// text search and a whole count; each a statement of its own, so the
// table is opened and closed by each.
const char* const kQueries[] = {
    "SELECT id, name FROM n WHERE id = 77",
    "SELECT id FROM n WHERE name >= 'nome 3' AND name < 'nome 4'",
    "SELECT id FROM n WHERE TEXTSEARCH('quartzo' IN notes)",
    "SELECT COUNT(*), SUM(id) FROM n",
};

// What a child commits between the parent's statements.
const char* const kChanges[] = {
    "UPDATE n SET name = 'nome 35', notes = 'quartzo azul' WHERE id = 77",
    "DELETE FROM n WHERE id BETWEEN 300 AND 310",
    "INSERT INTO n (id, name, notes) VALUES (5000, 'nome 31', 'quartzo')",
    "UPDATE n SET notes = 'nada' WHERE id = 20",
};

constexpr int kRows = 600;

// The row of Id, its texts made from N.
std::string InsertOf(int Id, int N) {
  return "INSERT INTO n (id, name, notes) VALUES (" + std::to_string(Id) + ", 'nome " +
         std::to_string(N % 97) + "', '" + (N % 5 == 0 ? "quartzo" : "granito") + " pedra " +
         std::to_string(N) + "')";
}

class ClosedTableBlocks : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(seed.ok());
    ASSERT_TRUE(seedPrivate.ok());
    const int status = InChild([&] {
      TProcessDatabase db(seed.Engine(), seedPrivate.Engine(), {});
      db.Run("CREATE TABLE n (id INTEGER NOT NULL, name CHAR(20), notes MEMO, PRIMARY KEY (id) "
             "TEXT INDEX (notes))");
      db.Run("CREATE INDEX n_name ON n (name)");
      for (int id = 0; id < kRows; ++id) db.Run(InsertOf(id, id));
      return true;
    });
    ASSERT_EQ(status, 0);
  }

  static TTable Rows(TDataDirectory& Directory, const std::string& Sql) {
    TQueryStatement statement(Directory);
    statement.PrepareStatement(Sql);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    TTable rows;
    std::vector<std::uint8_t> record(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      std::vector<std::string> row;
      for (std::uint16_t i = 1; i <= result->FieldCount(); ++i)
        row.push_back(FieldText(*result, i, record.data()));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Every query's rows, each statement made, run and freed.
  static std::vector<TTable> Ask(TDataDirectory& Directory) {
    std::vector<TTable> seen;
    for (const char* sql : kQueries) seen.push_back(Rows(Directory, sql));
    return seen;
  }

  static std::string Text(const std::vector<TTable>& Tables) {
    std::string text;
    for (const TTable& table : Tables) {
      for (const auto& row : table) {
        for (const std::string& cell : row) text += cell + "\t";
        text += "\n";
      }
      text += "--\n";
    }
    return text;
  }

  // The table as SetUp made it; each pass works on a copy of its own.
  TempFolder seed;
  TempFolder seedPrivate;
};

// A copy of the seeded database.
struct TCopy {
  explicit TCopy(const TempFolder& Seed, const TempFolder& SeedPrivate) {
    CopyFolderFiles(Seed, folder);
    CopyFolderFiles(SeedPrivate, privateFolder);
  }
  TempFolder folder;
  TempFolder privateFolder;
};

// What another process (a TLineWorker) answers: it runs a statement, or
// asks the queries as a process that never saw the table ("ask").
std::string Answer(TProcessDatabase& Db, const std::string& Line) {
  if (Line == "ask") return ClosedTableBlocks::Text(ClosedTableBlocks::Ask(*Db.directory));
  return std::to_string(Db.Run(Line)) + "\n";
}

TEST_F(ClosedTableBlocks, AnotherProcesssCommitBetweenTwoStatementsIsSeen) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    const TKeepMarks marks(keep);
    const TCopy copy(seed, seedPrivate);
    TLineWorker worker(copy.folder.Engine(), copy.privateFolder.Engine(), Answer);
    TProcessDatabase db(copy.folder.Engine(), copy.privateFolder.Engine(), {});
    EXPECT_EQ(Text(Ask(*db.directory)), worker.Ask("ask"));
    for (const char* change : kChanges) {
      SCOPED_TRACE(change);
      // Asked twice: the second open finds the first one's blocks.
      Ask(*db.directory);
      const std::string before = Text(Ask(*db.directory));
      EXPECT_NE(worker.Ask(change), "0\n");
      const std::string after = Text(Ask(*db.directory));
      EXPECT_NE(after, before);
      EXPECT_EQ(after, worker.Ask("ask"));
    }
  }
}

TEST_F(ClosedTableBlocks, ATableMadeAgainUnderItsNameIsReadAnew) {
  const TKeepMarks marks(true);
  const TCopy copy(seed, seedPrivate);
  TLineWorker worker(copy.folder.Engine(), copy.privateFolder.Engine(), Answer);
  TProcessDatabase db(copy.folder.Engine(), copy.privateFolder.Engine(), {});
  const std::string first = Text(Ask(*db.directory));
  // Made again as it was made, with other keys: the stamps may well come
  // out the same; the files are others.
  worker.Ask("DROP TABLE n");
  worker.Ask(
      "CREATE TABLE n (id INTEGER NOT NULL, name CHAR(20), notes MEMO, PRIMARY KEY (id) "
      "TEXT INDEX (notes))");
  worker.Ask("CREATE INDEX n_name ON n (name)");
  for (int id = 0; id < kRows; ++id) worker.Ask(InsertOf(id + 1, id));
  const std::string again = Text(Ask(*db.directory));
  EXPECT_NE(again, first);
  EXPECT_EQ(again, worker.Ask("ask"));
}

// Unchanged between two statements, the table is read the second time
// from the shared cache: far fewer of its reads miss there than when every
// open starts with nothing of it.
TEST_F(ClosedTableBlocks, AnUnchangedTableIsReadAgainFromTheSharedCache) {
  TSharedBlockCache& shared = TSharedBlockCache::Process();
  std::uint64_t missed[2] = {0, 0};
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    const TKeepMarks marks(keep);
    const TCopy copy(seed, seedPrivate);
    TProcessDatabase db(copy.folder.Engine(), copy.privateFolder.Engine(), {});
    const std::vector<TTable> first = Ask(*db.directory);
    const std::uint64_t misses = shared.Misses();
    EXPECT_EQ(Ask(*db.directory), first);
    missed[keep ? 0 : 1] = shared.Misses() - misses;
  }
  EXPECT_LT(missed[0] * 2, missed[1]);
}

}  // namespace closed_table_blocks_test
}  // namespace
}  // namespace vortaq::testing
