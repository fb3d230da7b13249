// Joins that no index serves, through a hash of the target's records
// gathered once per run, against the same joins filtering the target for
// each outer row: the same rows in the same order, with nulls (which the
// join's equality matches with nulls), texts that differ in case only or
// end in "*", repeated keys, further conditions in the chain, LEFT OUTER
// joins and three tables; and the shapes the hash must leave alone
// (OR, case-folded texts, columns of different types, a join an index
// serves, texts under a locale).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace join_hash_test {

using TRows = std::vector<std::vector<std::string>>;

class JoinHashes : public SqlDatabase {
 protected:
  void TearDown() override {
    TDataQuery::SetJoinHashes(true);
    SetFastPath(TFastPath::JoinHashesWeighed, true);
    SqlDatabase::TearDown();
  }

  void MakeData() {
    // No index on the join columns; b's records out of id order.
    CreateTable("a",
                {{"id", ftInteger},
                 {"t", ftString, 12},
                 {"n", ftInteger},
                 {"d", ftDate},
                 {"big", ftLargeInt}},
                {{"", {1}, true}});
    CreateTable("b", {{"id", ftInteger}, {"t", ftString, 12}, {"n", ftInteger}, {"d", ftDate}},
                {{"", {1}, true}});
    CreateTable("c", {{"id", ftInteger}, {"n", ftInteger}, {"u", ftString, 12}},
                {{"", {1}, true}});
    Insert("a", {{1, "Maca", 1, nullptr, 1},
                 {2, nullptr, 2, nullptr, 2},
                 {3, "Bola", 3, nullptr, 3},
                 {4, "bola", nullptr, nullptr, 4},
                 {5, "maca", 5, nullptr, 5},
                 {6, nullptr, 6, nullptr, 6},
                 {7, "ze*", 7, nullptr, 7},
                 {8, "bola", 8, nullptr, 8},
                 {9, "z", 1, nullptr, 9},
                 {10, "", 3, nullptr, 10}});
    Insert("b", {{7, "Maca", 1},
                 {1, "bola", 1},
                 {3, nullptr, 2},
                 {2, "Maca", 3},
                 {4, "bola", 8},
                 {5, "Ze", 5},
                 {6, nullptr, nullptr},
                 {9, "ze", 7},
                 {8, "ze*", 7},
                 {10, "zeta", 1},
                 {11, "", 3},
                 {12, "bola", 3}});
    Insert("c", {{1, 1, "x"}, {2, 3, "y"}, {3, nullptr, "x"}, {4, 1, "z"}, {5, 8, "MACA"}});
  }

  // Every row of Sql with the hashes on or off, twice from one prepared
  // statement; whether the runs went through a hash.
  TRows Run(const std::string& Sql, bool On, bool& Hashed) {
    TDataQuery::SetJoinHashes(On);
    auto statement = Prepare(Sql);
    TRows first;
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      EXPECT_NE(result, nullptr);
      if (result == nullptr) return {};
      const TRows rows = Rows(*result);
      if (run == 0) {
        first = rows;
        Hashed = statement->DataQuery()->JoinHashUsed();
      } else {
        EXPECT_EQ(rows, first) << "second run";
        EXPECT_EQ(statement->DataQuery()->JoinHashUsed(), Hashed) << "second run";
      }
    }
    return first;
  }
};

TEST_F(JoinHashes, GiveTheFilteredJoinsRowsInTheirOrder) {
  MakeData();
  const struct {
    const char* Sql;
    bool Hashed;
  } queries[] = {
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.t = b.t", true},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.t = a.t AND b.n = a.n", true},
      {"SELECT a.id, b.id, b.n FROM a LEFT OUTER JOIN b ON b.t = a.t AND b.n < a.n", true},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.n = b.n WHERE a.id < b.id", true},
      {"SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON b.n = a.n WHERE b.id IS NULL", true},
      {"SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON b.n = a.n AND b.t <> 'bola' AND "
       "b.id > 2",
       true},
      {"SELECT a.id, b.id, c.id FROM a INNER JOIN b ON b.t = a.t INNER JOIN c ON c.n = b.n",
       true},
      {"SELECT a.id, b.id, c.id FROM a LEFT OUTER JOIN b ON b.n = a.n LEFT OUTER JOIN c ON "
       "c.n = b.n AND c.u <> a.t",
       true},
      {"SELECT a.id, b.id FROM a, b WHERE a.t = b.t AND a.n >= 3", true},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.d = b.d", true},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.t = b.t OR a.n = b.n", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON UPPER(a.t) = UPPER(b.t)", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.n = a.big", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.id = a.n", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.n + 0 = a.n", false},
  };
  for (const auto& [sql, hashed] : queries) {
    SCOPED_TRACE(sql);
    bool used = false;
    bool usedOff = false;
    const TRows on = Run(sql, true, used);
    const TRows off = Run(sql, false, usedOff);
    EXPECT_EQ(used, hashed);
    EXPECT_FALSE(usedOff);
    EXPECT_EQ(on, off);
  }
}

// The hash is gathered again for every run: a prepared statement run
// after rows changed finds the new ones and not the old.
TEST_F(JoinHashes, AreGatheredAgainForEachRun) {
  MakeData();
  const std::string sql = "SELECT a.id, b.id, b.n FROM a INNER JOIN b ON b.t = a.t";
  auto statement = Prepare(sql);
  TRows before;
  {
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(statement->DataQuery()->JoinHashUsed());
    before = Rows(*result);
  }
  for (const char* change : {"DELETE FROM b WHERE t = 'bola'", "INSERT INTO b VALUES (20, 'z', 4, NULL)",
                             "UPDATE b SET t = 'Bola' WHERE id = 2"}) {
    SCOPED_TRACE(change);
    TDataCursor* ignored = nullptr;
    Prepare(change)->ExecuteStatement(ignored);
    TDataQuery::SetJoinHashes(true);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(statement->DataQuery()->JoinHashUsed());
    const TRows after = Rows(*result);
    EXPECT_NE(after, before);
    bool unused = false;
    EXPECT_EQ(after, Run(sql, false, unused));
    before = after;
  }
}

// A join that would go to its key on a text column goes through a hash
// where its source gives about as many rows as the target holds records,
// and keeps its seek where it gives few; both ways give the same rows
// (the seek's come in its index's order, the hash's in the file's).
TEST_F(JoinHashes, TakeTextKeysWithManyOuterRows) {
  MakeData();
  TDataCursor* ignored = nullptr;
  Prepare("CREATE INDEX a_t ON a (t)")->ExecuteStatement(ignored);
  Prepare("CREATE INDEX b_t ON b (t)")->ExecuteStatement(ignored);
  const struct {
    const char* Sql;
    bool Hashed;
  } queries[] = {
      {"SELECT a.id, b.id FROM a INNER JOIN a b ON a.t = b.t WHERE a.id < b.id", true},
      {"SELECT a.id, b.id, b.n FROM a INNER JOIN b ON b.t = a.t", true},
      {"SELECT a.id, b.id FROM b INNER JOIN a ON a.t = b.t AND a.n <> b.n", true},
      {"SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON b.t = a.t WHERE b.id IS NULL", true},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.t = a.t WHERE a.id = 8", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.id = a.n", false},
  };
  struct TTextSeeksAgain {
    ~TTextSeeksAgain() { TDataQuery::SetTextSeeksHashed(true); }
  } again;
  for (const auto& [sql, hashed] : queries) {
    SCOPED_TRACE(sql);
    bool used = false;
    bool usedOff = true;
    TDataQuery::SetTextSeeksHashed(true);
    TRows on = Run(sql, true, used);
    TDataQuery::SetTextSeeksHashed(false);
    TRows off = Run(sql, true, usedOff);
    EXPECT_EQ(used, hashed);
    EXPECT_FALSE(usedOff);
    EXPECT_FALSE(on.empty());
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    EXPECT_EQ(on, off);
  }
}

// Under a locale texts of other bytes can compare equal: the join filters.
TEST_F(JoinHashes, LeaveTextsUnderALocaleToTheFilter) {
  MakeData();
  TDataCursor* ignored = nullptr;
  Prepare("ALTER TABLE b LOCALE CODE 1046")->ExecuteStatement(ignored);
  for (const char* sql : {"SELECT a.id, b.id FROM a INNER JOIN b ON a.t = b.t",
                          "SELECT b.id, a.id FROM b INNER JOIN a ON a.t = b.t"}) {
    SCOPED_TRACE(sql);
    bool used = true;
    bool unused = false;
    const TRows on = Run(sql, true, used);
    EXPECT_FALSE(used);
    EXPECT_EQ(on, Run(sql, false, unused));
  }
}

// An outer side that shows one or two rows filters the target for each,
// which costs less than gathering the whole target; from three rows on the
// hash is gathered. Unweighed, the hash is taken whatever the outer side
// shows; the rows are the same every way.
TEST_F(JoinHashes, WeighTheRowsOfTheOuterSide) {
  MakeData();
  const struct {
    const char* Sql;
    bool Hashed;
  } queries[] = {
      {"SELECT a.id, b.id FROM a, b WHERE a.t = b.t AND a.id = 3", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.t = b.t WHERE a.id = 8", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.n = b.n WHERE a.id BETWEEN 1 AND 2", false},
      {"SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON a.n = b.n WHERE a.id = 4", false},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.n = b.n WHERE a.id BETWEEN 1 AND 3", true},
      {"SELECT a.id, b.id FROM a, b WHERE a.t = b.t AND a.id >= 5", true},
  };
  for (const auto& [sql, hashed] : queries) {
    SCOPED_TRACE(sql);
    bool weighed = false;
    bool unweighed = false;
    bool off = false;
    const TRows rows = Run(sql, true, weighed);
    SetFastPath(TFastPath::JoinHashesWeighed, false);
    EXPECT_EQ(Run(sql, true, unweighed), rows);
    SetFastPath(TFastPath::JoinHashesWeighed, true);
    EXPECT_EQ(Run(sql, false, off), rows);
    EXPECT_EQ(weighed, hashed);
    EXPECT_TRUE(unweighed);
    EXPECT_FALSE(off);
  }
}

}  // namespace join_hash_test
}  // namespace
}  // namespace vortaq::testing
