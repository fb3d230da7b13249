// What a filter that no index serves costs, beside SQLite.
//
// 100,000 records (Id integer primary key, Descricao 20 random lower-case
// letters). The filter Descricao LIKE '%x%' (about half the records) is
// activated, which scans every record (also from a cold cache, reading the
// file a read-ahead window at a time), and its result is walked in order,
// reading each visible record; SQLite runs SELECT Id, Descricao FROM itens
// WHERE Descricao LIKE '%x%' over the same rows and steps through every
// result row. Both in one program, one run: the table at the end gives each
// engine's time per row of work and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

const int kRecords = vortaq::bench::Sized<int>(100'000, 5'000);
constexpr const char* kFilter = "Descricao LIKE '%x%'";

std::vector<std::string> Texts() {
  std::mt19937 random(2026);
  std::vector<std::string> texts(kRecords);
  for (std::string& t : texts) {
    t.resize(20);
    for (char& ch : t) ch = static_cast<char>('a' + random() % 26);
  }
  return texts;
}

// The engine's table, filled once through the cursor's own writes.
struct TVortaqTable {
  TVortaqTable() {
    char pattern[] = "/tmp/vortaq_filter_XXXXXX";
    folder = mkdtemp(pattern);
    engine = GetDataEngine();
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    // The whole table fits the record cache, as SQLite's table fits its
    // memory: the run measures the filter, not the disk.
    engine->SetMaxDataBufferSize(64 << 20);
    engine->SetMaxDataBufferCount(kRecords * 2);
    session = engine->StartDataSession();
    directory = session->OpenDataDirectory("Bench", SystemPathToEnginePath(folder) + "\\", false,
                                           false, false);
    fields[0].FieldNum = 1;
    fields[0].FieldName.Assign("Id");
    fields[0].DataType = ftInteger;
    fields[1].FieldNum = 2;
    fields[1].FieldName.Assign("Descricao");
    fields[1].DataType = ftString;
    fields[1].Length = 20;
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, 1);
    std::array<pFieldDefinition, 2> fieldList{&fields[0], &fields[1]};
    std::array<pIndexDefinition, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("itens");
    cursor->SetExclusive(true);
    cursor->CreateTable({}, false, 2, fieldList, 0, indexList, true);
    const std::vector<std::string> texts = Texts();
    std::vector<std::uint8_t> record(cursor->RecordSize());
    for (std::int32_t i = 0; i < kRecords; ++i) {
      cursor->InitRecord(record.data());
      const std::int32_t id = i + 1;
      cursor->PutField(1, record.data(), &id);
      cursor->PutField(2, record.data(), texts[static_cast<std::size_t>(i)].c_str());
      cursor->AppendRecord(record.data(), false);
    }
    // Opened again, shared, as an application reads it.
    cursor->CloseCursor(false);
    cursor->SetExclusive(false);
    cursor->OpenCursor();
  }
  ~TVortaqTable() {
    cursor.reset();
    engine->CloseDataSession(session);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::array<TFieldDefinition, 2> fields{};
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::unique_ptr<TDataCursor> cursor;
};

struct TSQLiteTable {
  TSQLiteTable() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE itens (Id INTEGER PRIMARY KEY, Descricao VARCHAR(20))", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO itens VALUES (?, ?)", -1, &insert, nullptr);
    const std::vector<std::string> texts = Texts();
    for (int i = 0; i < kRecords; ++i) {
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_text(insert, 2, texts[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TSQLiteTable() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

TVortaqTable& Vortaq() {
  static TVortaqTable table;
  return table;
}
TSQLiteTable& SQLite() {
  static TSQLiteTable table;
  return table;
}

// Activating the filter: every record read and tested.
void BM_VortaqActivateLike(benchmark::State& State) {
  TDataCursor& c = *Vortaq().cursor;
  std::int64_t visible = 0;
  for (auto _ : State) {
    TFilter* filter = nullptr;
    c.AddFilter(0, kFilter, nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    visible = c.FilterRecordCount();
    State.PauseTiming();
    c.DropFilter(filter);
    State.ResumeTiming();
  }
  State.counters["visible"] = static_cast<double>(visible);
  State.SetItemsProcessed(State.iterations() * kRecords);
}

// Activating the filter with the table's caches dropped first: the scan
// reads every record from the file, a read-ahead window at a time.
void BM_VortaqActivateLikeCold(benchmark::State& State) {
  TDataCursor& c = *Vortaq().cursor;
  std::int64_t visible = 0;
  for (auto _ : State) {
    State.PauseTiming();
    c.FreeBuffers(true, false, false);
    State.ResumeTiming();
    TFilter* filter = nullptr;
    c.AddFilter(0, kFilter, nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    visible = c.FilterRecordCount();
    State.PauseTiming();
    c.DropFilter(filter);
    State.ResumeTiming();
  }
  State.counters["visible"] = static_cast<double>(visible);
  State.SetItemsProcessed(State.iterations() * kRecords);
}

// Activating and walking the result in key order, reading every record.
void BM_VortaqActivateAndWalkLike(benchmark::State& State) {
  TDataCursor& c = *Vortaq().cursor;
  std::vector<std::uint8_t> record(c.RecordSize());
  std::int64_t rows = 0;
  for (auto _ : State) {
    TFilter* filter = nullptr;
    c.AddFilter(0, kFilter, nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    rows = 0;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) ++rows;
    State.PauseTiming();
    c.DropFilter(filter);
    State.ResumeTiming();
  }
  State.counters["rows"] = static_cast<double>(rows);
  State.SetItemsProcessed(State.iterations() * kRecords);
}

// The same query in SQLite: the rows found and stepped through, Id and
// Descricao read from each.
void BM_SQLiteSelectLike(benchmark::State& State) {
  sqlite3* db = SQLite().db;
  std::int64_t rows = 0;
  for (auto _ : State) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id, Descricao FROM itens WHERE Descricao LIKE '%x%' ORDER BY Id",
                       -1, &select, nullptr);
    rows = 0;
    std::int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      sum += sqlite3_column_bytes(select, 1);
      ++rows;
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
  }
  State.counters["rows"] = static_cast<double>(rows);
  State.SetItemsProcessed(State.iterations() * kRecords);
}

BENCHMARK(BM_VortaqActivateLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VortaqActivateLikeCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VortaqActivateAndWalkLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteSelectLike)->Unit(benchmark::kMillisecond);

// Prints the usual output and keeps each benchmark's time for the table.
class TSideBySideReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    for (const Run& run : Reports) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  void PrintTable() const {
    const double sqlite = Time("BM_SQLiteSelectLike");
    std::printf("\n%-40s %12s %12s %8s\n", "LIKE '%x%' over 100,000 records", "vortaq ms",
                "sqlite ms", "ratio");
    for (const char* name : {"BM_VortaqActivateLike", "BM_VortaqActivateAndWalkLike"}) {
      const double ours = Time(name);
      std::printf("%-40s %12.2f %12.2f %8.2f\n", name + 3, ours, sqlite,
                  sqlite > 0 ? ours / sqlite : 0.0);
    }
  }

 private:
  double Time(const std::string& Name) const {
    for (const auto& [name, time] : FTimes)
      if (name.rfind(Name, 0) == 0) return time;
    return 0;
  }
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  TSideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
