// What ordered and physical navigation through a cursor costs, beside
// SQLite reading the same rows.
//
// One table of 100,000 records: Codigo (integer, the primary index) and
// Nome (string of 30, the secondary index "PorNome"), written straight into
// record slots with their keys (as the tests' fixture writes them) by an
// exclusive cursor, which then closes. The rows read it through a cursor
// opened shared, as the application opens its tables: first at the
// engine's default table caches, then (the rows named Large) at the 64 MiB
// the application sets at its start. Each row scans every record once with
// GetNextRecord (forward) or GetPriorRecord (backward), copying each record
// out, in the order of the primary index, of the secondary index, or in
// physical order; the same row runs the matching SQLite query over the same
// rows (ORDER BY the indexed column, or rowid order) and reports both times
// and their ratio (ours / SQLite) as counters.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

const std::int32_t kRecords = vortaq::bench::Sized<std::int32_t>(100'000, 5'000);
// The table caches the application sets at its start.
constexpr std::int32_t kLargeCacheMegabytes = 64;

std::string NameOf(std::int32_t I) {
  // Names in an order unrelated to the codes and the slots.
  return "CLIENTE " + std::to_string((static_cast<std::int64_t>(I) * 7919) % kRecords + 100000);
}

// The scratch table, built once for every row.
struct TNavigationTable {
  TNavigationTable() {
    char pattern[] = "/tmp/vortaq_navigation_XXXXXX";
    folder = mkdtemp(pattern);
    engine = GetDataEngine();
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    session = engine->StartDataSession();
    directory = session->OpenDataDirectory("Bench", SystemPathToEnginePath(folder) + "\\", false,
                                           false, false);
    fields[0].FieldNum = 1;
    fields[0].FieldName.Assign("Codigo");
    fields[0].DataType = ftInteger;
    fields[1].FieldNum = 2;
    fields[1].FieldName.Assign("Nome");
    fields[1].DataType = ftString;
    fields[1].Length = 30;
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, 1);
    indexes[1].IndexName.Assign("PorNome");
    SetKeyField(indexes[1].KeyFields, 0, 2);
    std::array<pFieldDefinition, 2> fieldList{&fields[0], &fields[1]};
    std::array<pIndexDefinition, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("Clientes");
    cursor->SetExclusive(true);
    cursor->CreateTable({}, false, 2, fieldList, 1, indexList, true);
    Fill();
    cursor->CloseCursor(false);
    cursor->SetExclusive(false);
    defaults = {engine->MaxDataBufferSize(),  engine->MaxDataBufferCount(),
                engine->MaxIndexBufferSize(), engine->MaxIndexBufferCount(),
                engine->MaxBlobBufferSize(),  engine->MaxBlobBufferCount()};
    FillSQLite();
  }

  // The cursor open shared, its table's caches sized by the engine's
  // defaults or at kLargeCacheMegabytes; a change of size opens it anew.
  TDataCursor& Open(bool LargeCaches) {
    if (cursor->IsOpen() && LargeCaches == large) return *cursor;
    if (cursor->IsOpen()) cursor->CloseCursor(false);
    if (LargeCaches) {
      engine->SetCacheMegabytes(kLargeCacheMegabytes);
    } else {
      engine->SetMaxDataBufferSize(defaults[0]);
      engine->SetMaxDataBufferCount(defaults[1]);
      engine->SetMaxIndexBufferSize(defaults[2]);
      engine->SetMaxIndexBufferCount(defaults[3]);
      engine->SetMaxBlobBufferSize(defaults[4]);
      engine->SetMaxBlobBufferCount(defaults[5]);
    }
    large = LargeCaches;
    cursor->OpenCursor();
    return *cursor;
  }
  ~TNavigationTable() {
    sqlite3_close(sqlite);
    cursor.reset();
    engine->CloseDataSession(session);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void Fill() {
    TDataCursor& c = *cursor;
    std::vector<std::uint8_t> buffer(c.RecordSize());
    std::array<std::uint8_t, kKeyBufferSize> key{};
    c.WriteLockTable();
    for (std::int32_t i = 1; i <= kRecords; ++i) {
      c.InitRecord(buffer.data());
      c.PutField(1, buffer.data(), &i);
      const std::string name = NameOf(i);
      c.PutField(2, buffer.data(), name.c_str());
      TRecord* record = nullptr;
      while (!c.GetFreeRecord(record)) {
      }
      const std::int32_t number = record->Number();
      c.SetRecordID(buffer.data(), false);
      PutRecordHash(buffer.data(), c.CalcRecordHash(buffer.data()));
      PutRecordStatus(buffer.data(), kRecordInUse);
      PutRecordNo(buffer.data(), 0);
      std::memcpy(record->Buffer(), buffer.data(), c.PhysicalRecordSize());
      record->SetIsDirty(true);
      c.PutRecord(record);
      c.IncRecordCount();
      c.SetRecordID(buffer.data(), true);
      for (std::uint8_t pos = 0; pos <= 1; ++pos) {
        c.SelectIndex(pos);
        c.GetKeyValues(buffer.data(), key.data());
        c.AddKey(key.data(), number);
      }
    }
    c.SelectIndex(0);
    c.FlushBuffers(true, false, true, true, false);
    c.WriteUnlockTable();
  }

  void FillSQLite() {
    sqlite3_open(":memory:", &sqlite);
    sqlite3_exec(sqlite,
                 "CREATE TABLE clientes (codigo INTEGER PRIMARY KEY, nome TEXT);"
                 "CREATE INDEX pornome ON clientes (nome);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO clientes VALUES (?, ?)", -1, &insert, nullptr);
    for (std::int32_t i = 1; i <= kRecords; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
  }

  std::string folder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::array<TFieldDefinition, 2> fields{};
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::unique_ptr<TDataCursor> cursor;
  std::array<std::int32_t, 6> defaults{};
  bool large = false;
  sqlite3* sqlite = nullptr;
};

TNavigationTable& Table() {
  static TNavigationTable table;
  return table;
}

// Every record once through the cursor; the number read.
std::int32_t ScanCursor(TDataCursor& c, bool Forward, std::vector<std::uint8_t>& Buffer) {
  std::int32_t read = 0;
  if (Forward) {
    c.SetToBegin();
    while (c.GetNextRecord(Buffer.data()) == 0) ++read;
  } else {
    c.SetToEnd();
    while (c.GetPriorRecord(Buffer.data()) == 0) ++read;
  }
  return read;
}

// The same rows through SQLite, each row's two columns read out.
std::int32_t ScanSQLite(sqlite3* Database, const char* Query) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(Database, Query, -1, &statement, nullptr);
  std::int32_t read = 0;
  std::int64_t sum = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    sum += sqlite3_column_int(statement, 0);
    sum += sqlite3_column_bytes(statement, 1);
    ++read;
  }
  sqlite3_finalize(statement);
  benchmark::DoNotOptimize(sum);
  return read;
}

void Scan(benchmark::State& State, std::uint8_t IndexPos, bool Forward, const char* Query,
          bool LargeCaches = false) {
  TNavigationTable& table = Table();
  TDataCursor& c = table.Open(LargeCaches);
  c.SelectIndex(IndexPos);
  c.RefreshRangeAndFilters();
  std::vector<std::uint8_t> buffer(c.RecordSize());
  double ours = 0;
  double theirs = 0;
  for (auto _ : State) {
    auto start = std::chrono::steady_clock::now();
    const std::int32_t read = ScanCursor(c, Forward, buffer);
    ours +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (read != kRecords) State.SkipWithError("the cursor did not read every record");
    State.PauseTiming();
    start = std::chrono::steady_clock::now();
    const std::int32_t rows = ScanSQLite(table.sqlite, Query);
    theirs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (rows != kRecords) State.SkipWithError("SQLite did not read every row");
    State.ResumeTiming();
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["vortaq_ms"] = ours / n;
  State.counters["sqlite_ms"] = theirs / n;
  State.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  State.SetItemsProcessed(State.iterations() * kRecords);
}

void BM_PrimaryForward(benchmark::State& State) {
  Scan(State, 0, true, "SELECT codigo, nome FROM clientes ORDER BY codigo");
}
void BM_PrimaryBackward(benchmark::State& State) {
  Scan(State, 0, false, "SELECT codigo, nome FROM clientes ORDER BY codigo DESC");
}
void BM_SecondaryForward(benchmark::State& State) {
  Scan(State, 1, true, "SELECT codigo, nome FROM clientes ORDER BY nome");
}
void BM_SecondaryBackward(benchmark::State& State) {
  Scan(State, 1, false, "SELECT codigo, nome FROM clientes ORDER BY nome DESC");
}
void BM_PhysicalForward(benchmark::State& State) {
  Scan(State, kPhysicalOrderIndexPos, true, "SELECT codigo, nome FROM clientes");
}
void BM_SecondaryForwardLarge(benchmark::State& State) {
  Scan(State, 1, true, "SELECT codigo, nome FROM clientes ORDER BY nome", true);
}
void BM_SecondaryBackwardLarge(benchmark::State& State) {
  Scan(State, 1, false, "SELECT codigo, nome FROM clientes ORDER BY nome DESC", true);
}
BENCHMARK(BM_PrimaryForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimaryBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondaryForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondaryBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicalForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondaryForwardLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondaryBackwardLarge)->Unit(benchmark::kMillisecond);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
