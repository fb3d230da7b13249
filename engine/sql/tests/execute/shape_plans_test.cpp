// Query shapes of the application's lists against SQLite, with the plans
// made for them on and off: IN and NOT IN sub-selects whose values come
// from an index's keys or are searched for each row, TOP with an ORDER BY
// that reads a unique index backwards (one table, LEFT and inner joins),
// joins that go to the key on texts and on one equality of an AND chain,
// MIN and MAX of several columns from index ends, and the equality, range,
// grouped and anti-join shapes beside them. Every query gives
// SQLite's rows (as a multiset, and in order where the ORDER BY says), with
// each plan on and off, on a first and a second run of one prepared
// statement; then again after rows were deleted and others added.
//
// The columns an IN tests hold no null here: SQLite's three-valued NOT IN
// differs there. The nulls are compared between the plans on and off of
// this engine alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace shape_plans_test {

using TRows = std::vector<std::vector<std::string>>;

// The plan a shape takes when the plans are on.
enum class TPath { Other, SubSelectKeys, Backward, JoinSeek, ValuesPerRow, IndexEnds, Prefix };

struct TShape {
  const char* Engine;
  const char* Lite;
  // Compared in order as well (the ORDER BY decides every row's place).
  bool Ordered;
  TPath Path = TPath::Other;
};

const TShape kShapes[] = {
    {"SELECT id, cat FROM p WHERE id NOT IN (SELECT prod FROM i)",
     "SELECT id, cat FROM p WHERE id NOT IN (SELECT prod FROM i)", false, TPath::SubSelectKeys},
    {"SELECT id FROM p WHERE id IN (SELECT prod FROM i)",
     "SELECT id FROM p WHERE id IN (SELECT prod FROM i)", false, TPath::SubSelectKeys},
    {"SELECT id FROM p WHERE id IN (SELECT prod FROM i WHERE qty > 7)",
     "SELECT id FROM p WHERE id IN (SELECT prod FROM i WHERE qty > 7)", false},
    {"SELECT id FROM p WHERE cat = 2 AND id NOT IN (SELECT prod FROM i)",
     "SELECT id FROM p WHERE cat = 2 AND id NOT IN (SELECT prod FROM i)", false,
     TPath::SubSelectKeys},
    {"SELECT id FROM o WHERE cust NOT IN (SELECT id FROM c WHERE grp = 1)",
     "SELECT id FROM o WHERE cust NOT IN (SELECT id FROM c WHERE grp = 1)", false},
    {"SELECT oid, line, prod FROM i ORDER BY oid DESC, line DESC TOP 7",
     "SELECT oid, line, prod FROM i ORDER BY oid DESC, line DESC LIMIT 7", true, TPath::Backward},
    {"SELECT oid, line FROM i WHERE qty > 3 ORDER BY oid DESC, line DESC TOP 5",
     "SELECT oid, line FROM i WHERE qty > 3 ORDER BY oid DESC, line DESC LIMIT 5", true,
     TPath::Backward},
    {"SELECT oid, line FROM i ORDER BY oid DESC, line TOP 6",
     "SELECT oid, line FROM i ORDER BY oid DESC, line LIMIT 6", true, TPath::Prefix},
    {"SELECT oid, line, qty FROM i ORDER BY oid DESC, line DESC TOP 0",
     "SELECT oid, line, qty FROM i ORDER BY oid DESC, line DESC LIMIT 0", true, TPath::Backward},
    {"SELECT id, st FROM o ORDER BY id DESC TOP 2000",
     "SELECT id, st FROM o ORDER BY id DESC LIMIT 2000", true, TPath::Backward},
    {"SELECT o.id, c.name FROM o LEFT OUTER JOIN c ON c.id = o.cust ORDER BY o.id DESC TOP 8",
     "SELECT o.id, c.name FROM o LEFT OUTER JOIN c ON c.id = o.cust ORDER BY o.id DESC LIMIT 8",
     true, TPath::Backward},
    {"SELECT o.id, c.name FROM o INNER JOIN c ON c.id = o.cust WHERE c.grp <> 0 ORDER BY o.id "
     "DESC TOP 8",
     "SELECT o.id, c.name FROM o INNER JOIN c ON c.id = o.cust WHERE c.grp <> 0 ORDER BY o.id "
     "DESC LIMIT 8",
     true, TPath::Backward},
    {"SELECT o.id, c.name FROM o LEFT OUTER JOIN c ON c.id = o.cust ORDER BY o.id TOP 8",
     "SELECT o.id, c.name FROM o LEFT OUTER JOIN c ON c.id = o.cust ORDER BY o.id LIMIT 8", true},
    {"SELECT id, st FROM o WHERE cust = 7 AND day >= 20 AND day <= 80 AND st <> 3",
     "SELECT id, st FROM o WHERE cust = 7 AND day >= 20 AND day <= 80 AND st <> 3", false},
    {"SELECT id FROM o WHERE cust = 4 AND id BETWEEN 1 AND 150",
     "SELECT id FROM o WHERE cust = 4 AND id BETWEEN 1 AND 150", false},
    {"SELECT a.id, b.id FROM c a INNER JOIN c b ON a.name = b.name WHERE a.id < b.id",
     "SELECT a.id, b.id FROM c a INNER JOIN c b ON a.name = b.name WHERE a.id < b.id", false,
     TPath::JoinSeek},
    {"SELECT a.id, b.id FROM c a LEFT OUTER JOIN c b ON a.name = b.name AND b.grp <> a.grp",
     "SELECT a.id, b.id FROM c a LEFT OUTER JOIN c b ON a.name = b.name AND b.grp <> a.grp",
     false, TPath::JoinSeek},
    {"SELECT o.id, c.id FROM o INNER JOIN c ON c.id = o.cust AND c.grp = o.st",
     "SELECT o.id, c.id FROM o INNER JOIN c ON c.id = o.cust AND c.grp = o.st", false,
     TPath::JoinSeek},
    {"SELECT id FROM c WHERE grp IN (SELECT grp FROM c WHERE id < 5)",
     "SELECT id FROM c WHERE grp IN (SELECT grp FROM c WHERE id < 5)", false,
     TPath::ValuesPerRow},
    {"SELECT id FROM c WHERE name NOT IN (SELECT name FROM c WHERE grp = 2)",
     "SELECT id FROM c WHERE name NOT IN (SELECT name FROM c WHERE grp = 2)", false,
     TPath::ValuesPerRow},
    {"SELECT MIN(cust), MAX(cust), COUNT(*), MAX(day) FROM o",
     "SELECT MIN(cust), MAX(cust), COUNT(*), MAX(day) FROM o", false, TPath::IndexEnds},
    {"SELECT MIN(day), MAX(cust) FROM o WHERE st = 2",
     "SELECT MIN(day), MAX(cust) FROM o WHERE st = 2", false, TPath::IndexEnds},
    {"SELECT c.grp, SUM(i.qty) AS n FROM c INNER JOIN o ON o.cust = c.id INNER JOIN i ON i.oid = "
     "o.id INNER JOIN p ON p.id = i.prod WHERE p.cat = 1 GROUP BY c.grp ORDER BY n DESC",
     "SELECT c.grp, SUM(i.qty) AS n FROM c INNER JOIN o ON o.cust = c.id INNER JOIN i ON i.oid = "
     "o.id INNER JOIN p ON p.id = i.prod WHERE p.cat = 1 GROUP BY c.grp ORDER BY n DESC",
     false},
    {"SELECT id FROM c WHERE name IN (SELECT name FROM c WHERE grp = 2)",
     "SELECT id FROM c WHERE name IN (SELECT name FROM c WHERE grp = 2)", false,
     TPath::ValuesPerRow},
    {"SELECT id FROM c WHERE id IN (SELECT cust FROM o WHERE id IN (SELECT oid FROM i WHERE prod "
     "= 5))",
     "SELECT id FROM c WHERE id IN (SELECT cust FROM o WHERE id IN (SELECT oid FROM i WHERE prod "
     "= 5))",
     false},
    {"SELECT c.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE o.id IS NULL",
     "SELECT c.id FROM c LEFT OUTER JOIN o ON o.cust = c.id WHERE o.id IS NULL", false},
    {"SELECT c.id, COUNT(o.id) FROM c LEFT OUTER JOIN o ON o.cust = c.id GROUP BY c.id",
     "SELECT c.id, COUNT(o.id) FROM c LEFT OUTER JOIN o ON o.cust = c.id GROUP BY c.id", false},
    // TOP along an index led by the first ORDER BY column, its ties past
    // the limit read and sorted.
    {"SELECT id, day FROM o ORDER BY day DESC, id DESC TOP 7",
     "SELECT id, day FROM o ORDER BY day DESC, id DESC LIMIT 7", true, TPath::Prefix},
    {"SELECT id, day, st FROM o ORDER BY day, id DESC TOP 10",
     "SELECT id, day, st FROM o ORDER BY day, id DESC LIMIT 10", true, TPath::Prefix},
    {"SELECT id, name FROM c WHERE grp <> 1 ORDER BY name DESC, id TOP 9",
     "SELECT id, name FROM c WHERE grp <> 1 ORDER BY name DESC, id LIMIT 9", true, TPath::Prefix},
    {"SELECT oid, line, prod FROM i WHERE qty > 8 ORDER BY prod, oid, line TOP 300",
     "SELECT oid, line, prod FROM i WHERE qty > 8 ORDER BY prod, oid, line LIMIT 300", true,
     TPath::Prefix},
    {"SELECT id, day FROM o WHERE cust = 7 ORDER BY day, id TOP 3",
     "SELECT id, day FROM o WHERE cust = 7 ORDER BY day, id LIMIT 3", true},
    {"SELECT id, cust, day FROM o ORDER BY cust, day, id TOP 5",
     "SELECT id, cust, day FROM o ORDER BY cust, day, id LIMIT 5", true, TPath::Prefix},
};

// The plans of these shapes, all on or all off.
void SetShapePlans(bool On) {
  TDataQuery::SetSubSelectKeyWalk(On);
  TDataQuery::SetOrderByIndexBackward(On);
  TDataQuery::SetOrderByIndexPrefix(On);
  TDataQuery::SetWideConditionsPerRow(On);
  TDataQuery::SetJoinSeekExtended(On);
  TDataQuery::SetSubSelectValuesPerRow(On);
  TDataQuery::SetMinMaxFromIndexes(On);
  TDataQuery::SetOrderByIndexTies(On);
  TDataQuery::SetIndexEndsWeighed(On);
}

class ShapePlans : public SqlDatabase {
 protected:
  void TearDown() override {
    SetShapePlans(true);
    SqlDatabase::TearDown();
  }

  // Products of the last fifth are never sold, customers of the last
  // fifth never order; names repeat.
  void MakeData() {
    std::mt19937 random(29);
    auto pick = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(random);
    };
    CreateTable("c", {{"id", ftInteger}, {"name", ftString, 20}, {"grp", ftInteger}},
                {{"", {1}, true}, {"ByName", {2}}});
    CreateTable("p", {{"id", ftInteger}, {"cat", ftInteger}}, {{"", {1}, true}});
    CreateTable("o",
                {{"id", ftInteger}, {"cust", ftInteger}, {"day", ftInteger}, {"st", ftInteger}},
                {{"", {1}, true}, {"ByCust", {2}}, {"ByDay", {3}}});
    CreateTable("i",
                {{"oid", ftInteger}, {"line", ftInteger}, {"prod", ftInteger}, {"qty", ftInteger}},
                {{"", {1, 2}, true}, {"ByProd", {3}}});
    lite.Exec("CREATE TABLE c (id INTEGER, name TEXT, grp INTEGER)");
    lite.Exec("CREATE TABLE p (id INTEGER, cat INTEGER)");
    lite.Exec("CREATE TABLE o (id INTEGER, cust INTEGER, day INTEGER, st INTEGER)");
    lite.Exec("CREATE TABLE i (oid INTEGER, line INTEGER, prod INTEGER, qty INTEGER)");
    std::vector<std::vector<TCell>> rows;
    for (int id = 1; id <= 60; ++id) {
      const std::string name = "n" + std::to_string(pick(1, 45));
      const int grp = pick(0, 3);
      rows.push_back({id, name, grp});
      lite.Exec("INSERT INTO c VALUES (" + std::to_string(id) + ", '" + name + "', " +
                std::to_string(grp) + ")");
    }
    Insert("c", rows);
    rows.clear();
    for (int id = 1; id <= 50; ++id) {
      const int cat = pick(0, 3);
      rows.push_back({id, cat});
      lite.Exec("INSERT INTO p VALUES (" + std::to_string(id) + ", " + std::to_string(cat) + ")");
    }
    Insert("p", rows);
    // Orders and items in a scattered record order.
    std::vector<int> ids(300);
    for (int n = 0; n < 300; ++n) ids[n] = n + 1;
    std::shuffle(ids.begin(), ids.end(), random);
    rows.clear();
    std::vector<std::vector<TCell>> items;
    for (const int id : ids) {
      const int cust = pick(1, 48);
      const int day = pick(0, 99);
      const int st = pick(0, 4);
      rows.push_back({id, cust, day, st});
      lite.Exec("INSERT INTO o VALUES (" + std::to_string(id) + ", " + std::to_string(cust) + ", " +
                std::to_string(day) + ", " + std::to_string(st) + ")");
      for (int line = 1; line <= 3; ++line) {
        const int prod = pick(1, 40);
        const int qty = pick(1, 10);
        items.push_back({id, line, prod, qty});
        lite.Exec("INSERT INTO i VALUES (" + std::to_string(id) + ", " + std::to_string(line) +
                  ", " + std::to_string(prod) + ", " + std::to_string(qty) + ")");
      }
    }
    Insert("o", rows);
    Insert("i", items);
  }

  // Both engines run Sql (a change).
  void Change(const std::string& Sql) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    lite.Exec(Sql);
  }

  // Every shape with the plans on and off, twice each, against SQLite.
  void CompareAll() {
    for (const TShape& shape : kShapes) {
      SCOPED_TRACE(shape.Engine);
      const TRows expected = lite.Query(shape.Lite);
      for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "plans on" : "plans off");
        SetShapePlans(on);
        auto statement = Prepare(shape.Engine);
        const TDataQuery& query = *statement->DataQuery();
        for (int run = 0; run < 2; ++run) {
          TDataCursor* result = nullptr;
          statement->ExecuteStatement(result);
          ASSERT_NE(result, nullptr);
          EXPECT_EQ(query.OrderByIndexBackward(), on && shape.Path == TPath::Backward);
          if (!query.SubQueries().empty()) {
            EXPECT_EQ(query.SubQueries()[0]->SubSelectKeysWalked(),
                      on && shape.Path == TPath::SubSelectKeys);
            EXPECT_EQ(query.SubQueries()[0]->SubSelectValuesTested(),
                      on && shape.Path == TPath::ValuesPerRow);
          }
          EXPECT_EQ(query.JoinSeekExtendedUsed(), on && shape.Path == TPath::JoinSeek);
          EXPECT_EQ(query.OrderByIndexPrefix(), on && shape.Path == TPath::Prefix);
          if (shape.Path == TPath::IndexEnds) {
            EXPECT_EQ(query.AggregatesFromIndexEnds(), on);
          }
          const TRows got = Rows(*result);
          if (shape.Ordered) {
            EXPECT_EQ(got, expected);
          }
          TRows sortedGot = got;
          TRows sortedExpected = expected;
          std::sort(sortedGot.begin(), sortedGot.end());
          std::sort(sortedExpected.begin(), sortedExpected.end());
          EXPECT_EQ(sortedGot, sortedExpected);
        }
      }
    }
  }

  TLiteDatabase lite;
};

TEST_F(ShapePlans, GiveSQLitesRowsWithThePlansOnAndOff) {
  MakeData();
  CompareAll();
  // Deleted rows leave the keys and the backward walk; new ones join them.
  Change("DELETE FROM i WHERE prod = 3 OR oid > 290");
  Change("DELETE FROM o WHERE id > 295");
  Change("INSERT INTO i VALUES (400, 1, 45, 2)");
  Change("INSERT INTO p VALUES (51, 1)");
  CompareAll();
}

// Nulls and ties in the first ORDER BY column, each TOP from none past the
// rows to all: the walk along its index gives the sorted rows' first ones,
// either way (ties in every ORDER BY column too), and leaves the shapes it
// does not serve (NOCASE, a WHERE column leading an index) to the sort.
TEST_F(ShapePlans, TopAlongTheFirstOrderColumnsIndexKeepsTheSortedRows) {
  CreateTable("a", {{"id", ftInteger}, {"v", ftInteger}, {"t", ftString, 8}, {"w", ftInteger}},
              {{"", {1}, true}, {"ByV", {2}}, {"ByT", {3}}});
  std::vector<std::vector<TCell>> rows;
  for (int id = 1; id <= 40; ++id) {
    TCell v = id % 7 == 0 ? TCell(nullptr) : TCell((id * 13) % 6);
    TCell t = id % 5 == 0 ? TCell(nullptr) : TCell(std::string(id % 3 == 0 ? "B" : "b") +
                                                  std::to_string(id % 4));
    rows.push_back({(id * 17) % 41, v, t, id % 3});
  }
  Insert("a", rows);
  const struct {
    const char* Sql;
    bool Walks;
  } queries[] = {
      {"SELECT id, v FROM a ORDER BY v, id TOP %d", true},
      {"SELECT id, v FROM a ORDER BY v DESC, id TOP %d", true},
      {"SELECT id, v FROM a ORDER BY v DESC, id DESC TOP %d", true},
      {"SELECT id, t, w FROM a WHERE w <> 1 ORDER BY t, w, id TOP %d", true},
      {"SELECT id, t FROM a ORDER BY t DESC, id TOP %d", true},
      {"SELECT v, w FROM a ORDER BY v, w TOP %d", true},
      {"SELECT id, t FROM a ORDER BY t, id NOCASE TOP %d", false},
      {"SELECT id, v FROM a WHERE id > 4 ORDER BY v, id TOP %d", false},
  };
  for (const auto& [sql, walks] : queries) {
    for (const int top : {1, 3, 6, 17, 40, 50}) {
      std::string text = sql;
      text.replace(text.find("%d"), 2, std::to_string(top));
      SCOPED_TRACE(text);
      TRows results[2];
      for (const bool on : {true, false}) {
        SetShapePlans(on);
        auto statement = Prepare(text);
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(statement->DataQuery()->OrderByIndexPrefix(), on && walks);
        results[on ? 0 : 1] = Rows(*result);
      }
      EXPECT_LE(results[0].size(), static_cast<std::size_t>(top));
      EXPECT_EQ(results[0], results[1]);
    }
  }
}

// TOP along a non-unique index led by the first ORDER BY column, with rows
// tied in every ORDER BY column: the walk keeps them in the order the sort
// of every row gives them (record order), which deletes and inserts, here
// and in another session, part from the order of the record IDs the index
// keeps. Each TOP from one to past the rows, past the few rows gathered
// in memory too, each statement prepared once and run after every change.
TEST_F(ShapePlans, TopAlongANonUniqueIndexKeepsTiesAsTheSortDoes) {
  CreateTable("a", {{"id", ftInteger}, {"v", ftInteger}, {"t", ftString, 8}, {"w", ftInteger}},
              {{"", {1}, true}, {"ByV", {2}}, {"ByT", {3}}});
  std::vector<std::vector<TCell>> rows;
  for (int id = 1; id <= 80; ++id) {
    TCell v = id % 9 == 0 ? TCell(nullptr) : TCell((id * 7) % 5);
    TCell t = id % 6 == 0 ? TCell(nullptr) : TCell("k" + std::to_string(id % 3));
    rows.push_back({(id * 31) % 83, v, t, id % 4});
  }
  Insert("a", rows);
  const struct {
    const char* Sql;
    bool Walks;
  } queries[] = {
      {"SELECT id, v FROM a ORDER BY v DESC TOP %d", true},
      {"SELECT v FROM a ORDER BY v DESC TOP %d", true},
      {"SELECT v, v + 1 FROM a ORDER BY v DESC TOP %d", true},
      {"SELECT t FROM a ORDER BY t DESC TOP %d", true},
      {"SELECT w, v FROM a WHERE w <> 2 ORDER BY v DESC TOP %d", true},
      {"SELECT id, w, v FROM a ORDER BY v DESC, w TOP %d", true},
      {"SELECT id, w, v FROM a ORDER BY v DESC, w DESC TOP %d", true},
      {"SELECT id, v FROM a WHERE w <> 1 ORDER BY v DESC TOP %d", true},
      {"SELECT id, t FROM a ORDER BY t DESC TOP %d", true},
      {"SELECT id, v FROM a ORDER BY v TOP %d", false},
      {"SELECT id, v FROM a WHERE v > 1 ORDER BY v DESC TOP %d", false},
  };
  const int tops[] = {1, 2, 5, 17, 64, 66, 90};
  // Per query and TOP: the statement with the walk on, and with it off.
  std::vector<std::string> texts;
  std::vector<bool> walks;
  std::vector<std::unique_ptr<TQueryStatement>> on;
  std::vector<std::unique_ptr<TQueryStatement>> off;
  for (const auto& [sql, walk] : queries) {
    for (const int top : tops) {
      std::string text = sql;
      text.replace(text.find("%d"), 2, std::to_string(top));
      texts.push_back(text);
      walks.push_back(walk);
      SetShapePlans(true);
      on.push_back(Prepare(text));
      TDataQuery::SetOrderByIndexTies(false);
      off.push_back(Prepare(text));
    }
  }
  SetShapePlans(true);
  const auto compare = [&](bool Empty) {
    for (std::size_t q = 0; q < texts.size(); ++q) {
      SCOPED_TRACE(texts[q]);
      TDataCursor* result = nullptr;
      on[q]->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      const TRows walked = Rows(*result);
      EXPECT_EQ(on[q]->DataQuery()->OrderByIndexTiesWalked(), walks[q]);
      off[q]->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      EXPECT_FALSE(off[q]->DataQuery()->OrderByIndexTiesWalked());
      EXPECT_EQ(walked, Rows(*result));
      EXPECT_EQ(walked.empty(), Empty);
    }
  };
  compare(false);
  compare(false);
  TDataSession* other = engine->StartDataSession();
  other->SetPrivateDirectory(privateFolder.Engine());
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Other", folder.Engine(), false, false, false);
  const char* const changes[] = {
      "DELETE FROM a WHERE w = 2 OR id < 20",
      "INSERT INTO a VALUES (101, 3, 'k1', 0)",
      "INSERT INTO a VALUES (102, 3, NULL, 1)",
      "UPDATE a SET v = 4 WHERE id > 60",
      "INSERT INTO a VALUES (103, 4, 'k2', 3)",
      "INSERT INTO a VALUES (104, NULL, 'k0', 0)",
  };
  for (std::size_t c = 0; c < std::size(changes); ++c) {
    SCOPED_TRACE(changes[c]);
    TDataCursor* none = nullptr;
    if (c % 2 == 0) {
      Prepare(changes[c])->ExecuteStatement(none);
    } else {
      TQueryStatement elsewhere(*otherDirectory);
      elsewhere.PrepareStatement(changes[c]);
      elsewhere.ExecuteStatement(none);
    }
    compare(false);
  }
  TDataCursor* none = nullptr;
  Prepare("DELETE FROM a")->ExecuteStatement(none);
  compare(true);
  engine->CloseDataSession(other);
}

// MIN and MAX from index ends under a WHERE whose filter leaves few rows
// (none, one, ties, nulls among them) fold those rows: the same row as
// the walk from the ends gives.
TEST_F(ShapePlans, MinAndMaxUnderAFewRowsWhereFoldThoseRows) {
  CreateTable("m", {{"g", ftInteger}, {"v", ftInteger}, {"d", ftDate}, {"f", ftFloat}},
              {{"ByG", {1}}, {"ByV", {2}}, {"ByD", {3}}, {"ByF", {4}}});
  std::vector<std::vector<TCell>> rows;
  for (int n = 0; n < 400; ++n) {
    TCell v = n % 13 == 0 ? TCell(nullptr) : TCell((n * 37) % 101 - 50);
    TCell d = n % 7 == 0 ? TCell(nullptr) : TCell(738000 + (n * 11) % 97);
    rows.push_back({n / 4, v, d, static_cast<double>((n * 17) % 23) / 4.0});
  }
  Insert("m", rows);
  const struct {
    const char* Sql;
    bool Folds;
  } queries[] = {
      {"SELECT MIN(v), MAX(v) FROM m WHERE g BETWEEN 10 AND 12", true},
      {"SELECT MIN(v) FROM m WHERE g = 0", true},
      {"SELECT MAX(d) FROM m WHERE g = 7", true},
      {"SELECT MIN(f), MAX(f), COUNT(*) FROM m WHERE g = 3", true},
      {"SELECT MIN(v), MAX(d) FROM m WHERE g = 1000", true},
      {"SELECT MIN(v), MAX(v) FROM m WHERE g < 90", false},
      {"SELECT MAX(v) FROM m", false},
  };
  for (const auto& [sql, folds] : queries) {
    SCOPED_TRACE(sql);
    TRows results[2];
    for (const bool weighed : {true, false}) {
      TDataQuery::SetIndexEndsWeighed(weighed);
      auto statement = Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(statement->DataQuery()->AggregatesFromIndexEnds());
        EXPECT_EQ(statement->DataQuery()->IndexEndsPassedBy(), weighed && folds);
        results[weighed ? 0 : 1] = Rows(*result);
      }
    }
    EXPECT_EQ(results[0], results[1]);
  }
  TDataQuery::SetIndexEndsWeighed(true);
}

// With nulls in the sub-select's column and in the outer one, the values
// taken from the keys test as those read from the records.
TEST_F(ShapePlans, SubSelectKeysMatchTheRecordsWithNulls) {
  CreateTable("a", {{"id", ftInteger}, {"v", ftInteger}}, {{"", {1}, true}, {"ByV", {2}}});
  CreateTable("b", {{"id", ftInteger}, {"w", ftInteger}, {"d", ftDate}},
              {{"", {1}, true}, {"ByW", {2}}, {"ByD", {3}}});
  Insert("a", {{1, 5}, {2, nullptr}, {3, 7}, {4, -2}, {5, 9}, {6, nullptr}, {7, 0}});
  Insert("b", {{1, 5}, {2, 5}, {3, nullptr}, {4, -2}, {5, 11}, {6, 2147483647}});
  const struct {
    const char* Sql;
    bool Walked;
  } queries[] = {
      {"SELECT id FROM a WHERE v IN (SELECT w FROM b)", true},
      {"SELECT id FROM a WHERE v NOT IN (SELECT w FROM b)", true},
      {"SELECT id FROM a WHERE id IN (SELECT w FROM b)", true},
      {"SELECT id FROM a WHERE id NOT IN (SELECT w FROM b)", true},
      {"SELECT id FROM a WHERE v NOT IN (SELECT w FROM b WHERE id > 3)", false},
  };
  for (const auto& [sql, walked] : queries) {
    SCOPED_TRACE(sql);
    TRows results[2];
    for (const bool on : {true, false}) {
      SetShapePlans(on);
      auto statement = Prepare(sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(statement->DataQuery()->SubQueries()[0]->SubSelectKeysWalked(), on && walked);
      results[on ? 0 : 1] = Rows(*result);
      std::sort(results[on ? 0 : 1].begin(), results[on ? 0 : 1].end());
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// Texts with nulls, repeated and differing in case only: a join
// that goes to the key of a text, with the rest of its AND chain tested
// per record, and an IN whose values are searched per row give the rows of
// the plans off.
TEST_F(ShapePlans, TextSeeksAndSearchedValuesMatchThePlansOffWithNulls) {
  CreateTable("a", {{"id", ftInteger}, {"t", ftString, 12}, {"n", ftInteger}},
              {{"", {1}, true}, {"ByT", {2}}});
  CreateTable("b", {{"id", ftInteger}, {"t", ftString, 12}, {"n", ftInteger}},
              {{"", {1}, true}, {"ByT", {2}}, {"ByN", {3}}});
  Insert("a", {{1, "Maca", 1}, {2, nullptr, 2}, {3, "Bola", 3}, {4, "bola", nullptr},
               {5, "maca", 5}, {6, nullptr, 6}, {7, "ze", 7}, {8, "bola", 8}});
  Insert("b", {{1, "bola", 1}, {2, "Maca", 3}, {3, nullptr, 2}, {4, "bola", 8}, {5, "Ze", 5},
               {6, nullptr, nullptr}, {7, "Maca", 1}});
  const struct {
    const char* Sql;
    TPath Path;
  } queries[] = {
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.t = b.t", TPath::JoinSeek},
      {"SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON b.t = a.t AND b.n < a.n", TPath::JoinSeek},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON b.n = a.n AND b.t <> a.t", TPath::JoinSeek},
      {"SELECT a.id, b.id FROM a INNER JOIN b ON a.id = b.id AND a.n = b.n", TPath::JoinSeek},
      {"SELECT id FROM a WHERE t IN (SELECT t FROM b)", TPath::ValuesPerRow},
      {"SELECT id FROM a WHERE t NOT IN (SELECT t FROM b WHERE n > 1)", TPath::ValuesPerRow},
      {"SELECT id FROM a WHERE n NOT IN (SELECT n FROM b WHERE id > 2)", TPath::ValuesPerRow},
      {"SELECT MIN(t), MAX(t), MIN(id) FROM a", TPath::IndexEnds},
  };
  for (const auto& [sql, path] : queries) {
    SCOPED_TRACE(sql);
    TRows results[2];
    for (const bool on : {true, false}) {
      SetShapePlans(on);
      auto statement = Prepare(sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      const TDataQuery& query = *statement->DataQuery();
      EXPECT_EQ(query.JoinSeekExtendedUsed(), on && path == TPath::JoinSeek);
      if (!query.SubQueries().empty()) {
        EXPECT_EQ(query.SubQueries()[0]->SubSelectValuesTested(),
                  on && path == TPath::ValuesPerRow);
      }
      if (path == TPath::IndexEnds) {
        EXPECT_EQ(query.AggregatesFromIndexEnds(), on);
      }
      results[on ? 0 : 1] = Rows(*result);
      std::sort(results[on ? 0 : 1].begin(), results[on ? 0 : 1].end());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_FALSE(results[0].empty());
  }
}

// An equality that leaves a few rows beside ranges an index answers for
// thousands: the ranges are tested per row, with the same rows.
TEST_F(ShapePlans, WideRangesTestedPerRowGiveTheSameRows) {
  std::mt19937 random(41);
  auto pick = [&](int Low, int High) {
    return std::uniform_int_distribution<int>(Low, High)(random);
  };
  CreateTable("w", {{"id", ftInteger}, {"g", ftInteger}, {"d", ftInteger}, {"st", ftInteger}},
              {{"", {1}, true}, {"ByG", {2}}, {"ByD", {3}}, {"BySt", {4}}});
  lite.Exec("CREATE TABLE w (id INTEGER, g INTEGER, d INTEGER, st INTEGER)");
  std::vector<std::vector<TCell>> rows;
  std::string inserts;
  for (int id = 1; id <= 3000; ++id) {
    const int g = pick(0, 299);
    const int d = pick(0, 99);
    const bool nullSt = pick(0, 9) == 0;
    const int st = pick(0, 4);
    rows.push_back({id, g, d, nullSt ? TCell() : TCell(st)});
    inserts += std::string(inserts.empty() ? "" : ", ") + "(" + std::to_string(id) + ", " +
               std::to_string(g) + ", " + std::to_string(d) + ", " +
               (nullSt ? "NULL" : std::to_string(st)) + ")";
  }
  Insert("w", rows);
  lite.Exec("INSERT INTO w VALUES " + inserts);
  const struct {
    const char* Engine;
    const char* Lite;
    bool Split;
  } queries[] = {
      {"SELECT id, d FROM w WHERE g = 7 AND id BETWEEN 1 AND 2000",
       "SELECT id, d FROM w WHERE g = 7 AND id BETWEEN 1 AND 2000", true},
      {"SELECT id FROM w WHERE g = 7 AND d >= 10 AND d <= 90 AND st <> 3",
       "SELECT id FROM w WHERE g = 7 AND d >= 10 AND d <= 90 AND st IS NOT 3", true},
      {"SELECT id FROM w WHERE d > 5 AND g = 9 AND st = 2",
       "SELECT id FROM w WHERE d > 5 AND g = 9 AND st = 2", true},
      {"SELECT id FROM w WHERE (g = 7 OR g = 8) AND id > 100",
       "SELECT id FROM w WHERE (g = 7 OR g = 8) AND id > 100", true},
      {"SELECT id FROM w WHERE g = 7 AND id > 100 AND id < 2900",
       "SELECT id FROM w WHERE g = 7 AND id > 100 AND id < 2900", true},
      {"SELECT id FROM w WHERE d > 5 AND d < 8 AND id > 2900",
       "SELECT id FROM w WHERE d > 5 AND d < 8 AND id > 2900", false},
      {"SELECT id FROM w WHERE g = 7 AND id > 2990", "SELECT id FROM w WHERE g = 7 AND id > 2990",
       false},
      {"SELECT id FROM w WHERE g = 7 AND id BETWEEN 1 AND 2000 ORDER BY id DESC",
       "SELECT id FROM w WHERE g = 7 AND id BETWEEN 1 AND 2000 ORDER BY id DESC", true},
      {"SELECT COUNT(*) FROM w WHERE g = 7 AND id BETWEEN 1 AND 2000",
       "SELECT COUNT(*) FROM w WHERE g = 7 AND id BETWEEN 1 AND 2000", false},
  };
  for (const auto& [ours, liteText, split] : queries) {
    SCOPED_TRACE(ours);
    TRows expected = lite.Query(liteText);
    std::sort(expected.begin(), expected.end());
    for (const bool on : {true, false}) {
      SCOPED_TRACE(on ? "plans on" : "plans off");
      SetShapePlans(on);
      auto statement = Prepare(ours);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        std::string plan;
        statement->ExecuteStatement(result, {}, run == 0, run == 0 ? &plan : nullptr);
        ASSERT_NE(result, nullptr);
        TRows got = Rows(*result);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        if (run == 0) {
          EXPECT_EQ(plan.find("index keys, and will be applied to each candidate row") !=
                        std::string::npos,
                    on && split)
              << plan;
        }
      }
    }
  }
}

}  // namespace shape_plans_test
}  // namespace
}  // namespace vortaq::testing
