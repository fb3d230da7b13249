// GROUP BY groups found by the bytes of their plain columns in the source
// records, their COUNTs and float SUMs folded from the records, against
// every row filled into a result row and folded: the same groups in the
// same order with the same values, with nulls in the grouping, counted and
// summed columns, -0.0 and 0.0, texts that differ in case only, a LEFT
// OUTER join's null rows, HAVING and TOP; and the lists that must go the
// general way (an average, an integer sum, an expression).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace group_source_bytes_test {

using TRows = std::vector<std::vector<std::string>>;

class GroupsBySourceBytes : public SqlDatabase {
 protected:
  void TearDown() override {
    TDataQuery::SetGroupsBySourceBytes(true);
    SqlDatabase::TearDown();
  }
};

TEST_F(GroupsBySourceBytes, GiveTheFoldedResultRowsGroups) {
  CreateTable("g", {{"id", ftInteger},
                    {"k", ftInteger},
                    {"t", ftString, 8},
                    {"f", ftFloat},
                    {"n", ftInteger}},
              {{"", {1}, true}});
  CreateTable("h", {{"id", ftInteger}, {"gid", ftInteger}, {"w", ftFloat}}, {{"", {1}, true}});
  std::vector<std::vector<TCell>> rows;
  for (int id = 1; id <= 200; ++id) {
    TCell k = id % 13 == 0 ? TCell(nullptr) : TCell(id % 7);
    TCell t = id % 11 == 0 ? TCell(nullptr)
                           : TCell(std::string(id % 2 == 0 ? "a" : "A") + std::to_string(id % 3));
    TCell f = id % 9 == 0 ? TCell(nullptr)
                          : TCell(id % 17 == 0 ? -0.0 : (id % 5 == 0 ? 0.0 : id * 0.37 - 20.0));
    TCell n = id % 4 == 0 ? TCell(nullptr) : TCell(id);
    rows.push_back({id, k, t, f, n});
  }
  Insert("g", rows);
  rows.clear();
  for (int id = 1; id <= 120; ++id) {
    rows.push_back({id, (id * 7) % 230, id % 6 == 0 ? TCell(nullptr) : TCell(id * 1.5)});
  }
  Insert("h", rows);
  const struct {
    const char* Sql;
    bool Direct;
  } queries[] = {
      {"SELECT k, COUNT(*) FROM g GROUP BY k", true},
      {"SELECT k, COUNT(*) FROM g GROUP BY k HAVING COUNT(*) >= 28", true},
      {"SELECT t, k, COUNT(n), SUM(f), COUNT(*) FROM g GROUP BY t, k", true},
      {"SELECT t, SUM(f) FROM g WHERE id > 30 GROUP BY t", true},
      {"SELECT f, COUNT(*) FROM g GROUP BY f", true},
      {"SELECT k, COUNT(*) FROM g GROUP BY k TOP 3", true},
      {"SELECT k, COUNT(*) AS c FROM g GROUP BY k ORDER BY c DESC, k", true},
      {"SELECT g.k, COUNT(h.id), SUM(h.w) FROM g LEFT OUTER JOIN h ON h.gid = g.id GROUP BY g.k",
       true},
      {"SELECT h.gid, COUNT(*) FROM h INNER JOIN g ON g.id = h.gid GROUP BY h.gid HAVING "
       "COUNT(*) > 0",
       true},
      {"SELECT k, AVG(f) FROM g GROUP BY k", false},
      {"SELECT k, SUM(n) FROM g GROUP BY k", false},
      {"SELECT k, COUNT(*), MAX(f) FROM g GROUP BY k", false},
      {"SELECT k + 1 AS k1, COUNT(*) FROM g GROUP BY k1", false},
  };
  for (const auto& [sql, direct] : queries) {
    SCOPED_TRACE(sql);
    TRows results[2];
    for (const bool on : {true, false}) {
      TDataQuery::SetGroupsBySourceBytes(on);
      auto statement = Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(statement->DataQuery()->GroupsBySourceBytes(), on && direct);
        const TRows got = Rows(*result);
        if (run == 1) {
          EXPECT_EQ(got, results[on ? 0 : 1]) << "second run";
        }
        results[on ? 0 : 1] = got;
      }
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace group_source_bytes_test
}  // namespace
}  // namespace vortaq::testing
