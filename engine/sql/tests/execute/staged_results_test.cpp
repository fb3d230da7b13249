// A statement's result table staged in memory (TDataTable::SetStagedFileBytes)
// against the same result made on disk from the start: every shape of
// result reads back the same rows, in the same order, run once and run
// again; a staged result within the bound never makes a file in the
// private folder, one past it moves there while the statement holds it,
// and no file is left once the statement is freed; each with its index
// definitions and full-text settings written when it is made and left
// unwritten (lean); a result made from its used index slots alone holds
// the same definitions, in all 32 slots, and rows as one made from all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/tables/data_table.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace staged_results_test {

using TTable = std::vector<std::vector<std::string>>;

// The process-wide bound and leanness, put back whatever a test does.
class TStagedBytes {
 public:
  explicit TStagedBytes(std::int64_t Bytes, bool Lean = true) {
    TDataTable::SetStagedFileBytes(Bytes);
    TDataTable::SetLeanStagedTables(Lean);
  }
  ~TStagedBytes() {
    TDataTable::SetStagedFileBytes(kStagedFileBytes);
    TDataTable::SetLeanStagedTables(true);
  }
  TStagedBytes(const TStagedBytes&) = delete;
  TStagedBytes& operator=(const TStagedBytes&) = delete;
};

struct TStaging {
  const char* Name;
  std::int64_t Bytes;
  bool Lean;            // definitions and full-text settings left unwritten
  bool FilesWhileHeld;  // the result's files are in the private folder
};

const TStaging kStagings[] = {
    {"on disk", 0, true, true},
    {"staged", kStagedFileBytes, true, false},
    {"staged, written when made", kStagedFileBytes, false, false},
    // Every result's files pass it with their headers: each moves to disk,
    // a lean index file's definitions going there with its first flush.
    // (Written when made, the definitions alone pass a larger bound.)
    {"staged, small bound", 256, true, true},
    {"staged, small bound, written when made", 2048, false, true},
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
      const TStagedBytes bytes(staging.Bytes, staging.Lean);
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

// The key fields of an index definition, the count first.
std::vector<std::uint16_t> KeyFields(const TIndexDefinition& Index) {
  std::vector<std::uint16_t> fields{Index.KeyFieldCount};
  for (std::size_t k = 0; k < Index.KeyFieldCount; ++k)
    fields.push_back(GetKeyField(Index.KeyFields, k));
  return fields;
}

// A lean result holds in memory what it left unwritten: its full-text
// settings read as the defaults, and an index added to it (whose backup
// and, when refused, restore go through the index file) leaves the
// definitions it was made with, in memory and on disk alike.
TEST_F(StagedResults, LeanResultsKeepTheirDefinitionsAndTextSettings) {
  TLocaleStringList defaultWords;
  TCharSet defaultSpace{};
  TCharSet defaultInclude{};
  TDataEngine::GetDefaultTextIndexParams(defaultWords, defaultSpace, defaultInclude);
  std::vector<std::string> expectedWords;
  for (int i = 0; i < defaultWords.Count(); ++i) expectedWords.push_back(defaultWords.Strings(i));
  std::sort(expectedWords.begin(), expectedWords.end());
  TTable expectedRows;
  std::vector<std::uint16_t> expectedPrimary;
  for (const TStaging& staging : kStagings) {
    SCOPED_TRACE(staging.Name);
    const TStagedBytes bytes(staging.Bytes, staging.Lean);
    auto statement = Prepare("SELECT id, name, amount FROM s WHERE id < 400 ORDER BY name DESC, id");
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    const TTable rows = Rows(*result);
    const std::vector<std::uint16_t> primary = KeyFields(*result->GetIndexDefinition(0));
    if (expectedRows.empty()) {
      expectedRows = rows;
      expectedPrimary = primary;
    }
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(primary, expectedPrimary);

    std::vector<std::string> words;
    const TLocaleStringList& stopWords = result->TextStopWords();
    for (int i = 0; i < stopWords.Count(); ++i) words.push_back(stopWords.Strings(i));
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, expectedWords);
    EXPECT_EQ(std::memcmp(&result->TextSpaceChars(), &defaultSpace, sizeof defaultSpace), 0);
    EXPECT_EQ(std::memcmp(&result->TextIncludeChars(), &defaultInclude, sizeof defaultInclude), 0);

    // Refused (a secondary index needs a name): the index file comes back
    // from its backup and the definitions are read from it again.
    TIndexDefinition unnamed{};
    SetKeyField(unnamed.KeyFields, 0, 3);
    unnamed.KeyFieldCount = 1;
    EXPECT_NE(
        ErrorOf([&] { result->AddSecondaryIndex(unnamed, false, false, false); }).ErrorCode(), 0);
    EXPECT_EQ(result->GetIndexCount(), 0);
    EXPECT_EQ(KeyFields(*result->GetIndexDefinition(0)), expectedPrimary);
    EXPECT_EQ(Rows(*result), expectedRows);

    TIndexDefinition byAmount = unnamed;
    byAmount.IndexName.Assign("ByAmount");
    result->AddSecondaryIndex(byAmount, false, false, false);
    EXPECT_EQ(result->GetIndexCount(), 1);
    EXPECT_EQ(KeyFields(*result->GetIndexDefinition(0)), expectedPrimary);
    EXPECT_EQ(KeyFields(*result->GetIndexDefinition(1)), (std::vector<std::uint16_t>{1, 3}));
    EXPECT_EQ(Rows(*result), expectedRows);

    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result), expectedRows);
    statement.reset();
    EXPECT_EQ(PrivateFiles(), 0u);
  }
}

// The process-wide choice of the index slots a new table is made from,
// put back whatever a test does.
class TUsedSlots {
 public:
  explicit TUsedSlots(bool On) { TDataCursor::SetUsedIndexSlotsOnly(On); }
  ~TUsedSlots() { TDataCursor::SetUsedIndexSlotsOnly(true); }
  TUsedSlots(const TUsedSlots&) = delete;
  TUsedSlots& operator=(const TUsedSlots&) = delete;
};

// Every shape of result (staged or on disk, a named INTO table too) made
// from its used index slots alone: the same rows and the same definition,
// byte for byte, in each of the 32 slots as one made from all 32.
TEST_F(StagedResults, UsedSlotsOnlyMakeTheSameResultTables) {
  std::vector<std::string> statements(std::begin(kStatements), std::end(kStatements));
  statements.push_back("SELECT id, name INTO kept FROM s WHERE id < 300");
  statements.push_back("SELECT name, COUNT(*) INTO kept FROM s GROUP BY name");
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    for (const std::int64_t staged : {kStagedFileBytes, std::int64_t{0}}) {
      SCOPED_TRACE(staged);
      const TStagedBytes bytes(staged);
      std::vector<std::vector<std::uint8_t>> definitions[2];
      TTable rows[2];
      for (const bool usedOnly : {false, true}) {
        const TUsedSlots slots(usedOnly);
        auto statement = Prepare(sql);
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        rows[usedOnly] = Rows(*result);
        for (std::uint8_t slot = 0; slot < kIndexSlots; ++slot) {
          const auto* at = reinterpret_cast<const std::uint8_t*>(result->GetIndexDefinition(slot));
          definitions[usedOnly].emplace_back(at, at + sizeof(TIndexDefinition));
        }
      }
      EXPECT_FALSE(rows[0].empty());
      EXPECT_EQ(rows[1], rows[0]);
      for (std::size_t slot = 0; slot < definitions[0].size(); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(definitions[1][slot], definitions[0][slot]);
      }
    }
  }
}

}  // namespace staged_results_test
}  // namespace
}  // namespace vortaq::testing
