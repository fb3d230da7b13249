// UPDATE writes that change no key or word field skip the key upkeep
// (cursor/cursor/key_upkeep.h): with the skip on and off every statement
// leaves the same rows, the same keys along every index, the same word
// keys and the same errors, the tables verify, and the skip is taken
// exactly where no key can change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/hooks/record_hooks.h"
#include "cursor/cursor/key_upkeep.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace untouched_keys_test {

using TRows = std::vector<std::vector<std::string>>;

// t: key k, a non-unique index on a, a unique one on u, q in no key, words
// of s indexed. w: key k, words of the memo m indexed.
class UntouchedKeys : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    for (const char* text :
         {"CREATE TABLE t (k INTEGER, a INTEGER, u INTEGER, q INTEGER, s VARCHAR(30), "
          "PRIMARY KEY (k) TEXT INDEX (s))",
          "CREATE INDEX ByA ON t (a)", "CREATE UNIQUE INDEX ByU ON t (u)",
          "CREATE TABLE w (k INTEGER, q INTEGER, m MEMO, PRIMARY KEY (k) TEXT INDEX (m))"}) {
      Run(text);
    }
  }
  void TearDown() override {
    SetUntouchedKeysSkipped(true);
    engine->SetTriggerCallback(0, nullptr);
    SqlDatabase::TearDown();
  }

  void Fill() {
    Run("DELETE FROM t");
    Run("DELETE FROM w");
    const char* const words[] = {"alpha beta", "beta gamma", "gamma alpha"};
    std::vector<std::vector<TCell>> rows;
    for (int k = 1; k <= 12; ++k) rows.push_back({k, k % 4, k * 10, 0, words[k % 3]});
    Insert("t", rows);
    Insert("w", {{1, 0, "alpha gamma"}, {2, 0, "beta"}, {3, 0, "gamma gamma"}});
  }

  // What a run leaves: rows, error, each table sorted and read along each
  // of its indexes, the rows each word finds, and whether each verifies.
  struct TOutcome {
    std::vector<std::int32_t> Rows;
    std::int32_t Error = 0;
    std::vector<TRows> Tables;
    std::vector<bool> Verified;
    bool operator==(const TOutcome&) const = default;
  };

  TOutcome RunCase(const std::vector<const char*>& Statements) {
    TOutcome outcome;
    for (const char* text : Statements) {
      outcome.Error = ErrorOf([&] { outcome.Rows.push_back(Run(text)); }).ErrorCode();
      if (outcome.Error != 0) break;
    }
    for (const char* name : {"t", "w"}) {
      outcome.Tables.push_back(SortedTable(name));
      {
        TDataCursor cursor(*directory);
        cursor.SetTableName(name);
        cursor.OpenCursor();
        for (std::uint8_t index = 0; index <= cursor.GetIndexCount(); ++index) {
          cursor.SelectIndex(index);
          outcome.Tables.push_back(Rows(cursor));
        }
        cursor.CloseCursor(false);
      }
      const std::string column = name[0] == 't' ? "s" : "m";
      for (const char* word : {"alpha", "beta", "gamma", "delta", "zeta"}) {
        auto statement = Prepare(std::string("SELECT k FROM ") + name + " WHERE TEXTSEARCH('" +
                                 word + "' IN " + column + ") ORDER BY k");
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        outcome.Tables.push_back(result == nullptr ? TRows{} : Rows(*result));
      }
      TDataCursor verify(*directory);
      verify.SetTableName(name);
      verify.SetExclusive(true);
      verify.SetReadOnly(true);
      outcome.Verified.push_back(verify.RepairTable(true, false, false, false, false, false));
    }
    return outcome;
  }
};

// The trigger of the trigger case: before each update of t, a rises by 50
// (a key field the statement does not name).
bool RaiseA(TClientData, std::uint8_t Type, TDataSession*, TDataDirectory*, TDataCursor* Cursor,
            std::int32_t, void* Record, const void*) {
  if (Type != kTriggerBeforeUpdate || Cursor->TableName() != "t") return true;
  auto* record = static_cast<std::uint8_t*>(Record);
  std::int32_t a = 0;
  bool blank = true;
  Cursor->GetPhysicalField(2, record, &a, blank);
  a += 50;
  Cursor->PutPhysicalField(2, record, &a);
  return true;
}

TEST_F(UntouchedKeys, SkippedOrNotEveryUpdateLeavesTheSameTablesAndKeys) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Statements;
    bool Trigger = false;
    // Writes that take the skip with it on.
    std::int64_t Skipped = 0;
    std::int32_t Error = 0;
  };
  const std::vector<TCase> cases = {
      {"a column in no key", {"UPDATE t SET q = q + 1"}, false, 12},
      {"through an index", {"UPDATE t SET q = q + 1 WHERE a = 2"}, false, 3},
      {"key columns set to what they hold", {"UPDATE t SET q = 7, u = u, a = a WHERE k <= 4"}, false, 4},
      {"a non-unique key column", {"UPDATE t SET a = a + 1 WHERE k <= 5"}, false, 0},
      {"the primary key", {"UPDATE t SET k = k + 100 WHERE k > 9"}, false, 0},
      {"a unique key column", {"UPDATE t SET u = u + 1"}, false, 0},
      {"a unique key into a duplicate", {"UPDATE t SET u = 20 WHERE k = 1"}, false, 0, 9729},
      {"a word-indexed text", {"UPDATE t SET s = 'delta beta' WHERE k <= 3"}, false, 0},
      {"some rows change a key, some not",
       {"UPDATE t SET q = q + 1, a = CASE WHEN k > 6 THEN a + 10 ELSE a END"},
       false,
       6},
      {"a word-indexed memo", {"UPDATE w SET m = 'zeta alpha' WHERE k = 2"}, false, 0},
      {"a table with BLOBs", {"UPDATE w SET q = q + 1"}, false, 0},
      {"a trigger changing a key field", {"UPDATE t SET q = q + 1 WHERE k <= 3"}, true, 0},
      {"rolled back",
       {"START TRANSACTION", "UPDATE t SET q = q + 1", "ROLLBACK"},
       false,
       12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutcome outcome[2];
    for (const bool on : {false, true}) {
      SetUntouchedKeysSkipped(on);
      Fill();
      if (c.Trigger) engine->SetTriggerCallback(0, RaiseA);
      const std::int64_t before = UntouchedKeyWrites();
      outcome[on] = RunCase(c.Statements);
      const std::int64_t skipped = UntouchedKeyWrites() - before;
      engine->SetTriggerCallback(0, nullptr);
      EXPECT_EQ(skipped, on ? c.Skipped : 0) << (on ? "on" : "off");
      EXPECT_FALSE(directory->InTransaction());
    }
    EXPECT_EQ(outcome[false].Error, c.Error);
    EXPECT_EQ(outcome[true].Rows, outcome[false].Rows);
    EXPECT_EQ(outcome[true].Error, outcome[false].Error);
    EXPECT_EQ(outcome[true].Tables, outcome[false].Tables);
    EXPECT_EQ(outcome[true].Verified, (std::vector<bool>{true, true}));
    EXPECT_EQ(outcome[false].Verified, (std::vector<bool>{true, true}));
  }
}

// A seek through each index finds the rows as changed, the skip on.
TEST_F(UntouchedKeys, SeeksThroughEachIndexFindTheChangedRows) {
  Fill();
  const std::int64_t before = UntouchedKeyWrites();
  EXPECT_EQ(Run("UPDATE t SET q = k * 3 WHERE k >= 5"), 8);
  EXPECT_EQ(UntouchedKeyWrites() - before, 8);
  const std::vector<std::pair<std::string, TRows>> seeks = {
      {"SELECT k, q FROM t WHERE k = 7", {{"7", "21"}}},
      {"SELECT k, q FROM t WHERE a = 3 ORDER BY k", {{"3", "0"}, {"7", "21"}, {"11", "33"}}},
      {"SELECT k, q FROM t WHERE u = 120", {{"12", "36"}}},
      {"SELECT k, q FROM t WHERE TEXTSEARCH('beta' IN s) ORDER BY k",
       {{"1", "0"}, {"3", "0"}, {"4", "0"}, {"6", "18"}, {"7", "21"}, {"9", "27"}, {"10", "30"},
        {"12", "36"}}},
  };
  for (const auto& [text, rows] : seeks) {
    SCOPED_TRACE(text);
    auto statement = Prepare(text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result), rows);
  }
}

}  // namespace untouched_keys_test
}  // namespace
}  // namespace vortaq::testing
