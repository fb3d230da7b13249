// LEFT OUTER joins that a WHERE's IS NOT NULL test on the target makes
// inner, prepared as inner joins, against the same statements kept outer:
// the same rows (as a multiset), with nulls in the tested and the joined
// columns, conditions in ON on either table, a second LEFT join hung on
// the narrowed target, and the shapes that must stay outer (the test under
// an OR, on a table reached through another outer join, IS NULL).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace outer_join_narrowing_test {

using TRows = std::vector<std::vector<std::string>>;

class OuterJoinNarrowing : public SqlDatabase {
 protected:
  void TearDown() override {
    TDataQuery::SetOuterJoinsNarrowed(true);
    SqlDatabase::TearDown();
  }

  // Sorted rows of Sql, narrowing on or off, and whether it narrowed.
  TRows Run(const std::string& Sql, bool On, bool& Narrowed) {
    TDataQuery::SetOuterJoinsNarrowed(On);
    auto statement = Prepare(Sql);
    Narrowed = statement->DataQuery()->OuterJoinsNarrowed();
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    TRows rows = Rows(*result);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(OuterJoinNarrowing, KeepsTheOuterJoinsRows) {
  // c: customers, o: orders (cust may be null or name no customer),
  // x: a note per order.
  CreateTable("c", {{"id", ftInteger}, {"grp", ftInteger}}, {{"", {1}, true}});
  CreateTable("o", {{"id", ftInteger}, {"cust", ftInteger}, {"total", ftInteger}},
              {{"", {1}, true}, {"ByCust", {2}}});
  CreateTable("x", {{"oid", ftInteger}, {"note", ftString, 8}}, {{"ByOid", {1}}});
  Insert("c", {{1, 0}, {2, 1}, {3, nullptr}, {4, 1}, {5, 0}, {6, 2}});
  Insert("o", {{10, 1, 500},
               {11, 1, nullptr},
               {12, 2, 900},
               {13, nullptr, 100},
               {14, 9, 950},
               {15, 4, 990},
               {16, 4, 20}});
  Insert("x", {{10, "a"}, {12, nullptr}, {15, "b"}, {15, "c"}, {nullptr, "d"}});
  const struct {
    const char* Sql;
    bool Narrowed;
  } queries[] = {
      {"SELECT c.id, o.id, o.total FROM c LEFT OUTER JOIN o ON o.cust = c.id AND o.total > "
       "400 WHERE o.id IS NOT NULL",
       true},
      {"SELECT c.id, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE o.total IS NOT NULL "
       "AND c.grp <> 2",
       true},
      {"SELECT c.id, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id AND c.grp = 1 WHERE "
       "o.cust IS NOT NULL",
       true},
      {"SELECT c.id, o.id, x.note FROM c LEFT OUTER JOIN o ON o.cust = c.id LEFT OUTER JOIN x "
       "ON x.oid = o.id WHERE o.id IS NOT NULL",
       true},
      {"SELECT o.id, c.id FROM o RIGHT OUTER JOIN c ON o.cust = c.id WHERE o.id IS NOT NULL",
       true},
      {"SELECT c.id, o.id, x.note FROM c LEFT OUTER JOIN o ON o.cust = c.id LEFT OUTER JOIN x "
       "ON x.oid = o.id WHERE x.note IS NOT NULL",
       false},
      {"SELECT c.id, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE o.id IS NOT NULL OR "
       "c.grp = 0",
       false},
      {"SELECT c.id, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE o.id IS NULL", false},
      {"SELECT c.id, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE c.grp IS NOT NULL",
       false},
  };
  for (const auto& [sql, narrowed] : queries) {
    SCOPED_TRACE(sql);
    bool on = false;
    bool off = true;
    const TRows narrowedRows = Run(sql, true, on);
    const TRows outerRows = Run(sql, false, off);
    EXPECT_EQ(on, narrowed);
    EXPECT_FALSE(off);
    EXPECT_EQ(narrowedRows, outerRows);
  }
}

}  // namespace outer_join_narrowing_test
}  // namespace
}  // namespace vortaq::testing
