// The differential fuzzer against SQLite: random tables, rows and SELECTs
// (differential_generator.h says which and what is left out) run in both
// engines, canned and live and twice each (the canned second run with every
// column served by its field callback, not read in place); the rows must be
// the same bag, and where the ORDER BY names columns those columns come in
// SQLite's order. The canned result runs three times over: filled without
// its keys where its rows come in order, filled with them, and streamed
// where the plan allows (read straight through, then drained after a few
// rows); all read back row for row the same. A DISTINCT answered from an
// index's keys runs once more with the records read instead, row for row
// the same; every fourth seed adds the DISTINCT of whole tables, which
// the random queries (mostly with a WHERE) seldom give that chance. So
// does a query whose IN sub-select took its values from an index's keys,
// or whose WHERE tested per row a condition an index answers for many rows
// (from a few rows on here), a join that went to the key on texts or on
// one equality of an AND chain, an IN tested against its values read once,
// and MIN and MAX of several columns taken from index ends; and so does
// every join (whose order may follow its unindexed filters, or whose text
// keys may go through a hash), every GROUP BY counted from an index's
// keys and every query with an IN sub-select (kept distinct). The canned
// fill with its keys also folds single-row aggregates through result rows,
// groups every row before a TOP cuts (where the others may walk the
// grouping's index and stop early), reads the records of a join's target
// that shows only its join column (where the others count its keys) and
// merges set operations through a temporary index, where the others
// fold them directly (the streamed one through the walk, the rest a whole
// table's through a record scan) and merge in memory with the results'
// keys left out, and its result tables write their index definitions and
// full-text settings when they are made.
//
// The run is bounded by time and by a count of seeds (about twenty seconds
// under AddressSanitizer, stretched until every counted path is reached);
// VORTAQ_LONG_TESTS=1 runs it far longer, and
// VORTAQ_DIFF_FUZZ_SEED starts it at another seed. A case that fails is
// reduced (rows, indexes, conditions, ORDER BY and DISTINCT dropped while
// it still fails the same way), reported with its seed, and written as a
// fixture file into VORTAQ_DIFF_FUZZ_OUT (the temporary folder unless
// set). Fixtures kept in tests/data/differential replay in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/fast_paths.h"
#include "library/text/code_page.h"
#include "support/differential_case.h"
#include "support/differential_generator.h"
#include "support/lite_database.h"
#include "support/sql_database.h"
#include "testing/long_tests.h"

namespace vortaq::testing {
namespace {
namespace differential_fuzz_test {

using TRows = std::vector<std::vector<std::string>>;

std::string RowsText(const TRows& Rows) {
  std::string text;
  for (std::size_t r = 0; r < Rows.size() && r < 40; ++r) {
    text += "  ";
    for (std::size_t c = 0; c < Rows[r].size(); ++c) text += (c == 0 ? "" : " | ") + Rows[r][c];
    text += "\n";
  }
  if (Rows.size() > 40) text += "  ... " + std::to_string(Rows.size()) + " rows\n";
  return text;
}

TRows Project(const TRows& Rows, const std::vector<int>& Columns) {
  TRows projected;
  for (const auto& row : Rows) {
    std::vector<std::string> part;
    for (int column : Columns)
      part.push_back(static_cast<std::size_t>(column) < row.size()
                         ? row[static_cast<std::size_t>(column)]
                         : "?");
    projected.push_back(std::move(part));
  }
  return projected;
}

// The words of a text (names and keywords, not quoted texts).
std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (const char c : Text + " ") {
    if (c == '\'') quoted = !quoted;
    if (!quoted && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_')) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

// The names of the tables Setup makes.
std::vector<std::string> TablesMade(const std::vector<std::string>& Setup) {
  std::vector<std::string> tables;
  for (const std::string& statement : Setup)
    if (statement.rfind("CREATE TABLE ", 0) == 0) tables.push_back(Words(statement)[2]);
  return tables;
}

// Columns read in place or through their callbacks while it lives.
struct TBindings {
  explicit TBindings(bool On) { SetFastPath(TFastPath::ExpFieldBindingsUsed, On); }
  ~TBindings() { SetFastPath(TFastPath::ExpFieldBindingsUsed, true); }
  TBindings(const TBindings&) = delete;
  TBindings& operator=(const TBindings&) = delete;
};

// The paths the canned fill with its keys turns off: it keeps its keys and
// hashes as it fills, folds aggregates and merges set operations the
// general way, tests unindexed conditions per row, reads every record
// through a cache look-up, walks an index with the filters physical order
// left in effect and filters a row-limited join's unindexed conditions
// first, sorts every row of a TOP whose ORDER BY rows may tie in
// every column, walks MIN and MAX from the index ends however few rows the
// WHERE leaves, groups every row of a grouped TOP, reads each record of
// a join target shown only by its join column, filters the joins no index serves for each outer row and
// folds every group's rows from result rows, decides every filtered record
// by the evaluator, makes its result tables' definitions and full-text
// settings at their creation, looks each IN sub-select value up by a
// descent of its own and compares every key of a range's leaves with its
// end, reads the window of a walk when a cursor opens and opens the
// session's private directory, judging its folder afresh, with each result. (LEFT joins made inner may start from another table, which orders
// ties otherwise: their rows are compared with the joins kept outer in
// their own test.)
constexpr char kKeyedOff[] =
    "result-keys-left-out,direct-aggregates,aggregates-by-record-scan,set-operations-in-memory,"
    "prepared-text-kept,result-tables-kept,"
    "set-operation-keys-left-out,set-operation-twins-dropped,unindexed-where-filters,"
    "scans-peek-cache,top-walks-unfiltered,top-join-conditions-per-row,order-by-index-ties,index-ends-weighed,group-top-walk,join-keys-counted,join-hashes,groups-by-source-bytes,"
    "compiled-filter-conditions,lean-staged-tables,exact-bitmaps-decide,"
    "sub-select-ranges-in-one-walk,range-bits-by-page,sub-select-walks-bounded,first-groups-kept,"
    "read-ahead-gaps-bounded,open-reads-one-record,swap-look-after-open,private-directory-kept,direct-sums,"
    "filtered-aggregates-by-record-scan,folder-listings-kept,opens-skip-looks,"
    "scattered-chunks-weighed,hidden-blocks-passed-over,"
    "private-folder-rechecked,cursor-memory-kept,closed-tables-parked,missing-names-from-listings,"
    "private-folder-user-kept,parked-tables-keep-more,opens-read-under-lock,parked-paths-kept,"
    "exp-token-memory-kept,bitmap-memory-kept,parked-table-blocks-kept";

// The paths the run with the records read turns off: every one that takes
// rows or values from an index's keys, or shapes a plan around them (the
// weighing of a join's hash by the outer side's rows among them, so that
// every join also runs with its hash gathered whatever that side shows).
constexpr char kRecordsReadOff[] =
    "distinct-key-walk,sub-select-key-walk,wide-conditions-per-row,join-seek-extended,"
    "order-by-index-prefix,joined-order-by-index-prefix,few-result-rows-cut,top-rows-gathered,sub-select-values-per-row,"
    "min-max-from-indexes,join-order-after-filters,group-key-walk,sub-selects-distinct,"
    "text-seeks-hashed,ordered-group-key-walk,set-operation-part-key-walk,join-hashes-weighed";

// The small tables here meet the per-row placement of wide conditions from
// a few rows on; the usual bound comes back when it ends.
struct TWideConditionsFromFewRows {
  TWideConditionsFromFewRows() { TDataQuery::SetWideConditionsPerRow(true, 4); }
  ~TWideConditionsFromFewRows() { TDataQuery::SetWideConditionsPerRow(true); }
  TWideConditionsFromFewRows(const TWideConditionsFromFewRows&) = delete;
  TWideConditionsFromFewRows& operator=(const TWideConditionsFromFewRows&) = delete;
};

// Whether an IN sub-select of Query, or of its parts, took its values from
// an index's keys.
bool SubSelectKeysWalked(const TDataQuery& Query) {
  for (const auto& sub : Query.SubQueries())
    if (sub->SubSelectKeysWalked() || SubSelectKeysWalked(*sub)) return true;
  for (const auto& part : Query.MergeQueries())
    if (SubSelectKeysWalked(*part)) return true;
  return false;
}

// Whether an IN sub-select of Query, or of its parts, answered a row's
// test from its values.
bool SubSelectValuesTested(const TDataQuery& Query) {
  for (const auto& sub : Query.SubQueries())
    if (sub->SubSelectValuesTested() || SubSelectValuesTested(*sub)) return true;
  for (const auto& part : Query.MergeQueries())
    if (SubSelectValuesTested(*part)) return true;
  return false;
}

// Each run tells how a case ended: agreed (empty), "error ..." when this
// engine raised an error, "mismatch ..." when the rows differ.
class DifferentialFuzz : public SqlDatabase {
 protected:
  std::string SetUpTables(TLiteDatabase& Lite, const std::vector<std::string>& Setup) {
    FTables = TablesMade(Setup);
    for (const std::string& statement : Setup) {
      Lite.Exec(statement);
      const std::string failure = RunEngine(statement);
      if (!failure.empty()) return "error in " + statement + ": " + failure;
    }
    return "";
  }

  void DropTables() {
    for (const std::string& table : FTables) RunEngine("DROP TABLE " + table);
    FTables.clear();
  }

  // Runs a statement that returns no rows; the engine's error, if any.
  std::string RunEngine(const std::string& Sql) {
    try {
      auto statement = Prepare(Utf8ToAnsi(Sql));
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
    } catch (const EVORTAQEngineError& e) {
      return std::to_string(e.ErrorCode()) + " " + AnsiToUtf8(e.ErrorMessage());
    }
    return "";
  }

  // The rows read forward from the start; with DrainAfter >= 0 the record
  // count is asked after that many rows (which drains a stream) and the
  // reading goes on.
  static TRows StreamedRows(TDataCursor& Cursor, int DrainAfter) {
    TRows rows;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      std::vector<std::string> row;
      for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
        if (Cursor.GetFieldDefinitionByPos(i)->Hidden == 0)
          row.push_back(FieldText(Cursor, i, record.data()));
      rows.push_back(std::move(row));
      if (static_cast<int>(rows.size()) == DrainAfter && Cursor.GetRecordCount() < DrainAfter)
        rows.push_back({"record count below the rows read"});
    }
    return rows;
  }

  std::string RunQuery(TLiteDatabase& Lite, const TDifferentialFixture& Fixture) {
    const TRows expected = Lite.Query(Fixture.Lite);
    TRows sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    // The canned result filled with its keys, and the streamed one (read
    // straight through on the first run, drained after a few rows on the
    // second), must read back row for row as the one filled without keys
    // where its rows came in order; with the key-walking paths off, the
    // same rows.
    std::vector<TRows> cannedRuns;
    enum TMode { mCanned, mCannedKeyed, mStreamed, mLive, mRecordsRead };
    bool keysWalked = false;
    for (const TMode mode : {mCanned, mCannedKeyed, mStreamed, mLive, mRecordsRead}) {
      if (mode == mRecordsRead && !keysWalked) continue;
      const bool live = mode == mLive;
      const TFastPathsKept kept;
      const TWideConditionsFromFewRows wide;
      if (mode == mCannedKeyed) SetFastPaths(kKeyedOff, false);
      if (mode == mRecordsRead) SetFastPaths(kRecordsReadOff, false);
      // The streamed run folds a whole table's aggregates through the walk
      // (no rows stream from them).
      if (mode == mStreamed) SetFastPath(TFastPath::AggregatesByRecordScan, false);
      try {
        auto statement = Prepare(Utf8ToAnsi(Fixture.Engine), live);
        statement->SetStreamResults(mode == mStreamed);
        for (int run = 1; run <= 2; ++run) {
          // The canned second run reads every column through its callback
          // instead of in place.
          const TBindings bindings(live || run == 1);
          TDataCursor* result = nullptr;
          statement->ExecuteStatement(result);
          if (result == nullptr) return "error: no result";
          if (mode == mCanned && run == 1 && statement->DataQuery()->DistinctKeysWalked()) {
            keysWalked = true;
            ++FKeysWalked;
          }
          if (mode == mCanned && run == 1 && SubSelectKeysWalked(*statement->DataQuery())) {
            keysWalked = true;
            ++FSubSelectKeysWalked;
          }
          if (mode == mCanned && run == 1 && statement->DataQuery()->WideConditionsSplit()) {
            keysWalked = true;
            ++FWideSplit;
          }
          if (mode == mCanned && run == 1 && statement->DataQuery()->JoinSeekExtendedUsed()) {
            keysWalked = true;
            ++FJoinSeeks;
          }
          if (mode == mCanned && run == 1 && SubSelectValuesTested(*statement->DataQuery())) {
            keysWalked = true;
            ++FValuesPerRow;
          }
          if (mode == mCanned && run == 1 && statement->DataQuery()->AggregatesFromIndexEnds() &&
              statement->DataQuery()->ResultFields().size() > 1) {
            keysWalked = true;
            ++FIndexEnds;
          }
          // Joins (whose order may follow the unindexed filters, or whose
          // text keys may be hashed), groups counted from keys and IN
          // sub-selects kept distinct run again with those paths off.
          if (mode == mCanned && run == 1 &&
              (statement->DataQuery()->GroupKeysWalked() ||
               statement->DataQuery()->SourceTables().size() > 1 ||
               !statement->DataQuery()->SubQueries().empty())) {
            keysWalked = true;
            if (statement->DataQuery()->GroupKeysWalked()) ++FGroupKeysWalked;
          }
          if (mode == mStreamed && run == 1 && statement->DataQuery()->Streaming()) {
            ++FStreamed;
            if (statement->DataQuery()->SourceTables().size() > 1) ++FStreamedJoins;
          }
          TRows got = mode == mStreamed ? StreamedRows(*result, run == 2 ? 3 : -1) : Rows(*result);
          for (auto& row : got)
            for (auto& value : row) value = AnsiToUtf8(value);
          const char* const names[] = {"canned", "canned with keys", "streamed", "live",
                                       "canned with the records read"};
          const std::string where = std::string(names[mode]) + " run " + std::to_string(run);
          if (mode == mCanned) cannedRuns.push_back(got);
          // With the paths that walk keys off, a join may read its rows in
          // another order (the file's, not an index's): the same rows, and
          // the order an ORDER BY asks for, checked against SQLite below.
          const auto differs = [&](const TRows& Canned) {
            if (mode != mRecordsRead) return Canned != got;
            TRows a = Canned, b = got;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            return a != b;
          };
          if ((mode == mCannedKeyed || mode == mStreamed || mode == mRecordsRead) &&
              static_cast<std::size_t>(run) <= cannedRuns.size() &&
              differs(cannedRuns[static_cast<std::size_t>(run) - 1]))
            return "mismatch (" + where + "): differs from the result without keys\n" +
                   RowsText(got) + "without keys\n" +
                   RowsText(cannedRuns[static_cast<std::size_t>(run) - 1]);
          TRows sortedGot = got;
          std::sort(sortedGot.begin(), sortedGot.end());
          if (sortedGot != sortedExpected)
            return "mismatch (" + where + "): rows\n" + RowsText(sortedGot) + "SQLite's\n" +
                   RowsText(sortedExpected);
          if (!Fixture.OrderColumns.empty() &&
              Project(got, Fixture.OrderColumns) != Project(expected, Fixture.OrderColumns))
            return "mismatch (" + where + "): order\n" + RowsText(got) + "SQLite's\n" +
                   RowsText(expected);
        }
      } catch (const EVORTAQEngineError& e) {
        return "error " + std::to_string(e.ErrorCode()) + " " + AnsiToUtf8(e.ErrorMessage());
      }
    }
    return "";
  }

  std::string Run(const TDifferentialFixture& Fixture) {
    TLiteDatabase lite(true);
    std::string failure = SetUpTables(lite, Fixture.Setup);
    if (failure.empty()) failure = RunQuery(lite, Fixture);
    DropTables();
    return failure;
  }

  // Drops what it can of a failing case while it fails the same way.
  TDifferentialCase Reduce(TDifferentialCase Case, const std::string& Failure) {
    const std::string kind = Failure.substr(0, Failure.find(' '));
    const auto stillFails = [&](const TDifferentialCase& Candidate) {
      const std::string failure = Run(Render(Candidate));
      return failure.substr(0, failure.find(' ')) == kind;
    };
    for (bool progress = true; progress;) {
      progress = false;
      // Tables the query does not name, with their indexes and rows.
      const std::vector<std::string> named = Words(Case.Query.EngineText());
      for (const std::string& table : TablesMade(Case.Setup)) {
        if (std::find(named.begin(), named.end(), table) != named.end()) continue;
        TDifferentialCase candidate = Case;
        std::erase_if(candidate.Setup, [&](const std::string& Statement) {
          const std::vector<std::string> words = Words(Statement);
          return std::find(words.begin(), words.end(), table) != words.end();
        });
        if (candidate.Setup.size() < Case.Setup.size() && stillFails(candidate)) {
          Case = std::move(candidate);
          progress = true;
        }
      }
      // Rows and indexes, halves first.
      for (std::size_t chunk = Case.Setup.size() / 2; chunk >= 1; chunk /= 2) {
        for (std::size_t at = 0; at < Case.Setup.size();) {
          TDifferentialCase candidate = Case;
          std::size_t removed = 0;
          for (std::size_t i = at; i < candidate.Setup.size() && removed < chunk;) {
            if (candidate.Setup[i].rfind("CREATE TABLE", 0) == 0) break;
            candidate.Setup.erase(candidate.Setup.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
          }
          if (removed > 0 && stillFails(candidate)) {
            Case = std::move(candidate);
            progress = true;
          } else {
            at += std::max<std::size_t>(removed, 1);
          }
        }
      }
      for (std::size_t w = 0; w < Case.Query.Where.size();) {
        TDifferentialCase candidate = Case;
        candidate.Query.Where.erase(candidate.Query.Where.begin() + static_cast<std::ptrdiff_t>(w));
        if (stillFails(candidate)) {
          Case = std::move(candidate);
          progress = true;
        } else {
          ++w;
        }
      }
      const auto attempt = [&](auto Change) {
        TDifferentialCase candidate = Case;
        if (!Change(candidate.Query)) return;
        if (stillFails(candidate)) {
          Case = std::move(candidate);
          progress = true;
        }
      };
      attempt([](TDifferentialQuery& Q) {
        if (Q.OrderBy.empty()) return false;
        Q.OrderBy.clear();
        Q.OrderColumns.clear();
        return true;
      });
      attempt([](TDifferentialQuery& Q) { return std::exchange(Q.Distinct, false); });
      attempt([](TDifferentialQuery& Q) { return !std::exchange(Q.EngineTail, "").empty(); });
    }
    return Case;
  }

  std::vector<std::string> FTables;
  // The queries whose result streamed, and of them those of joins.
  int FStreamed = 0;
  int FStreamedJoins = 0;
  // The queries whose DISTINCT was answered from an index's keys.
  int FKeysWalked = 0;
  int FGroupKeysWalked = 0;
  int FSubSelectKeysWalked = 0;
  int FWideSplit = 0;
  int FJoinSeeks = 0;
  int FValuesPerRow = 0;
  int FIndexEnds = 0;
};

// The cases the fuzzer found, kept as fixtures.
TEST_F(DifferentialFuzz, KeptCasesGiveSqlitesRows) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TEST_DATA_DIR) / "differential"))
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto fixture = ParseFixture(text);
    ASSERT_TRUE(fixture.has_value());
    EXPECT_EQ(Run(*fixture), "");
  }
}

TEST_F(DifferentialFuzz, RandomQueriesGiveSqlitesRows) {
  const bool longRun = LongTests();
  const auto budget = std::chrono::seconds(longRun ? 3600 : 20);
  const int maxSeeds = longRun ? 1000000 : 150;
  constexpr int kQueriesPerSeed = 40;
  const char* from = std::getenv("VORTAQ_DIFF_FUZZ_SEED");
  const std::uint64_t firstSeed = from != nullptr ? std::strtoull(from, nullptr, 10) : 93001;
  const char* out = std::getenv("VORTAQ_DIFF_FUZZ_OUT");
  const std::filesystem::path outFolder =
      out != nullptr ? std::filesystem::path(out) : std::filesystem::temp_directory_path();

  const auto start = std::chrono::steady_clock::now();
  int queries = 0;
  int withRows = 0;
  int failures = 0;
  int seeds = 0;
  // Every path the assertions below look for, reached: on a loaded machine
  // the budget stretches (up to five times) until it is.
  const auto covered = [&] {
    return queries > 100 && FStreamed > 0 && FStreamedJoins > 0 && FKeysWalked > 0 &&
           FSubSelectKeysWalked > 0 && FWideSplit > 0 && FJoinSeeks > 0 && FValuesPerRow > 0;
  };
  const auto timeLeft = [&] {
    const auto spent = std::chrono::steady_clock::now() - start;
    return spent < budget || (!covered() && spent < 5 * budget);
  };
  for (; seeds < maxSeeds && failures < 3 && timeLeft(); ++seeds) {
    const std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(seeds);
    TDifferentialGenerator generator(seed);
    TLiteDatabase lite(true);
    const std::string setupFailure = SetUpTables(lite, generator.Setup());
    std::string failure = setupFailure;
    TDifferentialCase failing{generator.Setup(), {}};
    int failingQuery = 0;
    for (int q = 1; q <= kQueriesPerSeed && failure.empty(); ++q) {
      const TDifferentialQuery query = generator.NextQuery();
      const TDifferentialFixture fixture = Render({{}, query});
      ++queries;
      if (!lite.Query(fixture.Lite).empty()) ++withRows;
      failure = RunQuery(lite, fixture);
      if (!failure.empty()) {
        failing.Query = query;
        failingQuery = q;
      }
    }
    // Now and then the DISTINCT of whole tables, which an index's keys
    // may answer: the random queries seldom leave out WHERE.
    if (failure.empty() && seeds % 4 == 0) {
      for (const std::string& table : generator.TableNames()) {
        for (const char* columns : {"k1", "a", "b", "b, a", "a, b"}) {
          const std::string sql = std::string("SELECT DISTINCT ") + columns + " FROM " + table;
          const std::string whole = RunQuery(lite, {{}, sql, sql, {}});
          if (!whole.empty())
            ADD_FAILURE() << "seed " << seed << " (VORTAQ_DIFF_FUZZ_SEED=" << seed << "), " << sql
                          << ": " << whole;
        }
      }
    }
    DropTables();
    if ((seeds + 1) % 200 == 0) {
      std::printf("differential fuzzer: %d seeds, %d queries so far\n", seeds + 1, queries);
      std::fflush(stdout);
    }
    if (failure.empty()) continue;
    ++failures;
    const std::string where =
        "seed " + std::to_string(seed) + ", query " + std::to_string(failingQuery);
    if (!setupFailure.empty()) {
      ADD_FAILURE() << where << ": " << setupFailure;
      continue;
    }
    const TDifferentialCase reduced = Reduce(failing, failure);
    const TDifferentialFixture fixture = Render(reduced);
    const std::string reducedFailure = Run(fixture);
    const std::string text = FixtureText(
        fixture, "Found by the differential fuzzer, " + where + " (reduced):\n" + reducedFailure);
    const std::filesystem::path file = outFolder / ("differential-" + std::to_string(seed) + "-" +
                                                    std::to_string(failingQuery) + ".case");
    std::ofstream(file) << text;
    ADD_FAILURE() << where << " (VORTAQ_DIFF_FUZZ_SEED=" << seed << ") fails; reduced to "
                  << file.string() << ":\n"
                  << text;
  }
  std::printf(
      "differential fuzzer: %d seeds from %llu, %d queries (%d with rows, %d streamed, %d of "
      "them joined, %d DISTINCT from keys, %d IN sub-selects from keys, %d with wide conditions "
      "per row, %d joins to the key on texts or AND chains, %d IN tested against values, %d "
      "MIN/MAX rows from index ends, %d GROUP BY from keys) in %lld ms\n",
      seeds, static_cast<unsigned long long>(firstSeed), queries, withRows, FStreamed,
      FStreamedJoins, FKeysWalked, FSubSelectKeysWalked, FWideSplit, FJoinSeeks, FValuesPerRow,
      FIndexEnds, FGroupKeysWalked,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count()));
  // The walk must reach rows, not only empty answers.
  EXPECT_GT(queries, 100);
  EXPECT_GT(withRows, queries / 3);
  // And both ways of reading a result, joined results too.
  EXPECT_GT(FStreamed, 0);
  EXPECT_GT(FStreamedJoins, 0);
  EXPECT_GT(FKeysWalked, 0);
  EXPECT_GT(FSubSelectKeysWalked, 0);
  EXPECT_GT(FWideSplit, 0);
  EXPECT_GT(FJoinSeeks, 0);
  EXPECT_GT(FValuesPerRow, 0);
}

}  // namespace differential_fuzz_test
}  // namespace
}  // namespace vortaq::testing
