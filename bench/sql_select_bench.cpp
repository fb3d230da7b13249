// Single-table SELECTs in this engine beside SQLite, on one generated data
// set shaped like the application's: 10,000 customers, 100,000 orders,
// 500,000 order items and 5,000 products, with the same keys and indexes
// in both. Each query is prepared once and run many times; a run reads
// every row of its result. The program ends with a table of both engines'
// time per run and their ratio (this engine over SQLite).
//
// Queries:
//   point       one order by its key
//   range       a customer's orders in a date range, ordered by date
//   prefix      customers whose name starts with "abc" (LIKE 'abc%')
//   top10       the ten largest order totals (no index on the total)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"

namespace {

using namespace vortaq;

constexpr int kCustomers = 10000;
constexpr int kOrders = 100000;
constexpr int kItemsPerOrder = 5;
constexpr int kProducts = 5000;
constexpr std::int32_t kFirstDay = 738000;  // day numbers of the order dates
constexpr int kDays = 1500;

struct TQuerySpec {
  const char* Name;
  const char* Engine;
  const char* Lite;
};

const TQuerySpec kQueries[] = {
    {"point", "SELECT num, customer, day, total FROM orders WHERE num = 54321",
     "SELECT num, customer, day, total FROM orders WHERE num = 54321"},
    // Day 738300 is 2022-05-25 and day 739200 is 2024-11-10.
    {"range",
     "SELECT num, day, total FROM orders WHERE customer = 4242 AND day >= '2022-05-25' AND "
     "day <= '2024-11-10' ORDER BY day",
     "SELECT num, day, total FROM orders WHERE customer = 4242 AND day >= 738300 AND day <= 739200 "
     "ORDER BY day"},
    {"prefix", "SELECT id, name FROM customers WHERE name LIKE 'abc%'",
     "SELECT id, name FROM customers WHERE name LIKE 'abc%'"},
    {"top10", "SELECT num, total FROM orders ORDER BY total DESC, num TOP 10",
     "SELECT num, total FROM orders ORDER BY total DESC, num LIMIT 10"},
};

// Lower-case names: three letters of a small alphabet first, so that a
// prefix selects about one name in 200.
std::string Name(std::mt19937& Random) {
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

class TData {
 public:
  TData() {
    folder_ =
        std::filesystem::temp_directory_path() / ("vortaq_sql_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::create_directories(folder_ / "private");
    engine_ = GetDataEngine();
    if (!engine_->Initialized()) engine_->Initialize("vortaq.lck");
    session_ = engine_->StartDataSession();
    session_->SetPrivateDirectory(Engine(folder_ / "private"));
    directory_ = session_->OpenDataDirectory("Bench", Engine(folder_ / "db"), false, false, false);
    sqlite3_open(":memory:", &lite_);
    Load();
  }
  ~TData() {
    sqlite3_close(lite_);
    engine_->CloseDataSession(session_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  TDataDirectory& Directory() { return *directory_; }
  sqlite3* Lite() { return lite_; }

 private:
  static std::string Engine(const std::filesystem::path& Path) {
    std::string text = Path.string();
    for (char& c : text)
      if (c == '/') c = '\\';
    return text + "\\";
  }

  void Create(const char* Table, const std::vector<TField>& Fields,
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
    Exec("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT)");
    Exec("CREATE INDEX customers_name ON customers (name)");
    Exec("CREATE TABLE products (id INTEGER PRIMARY KEY, description TEXT, price REAL)");
    Exec(
        "CREATE TABLE orders (num INTEGER PRIMARY KEY, customer INTEGER, day INTEGER, total REAL)");
    Exec("CREATE INDEX orders_customer ON orders (customer, day)");
    Exec(
        "CREATE TABLE items (ordernum INTEGER, item INTEGER, product INTEGER, qty INTEGER, "
        "price REAL, PRIMARY KEY (ordernum, item))");
    Exec("CREATE INDEX items_product ON items (product)");

    std::mt19937 random(7);
    Exec("BEGIN");
    Fill("customers", kCustomers, "INSERT INTO customers VALUES (?, ?, ?)",
         [&](int n, TDataCursor& c, std::uint8_t* r, sqlite3_stmt* s) {
           const std::int32_t id = n + 1;
           const std::string name = Name(random);
           const std::string city = "city" + std::to_string(random() % 300);
           c.PutField(1, r, &id);
           c.PutField(2, r, name.c_str());
           c.PutField(3, r, city.c_str());
           sqlite3_bind_int(s, 1, id);
           sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_text(s, 3, city.c_str(), -1, SQLITE_TRANSIENT);
         });
    Fill("products", kProducts, "INSERT INTO products VALUES (?, ?, ?)",
         [&](int n, TDataCursor& c, std::uint8_t* r, sqlite3_stmt* s) {
           const std::int32_t id = n + 1;
           const std::string description = "product " + std::to_string(n);
           const double price = static_cast<double>(random() % 100000) / 100.0;
           c.PutField(1, r, &id);
           c.PutField(2, r, description.c_str());
           c.PutField(3, r, &price);
           sqlite3_bind_int(s, 1, id);
           sqlite3_bind_text(s, 2, description.c_str(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_double(s, 3, price);
         });
    Fill("orders", kOrders, "INSERT INTO orders VALUES (?, ?, ?, ?)",
         [&](int n, TDataCursor& c, std::uint8_t* r, sqlite3_stmt* s) {
           const std::int32_t num = n + 1;
           const std::int32_t customer = static_cast<std::int32_t>(random() % kCustomers) + 1;
           const std::int32_t day = kFirstDay + static_cast<std::int32_t>(random() % kDays);
           const double total = static_cast<double>(random() % 1000000) / 100.0;
           c.PutField(1, r, &num);
           c.PutField(2, r, &customer);
           c.PutField(3, r, &day);
           c.PutField(4, r, &total);
           sqlite3_bind_int(s, 1, num);
           sqlite3_bind_int(s, 2, customer);
           sqlite3_bind_int(s, 3, day);
           sqlite3_bind_double(s, 4, total);
         });
    Fill("items", kOrders * kItemsPerOrder, "INSERT INTO items VALUES (?, ?, ?, ?, ?)",
         [&](int n, TDataCursor& c, std::uint8_t* r, sqlite3_stmt* s) {
           const std::int32_t order = n / kItemsPerOrder + 1;
           const std::int32_t item = n % kItemsPerOrder + 1;
           const std::int32_t product = static_cast<std::int32_t>(random() % kProducts) + 1;
           const std::int32_t qty = static_cast<std::int32_t>(random() % 10) + 1;
           const double price = static_cast<double>(random() % 100000) / 100.0;
           c.PutField(1, r, &order);
           c.PutField(2, r, &item);
           c.PutField(3, r, &product);
           c.PutField(4, r, &qty);
           c.PutField(5, r, &price);
           sqlite3_bind_int(s, 1, order);
           sqlite3_bind_int(s, 2, item);
           sqlite3_bind_int(s, 3, product);
           sqlite3_bind_int(s, 4, qty);
           sqlite3_bind_double(s, 5, price);
         });
    Exec("COMMIT");
  }

  template <typename F>
  void Fill(const char* Table, int Count, const char* Insert, F&& Row) {
    TDataCursor cursor(*directory_);
    cursor.SetTableName(Table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(lite_, Insert, -1, &statement, nullptr);
    std::vector<std::uint8_t> record(cursor.RecordSize());
    for (int n = 0; n < Count; ++n) {
      cursor.InitRecord(record.data());
      Row(n, cursor, record.data(), statement);
      cursor.AppendRecord(record.data(), false, true, true, false, false);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    cursor.FlushBuffers(true, false, true, true, true);
    cursor.CloseCursor(false);
  }

  std::filesystem::path folder_;
  TDataEngine* engine_ = nullptr;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  sqlite3* lite_ = nullptr;
};

TData& Data() {
  static TData data;
  return data;
}

// Reads every row of a result cursor; the count of rows.
std::int64_t ReadAll(TDataCursor& Result, std::vector<std::uint8_t>& Record) {
  std::int64_t rows = 0;
  Result.SetToBegin();
  while (Result.GetNextRecord(Record.data()) == 0) {
    benchmark::DoNotOptimize(Record.data());
    ++rows;
  }
  return rows;
}

void BM_Engine(benchmark::State& State, const TQuerySpec* Query) {
  TQueryStatement statement(Data().Directory());
  statement.PrepareStatement(Query->Engine);
  std::vector<std::uint8_t> record;
  std::int64_t rows = 0;
  for (auto _ : State) {
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    record.resize(result->RecordSize());
    rows = ReadAll(*result, record);
  }
  State.counters["rows"] = static_cast<double>(rows);
}

void BM_SQLite(benchmark::State& State, const TQuerySpec* Query) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(Data().Lite(), Query->Lite, -1, &statement, nullptr);
  std::int64_t rows = 0;
  for (auto _ : State) {
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
        benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
      ++rows;
    }
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  State.counters["rows"] = static_cast<double>(rows);
}

// Keeps each run's time per iteration by name, for the closing table.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& run : Runs) {
      if (run.iterations > 0)
        times_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  void PrintRatios() const {
    std::printf("\n%-8s %16s %16s %10s\n", "query", "vortaq (us/run)", "sqlite (us/run)", "ratio");
    for (const TQuerySpec& query : kQueries) {
      const auto ours = times_.find(std::string("engine/") + query.Name);
      const auto theirs = times_.find(std::string("sqlite/") + query.Name);
      if (ours == times_.end() || theirs == times_.end()) continue;
      std::printf("%-8s %16.1f %16.1f %10.2f\n", query.Name, ours->second * 1e6,
                  theirs->second * 1e6, theirs->second > 0 ? ours->second / theirs->second : 0.0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// bench/sql_subselect_bench.cpp reuses the data set with a main of its own.
#ifndef VORTAQ_SQL_BENCH_DATA_ONLY
int main(int argc, char** argv) {
  for (const TQuerySpec& query : kQueries) {
    benchmark::RegisterBenchmark((std::string("engine/") + query.Name).c_str(), BM_Engine, &query)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("sqlite/") + query.Name).c_str(), BM_SQLite, &query)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  Data();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
#endif
