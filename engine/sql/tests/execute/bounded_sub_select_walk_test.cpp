// An IN or NOT IN sub-select read from the keys of its column's index,
// beside a range on the outer column in the same AND chain, walks only
// the keys in that range and the nulls: the rows are SQLite's and the
// same with the bounded walk switched off, for integer and date columns,
// nulls on both sides, an empty sub-select, every kind of range, ranges
// that must not bound (another column, an OR, a text column) and a
// prepared statement run again with new parameters and after another
// session's changes; UPDATE and DELETE change the same rows.
//
// This engine's IN is two-valued (a null is IN a set that holds a null),
// so SQLite's side spells that out, as in in_sub_select_walk_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace bounded_sub_select_walk_test {

using TRows = std::vector<std::vector<std::string>>;

constexpr int kItems = 3000;  // enough keys for many leaves

class BoundedSubSelectWalk : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("a", {{"id", ftInteger}, {"v", ftInteger}, {"d", ftDate}, {"s", ftString, 8},
                      {"k", ftInteger}},
                {{"", {1}, true}, {"ByV", {2}}, {"ByD", {3}}, {"ByS", {4}}});
    CreateTable("b", {{"n", ftInteger}, {"w", ftInteger}, {"e", ftDate}, {"t", ftString, 8},
                      {"g", ftInteger}},
                {{"", {1}, true}, {"ByW", {2}}, {"ByE", {3}}, {"ByT", {4}}});
    lite.Exec("CREATE TABLE a (id INTEGER PRIMARY KEY, v INTEGER, d INTEGER, s TEXT, k INTEGER)");
    lite.Exec("CREATE TABLE b (n INTEGER PRIMARY KEY, w INTEGER, e INTEGER, t TEXT, g INTEGER)");
    std::vector<std::vector<TCell>> rows;
    for (int id = 1; id <= 400; ++id) {
      rows.push_back({id, id % 13 == 0 ? TCell() : TCell(id - 100),
                      id % 17 == 0 ? TCell() : TCell(kDay + id), Word(id),
                      id % 5});
    }
    Add("a", rows);
    // Item n sells value (n * 7) % 350 - 80: some outer values never,
    // many several times; nulls only in group 1.
    rows.clear();
    for (int n = 1; n <= kItems; ++n) {
      const bool blank = n % 97 == 0;
      rows.push_back({n, blank ? TCell() : TCell((n * 7) % 350 - 80),
                      blank ? TCell() : TCell(kDay + (n * 11) % 420), Word(n * 3),
                      blank ? 1 : n % 4});
    }
    Add("b", rows);
  }

  void TearDown() override {
    SetFastPath(TFastPath::SubSelectWalksBounded, true);
    SqlDatabase::TearDown();
  }

  static constexpr int kDay = 738000;

  static std::string Word(int N) {
    return N % 23 == 0 ? std::string() : std::string(1, static_cast<char>('a' + N % 9)) +
                                             std::to_string(N % 40);
  }

  void Add(const std::string& Name, std::vector<std::vector<TCell>> Rows) {
    // An empty text is null here.
    for (auto& row : Rows)
      for (auto& cell : row)
        if (cell.kind == TCell::Kind::Text && cell.s.empty()) cell = TCell();
    Insert(Name, Rows);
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

  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  TLiteDatabase lite;
};

// SQLite's spelling of this engine's two-valued [NOT] IN.
std::string TwoValued(const std::string& Outer, bool Negated, const std::string& Inner,
                      const std::string& From) {
  return std::string(Negated ? "NOT " : "") + "(" + Outer + " IS NOT NULL AND " + Outer +
         " IN (SELECT " + Inner + " FROM " + From + " AND " + Inner + " IS NOT NULL) OR " +
         Outer + " IS NULL AND EXISTS (SELECT 1 FROM " + From + " AND " + Inner + " IS NULL))";
}

struct TBoundCase {
  const char* Outer;   // the outer column
  const char* Inner;   // the sub-select's column
  const char* Range;   // the rest of the AND chain
  bool Bounded;        // whether the walk keeps to a range
  const char* Theirs = nullptr;  // its SQLite words where they differ
};

TEST_F(BoundedSubSelectWalk, RangesOnTheOuterColumnGiveSQLitesRowsBothWays) {
  const TBoundCase cases[] = {
      {"id", "w", "id < 120", true},
      {"id", "w", "id <= 120", true},
      {"id", "w", "id > 200", true},
      {"id", "w", "id >= 200", true},
      {"id", "w", "id = 150", true},
      {"id", "w", "id BETWEEN 30 AND 90", true},
      {"id", "w", "120 > id", true},
      {"id", "w", "id > 50 AND id < 60", true},
      {"id", "w", "id > 90 AND id < 60", true},
      {"id", "w", "id < -5", true},
      {"id", "w", "id > 5000000000", true},
      {"v", "w", "v < 0", true},
      {"v", "w", "v >= 250 AND k = 2", true},
      {"v", "w", "v BETWEEN -90 AND -70", true},
      {"id", "w", "k < 3", false},
      {"id", "w", "(id < 100 OR k = 1)", false},
      {"id", "w", "NOT (id > 100)", false},
      // A null text is below every other here.
      {"s", "t", "s < 'c'", false, "(s IS NULL OR s < 'c')"},
  };
  for (const TBoundCase& c : cases) {
    const std::string range = c.Range;
    const std::string liteRange = c.Theirs != nullptr ? c.Theirs : c.Range;
    for (const char* group : {"g >= 0", "g = 1", "g = 9"}) {
      for (const bool negated : {false, true}) {
        const std::string from = std::string("b WHERE ") + (std::strcmp(group, "g >= 0") == 0
                                                                ? "1 = 1"
                                                                : group);
        // The sub-select reads b whole only without a WHERE of its own.
        const bool whole = std::strcmp(group, "g >= 0") == 0;
        const std::string sub =
            std::string("(SELECT ") + c.Inner + " FROM b" + (whole ? "" : " WHERE " + std::string(group)) + ")";
        const std::string ours = std::string("SELECT id FROM a WHERE ") + c.Outer +
                                 (negated ? " NOT IN " : " IN ") + sub + " AND " + range;
        const std::string theirs = "SELECT id FROM a WHERE " +
                                   TwoValued(c.Outer, negated, c.Inner, from) + " AND " + liteRange;
        SCOPED_TRACE(ours);
        const TRows expected = Sorted(lite.Query(theirs));
        for (const bool on : {true, false}) {
          SetFastPath(TFastPath::SubSelectWalksBounded, on);
          auto statement = Prepare(ours);
          for (int run = 0; run < 2; ++run) {
            TDataCursor* result = nullptr;
            statement->ExecuteStatement(result);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(Sorted(Rows(*result)), expected) << (on ? "on" : "off");
            const TDataQuery& sq = *statement->DataQuery()->SubQueries()[0];
            EXPECT_EQ(sq.SubSelectKeysBounded(), on && whole && c.Bounded);
          }
        }
      }
    }
  }
}

// UPDATE and DELETE leave SQLite's rows both ways.
TEST_F(BoundedSubSelectWalk, ChangesLeaveTheSameRowsBothWays) {
  const char* const heads[] = {"UPDATE a SET k = k + 10 WHERE ", "DELETE FROM a WHERE "};
  for (const char* head : heads) {
    for (const bool negated : {false, true}) {
      const std::string range = " AND id BETWEEN 60 AND 240";
      const std::string ours = std::string(head) + "id" + (negated ? " NOT IN " : " IN ") +
                               "(SELECT w FROM b)" + range;
      SCOPED_TRACE(ours);
      lite.Exec("BEGIN");
      const int liteRows =
          lite.Exec(head + TwoValued("id", negated, "w", "b WHERE 1 = 1") + range);
      const TRows after = Sorted(lite.Query("SELECT * FROM a"));
      lite.Exec("ROLLBACK");
      for (const bool on : {true, false}) {
        SetFastPath(TFastPath::SubSelectWalksBounded, on);
        Run("START TRANSACTION");
        EXPECT_EQ(Run(ours), liteRows) << (on ? "on" : "off");
        EXPECT_EQ(SortedTable("a"), after) << (on ? "on" : "off");
        Run("ROLLBACK");
      }
    }
  }
}

// Date columns bound as integers do; the null dates of both sides stay.
TEST_F(BoundedSubSelectWalk, DateRangesBoundAndKeepTheNulls) {
  // A day's number (day 1 is 0001-01-01) as a date literal.
  const auto day = [](int Id) {
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{kDay + Id - 719163}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return std::string(text);
  };
  const std::string low = day(40);
  const std::string high = day(160);
  const struct {
    std::string Ours;
    std::string Theirs;
  } ranges[] = {
      {"d < '" + high + "'", "d < " + std::to_string(kDay + 160)},
      {"d >= '" + low + "'", "d >= " + std::to_string(kDay + 40)},
      {"d BETWEEN '" + low + "' AND '" + high + "'",
       "d BETWEEN " + std::to_string(kDay + 40) + " AND " + std::to_string(kDay + 160)},
  };
  for (const auto& range : ranges) {
    for (const bool negated : {false, true}) {
      const std::string ours = std::string("SELECT id FROM a WHERE d") +
                               (negated ? " NOT IN " : " IN ") + "(SELECT e FROM b) AND " +
                               range.Ours;
      SCOPED_TRACE(ours);
      const TRows expected = Sorted(lite.Query(
          "SELECT id FROM a WHERE " + TwoValued("d", negated, "e", "b WHERE 1 = 1") + " AND " +
          range.Theirs));
      TRows got[2];
      for (const bool on : {true, false}) {
        SetFastPath(TFastPath::SubSelectWalksBounded, on);
        auto statement = Prepare(ours);
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        got[on ? 0 : 1] = Sorted(Rows(*result));
        EXPECT_EQ(statement->DataQuery()->SubQueries()[0]->SubSelectKeysBounded(), on);
      }
      EXPECT_EQ(got[0], expected);
      EXPECT_EQ(got[1], expected);
    }
  }
}

// A prepared statement takes each run's parameters as its bounds, and
// sees the sub-select's table as another session left it.
TEST_F(BoundedSubSelectWalk, PreparedRunsFollowParametersAndOtherSessions) {
  const std::string ours = "SELECT id FROM a WHERE id NOT IN (SELECT w FROM b) AND id < ?";
  TFieldDefinition definition{};
  definition.FieldNum = 1;
  definition.DataType = ftInteger;
  definition.DataSize = 4;
  const TFieldDefinition* definitions[] = {&definition};
  std::unique_ptr<TQueryStatement> statements[2] = {Prepare(ours), Prepare(ours)};
  const auto compare = [&](std::int32_t Bound) {
    const TRows expected = Sorted(lite.Query("SELECT id FROM a WHERE " +
                                             TwoValued("id", true, "w", "b WHERE 1 = 1") +
                                             " AND id < " + std::to_string(Bound)));
    for (const bool on : {true, false}) {
      SetFastPath(TFastPath::SubSelectWalksBounded, on);
      std::uint8_t data[5] = {1};
      std::memcpy(data + 1, &Bound, 4);
      TDataCursor* result = nullptr;
      statements[on ? 0 : 1]->ExecuteStatement(result, TStatementParams{definitions, data, {}});
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Sorted(Rows(*result)), expected) << Bound << (on ? " on" : " off");
    }
  };
  compare(120);
  compare(300);
  compare(-200);
  TDataSession* other = engine->StartDataSession();
  other->SetPrivateDirectory(privateFolder.Engine());
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Other", folder.Engine(), false, false, false);
  const char* const changes[] = {
      "DELETE FROM b WHERE w BETWEEN 0 AND 30",
      "INSERT INTO b VALUES (5001, 5, NULL, 'x', 0)",
      "UPDATE b SET w = NULL WHERE n < 50",
      "DELETE FROM b WHERE w IS NULL",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    TDataCursor* none = nullptr;
    TQueryStatement elsewhere(*otherDirectory);
    elsewhere.PrepareStatement(change);
    elsewhere.ExecuteStatement(none);
    lite.Exec(change);
    compare(120);
    compare(40);
  }
  engine->CloseDataSession(other);
}

}  // namespace bounded_sub_select_walk_test
}  // namespace
}  // namespace vortaq::testing
