// BETWEEN on an indexed column answers as its >= AND <= twin: the same
// rows and the same plan count, for equal and reversed bounds, null
// bounds, texts with accents and case, a descending index, a leading
// equality followed by a BETWEEN on the next field, and dates. The range
// alone decides which rows come back, so no row outside it may slip in,
// also after rows were changed and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace between_twins_test {

using TRows = std::vector<std::vector<std::string>>;

// Rows 1..300: grp = id % 5; qtd = id * 13 % 40 - 20, null every 17th;
// nome one of a few texts with accents and case; d a day from 738000.
const char* const kNames[] = {"ação", "Ação", "acao", "café", "CAFÉ", "cafe", "Ávila",
                              "avila", "bolo", "Bolo", "zé", ""};

class BetweenTwins : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("b",
                {{"id", ftInteger},
                 {"grp", ftInteger},
                 {"qtd", ftInteger},
                 {"nome", ftString, 20},
                 {"d", ftDate}},
                {{"", {1}, true},
                 {"ByGrpQtd", {2, 3}},
                 {"ByQtdDown", {3}, false, {true}},
                 {"ByNome", {4}},
                 {"ByData", {5}}});
    std::vector<std::vector<TCell>> rows;
    for (int id = 1; id <= 300; ++id) {
      const TCell qtd = id % 17 == 0 ? TCell(nullptr) : TCell(id * 13 % 40 - 20);
      rows.push_back({id, id % 5, qtd, kNames[id % std::size(kNames)], 738000 + id % 30});
    }
    Insert("b", rows);
  }

  struct TRun {
    TRows Rows;
    std::string Plan;
  };

  TRun Run(const std::string& Where) {
    auto statement = Prepare("SELECT id, grp, qtd, nome, d FROM b WHERE " + Where);
    TRun run;
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, {}, true, &run.Plan);
    if (result == nullptr) return run;
    run.Rows = Rows(*result);
    std::sort(run.Rows.begin(), run.Rows.end());
    return run;
  }

  // The rows the plan counts for the filter.
  static std::string Counted(const std::string& Plan) {
    const std::size_t at = Plan.find("covers ");
    if (at == std::string::npos) return "not counted";
    return Plan.substr(at, Plan.find(" rows", at) - at);
  }
};

struct TTwinCase {
  const char* Between;
  const char* Twin;
  bool Empty;  // the range holds no row
};

const TTwinCase kTwins[] = {
    {"id BETWEEN 120 AND 219", "id >= 120 AND id <= 219", false},
    {"id BETWEEN 150 AND 150", "id >= 150 AND id <= 150", false},
    {"id BETWEEN 219 AND 120", "id >= 219 AND id <= 120", true},
    {"id BETWEEN -5 AND 3", "id >= -5 AND id <= 3", false},
    {"id BETWEEN 299 AND 5000", "id >= 299 AND id <= 5000", false},
    {"id BETWEEN NULL AND 10", "id >= NULL AND id <= 10", true},
    {"id BETWEEN 10 AND NULL", "id >= 10 AND id <= NULL", true},
    {"qtd BETWEEN -3 AND 4", "qtd >= -3 AND qtd <= 4", false},
    {"qtd BETWEEN 7 AND 7", "qtd >= 7 AND qtd <= 7", false},
    {"qtd BETWEEN 4 AND -3", "qtd >= 4 AND qtd <= -3", true},
    {"qtd BETWEEN -20 AND -20", "qtd >= -20 AND qtd <= -20", false},
    {"grp = 3 AND qtd BETWEEN -10 AND 10", "grp = 3 AND qtd >= -10 AND qtd <= 10", false},
    {"grp = 0 AND qtd BETWEEN 5 AND 5", "grp = 0 AND qtd >= 5 AND qtd <= 5", false},
    {"grp = 1 AND qtd BETWEEN 10 AND -10", "grp = 1 AND qtd >= 10 AND qtd <= -10", true},
    {"nome BETWEEN 'acao' AND 'café'", "nome >= 'acao' AND nome <= 'café'", false},
    {"nome BETWEEN 'Ação' AND 'Ação'", "nome >= 'Ação' AND nome <= 'Ação'", false},
    {"nome BETWEEN 'avila' AND 'Ávila'", "nome >= 'avila' AND nome <= 'Ávila'", false},
    {"nome BETWEEN 'zé' AND 'a'", "nome >= 'zé' AND nome <= 'a'", true},
    {"nome BETWEEN '' AND 'b'", "nome >= '' AND nome <= 'b'", false},
    {"d BETWEEN '2021-07-30' AND '2021-08-03'", "d >= '2021-07-30' AND d <= '2021-08-03'",
     false},
    {"id BETWEEN 100 AND 140 AND grp = 4", "id >= 100 AND id <= 140 AND grp = 4", false},
};

TEST_F(BetweenTwins, SameRowsAndCountAsTheTwin) {
  for (const TTwinCase& c : kTwins) {
    SCOPED_TRACE(c.Between);
    const TRun between = Run(c.Between);
    const TRun twin = Run(c.Twin);
    EXPECT_EQ(between.Rows, twin.Rows);
    EXPECT_EQ(between.Rows.empty(), c.Empty);
    EXPECT_EQ(Counted(between.Plan), Counted(twin.Plan)) << between.Plan << "\n" << twin.Plan;
  }
}

// The range's rows are exactly those whose value lies inside it, on the
// primary and on the descending index, with rows updated, removed and
// added since the table was filled.
TEST_F(BetweenTwins, NoRowOutsideTheRangeComesBack) {
  auto change = Prepare("UPDATE b SET qtd = qtd + 3, id = id + 1000 WHERE grp = 2");
  TDataCursor* none = nullptr;
  change->ExecuteStatement(none);
  Prepare("DELETE FROM b WHERE grp = 4 AND qtd < 0")->ExecuteStatement(none);
  Insert("b", {{2, 0, 0, "novo", 738001}, {1150, 1, 21, "novo", 738002}});
  // Every row, to count each range's rows by hand: nothing changes them below.
  const TRun all = Run("id > -1000000");
  for (const bool onQtd : {false, true}) {
    for (int low = -25; low <= 1300; low += onQtd ? 3 : 97) {
      const int high = low + (onQtd ? 6 : 150);
      const char* column = onQtd ? "qtd" : "id";
      const std::string where = std::string(column) + " BETWEEN " + std::to_string(low) +
                                " AND " + std::to_string(high);
      SCOPED_TRACE(where);
      const TRun run = Run(where);
      std::size_t inside = 0;
      for (const auto& row : all.Rows) {
        const std::string& value = row[onQtd ? 2 : 0];
        if (value == "NULL") continue;
        const int v = std::stoi(value);
        if (v >= low && v <= high) ++inside;
      }
      EXPECT_EQ(run.Rows.size(), inside);
      for (const auto& row : run.Rows) {
        const std::string& value = row[onQtd ? 2 : 0];
        ASSERT_NE(value, "NULL");
        EXPECT_GE(std::stoi(value), low);
        EXPECT_LE(std::stoi(value), high);
      }
      if (onQtd) continue;
      EXPECT_NE(run.Plan.find("is OPTIMIZED, covers " + std::to_string(inside) + " rows"),
                std::string::npos)
          << run.Plan;
    }
  }
}

}  // namespace between_twins_test
}  // namespace
}  // namespace vortaq::testing
