// UPDATE in this engine beside SQLite over the order items of the SELECT
// benchmark's data set (100,000 items of 20,000 orders, five per order,
// keyed by order and item number):
//
//   update:  UPDATE items SET qtde = qtde + 1 WHERE ordernum <= 10000
//   joined:  UPDATE items SET qtde = qtde + 1 FROM items, orders
//            WHERE items.ordernum = orders.ordernum AND orders.status = 1
//   insub:   UPDATE items SET qtde = qtde + 1
//            WHERE ordernum IN (SELECT ordernum FROM orders WHERE status = 1)
//   inrange: UPDATE items SET qtde = qtde + 1
//            WHERE ordernum IN (SELECT ordernum FROM orders WHERE ordernum <= 10000)
//   selfsub: UPDATE items SET qtde = qtde + 1
//            WHERE ordernum IN (SELECT ordernum FROM items WHERE product <= 500)
//   scatterN: UPDATE items SET qtde = qtde + 1 WHERE product <= P
//            (P = 250, 500, 1000, 2000, 2500: about N = 5,000, 10,000, 20,000,
//            40,000 and 50,000 items, drawn at random over the whole table)
//
// The first four raise the quantity of 50,000 items per run: the items of
// the first 10,000 orders (update, inrange) and those of the 10,000 orders
// of status 1 (joined, insub; every other order, orders keyed by number).
// Each item meets one order, so SQLite's UPDATE ... FROM changes the same
// rows. selfsub reads the items it changes: its sub-select reads a copy of
// them made before the first change (8,242 orders, 41,210 items). The
// records changed stay locked one by one until the commit. The scatter
// runs lock records far apart from each other, so they show how the cost
// of a record lock grows with the number held: the time per item should
// stay about the same from 5,000 to 40,000 items. This
// engine runs each in its own transaction with the default commit
// interval; SQLite in one autocommit statement. Besides the time per run
// the engine's runs report the peak of the heap bytes in use during the
// statement over those before it (counter peak_bytes), which the commit
// interval keeps bounded. The program ends with both engines' time per run
// and their ratio (this engine over SQLite).
//
// Each prepared statement of this engine runs once before it is timed:
// that first run after its tables open fills the engine's caches (SQLite's
// connection keeps its cache from the load) and is reported apart, as
// counter first_ms.
//
// Flags (before the benchmark's own): --off=NAME,... turns fast paths off
// (fast_path_flags.h; kPaths below names the ones this benchmark is
// about: qtde + 1 through the evaluator, IN sub-select records verified
// by the evaluator, runs made stale by their own writes, every write
// comparing key fields, lock bitmaps grown record by record, records read
// again when locked, a descent per IN value, keys compared one by one, a
// commit's bookkeeping record by record, bitmaps asked record by record,
// each lock taken alone, idle write steps taken); --paired runs
// each of this engine's queries a second time with those paths off
// (engine-off/...), beside the runs with them on, and prints both ratios.
//
// Both engines work on files in one scratch folder with caches of
// kCacheMiB each (SQLite: twice that, its one cache holds table and index
// pages); SQLite with synchronous=OFF and its rollback journal, as this
// engine writes without forcing flushes and keeps its journal.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/key_upkeep.h"
#include "cursor/cursor/record_locks_ahead.h"
#include "cursor/cursor/record_order_bits.h"
#include "cursor/cursor/record_runs.h"
#include "cursor/filters/filter.h"
#include "cursor/indexes/indexes.h"
#include "cursor/optimizer/optimizer.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "fast_path_flags.h"

namespace {

// Heap bytes in use through operator new, and their peak since the last
// reset.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void Allocated(void* Pointer) {
  if (Pointer == nullptr) return;
  const long long now = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(Pointer))) +
                        static_cast<long long>(malloc_usable_size(Pointer));
  long long peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void Freed(void* Pointer) {
  if (Pointer != nullptr) liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(Pointer)));
}

}  // namespace

void* operator new(std::size_t Size) {
  void* p = std::malloc(Size == 0 ? 1 : Size);
  if (p == nullptr) throw std::bad_alloc();
  Allocated(p);
  return p;
}
void* operator new[](std::size_t Size) {
  return operator new(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(Size == 0 ? 1 : Size);
  Allocated(p);
  return p;
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept {
  return operator new(Size, Tag);
}
void operator delete(void* Pointer) noexcept {
  Freed(Pointer);
  std::free(Pointer);
}
void operator delete[](void* Pointer) noexcept {
  operator delete(Pointer);
}
void operator delete(void* Pointer, std::size_t) noexcept {
  operator delete(Pointer);
}
void operator delete[](void* Pointer, std::size_t) noexcept {
  operator delete(Pointer);
}
void operator delete(void* Pointer, const std::nothrow_t&) noexcept {
  operator delete(Pointer);
}
void operator delete[](void* Pointer, const std::nothrow_t&) noexcept {
  operator delete(Pointer);
}

namespace {

using namespace vortaq;

const int kOrders = vortaq::bench::Sized<int>(20000, 1000);
constexpr int kItemsPerOrder = 5;
const char* const kUpdate = "UPDATE items SET qtde = qtde + 1 WHERE ordernum <= 10000";
const char* const kJoinedUpdate =
    "UPDATE items SET qtde = qtde + 1 FROM items, orders WHERE items.ordernum = orders.ordernum "
    "AND orders.status = 1";
const char* const kInSubUpdate =
    "UPDATE items SET qtde = qtde + 1 WHERE ordernum IN (SELECT ordernum FROM orders WHERE status "
    "= 1)";
const char* const kInRangeUpdate =
    "UPDATE items SET qtde = qtde + 1 WHERE ordernum IN (SELECT ordernum FROM orders WHERE "
    "ordernum <= 10000)";
const char* const kSelfSubUpdate =
    "UPDATE items SET qtde = qtde + 1 WHERE ordernum IN (SELECT ordernum FROM items WHERE product "
    "<= 500)";
const char* const kScatter5k = "UPDATE items SET qtde = qtde + 1 WHERE product <= 250";
const char* const kScatter10k = "UPDATE items SET qtde = qtde + 1 WHERE product <= 500";
const char* const kScatter20k = "UPDATE items SET qtde = qtde + 1 WHERE product <= 1000";
const char* const kScatter40k = "UPDATE items SET qtde = qtde + 1 WHERE product <= 2000";
const char* const kScatter50k = "UPDATE items SET qtde = qtde + 1 WHERE product <= 2500";
const char* const kLiteJoinedUpdate =
    "UPDATE items SET qtde = qtde + 1 FROM orders WHERE items.ordernum = orders.ordernum AND "
    "orders.status = 1";

constexpr std::int32_t kCacheMiB = 16;

class TData {
 public:
  TData() {
    folder_ = std::filesystem::temp_directory_path() /
              ("vortaq_sql_dml_bench_" + std::to_string(::getpid()));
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
    sqlite3_open((folder_ / "items.db").c_str(), &lite_);
    const std::string pragmas = "PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                                std::to_string(2 * kCacheMiB * 1024);
    sqlite3_exec(lite_, pragmas.c_str(), nullptr, nullptr, nullptr);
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

  void Load() {
    const char* names[] = {"ordernum", "item", "product", "qtde", "price"};
    const std::uint8_t types[] = {ftInteger, ftInteger, ftInteger, ftInteger, ftFloat};
    std::vector<TFieldDefinition> fields(5);
    std::vector<TFieldDefinition*> pointers;
    for (std::size_t i = 0; i < 5; ++i) {
      fields[i] = TFieldDefinition{};
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName.Assign(names[i]);
      fields[i].DataType = types[i];
      pointers.push_back(&fields[i]);
    }
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
    indexes[0].KeyUnique = 1;
    indexes[0].KeyFieldCount = 2;
    SetKeyField(indexes[0].KeyFields, 0, 1);
    SetKeyField(indexes[0].KeyFields, 1, 2);
    indexes[1].IndexName.Assign("Index1");
    indexes[1].KeyFieldCount = 1;
    SetKeyField(indexes[1].KeyFields, 0, 3);
    TDataCursor cursor(*directory_);
    cursor.SetTableName("items");
    cursor.SetExclusive(true);
    cursor.CreateTable(TCreateTableParams{}, true, 5,
                       TFieldDefinitionList(pointers.data(), pointers.size()), 1,
                       TIndexDefinitionList(indexPointers), false);
    sqlite3_exec(lite_,
                 "CREATE TABLE items (ordernum INTEGER, item INTEGER, product INTEGER, qtde "
                 "INTEGER, price REAL, PRIMARY KEY (ordernum, item));"
                 "CREATE INDEX items_product ON items (product); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(lite_, "INSERT INTO items VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.RecordSize());
    std::mt19937 random(7);
    for (int n = 0; n < kOrders * kItemsPerOrder; ++n) {
      const std::int32_t order = n / kItemsPerOrder + 1;
      const std::int32_t item = n % kItemsPerOrder + 1;
      const auto product = static_cast<std::int32_t>(random() % 5000) + 1;
      const auto qty = static_cast<std::int32_t>(random() % 10) + 1;
      const double price = static_cast<double>(random() % 100000) / 100.0;
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), &order);
      cursor.PutField(2, record.data(), &item);
      cursor.PutField(3, record.data(), &product);
      cursor.PutField(4, record.data(), &qty);
      cursor.PutField(5, record.data(), &price);
      cursor.AppendRecord(record.data(), false, true, true, false, false);
      sqlite3_bind_int(insert, 1, order);
      sqlite3_bind_int(insert, 2, item);
      sqlite3_bind_int(insert, 3, product);
      sqlite3_bind_int(insert, 4, qty);
      sqlite3_bind_double(insert, 5, price);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(lite_, "COMMIT", nullptr, nullptr, nullptr);
    cursor.FlushBuffers(true, false, true, true, true);
    cursor.CloseCursor(false);
    LoadOrders();
  }

  // The orders, keyed by number; every other one has status 1.
  void LoadOrders() {
    const char* names[] = {"ordernum", "status"};
    std::vector<TFieldDefinition> fields(2);
    std::vector<TFieldDefinition*> pointers;
    for (std::size_t i = 0; i < 2; ++i) {
      fields[i] = TFieldDefinition{};
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName.Assign(names[i]);
      fields[i].DataType = ftInteger;
      pointers.push_back(&fields[i]);
    }
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
    indexes[0].KeyUnique = 1;
    indexes[0].KeyFieldCount = 1;
    SetKeyField(indexes[0].KeyFields, 0, 1);
    TDataCursor cursor(*directory_);
    cursor.SetTableName("orders");
    cursor.SetExclusive(true);
    cursor.CreateTable(TCreateTableParams{}, true, 2,
                       TFieldDefinitionList(pointers.data(), pointers.size()), 0,
                       TIndexDefinitionList(indexPointers), false);
    sqlite3_exec(lite_, "CREATE TABLE orders (ordernum INTEGER PRIMARY KEY, status INTEGER); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(lite_, "INSERT INTO orders VALUES (?, ?)", -1, &insert, nullptr);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.RecordSize());
    for (std::int32_t order = 1; order <= kOrders; ++order) {
      const std::int32_t status = order % 2;
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), &order);
      cursor.PutField(2, record.data(), &status);
      cursor.AppendRecord(record.data(), false, true, true, false, false);
      sqlite3_bind_int(insert, 1, order);
      sqlite3_bind_int(insert, 2, status);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(lite_, "COMMIT", nullptr, nullptr, nullptr);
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

// The paths this benchmark measures: --paired runs each query again with
// all of them off.
constexpr char kPaths[] =
    "direct-integer-sums,exact-bitmaps-decide,runs-kept-over-own-writes,run-lengths-follow-cache,"
    "untouched-keys-skipped,lean-record-locks,locked-reads-kept,sub-select-ranges-in-one-walk,"
    "range-bits-by-page,commit-bookkeeping-together,record-order-bits-by-word,record-locks-ahead,"
    "idle-write-steps-skipped";

void BM_Engine(benchmark::State& State, const char* Text) {
  TQueryStatement statement(Data().Directory());
  statement.PrepareStatement(Text);
  // The first run after the tables open fills this engine's caches, which
  // go with a table's last cursor; SQLite's connection keeps its cache
  // from the load. That run is timed apart (first_ms).
  {
    const auto start = std::chrono::steady_clock::now();
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    State.counters["first_ms"] = std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
  }
  std::int64_t rows = 0;
  long long peak = 0;
  for (auto _ : State) {
    const long long before = liveBytes.load();
    peakBytes.store(before);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    rows = statement.RowsAffected();
    peak = std::max(peak, peakBytes.load() - before);
  }
  State.counters["rows"] = static_cast<double>(rows);
  State.counters["peak_bytes"] = static_cast<double>(peak);
}

// The same with the paths off.
void BM_EngineOff(benchmark::State& State, const char* Text) {
  const TFastPathsKept kept;
  SetFastPaths(kPaths, false);
  TQueryStatement statement(Data().Directory());
  statement.PrepareStatement(Text);
  {
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
  }
  std::int64_t rows = 0;
  for (auto _ : State) {
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    rows = statement.RowsAffected();
  }
  State.counters["rows"] = static_cast<double>(rows);
}

void BM_SQLite(benchmark::State& State, const char* Text) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(Data().Lite(), Text, -1, &statement, nullptr);
  std::int64_t rows = 0;
  for (auto _ : State) {
    sqlite3_step(statement);
    sqlite3_reset(statement);
    rows = sqlite3_changes(Data().Lite());
  }
  sqlite3_finalize(statement);
  State.counters["rows"] = static_cast<double>(rows);
}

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
  void PrintRatio() const {
    std::printf("\n%-10s %16s %16s %10s %16s %10s\n", "query", "vortaq (us/run)",
                "sqlite (us/run)", "ratio", "paths off (us)", "ratio");
    for (const char* query : {"update", "joined", "insub", "inrange", "selfsub", "scatter5k",
                              "scatter10k", "scatter20k", "scatter40k", "scatter50k"}) {
      const auto ours = times_.find(std::string("engine/") + query);
      const auto theirs = times_.find(std::string("sqlite/") + query);
      if (ours == times_.end() || theirs == times_.end()) continue;
      const auto off = times_.find(std::string("engine-off/") + query);
      const double offTime = off == times_.end() ? 0.0 : off->second;
      std::printf("%-10s %16.1f %16.1f %10.2f %16.1f %10.2f\n", query, ours->second * 1e6,
                  theirs->second * 1e6, theirs->second > 0 ? ours->second / theirs->second : 0.0,
                  offTime * 1e6, theirs->second > 0 ? offTime / theirs->second : 0.0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  // Each query as this engine and SQLite write it.
  struct TQuery {
    const char* Name;
    const char* Ours;
    const char* Lite;
  };
  const TQuery queries[] = {{"update", kUpdate, kUpdate},
                            {"joined", kJoinedUpdate, kLiteJoinedUpdate},
                            {"insub", kInSubUpdate, kInSubUpdate},
                            {"inrange", kInRangeUpdate, kInRangeUpdate},
                            {"selfsub", kSelfSubUpdate, kSelfSubUpdate},
                            {"scatter5k", kScatter5k, kScatter5k},
                            {"scatter10k", kScatter10k, kScatter10k},
                            {"scatter20k", kScatter20k, kScatter20k},
                            {"scatter40k", kScatter40k, kScatter40k},
                            {"scatter50k", kScatter50k, kScatter50k}};
  bool paired = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--paired") {
      paired = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  for (const TQuery& q : queries) {
    benchmark::RegisterBenchmark((std::string("engine/") + q.Name).c_str(), BM_Engine, q.Ours)
        ->Unit(benchmark::kMillisecond);
    if (paired)
      benchmark::RegisterBenchmark((std::string("engine-off/") + q.Name).c_str(), BM_EngineOff,
                                   q.Ours)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("sqlite/") + q.Name).c_str(), BM_SQLite, q.Lite)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  Data();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
