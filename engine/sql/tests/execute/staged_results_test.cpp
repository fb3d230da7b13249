// A statement's result table staged in memory (TDataTable::SetStagedFileBytes)
// against the same result made on disk from the start: every shape of
// result reads back the same rows, in the same order, run once and run
// again; a staged result within the bound never makes a file in the
// private folder, one past it moves there while the statement holds it,
// and no file is left once the statement is freed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tables/data_table.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace staged_results_test {

using TTable = std::vector<std::vector<std::string>>;

// The process-wide bound, put back whatever a test does.
class TStagedBytes {
 public:
  explicit TStagedBytes(std::int64_t Bytes) { TDataTable::SetStagedFileBytes(Bytes); }
  ~TStagedBytes() { TDataTable::SetStagedFileBytes(kStagedFileBytes); }
  TStagedBytes(const TStagedBytes&) = delete;
  TStagedBytes& operator=(const TStagedBytes&) = delete;
};

struct TStaging {
  const char* Name;
  std::int64_t Bytes;
  bool FilesWhileHeld;  // the result's files are in the private folder
};

const TStaging kStagings[] = {
    {"on disk", 0, true},
    {"staged", kStagedFileBytes, false},
    // Every result's files pass it with their headers: each moves to disk.
    {"staged, small bound", 2048, true},
};

const char* const kStatements[] = {
    "SELECT id, name, amount FROM s ORDER BY name DESC, id",
    "SELECT DISTINCT name FROM s",
    "SELECT name, COUNT(*), SUM(amount), AVG(amount) FROM s GROUP BY name",
    "SELECT id, amount FROM s ORDER BY amount DESC, id TOP 17",
    "SELECT s.id, t.name FROM s INNER JOIN t ON s.id = t.id WHERE s.id < 900",
    "SELECT id, notes FROM m WHERE id > 3",
    "SELECT id FROM s UNION SELECT id + 5000 FROM t WHERE id < 50",
};

class StagedResults : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    MakeOrderedAndScatteredTables(1500);
    Run("CREATE TABLE m (id INTEGER NOT NULL, notes MEMO, PRIMARY KEY (id))");
    std::vector<std::vector<TCell>> rows;
    for (int id = 0; id < 60; ++id)
      rows.push_back({id, id % 7 == 0 ? TCell(nullptr) : TCell(std::string(40 * id, 'a' + id % 26))});
    Insert("m", rows);
  }

  void Run(const std::string& Sql) {
    TDataCursor* result = nullptr;
    Prepare(Sql)->ExecuteStatement(result);
  }

  // The files of the private folder but its lock file (the folder opened
  // as a database for the results keeps one).
  std::size_t PrivateFiles() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder.System())) {
      if (entry.path().extension() != ".lck") ++count;
    }
    return count;
  }

  // The rows of Sql's canned result, run twice on one handle, with the
  // private folder's files seen while the statement holds its result.
  std::pair<TTable, TTable> Results(const std::string& Sql, std::size_t& FilesHeld) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    TTable first = Rows(*result);
    FilesHeld = PrivateFiles();
    statement->ExecuteStatement(result);
    TTable second = Rows(*result);
    return {first, second};
  }
};

TEST_F(StagedResults, EveryShapeReadsBackTheSameRowsStagedOrOnDisk) {
  for (const char* sql : kStatements) {
    SCOPED_TRACE(sql);
    TTable expected;
    for (const TStaging& staging : kStagings) {
      SCOPED_TRACE(staging.Name);
      const TStagedBytes bytes(staging.Bytes);
      std::size_t filesHeld = 0;
      const auto [first, second] = Results(sql, filesHeld);
      EXPECT_FALSE(first.empty());
      EXPECT_EQ(first, second);
      if (expected.empty()) {
        expected = first;
      } else {
        EXPECT_EQ(first, expected);
      }
      EXPECT_EQ(filesHeld != 0, staging.FilesWhileHeld);
      EXPECT_EQ(PrivateFiles(), 0u);
    }
  }
}

}  // namespace staged_results_test
}  // namespace
}  // namespace vortaq::testing
