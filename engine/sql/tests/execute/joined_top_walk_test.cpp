// TOP over joins read along the driver's index: the walk along an index
// led by the first ORDER BY column that stops past the ties of the last
// row kept, and the WHERE conditions no index serves tested on each row
// of such a walk (and of the walk along a unique index read backwards)
// instead of filtering their tables first. Every query gives SQLite's
// rows in order with each path on and off, on a first and a second run of
// one prepared statement, and again after rows were deleted and added.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace joined_top_walk_test {

using TRows = std::vector<std::vector<std::string>>;

void SetPaths(bool Prefix, bool PerRow) {
  TDataQuery::SetJoinedOrderByIndexPrefix(Prefix);
  TDataQuery::SetTopJoinConditionsPerRow(PerRow);
}

class JoinedTopWalk : public SqlDatabase {
 protected:
  void TearDown() override {
    SetPaths(true, true);
    SqlDatabase::TearDown();
  }

  // Names repeat across customers; customers of the last fifth never
  // order; orders come in a scattered record order, days repeat.
  void MakeData() {
    std::mt19937 random(41);
    auto pick = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(random);
    };
    CreateTable("c", {{"id", ftInteger}, {"name", ftString, 20}, {"grp", ftInteger}},
                {{"", {1}, true}, {"ByName", {2}}});
    CreateTable("o",
                {{"id", ftInteger}, {"cust", ftInteger}, {"day", ftInteger}, {"st", ftInteger}},
                {{"", {1}, true}, {"ByCust", {2}}, {"ByDay", {3}}});
    CreateTable("i", {{"oid", ftInteger}, {"line", ftInteger}, {"qty", ftInteger}},
                {{"", {1, 2}, true}});
    lite.Exec("CREATE TABLE c (id INTEGER, name TEXT, grp INTEGER)");
    lite.Exec("CREATE TABLE o (id INTEGER, cust INTEGER, day INTEGER, st INTEGER)");
    lite.Exec("CREATE TABLE i (oid INTEGER, line INTEGER, qty INTEGER)");
    std::vector<std::vector<TCell>> rows;
    for (int id = 1; id <= 50; ++id) {
      const std::string name = "n" + std::to_string(pick(10, 40));
      const int grp = pick(0, 3);
      rows.push_back({id, name, grp});
      lite.Exec("INSERT INTO c VALUES (" + std::to_string(id) + ", '" + name + "', " +
                std::to_string(grp) + ")");
    }
    Insert("c", rows);
    std::vector<int> ids(200);
    for (int n = 0; n < 200; ++n) ids[n] = n + 1;
    std::shuffle(ids.begin(), ids.end(), random);
    rows.clear();
    std::vector<std::vector<TCell>> items;
    for (const int id : ids) {
      const int cust = pick(1, 40);
      const int day = pick(0, 30);
      const int st = pick(0, 4);
      rows.push_back({id, cust, day, st});
      lite.Exec("INSERT INTO o VALUES (" + std::to_string(id) + ", " + std::to_string(cust) + ", " +
                std::to_string(day) + ", " + std::to_string(st) + ")");
      for (int line = 1; line <= id % 3; ++line) {
        const int qty = pick(1, 9);
        items.push_back({id, line, qty});
        lite.Exec("INSERT INTO i VALUES (" + std::to_string(id) + ", " + std::to_string(line) +
                  ", " + std::to_string(qty) + ")");
      }
    }
    Insert("o", rows);
    Insert("i", items);
  }

  void Change(const std::string& Sql) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    lite.Exec(Sql);
  }

  // Each query with each TOP, every pairing of the two paths: SQLite's rows
  // in order, and the paths taken where the query says.
  void CompareAll() {
    const struct {
      const char* Sql;
      // Whether the walk along the first ORDER BY column's index serves it.
      bool Prefix;
      // The text of the plan that names the per-row test of a condition.
      const char* PerRowTable;
    } queries[] = {
        {"SELECT c.id, c.name, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id ORDER BY c.name "
         "DESC, c.id, o.id TOP %d",
         true, nullptr},
        {"SELECT c.id, c.name, o.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE c.grp <> 1 "
         "ORDER BY c.name, c.id DESC, o.id DESC TOP %d",
         true, "c table (c)"},
        {"SELECT o.id, o.day, c.name, c.id FROM o INNER JOIN c ON c.id = o.cust WHERE c.grp = 2 "
         "ORDER BY o.day DESC, o.id, c.id TOP %d",
         true, "c table (c)"},
        {"SELECT o.day, o.id, i.line, i.qty, i.oid FROM o INNER JOIN i ON i.oid = o.id WHERE i.qty > 3 "
         "AND o.st <> 0 ORDER BY o.day, i.line, o.id, i.oid TOP %d",
         true, "i table (i)"},
        {"SELECT c.name, o.id, i.line, c.id, i.oid FROM c INNER JOIN o ON o.cust = c.id LEFT OUTER JOIN i ON "
         "i.oid = o.id ORDER BY c.name, o.id, i.line, c.id, i.oid TOP %d",
         true, nullptr},
        // Nothing passes: the walk reads every row.
        {"SELECT o.id, c.name, o.day, c.id FROM o INNER JOIN c ON c.id = o.cust WHERE c.grp = 9 "
         "ORDER BY "
         "o.day, o.id, c.id TOP %d",
         true, "c table (c)"},
        // Backwards along the unique index: per-row tests alone.
        {"SELECT o.id, c.name FROM o INNER JOIN c ON c.id = o.cust WHERE c.grp = 1 ORDER BY o.id "
         "DESC TOP %d",
         false, "c table (c)"},
        // Served by neither: a tie the ORDER BY leaves open, a WHERE column
        // that leads an index, a first column no index leads.
        {"SELECT c.name, o.id FROM c INNER JOIN o ON o.cust = c.id WHERE o.st = 2 ORDER BY "
         "c.name, o.id TOP %d",
         false, nullptr},
        {"SELECT o.id, c.name, o.day, c.id FROM o INNER JOIN c ON c.id = o.cust WHERE o.cust < 9 "
         "ORDER BY "
         "o.day, o.id, c.id TOP %d",
         false, nullptr},
        {"SELECT o.id, o.st, c.id FROM o INNER JOIN c ON c.id = o.cust WHERE c.grp <> 0 ORDER BY "
         "o.st DESC, o.id, c.id TOP %d",
         false, nullptr},
    };
    for (const auto& [sql, prefix, perRowTable] : queries) {
      for (const int top : {1, 2, 5, 13, 60, 1000}) {
        std::string text = sql;
        text.replace(text.find("%d"), 2, std::to_string(top));
        SCOPED_TRACE(text);
        std::string liteText = text;
        liteText.replace(liteText.find(" TOP "), 5, " LIMIT ");
        const TRows expected = lite.Query(liteText);
        for (const bool prefixOn : {true, false}) {
          for (const bool perRowOn : {true, false}) {
            SCOPED_TRACE(std::string(prefixOn ? "walk on" : "walk off") +
                         (perRowOn ? ", per row on" : ", per row off"));
            SetPaths(prefixOn, perRowOn);
            auto statement = Prepare(text);
            for (int run = 0; run < 2; ++run) {
              TDataCursor* result = nullptr;
              std::string plan;
              statement->ExecuteStatement(result, {}, run == 1, run == 1 ? &plan : nullptr);
              ASSERT_NE(result, nullptr);
              EXPECT_EQ(statement->DataQuery()->OrderByIndexPrefix(), prefixOn && prefix);
              if (run == 1 && perRowTable != nullptr) {
                const bool walks = prefixOn || !prefix;
                EXPECT_EQ(plan.find(std::string("each candidate row in the ") + perRowTable) !=
                              std::string::npos,
                          perRowOn && walks)
                    << plan;
              }
              EXPECT_EQ(Rows(*result), expected);
            }
          }
        }
      }
    }
  }

  TLiteDatabase lite;
};

TEST_F(JoinedTopWalk, GivesSQLitesRowsInOrderWithThePathsOnAndOff) {
  MakeData();
  CompareAll();
  // Deleted rows leave the walk; new ones, with names and days met before,
  // join it.
  Change("DELETE FROM o WHERE day = 3 OR id > 190");
  Change("DELETE FROM c WHERE id = 7");
  Change("INSERT INTO c VALUES (51, 'n20', 2)");
  Change("INSERT INTO o VALUES (300, 51, 12, 1)");
  Change("INSERT INTO i VALUES (300, 1, 8)");
  CompareAll();
}

}  // namespace joined_top_walk_test
}  // namespace
}  // namespace vortaq::testing
