// The SQL benchmarks' data set and runner, shared by the benchmark
// programs beside SQLite: a data set shaped like the application's (10,000
// customers, 100,000 orders, 500,000 order items, 5,000 products) with the
// same keys and indexes in both engines, each query prepared once and run
// many times reading every row, and a closing table of both engines' time
// per run and their ratio (this engine over SQLite).
//
// Both engines work on files in one scratch folder with caches of
// kCacheMiB each (this engine: that many bytes of data buffers and of index
// buffers, counts raised so that the bytes bound them; SQLite: twice that,
// its one cache holds table and index pages); SQLite with synchronous=OFF
// and its rollback journal, as this engine writes without forcing flushes
// and keeps its journal.
//
// --off=NAME,... (fast_path_flags.h) runs this engine without those fast
// paths, to measure both ways: fast-key-search-used, distinct-key-walk,
// few-result-rows-cut, top-rows-gathered, top-walks-unfiltered,
// order-by-index-prefix, direct-aggregates, aggregates-by-record-scan, the
// set-operation ones, unindexed-where-filters, scans-peek-cache,
// compiled-filter-conditions and index-read-ahead-ramps are the ones these
// benchmarks meet; the plans the query shapes brought are
// sub-select-key-walk,order-by-index-backward,order-by-index-prefix,
// wide-conditions-per-row,join-seek-extended,sub-select-values-per-row,
// min-max-from-indexes,join-hashes,outer-joins-narrowed,
// groups-by-source-bytes,join-order-after-filters,group-key-walk,
// sub-selects-distinct,text-seeks-hashed,order-by-index-ties,
// index-ends-weighed,joined-order-by-index-prefix,top-join-conditions-per-row,
// group-top-walk,join-keys-counted,ordered-group-key-walk,first-groups-kept,
// read-ahead-gaps-bounded,set-operation-part-key-walk,join-hashes-weighed,
// direct-sums,filtered-aggregates-by-record-scan,result-tables-kept (the smoke
// run turns them off in one run of sql_shapes_bench, bench/CMakeLists.txt);
// --prepare-each-run prepares every statement
// afresh in each run, in both engines, as a program running a query once
// does; --first-runs measures that too, beside the repeated runs, and
// --text-runs the runs that prepare the text again in one handle (SQLite
// prepares anew), each kind with its own columns and summary in the
// closing table (--repeated-only leaves both out); --cpu-time makes that
// table of the processor time of the runs; --keep-tables-open keeps this engine's tables open, buffers and
// all, when their last cursor closes; --plans prints this engine's plan of
// each query before the runs; --check runs each query once in both
// engines and compares their rows instead of timing them (exit status 1
// when they differ).
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/compiled_condition.h"
#include "cursor/indexes/indexes.h"
#include "library/values/bcd.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq::bench {

using namespace vortaq;

constexpr int kCustomers = 10000;
constexpr int kOrders = 100000;
constexpr int kItemsPerOrder = 5;
constexpr int kProducts = 5000;
constexpr std::int32_t kFirstDay = 738000;  // day numbers of the order dates
constexpr int kDays = 1500;
constexpr std::int32_t kCacheMiB = 16;

struct TQuerySpec {
  const char* Name;
  const char* Engine;
  const char* Lite;
  // --check compares the rows in order too (the ORDER BY places each).
  bool Ordered = false;
  // Statements (one text for both engines, separated by ";") run before
  // each run outside its time, as a change's undo: the shape then runs a
  // fixed number of times.
  const char* Before = nullptr;
  // A SELECT (one text for both engines) whose rows --check compares after
  // the statement, for a change that gives no rows of its own.
  const char* After = nullptr;
};

// Runs of a shape with statements before each: few, as the undo is long.
constexpr int kRunsWithBefore = 20;

// 1,000 customers tested against the customers of the largest orders: a
// filter on the sub-select's result re-bound per outer row, like a join
// filter. Run by the sub-select and the join benchmarks.
inline constexpr TQuerySpec kInSubSelect = {
    "insub",
    "SELECT id, name FROM customers WHERE id <= 1000 AND id IN (SELECT customer FROM orders "
    "WHERE total >= 9900)",
    "SELECT id, name FROM customers WHERE id <= 1000 AND id IN (SELECT customer FROM orders "
    "WHERE total >= 9900)"};

// Lower-case names: three letters of a small alphabet first, so that a
// prefix selects about one name in 200.
inline std::string Name(std::mt19937& Random) {
  std::string name;
  for (int i = 0; i < 3; ++i) name += static_cast<char>('a' + Random() % 6);
  for (int i = 0; i < 9; ++i) name += static_cast<char>('a' + Random() % 26);
  return name;
}

struct TField {
  const char* Name;
  std::uint8_t Type;
  std::uint16_t Length;
};

// A row of a load, each value set in both engines at once: field N of the
// record and parameter N of the insert.
class TRow {
 public:
  TRow(TDataCursor& Cursor, std::uint8_t* Record, sqlite3_stmt* Insert)
      : cursor_(Cursor), record_(Record), insert_(Insert) {}
  // Integers and dates (day numbers).
  void Int(std::uint16_t N, std::int32_t Value) {
    cursor_.PutField(N, record_, &Value);
    sqlite3_bind_int(insert_, N, Value);
  }
  void Float(std::uint16_t N, double Value) {
    cursor_.PutField(N, record_, &Value);
    sqlite3_bind_double(insert_, N, Value);
  }
  void Text(std::uint16_t N, const std::string& Value) {
    cursor_.PutField(N, record_, Value.c_str());
    sqlite3_bind_text(insert_, N, Value.c_str(), -1, SQLITE_TRANSIENT);
  }

 private:
  TDataCursor& cursor_;
  std::uint8_t* record_;
  sqlite3_stmt* insert_;
};

class TData {
 public:
  // LoadShop false leaves the folder empty for a program's own tables.
  explicit TData(bool LoadShop = true) {
    folder_ =
        std::filesystem::temp_directory_path() / ("vortaq_sql_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::create_directories(folder_ / "private");
    engine_ = GetDataEngine();
    if (!engine_->Initialized()) engine_->Initialize("vortaq.lck");
    session_ = engine_->StartDataSession();
    session_->SetPrivateDirectory(Engine(folder_ / "private"));
    const std::int32_t bytes = kCacheMiB * 1024 * 1024;
    engine_->SetMaxDataBufferSize(bytes);
    engine_->SetMaxIndexBufferSize(bytes);
    engine_->SetMaxDataBufferCount(bytes / 16);
    engine_->SetMaxIndexBufferCount(bytes / 16);
    directory_ = session_->OpenDataDirectory("Bench", Engine(folder_ / "db"), false, false, false);
    sqlite3_open((folder_ / "bench.db").c_str(), &lite_);
    const std::string pragmas =
        "PRAGMA synchronous=OFF; PRAGMA cache_size=-" + std::to_string(2 * kCacheMiB * 1024);
    sqlite3_exec(lite_, pragmas.c_str(), nullptr, nullptr, nullptr);
    if (LoadShop) Load();
  }
  virtual ~TData() {
    sqlite3_close(lite_);
    engine_->CloseDataSession(session_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  TDataDirectory& Directory() { return *directory_; }
  sqlite3* Lite() { return lite_; }

 protected:
  static std::string Engine(const std::filesystem::path& Path) {
    std::string text = Path.string();
    for (char& c : text)
      if (c == '/') c = '\\';
    return text + "\\";
  }

  // The table in both engines, with the same keys: Indexes' first the
  // primary key (unique), each further one an index named after the table
  // and its first field.
  void Create(const std::string& Table, const std::vector<TField>& Fields,
              const std::vector<std::vector<std::uint16_t>>& Indexes) {
    std::vector<TFieldDefinition> fields(Fields.size());
    std::vector<TFieldDefinition*> pointers;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      fields[i] = TFieldDefinition{};
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName.Assign(Fields[i].Name);
      fields[i].DataType = Fields[i].Type;
      fields[i].Length = Fields[i].Length;
      pointers.push_back(&fields[i]);
    }
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) {
      indexes[i] = TIndexDefinition{};
      indexPointers[i] = &indexes[i];
    }
    for (std::size_t i = 0; i < Indexes.size(); ++i) {
      TIndexDefinition& d = indexes[i];
      if (i > 0) d.IndexName.Assign("Index" + std::to_string(i));
      d.KeyUnique = i == 0 ? 1 : 0;
      d.KeyFieldCount = static_cast<std::uint8_t>(Indexes[i].size());
      for (std::size_t k = 0; k < Indexes[i].size(); ++k)
        SetKeyField(d.KeyFields, k, Indexes[i][k]);
    }
    TDataCursor cursor(*directory_);
    cursor.SetTableName(Table);
    cursor.SetExclusive(true);
    cursor.CreateTable(TCreateTableParams{}, true, static_cast<std::uint16_t>(fields.size()),
                       TFieldDefinitionList(pointers.data(), pointers.size()),
                       static_cast<std::uint8_t>(Indexes.size() - 1),
                       TIndexDefinitionList(indexPointers), false);

    const auto names = [&](const std::vector<std::uint16_t>& Key) {
      std::string list;
      for (const std::uint16_t k : Key)
        list += (list.empty() ? "" : ", ") + std::string(Fields[k - 1].Name);
      return list;
    };
    const bool rowKey = Indexes[0].size() == 1 && Fields[Indexes[0][0] - 1].Type == ftInteger;
    std::string table = "CREATE TABLE " + Table + " (";
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const std::uint8_t type = Fields[i].Type;
      const char* liteType = type == ftString ? " TEXT" : type == ftFloat ? " REAL" : " INTEGER";
      table += std::string(i > 0 ? ", " : "") + Fields[i].Name + liteType;
      if (rowKey && Indexes[0][0] == i + 1) table += " PRIMARY KEY";
    }
    if (!rowKey) table += ", PRIMARY KEY (" + names(Indexes[0]) + ")";
    Exec((table + ")").c_str());
    for (std::size_t i = 1; i < Indexes.size(); ++i) {
      Exec(("CREATE INDEX " + Table + "_" + Fields[Indexes[i][0] - 1].Name + " ON " + Table + " (" +
            names(Indexes[i]) + ")")
               .c_str());
    }
  }

  void Exec(const char* Sql) { sqlite3_exec(lite_, Sql, nullptr, nullptr, nullptr); }

  void Load() {
    Create("customers", {{"id", ftInteger, 0}, {"name", ftString, 40}, {"city", ftString, 30}},
           {{1}, {2}});
    Create("products", {{"id", ftInteger, 0}, {"description", ftString, 40}, {"price", ftFloat, 0}},
           {{1}});
    Create("orders",
           {{"num", ftInteger, 0},
            {"customer", ftInteger, 0},
            {"day", ftDate, 0},
            {"total", ftFloat, 0}},
           {{1}, {2, 3}});
    Create("items",
           {{"ordernum", ftInteger, 0},
            {"item", ftInteger, 0},
            {"product", ftInteger, 0},
            {"qty", ftInteger, 0},
            {"price", ftFloat, 0}},
           {{1, 2}, {3}});

    std::mt19937 random(7);
    Exec("BEGIN");
    Fill("customers", Sized(kCustomers, 500), [&](int n, TRow& row) {
      row.Int(1, n + 1);
      row.Text(2, Name(random));
      row.Text(3, "city" + std::to_string(random() % 300));
    });
    Fill("products", kProducts, [&](int n, TRow& row) {
      row.Int(1, n + 1);
      row.Text(2, "product " + std::to_string(n));
      row.Float(3, static_cast<double>(random() % 100000) / 100.0);
    });
    Fill("orders", Sized(kOrders, 2000), [&](int n, TRow& row) {
      row.Int(1, n + 1);
      row.Int(2, static_cast<std::int32_t>(random() % kCustomers) + 1);
      row.Int(3, kFirstDay + static_cast<std::int32_t>(random() % kDays));
      row.Float(4, static_cast<double>(random() % 1000000) / 100.0);
    });
    Fill("items", Sized(kOrders, 2000) * kItemsPerOrder, [&](int n, TRow& row) {
      row.Int(1, n / kItemsPerOrder + 1);
      row.Int(2, n % kItemsPerOrder + 1);
      row.Int(3, static_cast<std::int32_t>(random() % kProducts) + 1);
      row.Int(4, static_cast<std::int32_t>(random() % 10) + 1);
      row.Float(5, static_cast<double>(random() % 100000) / 100.0);
    });
    Exec("COMMIT");
  }

  // Appends Count rows to Table in both engines, Row(n, row) setting the
  // values of row n (from 0).
  template <typename F>
  void Fill(const std::string& Table, int Count, F&& Row) {
    TDataCursor cursor(*directory_);
    cursor.SetTableName(Table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::string insert = "INSERT INTO " + Table + " VALUES (?";
    for (std::uint16_t i = 1; i < cursor.FieldCount(); ++i) insert += ", ?";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(lite_, (insert + ")").c_str(), -1, &statement, nullptr);
    std::vector<std::uint8_t> record(cursor.RecordSize());
    for (int n = 0; n < Count; ++n) {
      cursor.InitRecord(record.data());
      TRow row(cursor, record.data(), statement);
      Row(n, row);
      cursor.AppendRecord(record.data(), false, true, true, false, false);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    cursor.FlushBuffers(true, false, true, true, true);
    cursor.CloseCursor(false);
  }

 private:
  std::filesystem::path folder_;
  TDataEngine* engine_ = nullptr;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  sqlite3* lite_ = nullptr;
};

// The data the runs read: the shop, unless a program set its own first.
inline TData*& CurrentData() {
  static TData* data = nullptr;
  return data;
}

inline TData& Data() {
  if (CurrentData() == nullptr) {
    static TData shop;
    CurrentData() = &shop;
  }
  return *CurrentData();
}

// Reads every row of a result cursor; the count of rows.
inline std::int64_t ReadAll(TDataCursor& Result, std::vector<std::uint8_t>& Record) {
  std::int64_t rows = 0;
  Result.SetToBegin();
  while (Result.GetNextRecord(Record.data()) == 0) {
    benchmark::DoNotOptimize(Record.data());
    ++rows;
  }
  return rows;
}

// Whether each run prepares its statement afresh (--prepare-each-run),
// as a program that runs a query once does.
inline bool& PrepareEachRun() {
  static bool each = false;
  return each;
}

// Whether the database keeps its tables open when their last cursor
// closes (--keep-tables-open), buffers and all.
inline bool& KeepTablesOpen() {
  static bool keep = false;
  return keep;
}

// Runs Statements (separated by ";") in this engine, each prepared afresh.
inline void RunEngineStatements(const char* Statements) {
  std::string all = Statements;
  std::size_t from = 0;
  while (from < all.size()) {
    std::size_t end = all.find(';', from);
    if (end == std::string::npos) end = all.size();
    const std::string text = all.substr(from, end - from);
    from = end + 1;
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    TQueryStatement statement(Data().Directory());
    statement.PrepareStatement(text);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
  }
}

// The kinds of run a query may get: prepared once and run again
// (repeated), prepared from its text in a new handle that goes after the
// run (first: SQLite prepares and finalizes), and prepared from its text
// again in the same handle (text: SQLite prepares and finalizes too).
enum class TRunKind { Repeated, First, Text };

// The kinds measured besides the repeated runs (--first-runs,
// --text-runs; a program may set them on by default).
inline bool& FirstRuns() {
  static bool first = false;
  return first;
}
inline bool& TextRuns() {
  static bool text = false;
  return text;
}

// Whether the closing table takes the processor time of the runs instead
// of the time that passed (--cpu-time): on a machine other work keeps
// busy, the process's own time is what compares.
inline bool& CpuTimes() {
  static bool cpu = false;
  return cpu;
}

inline const char* RunKindPrefix(TRunKind Kind) {
  return Kind == TRunKind::First ? "-first/" : Kind == TRunKind::Text ? "-text/" : "/";
}

inline void BM_EngineRuns(benchmark::State& State, const TQuerySpec* Query, TRunKind Kind) {
  Data().Directory().SetKeepTablesOpen(KeepTablesOpen());
  const bool fresh = Kind == TRunKind::First || (Kind == TRunKind::Repeated && PrepareEachRun());
  std::unique_ptr<TQueryStatement> statement;
  if (!fresh) {
    statement = std::make_unique<TQueryStatement>(Data().Directory());
    statement->PrepareStatement(Query->Engine);
  }
  std::vector<std::uint8_t> record;
  std::int64_t rows = 0;
  for (auto _ : State) {
    if (fresh) {
      // The last run's handle goes inside the time, as a program's would.
      statement.reset();
      statement = std::make_unique<TQueryStatement>(Data().Directory());
      statement->PrepareStatement(Query->Engine);
    } else if (Kind == TRunKind::Text) {
      statement->PrepareStatement(Query->Engine);
    }
    if (Query->Before != nullptr) {
      State.PauseTiming();
      RunEngineStatements(Query->Before);
      State.ResumeTiming();
    }
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    if (result == nullptr) {
      rows = statement->RowsAffected();
      continue;
    }
    record.resize(result->RecordSize());
    rows = ReadAll(*result, record);
  }
  statement.reset();
  State.counters["rows"] = static_cast<double>(rows);
}

inline void BM_Engine(benchmark::State& State, const TQuerySpec* Query) {
  BM_EngineRuns(State, Query, TRunKind::Repeated);
}

inline void BM_SQLiteRuns(benchmark::State& State, const TQuerySpec* Query, TRunKind Kind) {
  const bool fresh = Kind != TRunKind::Repeated || PrepareEachRun();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(Data().Lite(), Query->Lite, -1, &statement, nullptr);
  std::int64_t rows = 0;
  for (auto _ : State) {
    if (fresh) {
      sqlite3_finalize(statement);
      sqlite3_prepare_v2(Data().Lite(), Query->Lite, -1, &statement, nullptr);
    }
    if (Query->Before != nullptr) {
      State.PauseTiming();
      sqlite3_exec(Data().Lite(), Query->Before, nullptr, nullptr, nullptr);
      State.ResumeTiming();
    }
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
        benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
      ++rows;
    }
    if (sqlite3_column_count(statement) == 0) rows = sqlite3_changes(Data().Lite());
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  State.counters["rows"] = static_cast<double>(rows);
}

inline void BM_SQLite(benchmark::State& State, const TQuerySpec* Query) {
  BM_SQLiteRuns(State, Query, TRunKind::Repeated);
}

// Keeps each run's time per iteration by name, for the closing table.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& run : Runs) {
      // By the registered name: a shape run a fixed number of times has
      // its count appended to the run's full name.
      if (run.iterations > 0)
        times_[run.run_name.function_name] =
            (CpuTimes() ? run.cpu_accumulated_time : run.real_accumulated_time) /
            static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  explicit TRatioReporter(const std::vector<TQuerySpec>& Queries) : queries_(Queries) {}
  // One line per query: each kind's time per run in both engines and
  // their ratio; then each kind's summary.
  void PrintRatios() const {
    const std::vector<TRunKind> kinds = Kinds();
    std::printf("\n%-14s", "query");
    for (const TRunKind kind : kinds)
      std::printf(" %12s %12s %7s", (KindName(kind) + " us").c_str(), "sqlite us", "ratio");
    std::printf("\n");
    for (const TQuerySpec& query : queries_) {
      std::printf("%-14s", query.Name);
      for (const TRunKind kind : kinds) {
        double ours = 0, theirs = 0;
        if (Times(query, kind, ours, theirs)) {
          std::printf(" %12.1f %12.1f %7.2f", ours * 1e6, theirs * 1e6,
                      theirs > 0 ? ours / theirs : 0.0);
        } else {
          std::printf(" %12s %12s %7s", "-", "-", "-");
        }
      }
      std::printf("\n");
    }
    for (const TRunKind kind : kinds) PrintSummary(kind);
  }

  // The ratios' median and geometric mean and how many pass 2, 5 and 10.
  void PrintSummary(TRunKind Kind = TRunKind::Repeated) const {
    std::vector<double> ratios;
    for (const TQuerySpec& query : queries_) {
      double ours = 0, theirs = 0;
      if (!Times(query, Kind, ours, theirs) || theirs <= 0 || ours <= 0) continue;
      ratios.push_back(ours / theirs);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median =
        n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    double logs = 0;
    for (const double r : ratios) logs += std::log(r);
    const auto above = [&ratios](double Limit) {
      return std::count_if(ratios.begin(), ratios.end(), [Limit](double r) { return r > Limit; });
    };
    const std::string label = Kind == TRunKind::Repeated ? "" : " (" + KindName(Kind) + " runs)";
    std::printf("\n%zu queries%s: median %.2f, geometric mean %.2f; above 2: %td, above 5: %td, "
                "above 10: %td\n",
                n, label.c_str(), median, std::exp(logs / static_cast<double>(n)), above(2),
                above(5), above(10));
  }

 private:
  static std::string KindName(TRunKind Kind) {
    return Kind == TRunKind::First ? "first" : Kind == TRunKind::Text ? "text" : "repeated";
  }
  static std::vector<TRunKind> Kinds() {
    std::vector<TRunKind> kinds{TRunKind::Repeated};
    if (FirstRuns()) kinds.push_back(TRunKind::First);
    if (TextRuns()) kinds.push_back(TRunKind::Text);
    return kinds;
  }
  bool Times(const TQuerySpec& Query, TRunKind Kind, double& Ours, double& Theirs) const {
    const std::string prefix = RunKindPrefix(Kind);
    const auto ours = times_.find("engine" + prefix + Query.Name);
    const auto theirs = times_.find("sqlite" + prefix + Query.Name);
    if (ours == times_.end() || theirs == times_.end()) return false;
    Ours = ours->second;
    Theirs = theirs->second;
    return true;
  }

  std::vector<TQuerySpec> queries_;
  std::map<std::string, double> times_;
};

inline void PrintPlans(const std::vector<TQuerySpec>& Queries) {
  for (const TQuerySpec& query : Queries) {
    if (query.Before != nullptr) RunEngineStatements(query.Before);
    TQueryStatement statement(Data().Directory());
    statement.PrepareStatement(query.Engine);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, true, &plan);
    std::printf("--- %s\n%s\n", query.Name, plan.c_str());
  }
}

// A value as --check compares it: numbers that are whole as integers
// (SQLite's integer, this engine's float of a sum), others to 9 digits, so
// that the engines' summing orders do not part them.
inline std::string CheckedNumber(double Value) {
  char text[64];
  if (std::fabs(Value) < 1e15 && Value == std::floor(Value)) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(Value));
  } else {
    std::snprintf(text, sizeof text, "%.9g", Value);
  }
  return text;
}

using TCheckedRows = std::vector<std::vector<std::string>>;

inline TCheckedRows EngineResultRows(TDataCursor* result);

// A change's rows as --check compares them: the count it changed, then
// the rows of the shape's After query.
inline TCheckedRows EngineRows(const TQuerySpec& Query) {
  if (Query.Before != nullptr) RunEngineStatements(Query.Before);
  TQueryStatement statement(Data().Directory());
  statement.PrepareStatement(Query.Engine);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  if (result != nullptr) return EngineResultRows(result);
  TCheckedRows rows = {{"changed", CheckedNumber(statement.RowsAffected())}};
  if (Query.After != nullptr) {
    TQueryStatement after(Data().Directory());
    after.PrepareStatement(Query.After);
    after.ExecuteStatement(result);
    for (auto& row : EngineResultRows(result)) rows.push_back(std::move(row));
  }
  return rows;
}

inline TCheckedRows EngineResultRows(TDataCursor* result) {
  TCheckedRows rows;
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (std::uint16_t i = 1; i <= result->FieldCount(); ++i) {
      const TFieldDefinition& field = *result->GetFieldDefinitionByPos(i);
      if (field.Hidden != 0) continue;
      std::vector<std::uint8_t> value(std::max<std::size_t>(field.DataSize, 64) + 1, 0);
      bool blank = false;
      result->GetField(i, record.data(), value.data(), blank);
      const auto load = [&value](auto v) {
        std::memcpy(&v, value.data(), sizeof v);
        return v;
      };
      if (blank) {
        row.emplace_back("NULL");
      } else if (field.DataType == ftString) {
        row.emplace_back(reinterpret_cast<const char*>(value.data()));
      } else if (field.DataType == ftSmallInt) {
        row.push_back(CheckedNumber(load(std::int16_t{})));
      } else if (field.DataType == ftWord || field.DataType == ftBoolean) {
        row.push_back(CheckedNumber(load(std::uint16_t{})));
      } else if (field.DataType == ftInteger || field.DataType == ftDate) {
        row.push_back(CheckedNumber(load(std::int32_t{})));
      } else if (field.DataType == ftLargeInt) {
        row.push_back(CheckedNumber(static_cast<double>(load(std::int64_t{}))));
      } else if (field.DataType == ftFloat) {
        row.push_back(CheckedNumber(load(double{})));
      } else if (field.DataType == ftBCD) {
        // Money to its cents: SQLite sums the same values as doubles.
        const Currency money = BCDToCurrOrZero(load(TBcd{}));
        row.push_back(CheckedNumber(std::round(static_cast<double>(money) / 100.0) / 100.0));
      } else {
        row.emplace_back("?");
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

inline TCheckedRows LiteQueryRows(const char* Sql);

inline TCheckedRows LiteRows(const TQuerySpec& Query) {
  if (Query.Before != nullptr) sqlite3_exec(Data().Lite(), Query.Before, nullptr, nullptr, nullptr);
  TCheckedRows rows = LiteQueryRows(Query.Lite);
  if (Query.Before == nullptr && Query.After == nullptr) return rows;
  rows = {{"changed", CheckedNumber(sqlite3_changes(Data().Lite()))}};
  if (Query.After != nullptr) {
    for (auto& row : LiteQueryRows(Query.After)) rows.push_back(std::move(row));
  }
  return rows;
}

inline TCheckedRows LiteQueryRows(const char* Sql) {
  sqlite3_stmt* statement = nullptr;
  TCheckedRows rows;
  if (sqlite3_prepare_v2(Data().Lite(), Sql, -1, &statement, nullptr) != SQLITE_OK) {
    rows.push_back({std::string("SQLite: ") + sqlite3_errmsg(Data().Lite())});
    return rows;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
          row.emplace_back("NULL");
          break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          row.push_back(CheckedNumber(sqlite3_column_double(statement, i)));
          break;
        default:
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

// --check: whether every query gives SQLite's rows (as a multiset, and in
// order where the query says), each difference printed.
inline bool CheckRows(const std::vector<TQuerySpec>& Queries) {
  bool same = true;
  for (const TQuerySpec& query : Queries) {
    TCheckedRows ours;
    try {
      ours = EngineRows(query);
    } catch (const std::exception& Error) {
      ours = {{std::string("error: ") + Error.what()}};
    }
    TCheckedRows theirs = LiteRows(query);
    if (!query.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    if (ours == theirs) continue;
    same = false;
    std::printf("%s: %zu rows here, %zu in SQLite\n", query.Name, ours.size(), theirs.size());
    for (std::size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i) {
      const auto text = [](const TCheckedRows& Rows, std::size_t N) {
        std::string line;
        if (N >= Rows.size()) return std::string("-");
        for (const std::string& value : Rows[N]) line += value + " | ";
        return line;
      };
      if (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) continue;
      std::printf("  row %zu: %s  vs  %s\n", i, text(ours, i).c_str(), text(theirs, i).c_str());
      break;
    }
  }
  std::printf("%s\n", same ? "all queries give SQLite's rows" : "rows differ");
  return same;
}

// Registers both engines' runs of every query, loads the data, runs them
// and prints the table of ratios.
inline int RunBenchmarks(int argc, char** argv, const std::vector<TQuerySpec>& Queries) {
  static std::vector<TQuerySpec> queries;
  queries = Queries;
  int kept = 1;
  bool plans = false;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--prepare-each-run") == 0) {
      PrepareEachRun() = true;
    } else if (std::strcmp(argv[i], "--first-runs") == 0) {
      FirstRuns() = true;
    } else if (std::strcmp(argv[i], "--text-runs") == 0) {
      TextRuns() = true;
    } else if (std::strcmp(argv[i], "--cpu-time") == 0) {
      CpuTimes() = true;
    } else if (std::strcmp(argv[i], "--repeated-only") == 0) {
      FirstRuns() = false;
      TextRuns() = false;
    } else if (std::strcmp(argv[i], "--keep-tables-open") == 0) {
      KeepTablesOpen() = true;
    } else if (std::strcmp(argv[i], "--plans") == 0) {
      plans = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // The kinds of run, each query's next to each other; a change (with
  // statements before each run) only repeated.
  for (const TQuerySpec& query : queries) {
    for (const TRunKind kind : {TRunKind::Repeated, TRunKind::First, TRunKind::Text}) {
      if (kind == TRunKind::First && (!FirstRuns() || query.Before != nullptr)) continue;
      if (kind == TRunKind::Text && (!TextRuns() || query.Before != nullptr)) continue;
      const std::string prefix = RunKindPrefix(kind);
      auto* ours = benchmark::RegisterBenchmark(("engine" + prefix + query.Name).c_str(),
                                                BM_EngineRuns, &query, kind)
                       ->Unit(benchmark::kMicrosecond);
      auto* theirs = benchmark::RegisterBenchmark(("sqlite" + prefix + query.Name).c_str(),
                                                  BM_SQLiteRuns, &query, kind)
                         ->Unit(benchmark::kMicrosecond);
      if (query.Before != nullptr) {
        ours->Iterations(kRunsWithBefore);
        theirs->Iterations(kRunsWithBefore);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  Data();
  if (plans) PrintPlans(queries);
  if (check) return CheckRows(queries) ? 0 : 1;
  TRatioReporter reporter(queries);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vortaq::bench
