// What the locks of a shared table cost a record operation, against the
// same table opened exclusively: the table read lock with its change test
// (one lock of a random byte of the lock file and one 512-byte read of the
// data header; the release one unlock), a record lock inside it, alone and
// beside many held, and an append under the write lock with its flush (the
// dirty record, the data header and the index header's absence of
// change).
//
// Every benchmark runs a fixed number of iterations, so that the system
// calls of a run can be counted with strace and divided by the operations:
// a shared read lock and its release should cost three calls (fcntl,
// pread, fcntl), an exclusive one none.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/locks/locks.h"
#include "core/sessions/data_session.h"
#include "core/tables/tables.h"
#include "library/os/paths.h"
#include "library/values/stored_value.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

const std::int64_t kIterations = vortaq::bench::Sized<std::int64_t>(100000, 200);

class TBenchDirectory : public TOwningDirectory {
 public:
  TBenchDirectory(TDataEngine& Engine, std::string Folder)
      : session(Engine), folder(std::move(Folder)) {}
  ~TBenchDirectory() override { locks.reset(); }
  TDataSession& DataSession() const override { return session; }
  std::string Directory() const override { return folder; }
  bool InMemory() const override { return false; }
  std::string ProperDataDirectoryName() const override { return "Bench"; }
  bool KeepTablesOpen() const override { return false; }
  TDataDirectoryLocks* Locks() const override { return locks.get(); }
  void ListTableNames(std::vector<std::string>& List, bool) override {
    session.Engine().GetFileNames(false, folder + "*.dat", false, List);
  }

  mutable TDataSession session;
  std::string folder;
  std::unique_ptr<TDataDirectoryLocks> locks;
};

TFieldDefinition Field(std::uint16_t FieldNum, const char* Name, std::uint8_t DataType,
                       std::uint16_t Length, std::uint16_t Offset) {
  TFieldDefinition d{};
  d.FieldNum = FieldNum;
  d.FieldName.Assign(Name);
  d.DataType = DataType;
  d.Length = Length;
  SetFieldDataSize(d);
  d.Offset = Offset;
  return d;
}

// A scratch folder with a table of two fields, made and then opened shared
// or exclusive.
struct TBenchFixture {
  explicit TBenchFixture(bool Exclusive) {
    char pattern[] = "/tmp/vortaq_table_locks_XXXXXX";
    folder = mkdtemp(pattern);
    engine.Initialize("vortaq.lck");
    directory = std::make_unique<TBenchDirectory>(engine, SystemPathToEnginePath(folder) + "\\");
    const std::vector<TFieldDefinition> fields{Field(1, "Codigo", ftInteger, 0, 25),
                                               Field(2, "Nome", ftString, 30, 30)};
    std::array<TIndexDefinition, 32> indexes{};
    indexes[0] = AutoPrimaryIndexDefinition();
    indexes[31].IndexName.Assign(kTextIndexName);
    indexes[31].KeySize = 68;
    indexes[31].KeyCompressionType = icFull;
    indexes[31].NoKeyStatistics = 1;
    {
      TDataTable maker(*directory);
      maker.SetTableName("Bench");
      maker.SetExclusive(true);
      TTableCreateSettings settings;
      settings.IndexPageSize = 1024;
      settings.FieldDefinitions = fields;
      settings.IndexDefinitions = indexes;
      maker.CreateTable(settings, false);
      for (std::int32_t i = 1; i <= 1000; ++i) Append(maker, i);
      maker.CloseTable(true, false);
    }
    directory->locks = std::make_unique<TDataDirectoryLocks>(*directory);
    directory->locks->Open();
    table = std::make_unique<TDataTable>(*directory);
    table->SetTableName("Bench");
    table->SetExclusive(Exclusive);
    table->OpenTable(false, false);
  }
  ~TBenchFixture() {
    table.reset();
    directory.reset();
    engine.Reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static void Append(TDataTable& Table, std::int32_t Code) {
    const std::int32_t number = Table.GetNextFreeRecordNumber();
    TRecord* record = nullptr;
    Table.GetRecord(nullptr, number, false, 0, record);
    record->SetStatus(kRecordInUse);
    record->SetOriginalNumber(number);
    record->SetID(Table.GetNextRecordID());
    record->Buffer()[25] = 1;
    StoreLE32(record->Buffer() + 26, static_cast<std::uint32_t>(Code));
    Table.PutRecord(record);
    Table.SetNextFreeRecordNumber(0);
    Table.IncRecordCount();
  }

  std::string folder;
  TDataEngine engine;
  std::unique_ptr<TBenchDirectory> directory;
  std::unique_ptr<TDataTable> table;
};

void BM_ReadLock(benchmark::State& state) {
  TBenchFixture f(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.table->ReadLockTable());
    f.table->ReadUnlockTable();
  }
  state.SetLabel(state.range(0) != 0 ? "exclusive" : "shared");
}
BENCHMARK(BM_ReadLock)->Arg(0)->Arg(1)->Iterations(kIterations);

void BM_LockRecordInsideTheReadLock(benchmark::State& state) {
  TBenchFixture f(state.range(0) != 0);
  std::int32_t record = 0;
  for (auto _ : state) {
    record = record % 1000 + 1;
    benchmark::DoNotOptimize(f.table->LockRecord(record));
    f.table->UnlockRecord(record);
    f.table->ReadUnlockTable();
  }
  state.SetLabel(state.range(0) != 0 ? "exclusive" : "shared");
}
BENCHMARK(BM_LockRecordInsideTheReadLock)->Arg(0)->Arg(1)->Iterations(kIterations);

// A record lock and its release, inside the read lock, beside N records
// the table holds already, drawn at random from four times as many: the
// cost should not grow with N.
void BM_RecordLockBesideHeld(benchmark::State& state) {
  TBenchFixture f(false);
  const auto held = static_cast<std::int32_t>(state.range(0));
  std::vector<std::int32_t> records(static_cast<std::size_t>(4 * held));
  std::iota(records.begin(), records.end(), 1);
  std::shuffle(records.begin(), records.end(), std::mt19937(17));
  records.resize(static_cast<std::size_t>(held));
  for (const std::int32_t record : records) {
    f.table->LockRecord(record);
    f.table->ReadUnlockTable();
  }
  std::int32_t probe = 0;
  for (auto _ : state) {
    probe = probe % 1000 + 1;
    const std::int32_t record = 4 * held + probe;
    benchmark::DoNotOptimize(f.table->LockRecord(record));
    f.table->UnlockRecord(record);
    f.table->ReadUnlockTable();
  }
  for (const std::int32_t record : records) f.table->UnlockRecord(record);
}
BENCHMARK(BM_RecordLockBesideHeld)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(kIterations / 10)
    ->Unit(benchmark::kMicrosecond);

void BM_AppendUnderTheWriteLock(benchmark::State& state) {
  TBenchFixture f(state.range(0) != 0);
  std::int32_t code = 1000;
  for (auto _ : state) {
    f.table->WriteLockTable();
    TBenchFixture::Append(*f.table, ++code);
    f.table->FlushBuffers(false, false, false, false, false);
    f.table->WriteUnlockTable();
  }
  state.SetLabel(state.range(0) != 0 ? "exclusive" : "shared");
}
BENCHMARK(BM_AppendUnderTheWriteLock)->Arg(0)->Arg(1)->Iterations(kIterations / 10);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
