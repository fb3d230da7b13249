// IN and NOT IN sub-selects answered through an index of a table that
// spans many leaves, with the values' key ranges walked in key order in
// one pass and with a descent per value (SetSubSelectRangesInOneWalk):
// SELECT, UPDATE and DELETE leave the same rows either way and the same
// as SQLite. The column is the first field of a two-field primary key,
// a non-unique integer key with nulls, or a text key; the values none,
// repeated, with nulls, past the last key, dense, sparse and random.
//
// This engine's IN is two-valued (a null is IN a set that holds a null),
// so SQLite's side spells that out, as in dml_differential_test.cpp.
// Each statement runs in a transaction that is then rolled back, so every
// statement starts from the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursor/optimizer/optimizer.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace in_sub_select_walk_test {

using TRows = std::vector<std::vector<std::string>>;

const char* const kWords[] = {"ab", "abc", "b", "ba", "bcd", "c", "d", "e"};
constexpr int kOrders = 400;

class InSubSelectWalk : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"a", ftInteger}, {"b", ftInteger}, {"v", ftInteger}, {"s", ftString, 10}},
                {{"", {1, 2}, true}, {"ByV", {3}}, {"ByS", {4}}});
    CreateTable("u", {{"c", ftInteger}, {"w", ftString, 10}, {"n", ftInteger}});
    lite.Exec("CREATE TABLE t (a INTEGER, b INTEGER, v INTEGER, s TEXT, PRIMARY KEY (a, b))");
    lite.Exec("CREATE TABLE u (c INTEGER, w TEXT, n INTEGER)");
    // Orders of even numbers, three items each: odd values fall between
    // keys.
    std::vector<std::vector<TCell>> rows;
    for (int order = 1; order <= kOrders; ++order) {
      for (int item = 1; item <= 3; ++item) {
        const int a = 2 * order;
        const int at = order * 3 + item;
        rows.push_back({a, item, at % 9 == 0 ? TCell() : TCell((a * 7 + item) % 50),
                        at % 7 == 0 ? TCell() : TCell(kWords[at % 8])});
      }
    }
    Insert("t", rows);
    InsertLite("t", rows);
    // The sub-selects' value sets, one per n (none for 0).
    std::mt19937 random(5);
    std::vector<std::vector<TCell>> values;
    const auto add = [&](int N, TCell C, TCell W) { values.push_back({C, W, N}); };
    for (const int c : {6, 6, 6, 800, 800, 47}) add(1, c, c == 6 ? "ab" : "c");
    add(2, TCell(), TCell());
    add(2, 10, "b");
    add(2, TCell(), "zz");
    for (const int c : {2 * kOrders - 2, 2 * kOrders, 2 * kOrders + 1, 5000, 99999})
      add(3, c, "zzz");
    for (int c = 100; c <= 500; ++c) add(4, c % 50 == 0 ? TCell() : TCell(c), kWords[c % 8]);
    for (int c = 2; c <= 2 * kOrders; c += 200) add(5, c, "e");
    for (int i = 0; i < 300; ++i) {
      add(6, static_cast<int>(random() % (2 * kOrders + 100)) - 50,
          random() % 5 == 0 ? "q" : kWords[random() % 8]);
    }
    Insert("u", values);
    InsertLite("u", values);
  }

  void TearDown() override {
    SetSubSelectRangesInOneWalk(true);
    SqlDatabase::TearDown();
  }

  void InsertLite(const std::string& Name, const std::vector<std::vector<TCell>>& Rows) {
    lite.Exec("BEGIN");
    for (const auto& row : Rows) {
      std::string text = "INSERT INTO " + Name + " VALUES (";
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) text += ", ";
        const TCell& cell = row[i];
        text += cell.kind == TCell::Kind::Null  ? "NULL"
                : cell.kind == TCell::Kind::Int ? std::to_string(cell.i)
                                                : "'" + cell.s + "'";
      }
      lite.Exec(text + ")");
    }
    lite.Exec("COMMIT");
  }

  std::int32_t Run(const std::string& Text, TRows* Result = nullptr) {
    auto statement = Prepare(Text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    if (Result != nullptr) {
      EXPECT_NE(result, nullptr);
      if (result != nullptr) *Result = Rows(*result);
      std::sort(Result->begin(), Result->end());
    }
    return statement->RowsAffected();
  }

  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  TLiteDatabase lite;
};

TEST_F(InSubSelectWalk, StatementsLeaveTheSameRowsBothWaysAndAsSQLite) {
  struct TColumnCase {
    const char* Outer;
    const char* Inner;
  };
  const TColumnCase columns[] = {{"a", "c"}, {"v", "c"}, {"s", "w"}};
  for (const TColumnCase& column : columns) {
    for (int n = 0; n <= 6; ++n) {
      for (const bool negated : {false, true}) {
        const std::string outer = column.Outer;
        const std::string inner = column.Inner;
        const std::string where = " WHERE n = " + std::to_string(n);
        const std::string ours =
            outer + (negated ? " NOT IN " : " IN ") + "(SELECT " + inner + " FROM u" + where + ")";
        const std::string theirs =
            std::string(negated ? "NOT " : "") + "(" + outer + " IS NOT NULL AND " + outer +
            " IN (SELECT " + inner + " FROM u" + where + " AND " + inner + " IS NOT NULL) OR " +
            outer + " IS NULL AND EXISTS (SELECT 1 FROM u" + where + " AND " + inner + " IS NULL))";
        const std::string select = "SELECT a, b, v, s FROM t WHERE ";
        const std::string update = "UPDATE t SET v = v + 1, s = 'n' WHERE ";
        const std::string rekey = "UPDATE t SET a = a + 1 WHERE ";
        const std::string remove = "DELETE FROM t WHERE ";
        for (const std::string& head : {select, update, rekey, remove}) {
          const TRows expected = Sorted(lite.Query(select + theirs));
          int liteRows = 0;
          TRows liteAfter;
          if (head != select) {
            lite.Exec("BEGIN");
            liteRows = lite.Exec(head + theirs);
            liteAfter = Sorted(lite.Query("SELECT a, b, v, s FROM t"));
            lite.Exec("ROLLBACK");
          }
          for (const bool oneWalk : {true, false}) {
            SCOPED_TRACE(head + ours + (oneWalk ? "" : " (a descent per value)"));
            SetSubSelectRangesInOneWalk(oneWalk);
            if (head == select) {
              TRows rows;
              Run(head + ours, &rows);
              EXPECT_EQ(rows, expected);
              continue;
            }
            Run("START TRANSACTION");
            EXPECT_EQ(Run(head + ours), liteRows);
            EXPECT_EQ(SortedTable("t"), liteAfter);
            Run("ROLLBACK");
          }
        }
      }
    }
  }
}

}  // namespace in_sub_select_walk_test
}  // namespace
}  // namespace vortaq::testing
