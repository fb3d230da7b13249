// The join order weighed after the WHERE's unindexed filters: a table
// those filters leave few rows of drives the joins, where its record count
// alone would leave it joined; the rows are those of the order made
// before the filters (as a bag: the driver sets their order). Outer joins
// keep the order made before the filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace filtered_join_order_test {

using TRows = std::vector<std::vector<std::string>>;

struct TOrderAgain {
  TOrderAgain() = default;
  TOrderAgain(const TOrderAgain&) = delete;
  TOrderAgain& operator=(const TOrderAgain&) = delete;
  ~TOrderAgain() { TDataQuery::SetJoinOrderAfterFilters(true); }
};

class FilteredJoinOrder : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // orders: 300 rows, unindexed status and total; clients: 40 rows.
    CreateTable("clients", {{"id", ftInteger}, {"city", ftString, 12}}, {{"", {1}, true}});
    CreateTable("orders",
                {{"id", ftInteger}, {"client", ftInteger}, {"status", ftInteger}, {"total", ftInteger}},
                {{"", {1}, true}, {"orders_client", {2}}});
    CreateTable("lines", {{"id", ftInteger}, {"ord", ftInteger}, {"qty", ftInteger}},
                {{"", {1}, true}, {"lines_ord", {2}}});
    std::vector<std::vector<TCell>> clients, orders, lines;
    for (int i = 1; i <= 40; ++i)
      clients.push_back({i, i % 7 == 0 ? TCell(nullptr) : TCell("c" + std::to_string(i % 5))});
    for (int i = 1; i <= 300; ++i)
      orders.push_back({i, i % 11 == 0 ? TCell(nullptr) : TCell(1 + i * 7 % 45), i % 5,
                        i % 23 == 0 ? TCell(nullptr) : TCell(i * 37 % 1000)});
    for (int i = 1; i <= 600; ++i) lines.push_back({i, 1 + i * 13 % 310, i % 4});
    Insert("clients", clients);
    Insert("orders", orders);
    Insert("lines", lines);
  }

  // The rows of Sql, sorted, and its plan, with the switch as On says.
  TRows Run(const std::string& Sql, bool On, std::string& Plan) {
    TDataQuery::SetJoinOrderAfterFilters(On);
    TRows rows;
    for (const bool plan : {false, true}) {
      auto statement = Prepare(Sql);
      TDataCursor* result = nullptr;
      Plan.clear();
      statement->ExecuteStatement(result, {}, plan, plan ? &Plan : nullptr);
      EXPECT_NE(result, nullptr);
      if (result == nullptr) return {};
      TRows got = Rows(*result);
      std::sort(got.begin(), got.end());
      if (plan) {
        EXPECT_EQ(got, rows) << "with the plan";
      }
      rows = std::move(got);
    }
    return rows;
  }

  // The driver the plan names last ("The driver table is the X table").
  static std::string Driver(const std::string& Plan) {
    const std::string head = "The driver table is the ";
    const std::size_t at = Plan.rfind(head);
    if (at == std::string::npos) return "";
    const std::size_t from = at + head.size();
    return Plan.substr(from, Plan.find(' ', from) - from);
  }
};

TEST_F(FilteredJoinOrder, AFewFilteredRowsDriveTheJoins) {
  const TOrderAgain again;
  const struct {
    const char* Sql;
    const char* DriverOn;
    const char* DriverOff;
  } queries[] = {
      {"SELECT c.id, o.id FROM clients c INNER JOIN orders o ON o.client = c.id WHERE "
       "o.status = 4 AND o.total > 900",
       "orders", "clients"},
      {"SELECT DISTINCT c.city FROM clients c INNER JOIN orders o ON o.client = c.id WHERE "
       "o.total < 40",
       "orders", "clients"},
      {"SELECT c.id, o.id, l.id FROM clients c INNER JOIN orders o ON o.client = c.id INNER "
       "JOIN lines l ON l.ord = o.id WHERE o.total >= 980",
       "orders", "clients"},
      // Many rows left: the smaller table still drives.
      {"SELECT c.id, o.id FROM clients c INNER JOIN orders o ON o.client = c.id WHERE "
       "o.status <> 1",
       "clients", "clients"},
      // An outer join keeps its order.
      {"SELECT c.id, o.id FROM clients c LEFT OUTER JOIN orders o ON o.client = c.id WHERE "
       "c.city <> 'c1'",
       "clients", "clients"},
  };
  for (const auto& [sql, on, off] : queries) {
    SCOPED_TRACE(sql);
    std::string planOn;
    std::string planOff;
    const TRows rowsOn = Run(sql, true, planOn);
    const TRows rowsOff = Run(sql, false, planOff);
    EXPECT_FALSE(rowsOn.empty());
    EXPECT_EQ(rowsOn, rowsOff);
    EXPECT_EQ(Driver(planOn), on);
    EXPECT_EQ(Driver(planOff), off);
  }
}

}  // namespace filtered_join_order_test
}  // namespace
}  // namespace vortaq::testing
